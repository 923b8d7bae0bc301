/*
 * Runs the main window: builds its widgets and turns clicks, shortcuts and quit requests into
 * searches, marking, deletions, undo and saving. The rows live in results_, which the list shows
 * and the commands work on. A search goes from the criteria dialog to run_, and the Show methods
 * switch the look of the window between its stages. Because searches and deletions process events
 * while they work, searchRunning_, jobRunning_ and deletionCancelled_ tell handlers called in
 * between what is under way. The Set methods must hand in the dialogs and the connection before
 * the commands that need them can work.
 */
#include "app/SorrelbyMainForm.h"

#include "app/AboutForm.h"
#include "app/AutoMarkForm.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/DeletionReport.h"
#include "app/ErrorReport.h"
#include "app/FileManager.h"
#include "app/GuideForm.h"
#include "app/LibraryHost.h"
#include "app/MainPanel.h"
#include "app/MusicFolderQuestion.h"
#include "app/ProcessListForm.h"
#include "app/ResultsView.h"
#include "app/UpdateCheck.h"
#include "app/WindowLook.h"
#include "library/LocalLibraryServer.h"
#include "results/DeletionJob.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsFormat.h"
#include "results/ResultsModel.h"
#include "results/UndoDeletion.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(592, 510);
constexpr int kToolbarHeight = 32;
constexpr int kStatusbarHeight = 19;
constexpr int kLoaderSize = 32;

QString PerformSearchText() {
    return QCoreApplication::translate("TFormSorrelbyMain", "Perform Search");
}

/// The gradient toolbar: two bands of the four colours, a line at the bottom; and
/// glass-look buttons on it: white with a gloss over their top 37 %, silver while
/// pressed, a grey frame.
const char* const kToolbarStyle = R"(
#toolbar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgb(245, 250, 255), stop:0.5 rgb(236, 244, 252),
        stop:0.501 rgb(220, 230, 245), stop:1 rgb(220, 231, 245));
    border-bottom: 1px solid rgb(160, 175, 195);
}
#toolbar QPushButton {
    color: black;
    text-align: left;
    padding: 1px 6px 1px 4px;
    border: 1px solid rgb(150, 150, 150);
    border-radius: 3px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgb(255, 255, 255), stop:0.37 rgb(250, 250, 250),
        stop:0.371 rgb(236, 236, 236), stop:1 rgb(255, 255, 255));
}
#toolbar QPushButton:hover {
    border-color: rgb(110, 140, 185);
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgb(255, 255, 255), stop:0.37 rgb(244, 248, 253),
        stop:0.371 rgb(226, 236, 248), stop:1 rgb(250, 252, 255));
}
#toolbar QPushButton:pressed, #toolbar QPushButton:open {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgb(222, 222, 222), stop:0.37 rgb(208, 208, 208),
        stop:0.371 rgb(192, 192, 192), stop:1 rgb(214, 214, 214));
}
#toolbar QPushButton:focus {
    border: 1px solid rgb(51, 118, 204);
}
#toolbar QPushButton:disabled {
    color: rgb(150, 150, 150);
    border-color: rgb(190, 190, 190);
}
#toolbar QPushButton::menu-indicator {
    subcontrol-origin: padding;
    subcontrol-position: right center;
    right: 4px;
}
#Statusbar {
    background: rgb(241, 245, 251);
    border-top: 1px solid rgb(217, 227, 240);
}
)";

