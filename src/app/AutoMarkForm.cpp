/*
 * Lets the user choose which copies get marked and hands the choice to the caller as fields and a
 * result code. OK fills MarkExceptOne and MarkRule and closes with 1, Unmark All closes with 9 and
 * Cancel with 2. For the keep order priorityRules_ leads and the list widget mirrors it row for
 * row, so the edit handlers change the vector first and redraw through RulesEdited. Presets share
 * one combo, the built-in ones first and userPresets_ after them, so a user preset's index is the
 * combo's index less the built-in count.
 */
#include "app/AutoMarkForm.h"

#include "app/WindowLook.h"

#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "util/TextCase.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QSet>

// Shared state of BrowseForFolder and browseBtnClick: the next browse starts at the folder the
// last one ended with.
QString LastBrowseFolder;

namespace {

constexpr QSize kClientSize(305, 362);

// The order of the two texts matters: okBtnClick turns index 0 into a rule's even code and index 1
// into the code after it. An empty first text leaves the list empty, as the type list needs until
// RefreshTypeList fills it.
QComboBox* RuleCombo(const char* name, const QString& first, const QString& second,
                     QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    if (!first.isEmpty())
        combo->addItems({first, second});
    return combo;
}

// Meant for rule texts written into this code: the parser's result and error are dropped, so a
// mistake in such a text is not reported.
TKeepRules ReadRules(const char* text) {
    TKeepRules rules;
    QString error;
    ParseKeepRules(QString::fromLatin1(text), rules, error);
    return rules;
}

/// The rules the add list offers, in its order; folder and type get their text when added.
const TKeepRule kAddableRules[] = {
    {TKeepBy::Lossless, true, {}}, {TKeepBy::BitRate, true, {}},    {TKeepBy::BitRate, false, {}},
    {TKeepBy::Time, true, {}},     {TKeepBy::Time, false, {}},      {TKeepBy::Size, true, {}},
    {TKeepBy::Size, false, {}},    {TKeepBy::DateAdded, false, {}}, {TKeepBy::DateAdded, true, {}},
    {TKeepBy::Artwork, true, {}},  {TKeepBy::Artwork, false, {}},   {TKeepBy::Rating, true, {}},
    {TKeepBy::Rating, false, {}},  {TKeepBy::PlayCount, true, {}},  {TKeepBy::PlayCount, false, {}},
    {TKeepBy::Folder, true, {}},   {TKeepBy::Type, true, {}}};

} // namespace

// Returns an empty string when the user cancels. The initial folder is remembered before the
// dialog opens, so after a cancel LastBrowseFolder holds that folder and not an older choice.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
    LastBrowseFolder = initialFolder;
    const QString chosen =
        TrimControl(QFileDialog::getExistingDirectory(owner, title, initialFolder));
    if (!chosen.isEmpty())
        LastBrowseFolder = chosen;
    return chosen;
}

// Lists each type once, in the order the rows first show it: rows of MP3, M4A, MP3 give MP3, M4A.
// The set does the lookup, while the list keeps the order. Rows without a type are skipped.
QStringList FileTypesOf(const TResultsModel& results) {
    QStringList types;
    QSet<QString> seen;
    for (const TResultNodeRec& row : results.Rows()) {
        const QString type = FileTypeOf(row.Location);
        if (!type.isEmpty() && !seen.contains(type)) {
            seen.insert(type);
            types << type;
        }
    }
    return types;
}

