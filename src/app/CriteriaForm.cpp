/*
 * Builds the search dialog's two tabs, its button panel and a few invisible controls, then answers
 * the search run's questions straight from the widgets, so no separate copy of the settings
 * exists. Ticking a box enables its number edit. Title, artist and album clicks also turn the
 * hidden preset selector to "Custom", and so do the signals connected by plugAllOnChange. A change
 * of that selector runs presetCmbChange, which drops those connections, writes the preset's values
 * and connects them again. The controls must all exist before the first click handler runs,
 * because the handlers use them without a null check.
 */
#include "app/CriteriaForm.h"

#include "app/SpinEdit.h"
#include "app/WindowLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Range of the three similarity edits, in per cent. The upper end is also their starting value and
// the value the presets write.
constexpr int kMinPercent = 10;
constexpr int kMaxPercent = 100;
/// The dialog's client area and its bottom panel, at least.
constexpr QSize kClientSize(269, 243);
// Matches the panel's layout: 14 above, a button of 25 and 14 below make 53.
constexpr int kButtonPanelHeight = 53;
constexpr QSize kButtonSize(75, 25);

QLabel* PercentLabel(QWidget* parent) {
    return new QLabel(QStringLiteral("%"), parent);
}

} // namespace

TFormCriteria::TFormCriteria(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormCriteria"));

    // The pages are created without a parent; addTab hands them to the tab widget, which then owns
    // and deletes them.
    criteriaPages = new QTabWidget(this);
    criteriaPages->setObjectName(QStringLiteral("criteriaPages"));
    criteriaPages->addTab(BuildCriteriaPage(), tr("Criteria"));
    criteriaPages->addTab(BuildOptionsPage(), tr("Options"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(0);
    layout->addWidget(criteriaPages, 1);
    layout->addWidget(BuildButtonPanel());
    // Must come before the click handlers are called, since they end in setCustom, which uses
    // presetCmb. The first of those calls moves the selector from "Default" to "Custom", and that
    // change runs presetCmbChange, which makes the first set of change connections. The later
    // calls find "Custom" already selected and cause no signal.
    BuildHiddenControls();

    // Enabling rule from the first showing on: each threshold follows its box.
    cmpTitleCKClick();
    cmpArtistCKClick();
    cmpAlbumCKClick();
    cmpLengthCKToggle();
    // Toggled, not clicked: a preset ticking "Same Time" enables the tolerance too.
    connect(cmpLengthCK, &QCheckBox::toggled, this, &TFormCriteria::cmpLengthCKToggle);
    // A click signal comes from the user's action and not from setChecked, so the ticks a preset
    // writes do not run these handlers and cannot turn the selector back to "Custom".
    connect(cmpTitleCK, &QCheckBox::clicked, this, &TFormCriteria::cmpTitleCKClick);
    connect(cmpArtistCK, &QCheckBox::clicked, this, &TFormCriteria::cmpArtistCKClick);
    connect(cmpAlbumCK, &QCheckBox::clicked, this, &TFormCriteria::cmpAlbumCKClick);

    // Fixed border: the size the controls need, never less than the designed area.
    MakeFixedDialog(this, tr("Search"), kClientSize);
}

// Creates the controls first and arranges them afterwards, because the boxes and edits are paired
// by row. Title and artist start ticked, album and "Same Time" unticked.
QWidget* TFormCriteria::BuildCriteriaPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("criteriaPage"));
    cmpTitleCK = new QCheckBox(tr("Name Similarity at Least"), page);
    cmpArtistCK = new QCheckBox(tr("Artist Similarity at Least"), page);
    cmpAlbumCK = new QCheckBox(tr("Album Similarity at Least"), page);
    cmpLengthCK = new QCheckBox(tr("Same Time"), page);
    cmpTitleCK->setObjectName(QStringLiteral("cmpTitleCK"));
    cmpArtistCK->setObjectName(QStringLiteral("cmpArtistCK"));
    cmpAlbumCK->setObjectName(QStringLiteral("cmpAlbumCK"));
    cmpLengthCK->setObjectName(QStringLiteral("cmpLengthCK"));
    cmpTitleCK->setChecked(true);
    cmpArtistCK->setChecked(true);

    titleEdit = new TSpinEdit(kMinPercent, kMaxPercent, page);
    artistEdit = new TSpinEdit(kMinPercent, kMaxPercent, page);
    albumEdit = new TSpinEdit(kMinPercent, kMaxPercent, page);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    artistEdit->setObjectName(QStringLiteral("artistEdit"));
    albumEdit->setObjectName(QStringLiteral("albumEdit"));
    // Each threshold starts at 100, the strictest setting, whether or not its box is ticked.
    for (TSpinEdit* edit : {titleEdit, artistEdit, albumEdit}) {
        edit->SetValue(kMaxPercent);
        edit->setMinimumWidth(66);
    }
    titleEdit->setAccessibleName(tr("Name similarity in per cent"));
    artistEdit->setAccessibleName(tr("Artist similarity in per cent"));
    albumEdit->setAccessibleName(tr("Album similarity in per cent"));

    // Check boxes at the left, the spin edits and their "%" in a column to the right;
    // rows about 29 pixels apart.
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(15, 13, 15, 13);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(7);
    const std::pair<QCheckBox*, TSpinEdit*> rows[] = {
        {cmpTitleCK, titleEdit}, {cmpArtistCK, artistEdit}, {cmpAlbumCK, albumEdit}};
    // Counts the grid rows as they are filled. After the three pairs in rows 0 to 2 it stands at
    // 3, which the "Same Time" line below uses.
    int row = 0;
    for (const auto& [box, edit] : rows) {
        grid->addWidget(box, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(PercentLabel(page), row, 2);
        ++row;
    }
    // The tolerance stands in the spin edits' column, "±" before it and "s" after.
    timeTolEdit = new TSpinEdit(0, kMaxTimeTolerance, page);
    timeTolEdit->setObjectName(QStringLiteral("timeTolEdit"));
    timeTolEdit->SetValue(0);
    timeTolEdit->setMinimumWidth(66);
    timeTolEdit->setAccessibleName(tr("Time tolerance in seconds"));
    timeTolEdit->setToolTip(tr("Durations may differ by up to this many seconds"));
    // The box and the "±" share one grid cell, with a stretch between them that pushes the sign to
    // the right, next to the edit.
    auto* sameTimeRow = new QHBoxLayout;
    sameTimeRow->setContentsMargins(0, 0, 0, 0);
    sameTimeRow->setSpacing(4);
    sameTimeRow->addWidget(cmpLengthCK);
    sameTimeRow->addStretch(1);
    sameTimeRow->addWidget(new QLabel(QStringLiteral("\u00B1"), page));
    grid->addLayout(sameTimeRow, row, 0);
    grid->addWidget(timeTolEdit, row, 1);
    grid->addWidget(new QLabel(tr("s"), page), row, 2);
    // Tab goes row by row: each box, then its threshold; the tolerance last.
    std::vector<QWidget*> tabChain;
    for (const auto& [box, edit] : rows)
        tabChain.insert(tabChain.end(), {box, edit});
    // Completes a chain of eight widgets: three box and edit pairs, then these two.
    tabChain.insert(tabChain.end(), {cmpLengthCK, timeTolEdit});
    SetTabChain(tabChain);
    grid->setRowMinimumHeight(row, 22);
    grid->setColumnStretch(0, 1);
    // With row at 3, the empty row 4 takes the spare height, so the controls stay together at the
    // top of the page.
    grid->setRowStretch(row + 1, 1);
    return page;
}

QWidget* TFormCriteria::BuildOptionsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("optionsPage"));
    IgnoreDTrackCK = new QCheckBox(tr("Ignore Dead Tracks"), page);
    IgnoreDTrackCK->setObjectName(QStringLiteral("IgnoreDTrackCK"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(15, 15, 15, 15);
    IgnoreNotesCK = new QCheckBox(tr("Ignore version notes in titles"), page);
    IgnoreNotesCK->setObjectName(QStringLiteral("IgnoreNotesCK"));
    IgnoreNotesCK->setToolTip(
        tr("Compare \"Hey Jude (Remastered 2009)\" and \"Song (feat. X)\" as \"Hey Jude\" "
           "and \"Song\"; \"(Live)\", \"(Demo)\" and remixes stay apart"));
    layout->addWidget(IgnoreDTrackCK);
    layout->addWidget(IgnoreNotesCK);
    layout->addStretch(1);
    return page;
}

// The panel is returned without being placed; the constructor adds it below the tabs. OK is the
// default button, so Enter in an edit presses it and goes through okBtnClick.
QWidget* TFormCriteria::BuildButtonPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("buttonPanel"));
    panel->setMinimumHeight(kButtonPanelHeight);
    okBtn = new QPushButton(tr("OK"), panel);
    cancelBtn = new QPushButton(tr("Cancel"), panel);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    okBtn->setDefault(true);
    okBtn->setAutoDefault(true);
    for (QPushButton* button : {okBtn, cancelBtn})
        button->setMinimumSize(kButtonSize);
    connect(okBtn, &QPushButton::clicked, this, &TFormCriteria::okBtnClick);
    connect(cancelBtn, &QPushButton::clicked, this, &TFormCriteria::reject);

    // The two buttons side by side in the middle of the panel, 14 pixels apart.
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(14);
    layout->addStretch(1);
    layout->addWidget(okBtn);
    layout->addWidget(cancelBtn);
    layout->addStretch(1);
    return panel;
}