QPushButton* GlassButton(const char* name, const QString& caption, const char* picture, QSize size,
                         QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(picture)));
    button->setIconSize(QSize(16, 16));
    // The designed size, or what the caption needs in the desktop's font.
    button->setMinimumSize(size.expandedTo(QSize(button->sizeHint().width(), size.height())));
    // Minimum and maximum height are now equal, so the layout can change the width alone: a 62 by
    // 26 button whose caption asks for 80 gets at least 80 by 26.
    button->setMaximumHeight(size.height());
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFormSorrelbyMain::TFormSorrelbyMain(const QString& programFolder, QWidget* parent)
    : QWidget(parent), ProgramFolder(programFolder), results_(new TResultsModel(QLocale(), this)),
      ownFiles_(std::make_unique<TFileDeleter>()), files_(ownFiles_.get()) {
    setObjectName(QStringLiteral("FormSorrelbyMain"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    // Set on the window so that the children built below inherit it. The rules find the bars by
    // their object names, toolbar and Statusbar, so renaming either loses its look.
    setStyleSheet(QString::fromLatin1(kToolbarStyle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildToolbar());
    layout->addWidget(BuildMainPanel(), 1);
    layout->addWidget(BuildStatusbar());
    resize(kClientSize);

    MaximizeTimer = new QTimer(this);
    MaximizeTimer->setObjectName(QStringLiteral("MaximizeTimer"));
    MaximizeTimer->setSingleShot(true);
    MaximizeTimer->setInterval(200);
    connect(MaximizeTimer, &QTimer::timeout, this, &TFormSorrelbyMain::Timer1Timer);
    BuildShortcuts();
    // Without a display no dialog can be answered, so this gives an empty path, which
    // SaveResults1Click takes as a cancel.
    AskResultsFile = [this] {
        if (!HasDisplay())
            return QString();
        const QString csv = tr("CSV files (*.csv)");
        const QString json = tr("JSON files (*.json)");
        QString filter = csv;
        QString path = QFileDialog::getSaveFileName(
            this, tr("Save Results"), QDir::home().filePath(QStringLiteral("duplicates.csv")),
            csv + QStringLiteral(";;") + json, &filter);
        const QString suffix = QFileInfo(path).suffix().toLower();
        // SaveResults1Click picks the format by the suffix, so the name must end in one of the
        // two: "songs" with the JSON filter becomes songs.json, while "songs.json" stays as typed
        // even under the CSV filter.
        if (!path.isEmpty() && suffix != QLatin1String("csv") && suffix != QLatin1String("json"))
            path += filter == json ? QStringLiteral(".json") : QStringLiteral(".csv");
        return path;
    };
    AskMusicFolder = [this](const QString& oldFolder) {
        if (!HasDisplay())
            return QString();
        // The question in a box of its own: a folder dialog shows its text only as a title.
        QMessageBox question(QMessageBox::Question, QString::fromLatin1(kApplicationTitle),
                             MusicFolderQuestionText(oldFolder), QMessageBox::Cancel, this);
        question.setTextFormat(Qt::PlainText);
        QPushButton* choose = question.addButton(tr("Choose Folder..."), QMessageBox::AcceptRole);
        question.setDefaultButton(choose);
        question.exec();
        if (question.clickedButton() != choose)
            return QString();
        const QString music = QDir::homePath() + QStringLiteral("/Music");
        return QFileDialog::getExistingDirectory(this, tr("Where is the music folder now?"),
                                                 QDir(music).exists() ? music : QDir::homePath());
    };

    DataFolder = DataFolderPath();
    AppOptions.LoadOptions(DataFolder + QString::fromLatin1(kOptionsFileName));

    // Last, so that everything above is done when the picture is missing.
    const QString loaderPath = ProgramFolder + QStringLiteral("Loader.gif");
    // Folder and file name were joined as they stand, so ProgramFolder has to end with a
    // separator. The program goes on without the picture: loader_ stays null, and the methods that
    // start or stop it check for that.
    if (!QFileInfo(loaderPath).isFile()) {
        ShowErrorBox(tr("Cannot open file \"%1\". The file does not exist")
                         .arg(QDir::toNativeSeparators(loaderPath)));
    } else {
        loader_ = new QMovie(loaderPath, QByteArray(), this);
        if (!loader_->isValid()) {
            ShowErrorBox(tr("Cannot read the picture \"%1\"").arg(loaderPath));
            // Set to null as well as deleted, because ShowRunningLook starts a loader_ that is not
            // null.
            delete loader_;
            loader_ = nullptr;
        } else {
            loader_->setScaledSize(QSize(kLoaderSize, kLoaderSize));
            ProgressImage->setMovie(loader_);
        }
    }
}

TFormSorrelbyMain::~TFormSorrelbyMain() = default;

// Builds the buttons in their idle state: Search shown, Cancel hidden, and the commands that need
// results or a journal disabled until ShowIdleLook or RefreshUndoBtn enables them.
QWidget* TFormSorrelbyMain::BuildToolbar() {
    toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground);
    toolbar->setFixedHeight(kToolbarHeight);

    SearchBtn =
        GlassButton("SearchBtn", tr("Search"), ":/toolbar/search.svg", QSize(62, 26), toolbar);
    CancelBtn =
        GlassButton("CancelBtn", tr("Cancel"), ":/toolbar/cancel.svg", QSize(62, 26), toolbar);
    AutoMarkBtn = GlassButton("AutoMarkBtn", tr("Auto Mark"), ":/toolbar/automark.svg",
                              QSize(81, 27), toolbar);
    DeleteBtn =
        GlassButton("DeleteBtn", tr("Delete"), ":/toolbar/delete.svg", QSize(62, 26), toolbar);
    UndoBtn = GlassButton("UndoBtn", tr("Undo"), ":/toolbar/undo.svg", QSize(62, 26), toolbar);
    UndoBtn->setEnabled(false);
    UndoBtn->setToolTip(tr("Undo the last deletion (Ctrl+Z)"));
    SaveBtn = GlassButton("SaveBtn", tr("Save Results..."), ":/toolbar/save.svg", QSize(104, 26),
                          toolbar);
    SaveBtn->setEnabled(false);
    SaveBtn->setToolTip(tr("Save the results with their marks as CSV or JSON (Ctrl+S)"));
    HelpBtn = GlassButton("HelpBtn", tr("Help"), ":/toolbar/help.svg", QSize(73, 26), toolbar);
    CancelBtn->hide();
    AutoMarkBtn->setEnabled(false);
    DeleteBtn->setEnabled(false);

    HelpPopupMenu = new QMenu(HelpBtn);
    HelpPopupMenu->setObjectName(QStringLiteral("HelpPopupMenu"));
    GuideItem = HelpPopupMenu->addAction(tr("Guide..."));
    HelpPopupMenu->addSeparator();
    CheckForUpdatesItem = HelpPopupMenu->addAction(tr("Check for Updates..."));
    WebsiteItem = HelpPopupMenu->addAction(tr("Website..."));
    SupportItem = HelpPopupMenu->addAction(tr("Support..."));
    HelpPopupMenu->addSeparator();
    AboutItem = HelpPopupMenu->addAction(tr("About..."));
    HelpBtn->setMenu(HelpPopupMenu);
    GuideItem->setObjectName(QStringLiteral("GuideItem"));
    CheckForUpdatesItem->setObjectName(QStringLiteral("CheckForUpdatesItem"));
    WebsiteItem->setObjectName(QStringLiteral("WebsiteItem"));
    SupportItem->setObjectName(QStringLiteral("SupportItem"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));
    HelpBtn->setAccessibleDescription(
        tr("Opens the Help menu: the guide, updates, the website, support and About"));
    HelpBtn->setMinimumWidth(HelpBtn->minimumWidth() + 12); // room for the arrow
    const std::pair<QAction*, void (TFormSorrelbyMain::*)()> helpEntries[] = {
        {GuideItem, &TFormSorrelbyMain::QuickStart1Click},
        {CheckForUpdatesItem, &TFormSorrelbyMain::CheckUpdate1Click},
        {WebsiteItem, &TFormSorrelbyMain::Website1Click},
        {SupportItem, &TFormSorrelbyMain::Support1Click},
        {AboutItem, &TFormSorrelbyMain::About1Click}};
    for (const auto& entry : helpEntries) {
        // A named copy: Clang 14 cannot capture a structured binding in a lambda.
        const auto handler = entry.second;
        connect(entry.first, &QAction::triggered, this,
                [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }, this); });
    }

    // Called through RunGuarded instead of being connected directly, because commands can throw
    // (App() does without a library) and Qt does not support an exception that leaves a slot.
    connect(SearchBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { SearchActClick(); }, this); });
    connect(CancelBtn, &QPushButton::clicked, this, &TFormSorrelbyMain::CancelBtnClick);
    connect(AutoMarkBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { AutoMark1Click(); }, this); });
    connect(DeleteBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { DeleteMarked1Click(); }, this); });
    connect(UndoBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Undo1Click(); }, this); });
    connect(SaveBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { SaveResults1Click(); }, this); });

    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Cancel takes the place of Search, so only one of them is ever shown.
    row->addWidget(SearchBtn);
    row->addWidget(CancelBtn);
    row->addWidget(AutoMarkBtn);
    row->addWidget(DeleteBtn);
    row->addWidget(UndoBtn);
    row->addWidget(SaveBtn);
    row->addWidget(HelpBtn);
    row->addStretch(1);
    return toolbar;
}

