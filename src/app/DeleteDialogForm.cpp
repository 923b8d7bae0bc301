/*
 * Asks for confirmation before marked items are deleted and collects how to do it. The choices
 * live in the check boxes while the dialog is open and are copied to DeleteFiles, UseRecycleBin
 * and CarryOver when Yes is pressed. The caller tells the answers apart by the result, 1 for Yes
 * and 2 for No, and reads those three values after a 1.
 */
#include "app/DeleteDialogForm.h"

#include "app/WindowLook.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(261, 131);

} // namespace

TFormDeleteDialog::TFormDeleteDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormDeleteDialog"));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    questionLbl = new QLabel(tr("Are you sure to delete marked items from library ?"), this);
    questionLbl->setObjectName(QStringLiteral("questionLbl"));
    questionLbl->setWordWrap(true);
    delFileCK = new QCheckBox(tr("Also delete associated file"), this);
    recycleCK = new QCheckBox(tr("Use recycle bin"), this);
    delFileCK->setObjectName(QStringLiteral("delFileCK"));
    recycleCK->setObjectName(QStringLiteral("recycleCK"));
    recycleCK->setChecked(true);
    recycleCK->setToolTip(tr("The files go to the desktop's trash, from where they "
                             "can be restored; unticked, they are deleted for good"));
    // Connected to toggled, so the recycle box follows the file box however its tick changes, by
    // the user or from code.
    connect(delFileCK, &QCheckBox::toggled, this, &TFormDeleteDialog::delFileCKClick);
    carryOverCK =
        new QCheckBox(tr("Carry play counts, ratings and playlists over to the kept copy"), this);
    carryOverCK->setObjectName(QStringLiteral("carryOverCK"));
    carryOverCK->setChecked(true);
    carryOverCK->setToolTip(
        tr("In every group with one copy left unmarked, that copy takes over the play and skip "
           "counts, the rating and the places in playlists of the copies deleted"));

    okBtn = new QPushButton(tr("Yes"), this);
    cancelBtn = new QPushButton(tr("No"), this);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    okBtn->setDefault(true);
    for (QPushButton* button : {okBtn, cancelBtn})
        button->setMinimumSize(QSize(75, 25));
    connect(okBtn, &QPushButton::clicked, this, &TFormDeleteDialog::okBtnClick);
    connect(cancelBtn, &QPushButton::clicked, this, &TFormDeleteDialog::reject);

    auto* question = new QHBoxLayout;
    question->setSpacing(10);
    question->addWidget(icon, 0, Qt::AlignTop);
    question->addWidget(questionLbl, 1);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(18);
    indented->addWidget(recycleCK);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okBtn);
    buttons->addWidget(cancelBtn);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(6);
    layout->addLayout(question);
    // The carry-over box above the file boxes, so that the hidden recycle box's room
    // stays at the end, where it leaves no hole between controls.
    layout->addWidget(carryOverCK);
    layout->addWidget(delFileCK);
    layout->addLayout(indented);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Laid out with the hidden box's room kept, so that showing it moves nothing.
    QSizePolicy keepRoom = recycleCK->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    recycleCK->setSizePolicy(keepRoom);
    // Matches the file box, which starts unticked and so has not yet sent a signal that would hide
    // this one.
    recycleCK->hide();
    setTabOrder(carryOverCK, delFileCK);
    setTabOrder(delFileCK, recycleCK);
    setTabOrder(recycleCK, okBtn);
    setTabOrder(okBtn, cancelBtn);
    MakeFixedDialog(this, tr("Confirmation"), kClientSize);
}

// Changes the visibility alone: the recycle box keeps its tick while hidden and shows it again
// later.
void TFormDeleteDialog::delFileCKClick() {
    recycleCK->setVisible(delFileCK->isChecked());
}

void TFormDeleteDialog::okBtnClick() {
    // UseRecycleBin is copied even when the box is hidden. With the file box unticked and the
    // recycle box at its initial tick, the result is DeleteFiles false and UseRecycleBin true, so
    // the second value has a meaning only together with the first.
    DeleteFiles = delFileCK->isChecked();
    UseRecycleBin = recycleCK->isChecked();
    CarryOver = carryOverCK->isChecked();
    done(1);
}

// Leaves the three result values as they were, possibly from an earlier Yes, so they must not be
// read after a 2. Escape and closing the window end here as well.
void TFormDeleteDialog::reject() {
    done(2);
}

// Sets the box and not CarryOver, which takes the new state when Yes is next pressed.
void TFormDeleteDialog::SetCarryOverChecked(bool checked) {
    carryOverCK->setChecked(checked);
}
