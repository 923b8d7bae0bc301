#pragma once

#include "results/KeepRules.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TResultsModel;

/// The modal "Auto Mark" dialog: collects the rule by which every group's unwanted
/// copies are ticked. Created once; its choices stay from one use to the next.
/// Closes with 1 (OK), 9 ("Unmark All") or 2 (Cancel).
class TFormAutoMark : public QDialog {
    Q_OBJECT

public:
    /// defaultMusicFolder: the first text of the folder rule's edit.
    explicit TFormAutoMark(const QString& defaultMusicFolder, QWidget* parent = nullptr);

    /// The rule chosen when OK was pressed: 0 to 13 for the value rules, 100 for the
    /// folder rule, 200 for the type rule, 150 for the keep rules in order.
    quint8 MarkRule = 0;
    /// "Mark except one" when OK was pressed.
    bool MarkExceptOne = true;
    /// The type list is refilled from the results the next time the dialog opens.
    bool RebuildTypeList = true;

    /// Refills the type list from the rows' locations when RebuildTypeList is set:
    /// upper-cased extensions in order of first appearance, "MP3" selected when there.
    void RefreshTypeList(const TResultsModel& results);
    /// The folder rule's target: the edit's text with a "/" at its end unless empty.
    QString TargetFolder() const;
    QString SelectedType() const;

    /// "By Priority:": the keep rules in the list, in order.
    const TKeepRules& PriorityRules() const { return priorityRules_; }
    void SetPriorityRules(const TKeepRules& rules);
    /// The user's own presets, offered after the two built in; the dialog changes
    /// them when the user saves or deletes one.
    void SetUserPresets(const std::vector<TKeepPreset>& presets);
    const std::vector<TKeepPreset>& UserPresets() const { return userPresets_; }
    /// "Best quality" and "Most history".
    static std::vector<TKeepPreset> BuiltInPresets();
    /// Asks for a preset's name; empty when the user cancels.
    std::function<QString()> AskPresetName;
    /// The list's text for a rule.
    static QString KeepRuleLabel(const TKeepRule& rule);

    void okBtnClick();
    void Button1Click();
    void browseBtnClick();
    void keepPresetCmbChange();
    void addRuleBtnClick();
    void removeRuleBtnClick();
    void ruleUpBtnClick();
    void ruleDownBtnClick();
    void savePresetBtnClick();
    void deletePresetBtnClick();
    void reject() override;

private:
    QCheckBox* markexoneCK = nullptr;
    QRadioButton* bitrateRB = nullptr;
    QRadioButton* timeRB = nullptr;
    QRadioButton* sizeRB = nullptr;
    QRadioButton* artworkRB = nullptr;
    QRadioButton* dateARB = nullptr;
    QRadioButton* ratingRB = nullptr;
    QRadioButton* playCountRB = nullptr;
    QRadioButton* typeRB = nullptr;
    QRadioButton* folderRB = nullptr;
    QComboBox* bitrateCmb = nullptr;
    QComboBox* timeCmb = nullptr;
    QComboBox* sizeCmb = nullptr;
    QComboBox* artworkCmb = nullptr;
    QComboBox* dateACmb = nullptr;
    QComboBox* ratingCmb = nullptr;
    QComboBox* playCountCmb = nullptr;
    QComboBox* typeCmb = nullptr;
    QLineEdit* folderEdit = nullptr;
    QPushButton* browseBtn = nullptr;
    QPushButton* unmarkAllBtn = nullptr;
    QPushButton* okBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
    QRadioButton* priorityRB = nullptr;
    QComboBox* keepPresetCmb = nullptr;
    QListWidget* keepRuleList = nullptr;
    /// The rules that can be added; folder and type take the folder and type above.
    QComboBox* keepRuleCmb = nullptr;
    QPushButton* addRuleBtn = nullptr;
    QPushButton* removeRuleBtn = nullptr;
    QPushButton* ruleUpBtn = nullptr;
    QPushButton* ruleDownBtn = nullptr;
    QPushButton* savePresetBtn = nullptr;
    QPushButton* deletePresetBtn = nullptr;

private:
    QWidget* BuildPriorityBox();
    /// Shows the rules in the list, selecting the row given.
    void ShowPriorityRules(int selected);
    /// Refills the preset list, selecting the preset of that name (none: -1).
    void ShowPresets(const QString& selected);
    /// After the user changed the rules, no preset is shown as chosen.
    void RulesEdited(int selected);

    TKeepRules priorityRules_;
    std::vector<TKeepPreset> userPresets_;
};

/// The folder last chosen in the folder picker, for the program's run.
extern QString LastBrowseFolder;

/// Shows the folder picker, opening on `initialFolder`; the chosen folder with codes
/// of 32 or less trimmed from its ends, or empty text when the user cancels. A chosen
/// folder becomes LastBrowseFolder.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder);

/// The types a type list offers for these locations: upper-cased extensions without
/// the dot, in order of first appearance, each once.
QStringList FileTypesOf(const TResultsModel& results);