QWidget* TFormSorrelbyMain::BuildMainPanel() {
    MainPanel = new TMainPanel(this);
    MainPanel->SetCaption(PerformSearchText());
    MainPanel->SetClickable(true);
    connect(MainPanel, &TMainPanel::Clicked, this,
            [this] { RunGuarded([this] { SearchActClick(); }, this); });
    MainPanel->installEventFilter(this);

    // Left out of the layout below, which would stretch the list around it; eventFilter centres it
    // whenever the panel is resized.
    ProgressImage = new QLabel(MainPanel);
    ProgressImage->setObjectName(QStringLiteral("ProgressImage"));
    ProgressImage->setFixedSize(kLoaderSize, kLoaderSize);
    ProgressImage->hide();

    VST = new TResultsView(MainPanel);
    VST->setModel(results_);
    VST->hide();
    auto* layout = new QVBoxLayout(MainPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(VST);

    ResPopupMenu = new QMenu(VST);
    ResPopupMenu->setObjectName(QStringLiteral("ResPopupMenu"));
    PlayItem = ResPopupMenu->addAction(tr("Play"));
    StopItem = ResPopupMenu->addAction(tr("Stop"));
    OpenFolderItem = ResPopupMenu->addAction(tr("Open Folder..."));
    PlayItem->setObjectName(QStringLiteral("PlayItem"));
    StopItem->setObjectName(QStringLiteral("StopItem"));
    OpenFolderItem->setObjectName(QStringLiteral("OpenFolderItem"));
    connect(PlayItem, &QAction::triggered, this,
            [this] { RunGuarded([this] { Play1Click(); }, this); });
    connect(StopItem, &QAction::triggered, this,
            [this] { RunGuarded([this] { Stop1Click(); }, this); });
    connect(OpenFolderItem, &QAction::triggered, this, &TFormSorrelbyMain::OpenLocation1Click);
    connect(VST, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // From the keyboard the menu comes at the focused row.
        QPoint where = at;
        const QModelIndex focused = VST->currentIndex();
        // An item view reports this position in its viewport's coordinates, so the test and
        // mapToGlobal use the viewport; the list's own coordinates would shift the menu by the
        // header's height.
        if (!VST->viewport()->rect().contains(at) && focused.isValid())
            where = VST->visualRect(focused).center();
        ResPopupMenu->popup(VST->viewport()->mapToGlobal(where));
    });
    connect(VST, &TResultsView::PlayRequested, this,
            [this] { RunGuarded([this] { VSTDblClick(); }, this); });
    connect(VST, &TResultsView::TicksToggled, this, &TFormSorrelbyMain::RefreshInfoLabel);
    connect(results_, &TResultsModel::UserChecked, this, &TFormSorrelbyMain::VSTChecked);
    return MainPanel;
}