void TFormCriteria::BuildHiddenControls() {
    // Kept invisible and out of reach: nothing lets the user change them.
    auto* presetLabel = new QLabel(QStringLiteral("Preset:"), this);
    presetCmb = new QComboBox(this);
    presetCmb->setObjectName(QStringLiteral("presetCmb"));
    // These texts are not translated, unlike the visible ones: setCustom looks up "Custom" by its
    // text, and the two must match in any language. The order matters too, since presetCmbChange
    // tests for index 0 and 1.
    presetCmb->addItems(
        {QStringLiteral("Default"), QStringLiteral("iTunes' Default"), QStringLiteral("Custom")});
    presetCmb->setCurrentIndex(0);
    difEmptyCK = new QCheckBox(this);
    difEmptyCK->setObjectName(QStringLiteral("difEmptyCK"));
    for (QWidget* hidden : std::initializer_list<QWidget*>{presetLabel, presetCmb, difEmptyCK}) {
        hidden->setVisible(false);
        hidden->setFocusPolicy(Qt::NoFocus);
    }
    // Connected after index 0 is set, so building the selector applies no preset. The dialog
    // therefore starts with the ticks set in BuildCriteriaPage, album unticked, and not with those
    // of "Default".
    connect(presetCmb, &QComboBox::currentIndexChanged, this, &TFormCriteria::presetCmbChange);
}