TFormAutoMark::TFormAutoMark(const QString& defaultMusicFolder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAutoMark"));

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("rulesBox"));
    bitrateRB = NamedWidget<QRadioButton>("bitrateRB", tr("By Bitrate:"), group);
    timeRB = NamedWidget<QRadioButton>("timeRB", tr("By Time:"), group);
    sizeRB = NamedWidget<QRadioButton>("sizeRB", tr("By Size:"), group);
    artworkRB = NamedWidget<QRadioButton>("artworkRB", tr("By Artwork:"), group);
    dateARB = NamedWidget<QRadioButton>("dateARB", tr("By Date Added:"), group);
    ratingRB = NamedWidget<QRadioButton>("ratingRB", tr("By Rating:"), group);
    playCountRB = NamedWidget<QRadioButton>("playCountRB", tr("By Play Count:"), group);
    typeRB = NamedWidget<QRadioButton>("typeRB", tr("By Type:"), group);
    folderRB = NamedWidget<QRadioButton>("folderRB", tr("By Folder:"), group);
    bitrateRB->setChecked(true);

    const QString lower = tr("Lower");
    const QString higher = tr("Higher");
    bitrateCmb = RuleCombo("bitrateCmb", lower, higher, group);
    timeCmb = RuleCombo("timeCmb", tr("Shorter"), tr("Longer"), group);
    sizeCmb = RuleCombo("sizeCmb", tr("Smaller"), tr("Bigger"), group);
    artworkCmb = RuleCombo("artworkCmb", tr("No Artwork"), tr("Has Artwork"), group);
    dateACmb = RuleCombo("dateACmb", tr("Recent"), tr("Older"), group);
    ratingCmb = RuleCombo("ratingCmb", lower, higher, group);
    playCountCmb = RuleCombo("playCountCmb", lower, higher, group);
    typeCmb = RuleCombo("typeCmb", QString(), QString(), group);
    folderEdit = new QLineEdit(defaultMusicFolder, group);
    folderEdit->setObjectName(QStringLiteral("folderEdit"));
    folderEdit->setAccessibleName(tr("Folder"));
    folderEdit->setCursorPosition(0); // the start of a long path says most
    folderEdit->setMinimumWidth(folderEdit->fontMetrics().averageCharWidth() * 22);
    browseBtn = new QPushButton(QStringLiteral(".."), group);
    browseBtn->setObjectName(QStringLiteral("browseBtn"));
    browseBtn->setToolTip(tr("Choose the folder"));
    browseBtn->setAccessibleName(tr("Choose the folder"));
    browseBtn->setFixedWidth(browseBtn->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                             16);
    connect(browseBtn, &QPushButton::clicked, this, &TFormAutoMark::browseBtnClick);

    // The rules that have a single list, in the order they stand on the form. The layout and the
    // Tab chain both walk this table, so a rule added here gets its place in both. The folder rule
    // has two fields and is handled apart.
    const std::pair<QRadioButton*, QComboBox*> rows[] = {
        {bitrateRB, bitrateCmb},     {timeRB, timeCmb},   {sizeRB, sizeCmb},
        {artworkRB, artworkCmb},     {dateARB, dateACmb}, {ratingRB, ratingCmb},
        {playCountRB, playCountCmb}, {typeRB, typeCmb}};
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(10);
    int row = 0;
    for (const auto& [button, combo] : rows) {
        grid->addWidget(button, row, 0);
        // Spans two columns, because the folder row below puts an edit field and a button there.
        grid->addWidget(combo, row, 1, 1, 2);
        ++row;
    }
    grid->addWidget(folderRB, row, 0);
    grid->addWidget(folderEdit, row, 1);
    grid->addWidget(browseBtn, row, 2);
    grid->setColumnStretch(1, 1);
    // Each list is named after its rule, and Tab goes row by row as the rules stand.
    std::vector<QWidget*> tabChain;
    for (const auto& [button, combo] : rows) {
        // The colon belongs to the label on screen and not to the name a screen reader speaks: "By
        // Bitrate:" becomes "By Bitrate".
        combo->setAccessibleName(button->text().remove(u':'));
        tabChain.insert(tabChain.end(), {button, combo});
    }
    tabChain.insert(tabChain.end(), {folderRB, folderEdit, browseBtn});
    SetTabChain(tabChain);

    markexoneCK = new QCheckBox(tr("Mark except one"), this);
    markexoneCK->setObjectName(QStringLiteral("markexoneCK"));
    markexoneCK->setChecked(true);

    unmarkAllBtn = new QPushButton(tr("Unmark All"), this);
    okBtn = new QPushButton(tr("OK"), this);
    cancelBtn = new QPushButton(tr("Cancel"), this);
    unmarkAllBtn->setObjectName(QStringLiteral("unmarkAllBtn"));
    okBtn->setObjectName(QStringLiteral("okBtn"));
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    okBtn->setDefault(true);
    for (QPushButton* button : {unmarkAllBtn, okBtn, cancelBtn})
        button->setMinimumSize(QSize(75, 25));
    connect(okBtn, &QPushButton::clicked, this, &TFormAutoMark::okBtnClick);
    connect(unmarkAllBtn, &QPushButton::clicked, this, &TFormAutoMark::Button1Click);
    connect(cancelBtn, &QPushButton::clicked, this, &TFormAutoMark::reject);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(unmarkAllBtn);
    buttons->addStretch(1);
    buttons->addWidget(okBtn);
    buttons->addWidget(cancelBtn);

    // The keep order stands beside the one-rule choices; its radio button is one of them.
    QWidget* priorityBox = BuildPriorityBox();
    // Radio buttons exclude each other by themselves only under the same parent, and priorityRB
    // sits in another box. Without this group it could be checked together with one of the others.
    // BuildPriorityBox must have run by now, as it creates priorityRB.
    auto* rules = new QButtonGroup(this);
    for (QRadioButton* button : {bitrateRB, timeRB, sizeRB, artworkRB, dateARB, ratingRB,
                                 playCountRB, typeRB, folderRB, priorityRB})
        rules->addButton(button);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(10);
    choices->addWidget(group);
    choices->addWidget(priorityBox, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    layout->setSpacing(10);
    layout->addLayout(choices);
    layout->addWidget(markexoneCK);
    layout->addStretch(1);
    layout->addLayout(buttons);
    MakeFixedDialog(this, tr("Auto Mark"), kClientSize);
}

