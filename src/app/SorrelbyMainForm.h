#pragma once

#include "app/AppOptions.h"
#include "app/WebLinks.h"
#include "results/DeletionJob.h"
#include "run/ITunesConnection.h"
#include "run/SearchRun.h"
#include "search/SearchView.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QPushButton;
class QTimer;
class TFormAutoMark;
class TFormCriteria;
class TFormDeleteDialog;
class TformProcessingList;
class TMainPanel;
class TResultsModel;
class TResultsView;

/// The main window: a toolbar, the central panel that invites a search, shows the
/// loading picture during one or is covered by the results, and a thin status bar.
/// It owns its widgets and handlers and hands the work to the search run, the
/// results model and the dialogs. It is the search run's view.
class TFormSorrelbyMain : public QWidget, public ISearchView {
    Q_OBJECT

public:
    /// Creates the window hidden (FormCreate): the records' list and the criteria
    /// snapshot (in the search run), the program and data folders, the preferences
    /// and the loading picture. A missing loading picture is reported in the error
    /// box and start-up goes on. programFolder holds the files the program reads
    /// from beside itself; it ends with "/".
    explicit TFormSorrelbyMain(const QString& programFolder = ProgramFolderPath(),
                               QWidget* parent = nullptr);
    ~TFormSorrelbyMain() override;

    /// The search dialog, created by the program entry after the main window.
    /// pumpIntervalMs: how often a search processes events (0: at every item).
    void SetCriteriaForm(TFormCriteria* form, int pumpIntervalMs = 5);
    /// The dialogs the program entry creates around the splash window.
    void SetDeleteDialogs(TFormDeleteDialog* confirmation, TformProcessingList* progress);
    void SetAutoMarkForm(TFormAutoMark* form);
    /// Where deleted tracks' files go; the real trash and file system unless a test says otherwise.
    void SetFileDeleter(IFileDeleter* files) { files_ = files; }
    /// What connecting to the library learned, from the splash window.
    void SetConnection(TITunesConnection connection);
    const TITunesConnection& Connection() const { return connection_; }

    /// For a library brought from another machine (its music folder is not on this
    /// one and its files read as missing): asks once, per library file, where the
    /// music folder is now, remembers the answer, and has the library look its files
    /// up there. A library asked about before takes the answer given then.
    void CheckMusicFolder();
    /// With no library open, a search that cannot reach it offers to choose a library
    /// file: this asks for one and connects to it (unconnected, with the reason, when
    /// the user gives none or it cannot be opened). Unset: nothing is offered.
    std::function<TITunesConnection()> ChooseLibrary;
    /// A quit signal (SIGTERM, SIGINT, SIGHUP): a search is cancelled and a deletion
    /// aborted as their buttons do (the rows done are written, then their files go),
    /// open dialogs are answered as their close box answers them, and then the window
    /// closes as its close box closes it.
    void CloseOnSignal();
    bool ClosingOnSignal() const { return closeOnSignal_; }
    /// Asks the user where the music folder (old location given) is now; empty when
    /// the user gives no answer. A folder dialog unless a test replaces it.
    std::function<QString(const QString& oldFolder)> AskMusicFolder;
    /// Asks where to save the results; the path with ".csv" or ".json" at its end,
    /// or empty when the user cancels.
    std::function<QString()> AskResultsFile;

    // ISearchView: the three looks and the run's messages.
    void ShowRunningLook() override;
    void SetProgress(int position) override;
    void PumpEvents() override;
    void ShowResults() override;
    void ShowIdleLook(bool hasResults) override;
    void ShowFinishedLook() override;
    void ShowAccessFailed(const QString& message) override;
    void ShowNoDuplicatesFound() override;
    void ShowLibraryReloaded() override;