bool TFormCriteria::cmpTitleChecked() const {
    return cmpTitleCK->isChecked();
}
bool TFormCriteria::cmpArtistChecked() const {
    return cmpArtistCK->isChecked();
}
bool TFormCriteria::cmpAlbumChecked() const {
    return cmpAlbumCK->isChecked();
}
bool TFormCriteria::cmpLengthChecked() const {
    return cmpLengthCK->isChecked();
}
bool TFormCriteria::IgnoreDTrackChecked() const {
    return IgnoreDTrackCK->isChecked();
}
// Gives the number even while the title box is unticked and the edit disabled; whether it counts
// is told by cmpTitleChecked. The artist, album and tolerance values work the same way.
int TFormCriteria::titleEditValue() const {
    return titleEdit->Value();
}
int TFormCriteria::artistEditValue() const {
    return artistEdit->Value();
}
int TFormCriteria::albumEditValue() const {
    return albumEdit->Value();
}
// The box behind this is invisible, so its state comes from its unticked start or from a preset.
bool TFormCriteria::difEmptyChecked() const {
    return difEmptyCK->isChecked();
}
int TFormCriteria::timeToleranceValue() const {
    return timeTolEdit->Value();
}
bool TFormCriteria::IgnoreVersionNotesChecked() const {
    return IgnoreNotesCK->isChecked();
}