// Creates the keep order's widgets, wires them up and loads the first built-in preset. The box
// belongs to the dialog; the constructor just places it.
QWidget* TFormAutoMark::BuildPriorityBox() {
    auto* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("priorityBox"));
    priorityRB = new QRadioButton(tr("By Priority:"), box);
    priorityRB->setObjectName(QStringLiteral("priorityRB"));
    keepPresetCmb = new QComboBox(box);
    keepPresetCmb->setObjectName(QStringLiteral("keepPresetCmb"));
    keepPresetCmb->setAccessibleName(tr("Keep order preset"));
    keepPresetCmb->setPlaceholderText(tr("(own order)"));
    keepRuleList = new QListWidget(box);
    keepRuleList->setObjectName(QStringLiteral("keepRuleList"));
    keepRuleList->setAccessibleName(tr("Keep rules, the first deciding"));
    keepRuleList->setToolTip(tr("Every group keeps the copy best by the first rule; ties go "
                                "to the next rule, and so on"));
    keepRuleList->setMinimumWidth(keepRuleList->fontMetrics().averageCharWidth() * 26);
    keepRuleCmb = new QComboBox(box);
    keepRuleCmb->setObjectName(QStringLiteral("keepRuleCmb"));
    keepRuleCmb->setAccessibleName(tr("Rule to add"));
    for (std::size_t i = 0; i < std::size(kAddableRules); ++i) {
        const TKeepRule& rule = kAddableRules[i];
        const QString label = rule.By == TKeepBy::Folder ? tr("In the folder at the left")
                              : rule.By == TKeepBy::Type ? tr("Of the type at the left")
                                                         : KeepRuleLabel(rule);
        // The item carries its index in kAddableRules, which addRuleBtnClick reads back, so the
        // label can change freely. Folder and type have labels of their own here because their
        // text is still empty in the table.
        keepRuleCmb->addItem(label, static_cast<int>(i));
    }
    addRuleBtn = NamedWidget<QPushButton>("addRuleBtn", tr("Add"), box);
    removeRuleBtn = NamedWidget<QPushButton>("removeRuleBtn", tr("Remove"), box);
    ruleUpBtn = NamedWidget<QPushButton>("ruleUpBtn", tr("Up"), box);
    ruleDownBtn = NamedWidget<QPushButton>("ruleDownBtn", tr("Down"), box);
    savePresetBtn = NamedWidget<QPushButton>("savePresetBtn", tr("Save Preset..."), box);
    deletePresetBtn = NamedWidget<QPushButton>("deletePresetBtn", tr("Delete Preset"), box);
    // The activated signal comes from the user's choice alone. With currentIndexChanged, the index
    // changes made in code would load a preset over the rules being edited.
    connect(keepPresetCmb, &QComboBox::activated, this, &TFormAutoMark::keepPresetCmbChange);
    connect(addRuleBtn, &QPushButton::clicked, this, &TFormAutoMark::addRuleBtnClick);
    connect(removeRuleBtn, &QPushButton::clicked, this, &TFormAutoMark::removeRuleBtnClick);
    connect(ruleUpBtn, &QPushButton::clicked, this, &TFormAutoMark::ruleUpBtnClick);
    connect(ruleDownBtn, &QPushButton::clicked, this, &TFormAutoMark::ruleDownBtnClick);
    connect(savePresetBtn, &QPushButton::clicked, this, &TFormAutoMark::savePresetBtnClick);
    connect(deletePresetBtn, &QPushButton::clicked, this, &TFormAutoMark::deletePresetBtnClick);
    // Up needs a row above and Down a row below: of three rows, row 0 can only move down and row 2
    // only up. With no selection the row is -1 and the three buttons are off.
    connect(keepRuleList, &QListWidget::currentRowChanged, this, [this] {
        const int row = keepRuleList->currentRow();
        removeRuleBtn->setEnabled(row >= 0);
        ruleUpBtn->setEnabled(row > 0);
        ruleDownBtn->setEnabled(row >= 0 && row + 1 < keepRuleList->count());
    });
    connect(keepPresetCmb, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The built-in presets come first, so with two of them index 2 is the first that can be
        // deleted. The cast to int keeps the comparison signed; index -1 would otherwise count as
        // a huge number and enable the button.
        deletePresetBtn->setEnabled(index >= static_cast<int>(BuiltInPresets().size()));
    });

    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(6);
    grid->addWidget(priorityRB, 0, 0);
    grid->addWidget(keepPresetCmb, 0, 1, 1, 2);
    grid->addWidget(keepRuleList, 1, 0, 1, 3);
    grid->addWidget(keepRuleCmb, 2, 0, 1, 2);
    grid->addWidget(addRuleBtn, 2, 2);
    auto* moves = new QHBoxLayout;
    moves->setSpacing(6);
    moves->addWidget(removeRuleBtn);
    moves->addWidget(ruleUpBtn);
    moves->addWidget(ruleDownBtn);
    grid->addLayout(moves, 3, 0, 1, 3);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    presets->addWidget(savePresetBtn);
    presets->addWidget(deletePresetBtn);
    grid->addLayout(presets, 4, 0, 1, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    // Held in a replaceable function, so savePresetBtnClick does not depend on a real dialog.
    // Cancelling gives an empty name, just as a name of blanks does.
    AskPresetName = [this] {
        return QInputDialog::getText(this, tr("Save Preset"), tr("Name of the keep order:"))
            .trimmed();
    };
    ShowPresets(BuiltInPresets().front().Name);
    SetPriorityRules(BuiltInPresets().front().Rules);
    return box;
}

