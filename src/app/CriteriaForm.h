#pragma once

#include "search/SearchCriteria.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TSpinEdit;

/// The modal "Search" dialog in which the user sets what makes two tracks duplicates.
/// Created once and reused: every setting stays from one showing to the next, and the
/// search run reads the controls through ICriteriaSource. Closes with 1 (OK) or 2 (Cancel).
class TFormCriteria : public QDialog, public ICriteriaSource {
    Q_OBJECT

public:
    explicit TFormCriteria(QWidget* parent = nullptr);

    bool cmpTitleChecked() const override;
    bool cmpArtistChecked() const override;
    bool cmpAlbumChecked() const override;
    bool cmpLengthChecked() const override;
    bool IgnoreDTrackChecked() const override;
    int titleEditValue() const override;
    int artistEditValue() const override;
    int albumEditValue() const override;
    bool difEmptyChecked() const override;
    int timeToleranceValue() const override;
    bool IgnoreVersionNotesChecked() const override;

    void reject() override;

    void okBtnClick();
    void cmpTitleCKClick();
    void cmpArtistCKClick();
    void cmpAlbumCKClick();
    /// Enables the time tolerance exactly when "Same Time" is ticked.
    void cmpLengthCKToggle();
    void presetCmbChange();
    void setCustom();
    void plugAllOnChange();
    void unplugAllOnChange();

private:
    QTabWidget* criteriaPages = nullptr;
    QCheckBox* cmpTitleCK = nullptr;
    QCheckBox* cmpArtistCK = nullptr;
    QCheckBox* cmpAlbumCK = nullptr;
    QCheckBox* cmpLengthCK = nullptr;
    QCheckBox* IgnoreDTrackCK = nullptr;
    TSpinEdit* titleEdit = nullptr;
    TSpinEdit* artistEdit = nullptr;
    TSpinEdit* albumEdit = nullptr;
    /// "± N s" beside "Same Time": seconds the durations may differ by, 0 to 10.
    TSpinEdit* timeTolEdit = nullptr;
    QCheckBox* IgnoreNotesCK = nullptr;
    QPushButton* okBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
    /// Never shown: a preset selector and the empty-field rule's box.
    QComboBox* presetCmb = nullptr;
    QCheckBox* difEmptyCK = nullptr;

    QWidget* BuildCriteriaPage();
    QWidget* BuildOptionsPage();
    QWidget* BuildButtonPanel();
    void BuildHiddenControls();

    /// Connections made by plugAllOnChange, dropped by unplugAllOnChange.
    std::vector<QMetaObject::Connection> changeHandlers_;
};