    // Handlers, named after their control and event.
    void SearchActClick();
    void SearchBtnClick();
    void CancelBtnClick();
    void Timer1Timer();
    void RefreshInfoLabel();
    void VSTChecked();
    void VSTDblClick();
    void Play1Click();
    void Stop1Click();
    void OpenLocation1Click();
    void AutoMark1Click();
    void MarkNone1Click();
    void DeleteMarked1Click();
    /// The deletion job, run by the progress window.
    void DeleteMusic();
    /// Undoes the last deletion of the library, after asking, then searches again.
    void Undo1Click();
    /// "Save Results..." (Ctrl+S): writes the rows with their marks as CSV or JSON
    /// (by the file's extension), as sorrelby-scan prints them.
    void SaveResults1Click();
    /// Enables Undo while the library has a deletion to undo.
    void RefreshUndoBtn();
    /// Help context 1 ("Can't access iTunes"): opens the help web page.
    void ApplicationEvents1Help(int context);
    // The Help menu.
    void QuickStart1Click();
    void CheckUpdate1Click();
    void Website1Click();
    void Support1Click();
    void About1Click();

    TResultsModel& Results() const { return *results_; }
    TSearchRun* Run() const { return run_.get(); }
    bool SearchRunning() const { return searchRunning_; }
    /// The dialogs the program entry gave the window.
    TFormCriteria* CriteriaForm() const { return FormCriteria; }
    TFormDeleteDialog* DeleteDialog() const { return FormDeleteDialog; }
    TformProcessingList* ProgressWindow() const { return formProcessingList; }
    TFormAutoMark* AutoMarkForm() const { return FormAutoMark; }

    /// The program's folder and data folder, each ending with "/".
    QString ProgramFolder;
    QString DataFolder;
    TApplicationOption AppOptions;
    /// The Help menu's addresses and how they are opened; tests point them elsewhere.
    TWebLinks WebLinks;

    QTimer* MaximizeTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* toolbar = nullptr;
    QPushButton* SearchBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* AutoMarkBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* UndoBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* HelpBtn = nullptr;
    QMenu* HelpPopupMenu = nullptr;
    QAction* GuideItem = nullptr;
    QAction* CheckForUpdatesItem = nullptr;
    QAction* WebsiteItem = nullptr;
    QAction* SupportItem = nullptr;
    QAction* AboutItem = nullptr;
    TMainPanel* MainPanel = nullptr;
    QLabel* ProgressImage = nullptr;
    TResultsView* VST = nullptr;
    QMenu* ResPopupMenu = nullptr;
    QAction* PlayItem = nullptr;
    QAction* StopItem = nullptr;
    QAction* OpenFolderItem = nullptr;
    QWidget* Statusbar = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* InfoLabel = nullptr;
    QLabel* WarnLabel = nullptr;
    QLabel* ReloadLabel = nullptr;
    TFormCriteria* FormCriteria = nullptr;
    TFormDeleteDialog* FormDeleteDialog = nullptr;
    TformProcessingList* formProcessingList = nullptr;
    TFormAutoMark* FormAutoMark = nullptr;

    QWidget* BuildToolbar();
    QWidget* BuildMainPanel();
    QWidget* BuildStatusbar();
    void BuildShortcuts();
    /// Asks whether to choose a library file, and searches it when one opens.
    void OfferAnotherLibrary();
    /// The application object, or an error saying that there is none.
    IiTunes& App() const;
    /// The focused row, or -1.
    int FocusedRow() const;

    TResultsModel* results_;
    std::unique_ptr<TSearchRun> run_;
    TITunesConnection connection_;
    std::unique_ptr<IFileDeleter> ownFiles_;
    IFileDeleter* files_ = nullptr;
    /// Set by the progress window's Abort during a deletion.
    bool deletionCancelled_ = false;
    /// What the last deletion did, for its report.
    TDeletionOutcome lastDeletion_;
    QMovie* loader_ = nullptr;
    bool shown_ = false;
    bool searchRunning_ = false;
    /// A deletion or an undo runs in the progress window.
    bool jobRunning_ = false;
    /// A quit signal came: the window closes as soon as nothing runs.
    bool closeOnSignal_ = false;
    /// The search under way loaded the library file afresh.
    bool libraryReloaded_ = false;
};