QWidget* TFormSorrelbyMain::BuildStatusbar() {
    Statusbar = new QWidget(this);
    Statusbar->setObjectName(QStringLiteral("Statusbar"));
    Statusbar->setAttribute(Qt::WA_StyledBackground);
    Statusbar->setFixedHeight(kStatusbarHeight);

    ProgressBar = new QProgressBar(Statusbar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setAccessibleName(tr("Search progress"));
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();

    InfoLabel = new QLabel(Statusbar);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setAlignment(Qt::AlignCenter);
    QFont bold = InfoLabel->font();
    bold.setBold(true);
    InfoLabel->setFont(bold);
    InfoLabel->setStyleSheet(QStringLiteral("color: black;"));
    InfoLabel->hide();

    // Nothing shows it; it is kept as the window was designed.
    WarnLabel = new QLabel(tr("Don't close or modify iTunes while Sorrelby is running"), Statusbar);
    WarnLabel->setObjectName(QStringLiteral("WarnLabel"));
    WarnLabel->setFont(bold);
    WarnLabel->setStyleSheet(QStringLiteral("color: red;"));
    WarnLabel->hide();

    // Says, after a search, that the library file had been changed by another program.
    ReloadLabel = new QLabel(Statusbar);
    ReloadLabel->setObjectName(QStringLiteral("ReloadLabel"));
    ReloadLabel->setStyleSheet(QStringLiteral("color: rgb(60, 60, 60);"));
    ReloadLabel->setTextFormat(Qt::PlainText);
    ReloadLabel->hide();

    // The progress bar and the info label both fill the bar; only one shows at a time.
    // The reload note, when it shows, takes the left of the bar, beside them.
    auto* layout = new QGridLayout(Statusbar);
    layout->setContentsMargins(1, 2, 1, 1);
    layout->addWidget(ReloadLabel, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(ProgressBar, 0, 1);
    layout->addWidget(InfoLabel, 0, 1);
    layout->setColumnStretch(1, 1);
    return Statusbar;
}

void TFormSorrelbyMain::BuildShortcuts() {
    // Keyboard ways to the toolbar's commands; a click does nothing while the
    // button is disabled or hidden.
    const auto clickWhenShown = [](QPushButton* button) {
        // The check is made when the key is pressed, not here: Escape does nothing until a search
        // has shown CancelBtn.
        return [button] {
            if (button->isVisible() && button->isEnabled())
                button->click();
        };
    };
    const std::pair<QKeySequence, QPushButton*> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_F), SearchBtn},
        {QKeySequence(Qt::Key_F3), SearchBtn},
        {QKeySequence(Qt::Key_Escape), CancelBtn},
        {QKeySequence(Qt::CTRL | Qt::Key_M), AutoMarkBtn},
        {QKeySequence(Qt::Key_Delete), DeleteBtn},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), UndoBtn},
        {QKeySequence(Qt::CTRL | Qt::Key_S), SaveBtn},
    };
    for (const auto& [sequence, button] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, clickWhenShown(button));
        // The first key of a button becomes its tooltip: SearchBtn gets Ctrl+F, and F3 then finds
        // the text already set. The longer tooltips that BuildToolbar gave UndoBtn and SaveBtn
        // stay.
        if (button->toolTip().isEmpty())
            button->setToolTip(sequence.toString(QKeySequence::NativeText));
    }
    HelpBtn->setToolTip(tr("Alt+H"));
    auto* help = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_H), this);
    connect(help, &QShortcut::activated, HelpBtn, &QPushButton::showMenu);
}

void TFormSorrelbyMain::SetCriteriaForm(TFormCriteria* form, int pumpIntervalMs) {
    // Here run_ comes into being; until then it is null and SearchBtnClick returns at once. The
    // form is dereferenced, so it must not be null.
    FormCriteria = form;
    run_ =
        std::make_unique<TSearchRun>(*this, *results_, *FormCriteria, connection_, pumpIntervalMs);
}

void TFormSorrelbyMain::SetDeleteDialogs(TFormDeleteDialog* confirmation,
                                         TformProcessingList* progress) {
    FormDeleteDialog = confirmation;
    formProcessingList = progress;
    // The progress window sets deletionCancelled_ through this pointer, so the flag has to live as
    // long as the window may use it. Deletion and undo share the flag, and both clear it before
    // they start.
    formProcessingList->SetCancelFlag(&deletionCancelled_);
}

void TFormSorrelbyMain::SetAutoMarkForm(TFormAutoMark* form) {
    FormAutoMark = form;
}

void TFormSorrelbyMain::SetConnection(TITunesConnection connection) {
    connection_ = std::move(connection);
    // run_ is handed the connection separately, so a change must be passed on. Before
    // SetCriteriaForm there is no run_, and its constructor is given connection_ later.
    if (run_)
        run_->SetConnection(connection_);
    // A deletion made before (by an earlier start, or by sorrelby-scan) can be undone
    // before any search.
    RefreshUndoBtn();
}

// Centres the window and starts the timer. In a screen area of 1920 by 1080 the centre is (959,
// 539); that of a window of 592 by 510 is (295, 254), so the corner goes to (664, 285).
void TFormSorrelbyMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also come when a minimised window is restored; only the first one may move and
    // maximise the window.
    if (shown_)
        return;
    shown_ = true;
    // First placed in the middle of the screen, until the timer maximises it.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    MaximizeTimer->start();
}