// Built anew at each call, so the names follow the current translation. The number of entries sets
// where the user's presets begin in the combo, which is why the handlers ask for the size instead
// of a fixed number.
std::vector<TKeepPreset> TFormAutoMark::BuiltInPresets() {
    return {{tr("Best quality"), ReadRules("lossless,bitrate:highest,size:biggest")},
            {tr("Most history"), ReadRules("play-count:most,rating:highest,date-added:earliest")}};
}

// Names a rule for the list and the add combo. Lossless, type and folder rules ignore the
// direction flag; for the date, the high side is the latest.
QString TFormAutoMark::KeepRuleLabel(const TKeepRule& rule) {
    const bool high = rule.Highest;
    switch (rule.By) {
    case TKeepBy::Lossless:
        return tr("Lossless");
    case TKeepBy::Type:
        return tr("Of type %1").arg(rule.Text);
    case TKeepBy::Folder:
        return tr("In folder %1").arg(rule.Text);
    case TKeepBy::BitRate:
        return high ? tr("Highest bit rate") : tr("Lowest bit rate");
    case TKeepBy::Time:
        return high ? tr("Longest") : tr("Shortest");
    case TKeepBy::Size:
        return high ? tr("Biggest file") : tr("Smallest file");
    case TKeepBy::DateAdded:
        return high ? tr("Latest added") : tr("Earliest added");
    case TKeepBy::Artwork:
        return high ? tr("With artwork") : tr("Without artwork");
    case TKeepBy::Rating:
        return high ? tr("Highest rating") : tr("Lowest rating");
    case TKeepBy::PlayCount:
        return high ? tr("Most played") : tr("Least played");
    }
    return {};
}

