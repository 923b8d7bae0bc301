#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

/// The "Confirmation" dialog before ticked tracks are deleted. Created once; its
/// boxes keep their state. Closes with 1 (Yes) or 2 (No).
class TFormDeleteDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFormDeleteDialog(QWidget* parent = nullptr);

    /// Written when Yes is pressed.
    bool DeleteFiles = false;
    bool UseRecycleBin = true;
    bool CarryOver = true;

    /// Ticks or unticks the carry-over box, as the preference says before a showing.
    void SetCarryOverChecked(bool checked);
    void delFileCKClick();
    void okBtnClick();
    void reject() override;

private:
    QLabel* questionLbl = nullptr;
    QCheckBox* delFileCK = nullptr;
    QCheckBox* recycleCK = nullptr;
    QCheckBox* carryOverCK = nullptr;
    QPushButton* okBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
};