void TFormSorrelbyMain::Timer1Timer() {
    MaximizeTimer->stop();
    showMaximized();
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
}

bool TFormSorrelbyMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MainPanel && event->type() == QEvent::Resize)
        CenterizeControl(ProgressImage);
    return QWidget::eventFilter(watched, event);
}

void TFormSorrelbyMain::closeEvent(QCloseEvent* event) {
    // A search still pumping events stops at its next step.
    if (searchRunning_)
        CancelBtnClick();
    // Deletions waiting for their write are written before the program goes.
    if (const auto server = std::dynamic_pointer_cast<ILocalLibraryServer>(connection_.iTunesApp)) {
        // A failed write is told but does not keep the window open, and the options are still
        // saved after it. Without a local library the cast gives null and there is nothing to
        // flush.
        try {
            server->Flush();
        } catch (const EAutomationError& error) {
            ShowErrorBox(error.Message(), this);
        }
    }
    AppOptions.SaveOptions(DataFolder + QString::fromLatin1(kOptionsFileName));
    event->accept();
}

// Works in passes 20 ms apart, since a modal dialog or a running job has a loop of its own that
// must return first. With a deletion running, the first pass sets deletionCancelled_ and leaves
// the progress window alone; later passes wait until jobRunning_ is false and reject the report if
// one is open, and the pass that finds nothing open or running calls close().
void TFormSorrelbyMain::CloseOnSignal() {
    // Cancelling is done in the first pass; the later ones close dialogs and wait. The flag stays
    // set until the end, because DeleteMarked1Click reads it when its job starts.
    if (!closeOnSignal_) {
        closeOnSignal_ = true;
        if (searchRunning_)
            CancelBtnClick();
        if (jobRunning_)
            deletionCancelled_ = true;
    }
    // The progress window ends with its job; every other dialog as its close box ends it.
    QWidget* modal = QApplication::activeModalWidget();
    // A message box without a cancel button ignores close(); reject() ends any dialog.
    if (auto* dialog = qobject_cast<QDialog*>(modal);
        dialog != nullptr && modal != formProcessingList)
        dialog->reject();
    else if (modal != nullptr && modal != formProcessingList)
        modal->close();
    if (modal != nullptr || searchRunning_ || jobRunning_) {
        // Looked at again once the loop of what is open has returned.
        QTimer::singleShot(20, this, &TFormSorrelbyMain::CloseOnSignal);
        return;
    }
    closeOnSignal_ = false;
    close();
}

// searchRunning_ is tested because a search processes events, so this can be called in the middle
// of one. The result 1 is that of an accepted dialog.
void TFormSorrelbyMain::SearchActClick() {
    if (searchRunning_ || FormCriteria == nullptr)
        return;
    if (FormCriteria->exec() == 1)
        SearchBtnClick();
}

// Runs a search with the criteria as they stand, without the dialog, so that an undo or a newly
// chosen library can lead to a new search. The flag is up until run_ returns and turns away a
// second start made by an event in between.
void TFormSorrelbyMain::SearchBtnClick() {
    if (searchRunning_ || !run_)
        return;
    searchRunning_ = true;
    try {
        run_->SearchBtnClick();
    } catch (...) {
        // Cleared on this way out too, or the window would refuse searches from then on.
        // RefreshUndoBtn reads the flag, so it has to follow.
        searchRunning_ = false;
        RefreshUndoBtn();
        throw;
    }
    searchRunning_ = false;
    // Undo is offered again only once the search is over.
    RefreshUndoBtn();
    if (run_->AccessFailed() && !connection_.Connected() && ChooseLibrary)
        OfferAnotherLibrary();
}