void TFormAutoMark::SetPriorityRules(const TKeepRules& rules) {
    priorityRules_ = rules;
    ShowPriorityRules(rules.empty() ? -1 : 0);
}

// Redraws the list from priorityRules_, so that row n is rule n again, which the remove and move
// handlers rely on. Pass -1 to select nothing.
void TFormAutoMark::ShowPriorityRules(int selected) {
    keepRuleList->clear();
    for (const TKeepRule& rule : priorityRules_)
        keepRuleList->addItem(KeepRuleLabel(rule));
    keepRuleList->setCurrentRow(selected);
    // Set here as well as in the row handler: setCurrentRow sends no signal when the row stays the
    // same, as with an empty list that remains at -1.
    removeRuleBtn->setEnabled(selected >= 0);
    ruleUpBtn->setEnabled(selected > 0);
    ruleDownBtn->setEnabled(selected >= 0 && selected + 1 < keepRuleList->count());
}

// Keeps the shown preset selected by its name. If the new set lacks that name, the combo falls
// back to its placeholder, while the rules in the list stay as they are.
void TFormAutoMark::SetUserPresets(const std::vector<TKeepPreset>& presets) {
    userPresets_ = presets;
    ShowPresets(keepPresetCmb->currentText());
}

void TFormAutoMark::ShowPresets(const QString& selected) {
    // Clearing and refilling would otherwise report passing index changes. Since the handler of
    // those signals is silenced too, the delete button is set by hand at the end.
    const QSignalBlocker blocker(keepPresetCmb);
    keepPresetCmb->clear();
    for (const TKeepPreset& preset : BuiltInPresets())
        keepPresetCmb->addItem(preset.Name);
    for (const TKeepPreset& preset : userPresets_)
        keepPresetCmb->addItem(preset.Name);
    // The search is exact and case-sensitive, so callers must pass the name as stored. An unknown
    // name gives -1, the same as an empty one.
    const int index = selected.isEmpty() ? -1 : keepPresetCmb->findText(selected);
    keepPresetCmb->setCurrentIndex(index);
    deletePresetBtn->setEnabled(index >= static_cast<int>(BuiltInPresets().size()));
}

// The common end of each edit, called after priorityRules_ has changed. The rules may no longer
// match the shown preset, so the combo drops to "(own order)", and the priority choice is checked
// because the user is plainly working on it.
void TFormAutoMark::RulesEdited(int selected) {
    ShowPriorityRules(selected);
    keepPresetCmb->setCurrentIndex(-1);
    priorityRB->setChecked(true);
}

void TFormAutoMark::keepPresetCmbChange() {
    const int index = keepPresetCmb->currentIndex();
    const std::vector<TKeepPreset> builtIn = BuiltInPresets();
    const auto at = static_cast<std::size_t>(index);
    if (index < 0)
        return;
    // With two built-in presets, index 1 takes the second of them and index 3 takes
    // userPresets_[1]. The rules are copied, so later edits do not reach the preset until it is
    // saved again.
    SetPriorityRules(at < builtIn.size() ? builtIn[at].Rules
                                         : userPresets_[at - builtIn.size()].Rules);
    priorityRB->setChecked(true);
}