void TFormCriteria::okBtnClick() {
    // With 150 still typed, Enter would close the dialog with a threshold no pair can
    // reach; the value is pulled into range as leaving the edit would.
    for (TSpinEdit* edit : {titleEdit, artistEdit, albumEdit, timeTolEdit})
        edit->ClampToRange();
    done(1);
}

// Escape and the window's close button also arrive here in a QDialog, so they give 2 like Cancel.
// Edits made before cancelling are not undone; they remain in the controls.
void TFormCriteria::reject() {
    done(2);
}

void TFormCriteria::cmpTitleCKClick() {
    titleEdit->setEnabled(cmpTitleCK->isChecked());
    setCustom();
}

void TFormCriteria::cmpArtistCKClick() {
    artistEdit->setEnabled(cmpArtistCK->isChecked());
    setCustom();
}

void TFormCriteria::cmpAlbumCKClick() {
    albumEdit->setEnabled(cmpAlbumCK->isChecked());
    setCustom();
}

// Unlike the three handlers above it leaves the preset alone, because it also runs when a preset
// itself changes the box.
void TFormCriteria::cmpLengthCKToggle() {
    timeTolEdit->setEnabled(cmpLengthCK->isChecked());
}

// Selecting "Custom" when it is already selected emits nothing. Otherwise the change runs
// presetCmbChange, which writes no values for this entry and just renews the connections.
void TFormCriteria::setCustom() {
    presetCmb->setCurrentIndex(presetCmb->findText(QStringLiteral("Custom")));
}

void TFormCriteria::presetCmbChange() {
    // Dropped before any value is written: a Changed signal from an edit would otherwise call
    // setCustom and replace the preset halfway through.
    unplugAllOnChange();
    const int preset = presetCmb->currentIndex();
    // The first two presets both ask for title and artist at 100 and ignore the length. They
    // differ in the album, compared at 100 here and not at all in the second, and in difEmptyCK,
    // ticked here and cleared there. Index 2 matches neither branch and keeps the controls as they
    // are.
    if (preset == 0) {
        cmpTitleCK->setChecked(true);
        titleEdit->SetValue(kMaxPercent);
        cmpArtistCK->setChecked(true);
        artistEdit->SetValue(kMaxPercent);
        cmpAlbumCK->setChecked(true);
        albumEdit->SetValue(kMaxPercent);
        cmpLengthCK->setChecked(false);
        difEmptyCK->setChecked(true);
    } else if (preset == 1) {
        cmpTitleCK->setChecked(true);
        titleEdit->SetValue(kMaxPercent);
        cmpArtistCK->setChecked(true);
        artistEdit->SetValue(kMaxPercent);
        cmpAlbumCK->setChecked(false);
        cmpLengthCK->setChecked(false);
        difEmptyCK->setChecked(false);
    }
    plugAllOnChange();
}

// Starts by dropping the old connections, so that repeated calls never leave a signal connected
// twice. The title, artist and album boxes are not in the lists because their own click handlers
// already call setCustom.
void TFormCriteria::plugAllOnChange() {
    unplugAllOnChange();
    for (TSpinEdit* edit : {titleEdit, artistEdit, albumEdit})
        changeHandlers_.push_back(
            connect(edit, &TSpinEdit::Changed, this, &TFormCriteria::setCustom));
    for (QCheckBox* box : {cmpLengthCK, difEmptyCK})
        changeHandlers_.push_back(
            connect(box, &QCheckBox::clicked, this, &TFormCriteria::setCustom));
}

void TFormCriteria::unplugAllOnChange() {
    for (const QMetaObject::Connection& connection : changeHandlers_)
        disconnect(connection);
    // Emptied so that the list holds live connections alone and a second call in a row does
    // nothing.
    changeHandlers_.clear();
}