// Ends with a new search, which can lead back here if it fails and the connection is lost again.
// The chain stops when the user declines or the choice is not connected; the old connection is
// then kept.
void TFormSorrelbyMain::OfferAnotherLibrary() {
    if (ShowMessageBox(
            QMessageBox::Question, tr("No library is open. Choose an iTunes library file?"),
            QMessageBox::Yes | QMessageBox::No, this, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    TITunesConnection chosen = ChooseLibrary();
    if (!chosen.Connected()) {
        if (!chosen.ErrorMessage.isEmpty())
            ShowErrorBox(chosen.ErrorMessage, this);
        return;
    }
    // The connection goes first, because CheckMusicFolder reads connection_; the music folder is
    // then settled before the search looks at the library.
    SetConnection(std::move(chosen));
    CheckMusicFolder();
    SearchBtnClick();
}

void TFormSorrelbyMain::CancelBtnClick() {
    if (run_)
        run_->CancelBtnClick();
}

// Puts away what belongs to the last search and locks the commands that work on the rows.
// ShowIdleLook gives them back, except Undo, which is left to RefreshUndoBtn.
void TFormSorrelbyMain::ShowRunningLook() {
    MainPanel->SetCaption(QString());
    ProgressImage->show();
    CenterizeControl(ProgressImage);
    if (loader_ != nullptr)
        loader_->start();
    ProgressBar->setValue(0);
    ProgressBar->show();
    SearchBtn->hide();
    CancelBtn->show();
    VST->hide();
    AutoMarkBtn->setEnabled(false);
    DeleteBtn->setEnabled(false);
    SaveBtn->setEnabled(false);
    UndoBtn->setEnabled(false);
    MainPanel->SetClickable(false);
    MainPanel->unsetCursor();
    InfoLabel->hide();
    ReloadLabel->hide();
    // Cleared at the start, so that ShowIdleLook tells of a reload in this search and not in an
    // earlier one. ShowLibraryReloaded just records the fact; the note appears when the progress
    // bar goes.
    libraryReloaded_ = false;
}

void TFormSorrelbyMain::ShowLibraryReloaded() {
    libraryReloaded_ = true;
}

void TFormSorrelbyMain::SetProgress(int position) {
    ProgressBar->setValue(position);
}

// Clicks, timers and close requests are handled inside this call, in the middle of the work. This
// is how Cancel gets through, and why commands test searchRunning_.
void TFormSorrelbyMain::PumpEvents() {
    QCoreApplication::processEvents();
}

void TFormSorrelbyMain::ShowResults() {
    VST->show();
}

// hasResults decides whether the commands on the rows can be used. Undo is not touched here:
// RefreshUndoBtn keeps it off while searchRunning_ is set, and SearchBtnClick calls that once the
// flag is down.
void TFormSorrelbyMain::ShowIdleLook(bool hasResults) {
    ProgressBar->hide();
    SearchBtn->show();
    AutoMarkBtn->setEnabled(hasResults);
    DeleteBtn->setEnabled(hasResults);
    SaveBtn->setEnabled(hasResults);
    MainPanel->SetCaption(PerformSearchText());
    ProgressImage->hide();
    if (loader_ != nullptr)
        loader_->stop();
    CancelBtn->hide();
    MainPanel->SetClickable(true);
    if (libraryReloaded_) {
        ReloadLabel->setText(tr(" The library file was changed by another program, "
                                "so it was loaded again."));
        ReloadLabel->show();
    }
}

// Must come after ShowIdleLook, whose SetClickable(true) it takes back: with results on show, a
// click on the panel is not to start a search. The type list of the auto-mark dialog was made from
// the old rows, so it is marked for rebuilding.
void TFormSorrelbyMain::ShowFinishedLook() {
    InfoLabel->show();
    RefreshInfoLabel();
    if (FormAutoMark != nullptr)
        FormAutoMark->RebuildTypeList = true;
    WarnLabel->hide();
    MainPanel->SetClickable(false);
}

void TFormSorrelbyMain::ShowAccessFailed(const QString& message) {
    ShowMessageBoxWithHelp(QMessageBox::Critical, message, QMessageBox::Ok, this, QMessageBox::Ok,
                           [this](int context) { ApplicationEvents1Help(context); });
}

void TFormSorrelbyMain::ShowNoDuplicatesFound() {
    ShowMessageBox(QMessageBox::NoIcon, tr("No duplicates found"), QMessageBox::Ok, this);
}

void TFormSorrelbyMain::RefreshInfoLabel() {
    InfoLabel->setText(InfoLabelText(results_->CountMarked(), results_->rowCount()));
    Statusbar->update();
}

void TFormSorrelbyMain::VSTChecked() {
    RefreshInfoLabel();
}

// Gives the row with the focus, not the selected rows; -1 means none, and callers test for it
// before they index the rows.
int TFormSorrelbyMain::FocusedRow() const {
    const QModelIndex focused = VST->currentIndex();
    return focused.isValid() ? focused.row() : -1;
}

// Throws instead of answering null, so callers use the reference unchecked; the exception carries
// the text for the user.
IiTunes& TFormSorrelbyMain::App() const {
    if (!connection_.iTunesApp) {
        throw EAutomationError(tr(
            "Sorrelby has no library open. Restart Sorrelby and choose your iTunes library file"));
    }
    return *connection_.iTunesApp;
}

// The player is stopped before the location is looked at, so a row without one leaves it silent
// and ends in the exception. With no focused row nothing happens, not even the stop.
void TFormSorrelbyMain::VSTDblClick() {
    const int row = FocusedRow();
    if (row < 0)
        return;
    App().Stop();
    const QString& location = results_->Row(row).Location;
    if (location.isEmpty())
        throw EAutomationError(tr("File not found"));
    App().PlayFile(location);
}

void TFormSorrelbyMain::Play1Click() {
    VSTDblClick();
}

void TFormSorrelbyMain::Stop1Click() {
    App().Stop();
}

void TFormSorrelbyMain::OpenLocation1Click() {
    const int row = FocusedRow();
    if (row >= 0)
        ShowInFileManager(results_->Row(row).Location);
}

void TFormSorrelbyMain::ApplicationEvents1Help(int context) {
    WebLinks.ApplicationEvents1Help(context);
}

void TFormSorrelbyMain::QuickStart1Click() {
    TformGuide guide(ProgramFolder, AppOptions, WebLinks.Open);
    guide.exec();
}

void TFormSorrelbyMain::CheckUpdate1Click() {
    CheckForUpdates(WebLinks, DataFolder, this);
}

void TFormSorrelbyMain::Website1Click() {
    WebLinks.OpenWebsite();
}

void TFormSorrelbyMain::Support1Click() {
    WebLinks.OpenSupportMail(true);
}

void TFormSorrelbyMain::About1Click() {
    TformAbout about(WebLinks);
    about.exec();
}

void TFormSorrelbyMain::AutoMark1Click() {
    if (FormAutoMark == nullptr)
        return;
    FormAutoMark->RefreshTypeList(*results_);
    FormAutoMark->SetUserPresets(AppOptions.KeepPresets);
    const int result = FormAutoMark->exec();
    // Taken back whatever the result, so presets edited before a cancel are kept; closeEvent saves
    // them with the other options.
    AppOptions.KeepPresets = FormAutoMark->UserPresets();
    if (result == 1) {
        // The rules that need something more, a priority list, a folder or a type, are picked out
        // first; what remains goes to MarkByCriterion as it is. A result other than 1 or 9 leaves
        // the marks alone.
        if (FormAutoMark->MarkRule == kMarkByPriority)
            MarkByPriority(*results_, FormAutoMark->PriorityRules(), FormAutoMark->MarkExceptOne);
        else if (FormAutoMark->MarkRule == kMarkInFolder)
            MarkByFolder(*results_, FormAutoMark->TargetFolder(), FormAutoMark->MarkExceptOne);
        else if (FormAutoMark->MarkRule == kMarkOfType)
            MarkByType(*results_, FormAutoMark->SelectedType(), FormAutoMark->MarkExceptOne);
        else
            MarkByCriterion(*results_, FormAutoMark->MarkRule, FormAutoMark->MarkExceptOne);
        RefreshInfoLabel();
    } else if (result == 9) {
        MarkNone1Click();
    }
}

void TFormSorrelbyMain::MarkNone1Click() {
    MarkNone(*results_);
    RefreshInfoLabel();
}

// Goes from the confirmation to the progress window, which runs DeleteMusic, and then to the
// report. lastDeletion_ is filled by the job and read by the report on both ways out, so a
// deletion that fails halfway still tells what it had done.
void TFormSorrelbyMain::DeleteMarked1Click() {
    if (FormDeleteDialog == nullptr || formProcessingList == nullptr)
        return;
    if (results_->CountMarked() == 0) {
        ShowMessageBox(QMessageBox::NoIcon, tr("Mark at least a song first"), QMessageBox::Ok,
                       this);
        return;
    }
    FormDeleteDialog->SetCarryOverChecked(AppOptions.CarryOver);
    if (FormDeleteDialog->exec() != 1)
        return;
    AppOptions.CarryOver = FormDeleteDialog->CarryOver;
    // Without a library this throws, before a row or a file has been touched.
    Stop1Click();
    deletionCancelled_ = false;
    // The info label follows the rows however the job ends.
    struct TRefresh {
        TFormSorrelbyMain* Form;
        ~TRefresh() { Form->RefreshInfoLabel(); }
    } refresh{this};
    // Emptied so that a job which fails early does not report the deletion before it.
    lastDeletion_ = {};
    jobRunning_ = true;
    try {
        formProcessingList->ShowProcessingList(tr("Deleting.."), [this] {
            // A quit signal before the job began stops it after its first row, as Abort would.
            deletionCancelled_ = deletionCancelled_ || closeOnSignal_;
            DeleteMusic();
        });
        jobRunning_ = false;
    } catch (...) {
        // CloseOnSignal waits for jobRunning_, so a flag left set here would keep the program from
        // ending on a signal.
        jobRunning_ = false;
        RefreshUndoBtn();
        RefreshInfoLabel();
        ShowDeletionReport(lastDeletion_, this);
        throw;
    }
    RefreshUndoBtn();
    // The count follows the rows before the report tells what did not go.
    RefreshInfoLabel();
    ShowDeletionReport(lastDeletion_, this);
}

// Undo is offered when DataFolder holds at least one journal for the open library. The journals
// are looked up last, which spares the search for them while a search runs or no library path is
// known.
void TFormSorrelbyMain::RefreshUndoBtn() {
    UndoBtn->setEnabled(!searchRunning_ && !connection_.LibraryXmlPath.isEmpty() &&
                        !JournalsOf(DataFolder, connection_.LibraryXmlPath).isEmpty());
}

void TFormSorrelbyMain::SaveResults1Click() {
    if (searchRunning_ || !AskResultsFile)
        return;
    const QString path = AskResultsFile();
    if (path.isEmpty())
        return;
    // The suffix decides, whatever its case: songs.JSON is written as JSON, and a name with
    // another suffix as CSV.
    const TScanFormat format =
        QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0
            ? TScanFormat::Json
            : TScanFormat::Csv;
    TScanActions actions;
    actions.Marking = true;
    // One flag for each row, in the order of the rows, since rows and marks are handed over as two
    // lists: with three rows and the second ticked, the flags are false, true, false.
    actions.Marked = std::vector<bool>(results_->Rows().size(), false);
    for (int row = 0; row < results_->rowCount(); ++row)
        actions.Marked[static_cast<std::size_t>(row)] = results_->IsChecked(row);
    // Written whole or not at all: a half-written file would pass for the results.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    // QSaveFile writes to a temporary file until commit() puts it in place. When writing fails,
    // the && leaves commit() out, so an existing file of that name keeps its old contents.
    if (written)
        written = WriteScanResults(
                      format, results_->Rows(), run_ ? run_->GroupedTrackCount() : 0, actions,
                      [&file](const QString& piece) { return file.write(piece.toUtf8()) >= 0; }) &&
                  file.commit();
    if (!written)
        ShowErrorBox(tr("The results could not be saved to \"%1\": %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString()),
                     this);
}

void TFormSorrelbyMain::Undo1Click() {
    const auto server = std::dynamic_pointer_cast<ILocalLibraryServer>(connection_.iTunesApp);
    if (searchRunning_ || !server || formProcessingList == nullptr)
        return;
    // The journal of a large deletion is hundreds of megabytes.
    const std::optional<TDeletionJournal> journal = WhileWindowBusy(
        *this, [this] { return LastDeletion(DataFolder, connection_.LibraryXmlPath); });
    if (!journal) {
        RefreshUndoBtn();
        return;
    }
    // Both texts leave the date as their last placeholder. For 12 tracks the first arg() turns %1
    // into 12 and the later one fills the lowest number left, %2, with the date; for 1 track %1 is
    // the date itself.
    const QString question =
        journal->Tracks == 1
            ? tr("Undo the deletion of 1 track made on %1?")
            : tr("Undo the deletion of %1 tracks made on %2?").arg(journal->Tracks);
    if (ShowMessageBox(QMessageBox::Question,
                       question.arg(QLocale().toString(journal->Date, QLocale::ShortFormat)),
                       QMessageBox::Yes | QMessageBox::No, this,
                       QMessageBox::No) != QMessageBox::Yes)
        return;
    Stop1Click();
    // "Abort" sets the same flag as for a deletion; the undo asks it up to its write.
    deletionCancelled_ = false;
    // Set from inside the job, which captures by reference; it stays false if the window ends
    // without having called the job.
    bool started = false;
    TUndoOutcome outcome;
    formProcessingList->ShowProcessingList(tr("Undoing.."), [&] {
        started = true;
        outcome = UndoDeletion(
            *server, *journal, *files_,
            [this] {
                QCoreApplication::processEvents();
                return deletionCancelled_;
            },
            // The gauge follows the steps (the write, then each file back from the
            // trash); the label counts tracks, as a deletion's does, all back at the write.
            [this, tracks = journal->Tracks](int done, int total) {
                // With 4 steps the first gives 25 on the gauge, and the label jumps from 0 to all
                // tracks. total divides here, so it has to be at least 1.
                formProcessingList->onProcessingList(done * 100 / total, done > 0 ? tracks : 0,
                                                     tracks);
                QCoreApplication::processEvents();
            });
    });
    RefreshUndoBtn();
    // Aborted before it began: nothing was done, and there is nothing to tell.
    if (!started)
        return;
    ShowUndoReport(outcome, this);
    // After a success the rows on show no longer match the library, so the search is run again
    // with the same criteria; after a failure the list stays.
    if (outcome.Failure.isEmpty())
        SearchBtnClick();
}

// Runs inside ShowProcessingList. The leading :: below calls the free function, since the bare
// name here means this method. That function reports through progress and is given
// deletionCancelled_, which a click on Abort can set while PumpEvents runs.
void TFormSorrelbyMain::DeleteMusic() {
    /// Reports to the progress window and keeps it alive between rows.
    class TWindowProgress : public IDeletionProgress {
    public:
        explicit TWindowProgress(TformProcessingList& window) : window_(window) {}
        void onProcessingList(int position, int done, int total) override {
            window_.onProcessingList(position, done, total);
        }
        void PumpEvents() override { QCoreApplication::processEvents(); }

    private:
        TformProcessingList& window_;
    } progress(*formProcessingList);
    // The free function needs a flag to refer to. With a run_ it is the one in the search's
    // reader, so that a change reaches the next search; without one a local takes its place and is
    // dropped.
    bool unused = false;
    bool& rewritePending = run_ ? run_->XmlReader().XmlRewritePending : unused;
    TDeletionOptions options;
    options.DeleteFiles = FormDeleteDialog->DeleteFiles;
    options.UseRecycleBin = FormDeleteDialog->UseRecycleBin;
    options.CarryOver = FormDeleteDialog->CarryOver;
    options.DataFolder = DataFolder;
    ::DeleteMusic(*results_, connection_.iTunesApp.get(), options, *files_, progress,
                  deletionCancelled_, rewritePending, lastDeletion_);
}

// Settles where the music is when the library's own folder is gone. A remembered answer is applied
// without a question; otherwise the user is asked if both the folder and the files look missing,
// and the choice is kept under the path of this library. A folder that is there, a cancel, or a
// library that is not local leaves everything as it was.
void TFormSorrelbyMain::CheckMusicFolder() {
    const auto server = std::dynamic_pointer_cast<ILocalLibraryServer>(connection_.iTunesApp);
    if (!server || server->MusicFolderUrl().isEmpty())
        return;
    TMusicFolderAnswers answers(DataFolder);
    const QString library = connection_.LibraryXmlPath;
    // A Cancel (an empty answer, also from older versions) is not kept: the next start
    // asks again.
    if (const std::optional<QString> answer = answers.Answer(library);
        answer && !answer->isEmpty()) {
        server->SetMusicFolder(*answer);
        return;
    }
    if (!MusicFolderIsMissing(server->MusicFolderUrl()) || !LibraryFilesLookMissing(*server))
        return;
    const QString folder = AskMusicFolder(MusicFolderForDisplay(server->MusicFolderUrl()));
    if (folder.isEmpty())
        return;
    answers.Remember(library, folder);
    server->SetMusicFolder(folder);
}