void TFormAutoMark::addRuleBtnClick() {
    // A copy, so filling in the folder or type leaves the table's entry blank for the next time.
    TKeepRule rule = kAddableRules[keepRuleCmb->currentData().toInt()];
    if (rule.By == TKeepBy::Folder)
        rule.Text = TargetFolder();
    else if (rule.By == TKeepBy::Type)
        rule.Text = SelectedType();
    // A folder or type rule needs its folder or type; a rule twice would decide nothing.
    if ((rule.By == TKeepBy::Folder || rule.By == TKeepBy::Type) && rule.Text.isEmpty())
        return;
    if (std::find(priorityRules_.begin(), priorityRules_.end(), rule) != priorityRules_.end())
        return;
    priorityRules_.push_back(rule);
    // A new rule goes to the end, where it decides only the ties the earlier rules leave, and is
    // selected so that Up can raise it at once.
    RulesEdited(static_cast<int>(priorityRules_.size()) - 1);
}

void TFormAutoMark::removeRuleBtnClick() {
    const int row = keepRuleList->currentRow();
    if (row < 0 || row >= static_cast<int>(priorityRules_.size()))
        return;
    priorityRules_.erase(priorityRules_.begin() + row);
    // The selection stays at the same row, which now holds the following rule. Removing row 2 of
    // three selects row 1, the new last one, and removing the only rule gives -1.
    RulesEdited(std::min(row, static_cast<int>(priorityRules_.size()) - 1));
}

void TFormAutoMark::ruleUpBtnClick() {
    const int row = keepRuleList->currentRow();
    if (row <= 0 || row >= static_cast<int>(priorityRules_.size()))
        return;
    std::swap(priorityRules_[static_cast<std::size_t>(row)],
              priorityRules_[static_cast<std::size_t>(row - 1)]);
    // The selection follows the moved rule, so repeated clicks carry it to the top. The first row
    // was turned away above, which keeps row - 1 in range.
    RulesEdited(row - 1);
}

void TFormAutoMark::ruleDownBtnClick() {
    const int row = keepRuleList->currentRow();
    // Turns away the last row as well as no selection, so row + 1 is a valid index in the swap.
    if (row < 0 || row + 1 >= static_cast<int>(priorityRules_.size()))
        return;
    std::swap(priorityRules_[static_cast<std::size_t>(row)],
              priorityRules_[static_cast<std::size_t>(row + 1)]);
    RulesEdited(row + 1);
}

// Stores the current rules under a name, in userPresets_ alone; nothing is written to disk here.
// It does nothing without rules or a name.
void TFormAutoMark::savePresetBtnClick() {
    if (priorityRules_.empty() || !AskPresetName)
        return;
    const QString name = AskPresetName();
    if (name.isEmpty())
        return;
    // The built-in presets keep their rules; a name of the user's own is saved over.
    for (const TKeepPreset& preset : BuiltInPresets()) {
        if (preset.Name.compare(name, Qt::CaseInsensitive) == 0) {
            QMessageBox::information(
                this, tr("Save Preset"),
                tr("\"%1\" is built in and keeps its rules. Save under another name.")
                    .arg(preset.Name));
            return;
        }
    }
    // Names are matched without regard to case, so two presets cannot be saved that differ in
    // capitals alone.
    const auto same =
        std::find_if(userPresets_.begin(), userPresets_.end(), [&name](const TKeepPreset& preset) {
            return preset.Name.compare(name, Qt::CaseInsensitive) == 0;
        });
    QString shown = name;
    if (same != userPresets_.end()) {
        same->Rules = priorityRules_;
        // An overwritten preset keeps its old spelling: saving as "loud" over "Loud" leaves
        // "Loud". That spelling must be the one shown, since ShowPresets would not find "loud".
        shown = same->Name;
    } else {
        userPresets_.push_back({name, priorityRules_});
    }
    ShowPresets(shown);
}

void TFormAutoMark::deletePresetBtnClick() {
    // Turns the combo's index into one for userPresets_: with two built-in presets, 2 becomes 0. A
    // built-in preset or no selection gives a negative number and is turned away.
    const int index = keepPresetCmb->currentIndex() - static_cast<int>(BuiltInPresets().size());
    if (index < 0 || index >= static_cast<int>(userPresets_.size()))
        return;
    userPresets_.erase(userPresets_.begin() + index);
    // Selects no preset. The rules in the list stay, now as the user's own order.
    ShowPresets(QString());
}

