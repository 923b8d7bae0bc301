#include "app/AutoMarkForm.h"

#include "app/WindowLook.h"

#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "util/TextCase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QSet>

QString LastBrowseFolder;

namespace {

constexpr QSize kClientSize(305, 362);

QComboBox* RuleCombo(const char* name, const QString& first, const QString& second,
                     QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    if (!first.isEmpty())
        combo->addItems({first, second});
    return combo;
}

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
    LastBrowseFolder = initialFolder;
    const QString chosen =
        TrimControl(QFileDialog::getExistingDirectory(owner, title, initialFolder));
    if (!chosen.isEmpty())
        LastBrowseFolder = chosen;
    return chosen;
}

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
    const auto radio = [group](const char* name, const char* caption) {
        auto* button = new QRadioButton(tr(caption), group);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    bitrateRB = radio("bitrateRB", QT_TR_NOOP("By Bitrate:"));
    timeRB = radio("timeRB", QT_TR_NOOP("By Time:"));
    sizeRB = radio("sizeRB", QT_TR_NOOP("By Size:"));
    artworkRB = radio("artworkRB", QT_TR_NOOP("By Artwork:"));
    dateARB = radio("dateARB", QT_TR_NOOP("By Date Added:"));
    ratingRB = radio("ratingRB", QT_TR_NOOP("By Rating:"));
    playCountRB = radio("playCountRB", QT_TR_NOOP("By Play Count:"));
    typeRB = radio("typeRB", QT_TR_NOOP("By Type:"));
    folderRB = radio("folderRB", QT_TR_NOOP("By Folder:"));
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
        grid->addWidget(combo, row, 1, 1, 2);
        ++row;
    }
    grid->addWidget(folderRB, row, 0);
    grid->addWidget(folderEdit, row, 1);
    grid->addWidget(browseBtn, row, 2);
    grid->setColumnStretch(1, 1);
    // Each list is named after its rule, and Tab goes row by row as the rules stand.
    QWidget* previous = nullptr;
    for (const auto& [button, combo] : rows) {
        combo->setAccessibleName(button->text().remove(u':'));
        if (previous != nullptr)
            setTabOrder(previous, button);
        setTabOrder(button, combo);
        previous = combo;
    }
    setTabOrder(previous, folderRB);
    setTabOrder(folderRB, folderEdit);
    setTabOrder(folderEdit, browseBtn);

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    layout->setSpacing(10);
    layout->addWidget(group);
    layout->addWidget(markexoneCK);
    layout->addStretch(1);
    layout->addLayout(buttons);
    MakeFixedDialog(this, tr("Auto Mark"), kClientSize);
}

void TFormAutoMark::RefreshTypeList(const TResultsModel& results) {
    if (!RebuildTypeList)
        return;
    typeCmb->clear();
    const QStringList types = FileTypesOf(results);
    typeCmb->addItems(types);
    if (!types.isEmpty()) {
        const qsizetype mp3 = types.indexOf(QStringLiteral("MP3"));
        typeCmb->setCurrentIndex(mp3 >= 0 ? static_cast<int>(mp3) : 0);
    }
    RebuildTypeList = false;
}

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
            MarkRule = static_cast<quint8>(evenCodes[i] +
                                           (valueRules[i].second->currentIndex() == 0 ? 0 : 1));
            chosen = true;
        }
    }
    if (!chosen && folderRB->isChecked())
        MarkRule = kMarkInFolder;
    else if (!chosen && typeRB->isChecked())
        MarkRule = kMarkOfType;
    done(1);
}

void TFormAutoMark::Button1Click() {
    done(9);
}

void TFormAutoMark::reject() {
    done(2);
}

void TFormAutoMark::browseBtnClick() {
    const QString folder = BrowseForFolder(this, tr("Select a folder"), LastBrowseFolder);
    if (!folder.isEmpty()) {
        folderEdit->setText(folder);
        folderEdit->setCursorPosition(0);
    }
}