// Works only while RebuildTypeList is set, and clears it afterwards. This spares the user's chosen
// type when the results are the same; after new results the flag must be set again, or the old
// types remain.
void TFormAutoMark::RefreshTypeList(const TResultsModel& results) {
    if (!RebuildTypeList)
        return;
    typeCmb->clear();
    const QStringList types = FileTypesOf(results);
    typeCmb->addItems(types);
    if (!types.isEmpty()) {
        // Prefers MP3 when the results contain it and takes the first type otherwise. Without any
        // types the list has no selection, and SelectedType returns an empty string.
        const qsizetype mp3 = types.indexOf(QStringLiteral("MP3"));
        typeCmb->setCurrentIndex(mp3 >= 0 ? static_cast<int>(mp3) : 0);
    }
    RebuildTypeList = false;
}

// Ends the folder with "/", so that as a prefix "/music/a/" does not also match "/music/ab". An
// empty field stays empty, since adding the slash would turn it into the root folder.
QString TFormAutoMark::TargetFolder() const {
    QString folder = folderEdit->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString TFormAutoMark::SelectedType() const {
    return typeCmb->currentText();
}

void TFormAutoMark::okBtnClick() {
    MarkExceptOne = markexoneCK->isChecked();
    // Must stand in the same order as evenCodes, because one index reads both. The order differs
    // from the rows on the form: date added comes before artwork here.
    const std::pair<QRadioButton*, QComboBox*> valueRules[] = {
        {bitrateRB, bitrateCmb},    {timeRB, timeCmb},       {sizeRB, sizeCmb},
        {dateARB, dateACmb},        {artworkRB, artworkCmb}, {ratingRB, ratingCmb},
        {playCountRB, playCountCmb}};
    // The radio buttons are tested in this order; the combo's first item gives the even code.
    static constexpr quint8 evenCodes[] = {kMarkLowerBitrate,  kMarkShorterTime, kMarkSmallerSize,
                                           kMarkRecentlyAdded, kMarkNoArtwork,   kMarkLowerRating,
                                           kMarkLowerPlayCount};
    bool chosen = false;
    for (size_t i = 0; i < std::size(valueRules) && !chosen; ++i) {
        if (valueRules[i].first->isChecked()) {
            // The second item gives the odd code: By Bitrate with "Lower" yields kMarkLowerBitrate
            // and with "Higher" the code one above it.
            MarkRule = static_cast<quint8>(evenCodes[i] +
                                           (valueRules[i].second->currentIndex() == 0 ? 0 : 1));
            chosen = true;
        }
    }
    // These three have no pair of opposite choices and so take a single code. Their details stay
    // in the dialog: the keep order in priorityRules_, the folder in TargetFolder and the type in
    // SelectedType.
    if (!chosen && priorityRB->isChecked())
        MarkRule = kMarkByPriority;
    else if (!chosen && folderRB->isChecked())
        MarkRule = kMarkInFolder;
    else if (!chosen && typeRB->isChecked())
        MarkRule = kMarkOfType;
    done(1);
}

// Closes with its own code and leaves MarkRule and MarkExceptOne untouched, so after a 9 those
// fields say nothing about what the form shows.
void TFormAutoMark::Button1Click() {
    done(9);
}

// QDialog calls this for Esc and the title bar's close button too, so these give the same result,
// 2, as Cancel.
void TFormAutoMark::reject() {
    done(2);
}

void TFormAutoMark::browseBtnClick() {
    // Starts from the last browsed folder and not from the text in the edit field. An empty answer
    // means the user cancelled, and the field then keeps its text.
    const QString folder = BrowseForFolder(this, tr("Select a folder"), LastBrowseFolder);
    if (!folder.isEmpty()) {
        folderEdit->setText(folder);
        folderEdit->setCursorPosition(0);
    }
}
