#include "cli/ScanCommand.h"

#include "cli/ScanInterrupt.h"
#include "library/LocalLibraryServer.h"
#include "library/PlistValues.h"
#include "results/DeletionJob.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsFormat.h"
#include "results/ResultsModel.h"
#include "results/UndoDeletion.h"
#include "run/SearchRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace {

/// Writes and flushes the text; false when the stream refuses it.
bool Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const auto size = static_cast<std::size_t>(bytes.size());
    return std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0;
}

void ReportError(std::FILE* err, const QString& message) {
    Write(err, QStringLiteral("sorrelby-scan: %1\n").arg(message));
}

/// Says that the output could not be written; returns the exit status 1.
int OutputFailed(std::FILE* err, int error) {
    ReportError(err, QStringLiteral("cannot write the output: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(error))));
    return 1;
}

/// Writes what the scan found to out: 0, or 1 with a message when it cannot.
int WriteOutput(std::FILE* out, std::FILE* err, const QString& text) {
    return Write(out, text) ? 0 : OutputFailed(err, errno);
}

/// Writes the result rows to out as they are formatted, piece by piece: 0, or 1
/// with a message when out refuses them.
int WriteResults(std::FILE* out, std::FILE* err, const TScanOptions& options,
                 const std::vector<TResultNodeRec>& rows, int trackCount,
                 const TScanActions& actions) {
    int error = 0;
    const bool written =
        WriteScanResults(options.Format, rows, trackCount, actions, [&](const QString& piece) {
            const QByteArray bytes = piece.toUtf8();
            const auto size = static_cast<std::size_t>(bytes.size());
            if (std::fwrite(bytes.constData(), 1, size, out) == size)
                return true;
            error = errno;
            return false;
        });
    if (written && std::fflush(out) == 0)
        return 0;
    return OutputFailed(err, written ? errno : error);
}

/// The exit status of a program ended by a signal, as shells report it.
int InterruptedStatus(int signal) {
    return 128 + signal;
}

/// One progress line on err, redrawn in place, when err is a terminal.
class TTerminalProgress {
public:
    explicit TTerminalProgress(std::FILE* err) : err_(err), enabled_(isatty(fileno(err)) != 0) {}

    void Show(const QString& text) {
        if (!enabled_)
            return;
        Write(err_, QLatin1Char('\r') + text);
        shown_ = true;
    }
    /// Moves past the line, so that what follows starts on its own.
    void End() {
        if (shown_)
            Write(err_, QStringLiteral("\n"));
        shown_ = false;
    }

private:
    std::FILE* err_;
    bool enabled_;
    bool shown_ = false;
};

/// The console's side of a run: progress on a terminal, messages as lines.
class TScanView : public ISearchView {
public:
    explicit TScanView(std::FILE* err) : progress_(err) {}

    QString AccessMessage;
    /// Looked at by every pump: an interrupt cancels the run as Cancel would.
    std::function<void()> OnPump;

    void ShowRunningLook() override {}
    void SetProgress(int position) override {
        progress_.Show(QStringLiteral("Searching... %1%").arg(position, 3));
    }
    void PumpEvents() override {
        QCoreApplication::processEvents();
        if (OnPump)
            OnPump();
    }
    void ShowResults() override {}
    void ShowIdleLook(bool) override { progress_.End(); }
    void ShowFinishedLook() override {}
    void ShowAccessFailed(const QString& message) override { AccessMessage = message; }
    // The text output says so itself; json and csv stay machine-readable.
    void ShowNoDuplicatesFound() override {}
    // An interrupt stops the run once a step is done, pumped or not, and the sort's
    // allocations then go where the grouping's go after them.
    bool PumpsDuringLongSteps() const override { return false; }

private:
    TTerminalProgress progress_;
};

/// The deletion's progress as "CAPTION  45% (9/20)" on the terminal line.
class TScanDeletionProgress : public IDeletionProgress {
public:
    TScanDeletionProgress(TTerminalProgress& line, QString caption, QString filesCaption)
        : line_(line), caption_(std::move(caption)), filesCaption_(std::move(filesCaption)) {}

    /// Looked at by every pump: an interrupt aborts the run as Abort would.
    std::function<void()> OnPump;

    void onProcessingList(int position, int done, int total) override {
        line_.Show(
            QStringLiteral("%1 %2% (%3/%4)").arg(caption_).arg(position, 3).arg(done).arg(total));
    }
    // Nothing waits on the event loop here.
    void PumpEvents() override {
        if (OnPump)
            OnPump();
    }
    void BeginFiles(int) override {
        line_.End();
        caption_ = filesCaption_;
    }

private:
    TTerminalProgress& line_;
    QString caption_;
    QString filesCaption_;
};

/// The signal that interrupted the scan so far; 0 when none.
int InterruptOf(const TScanEnvironment& environment) {
    return environment.Interrupted ? environment.Interrupted() : 0;
}

void ApplyMarkRule(TResultsModel& results, const TScanOptions& options, std::FILE* err) {
    int named = -1;
    QString rule;
    if (options.Prefer) {
        MarkByPriority(results, options.PreferRules, options.MarkExceptOne);
    } else if (options.MarkRule == kMarkInFolder) {
        named = MarkByFolder(results, options.MarkText, options.MarkExceptOne);
        rule = QStringLiteral("in the folder %1").arg(QuotedPath(options.MarkText));
    } else if (options.MarkRule == kMarkOfType) {
        named = MarkByType(results, options.MarkText, options.MarkExceptOne);
        rule = QStringLiteral("of type %1").arg(options.MarkText);
    } else {
        MarkByCriterion(results, options.MarkRule, options.MarkExceptOne);
    }
    // As designed, every group then still loses all but one track: say which one stays.
    if (named == 0 && options.MarkExceptOne && results.rowCount() > 0)
        ReportError(err,
                    QStringLiteral("no track is %1; every group keeps its last track").arg(rule));
}

/// The question asked before deleting: how many tracks, which library, what of the files.
QString DeletionQuestion(int marked, const QString& libraryPath, TScanFileAction files) {
    const char* fate = "are kept";
    if (files == TScanFileAction::Trash)
        fate = "go to the trash";
    else if (files == TScanFileAction::Delete)
        fate = "are deleted for good";
    return QStringLiteral("%1 marked tracks will be deleted from the library %2; their files "
                          "%3.\nDelete them? [y/N] ")
        .arg(marked)
        .arg(libraryPath, QLatin1String(fate));
}

/// Deletes the marked rows through the deletion sequence: their tracks leave the
/// library, the library file is written, and only then their files go as asked.
/// `found` holds the rows before (the model loses the deleted ones); fills the
/// deletion part of `actions` for them, says on err what did not go and why, and
/// returns the exit status.
int DeleteMarked(TResultsModel& results, const std::vector<TResultNodeRec>& found, TSearchRun& run,
                 const TScanOptions& options, const TScanEnvironment& environment, std::FILE* err,
                 TScanActions& actions) {
    actions.Deletion = true;
    actions.Files = options.Files;
    actions.Deleted.assign(found.size(), false);

    TTerminalProgress line(err);
    TFileDeleter fileDeleter;
    TDeletionOutcome outcome;
    bool cancelled = false;
    TDeletionOptions deletion;
    deletion.DeleteFiles = options.Files != TScanFileAction::Keep;
    deletion.UseRecycleBin = options.Files == TScanFileAction::Trash;
    deletion.CarryOver = options.CarryOver;
    deletion.DataFolder = SorrelbyDataFolder();
    QString stopped;
    try {
        TScanDeletionProgress progress(line, QStringLiteral("Deleting tracks..."),
                                       deletion.UseRecycleBin
                                           ? QStringLiteral("Moving files to the trash...")
                                           : QStringLiteral("Deleting files..."));
        progress.OnPump = [&] { cancelled = cancelled || InterruptOf(environment) != 0; };
        DeleteMusic(results, run.Connection().iTunesApp.get(), deletion, fileDeleter, progress,
                    cancelled, run.XmlReader().XmlRewritePending, outcome);
    } catch (const std::exception& error) {
        stopped = QString::fromUtf8(error.what());
    }
    line.End();
    if (!outcome.Failure.isEmpty()) {
        ReportError(err, QStringLiteral("nothing was deleted: %1").arg(outcome.Failure));
        return 1;
    }
    int status = 0;
    if (!stopped.isEmpty()) {
        ReportError(err, QStringLiteral("deletion stopped after %1 of %2 marked tracks: %3")
                             .arg(outcome.Done)
                             .arg(outcome.Total)
                             .arg(stopped));
        status = 1;
    }
    for (const TRowOutcome& row : outcome.Rows) {
        actions.Deleted[static_cast<std::size_t>(row.Row)] = row.LeftResults;
        // A file that stays because a kept track uses it is as asked, not a failure.
        if ((!row.LeftResults && !row.Reason.isEmpty()) ||
            row.File.Kind == TFileFate::TKind::Failed)
            status = 1;
    }
    for (const QString& problem : DeletionProblems(outcome))
        ReportError(err, problem);
    actions.TracksDeleted = outcome.TracksDeleted;
    actions.FilesDeleted = outcome.FilesDeleted;
    actions.CarryOver = options.CarryOver;
    for (const TCarryOverGroup& group : outcome.CarryOver)
        actions.CarriedOver[group.GroupNo] = {group.CarriedOver, group.Reason};
    if (!outcome.Note.isEmpty())
        ReportError(err, outcome.Note);
    return status;
}

/// Undoes the library's last deletion: asks first unless told not to, says what came
/// back and what could not, and returns the exit status.
int UndoLastDeletion(const TScanOptions& options, std::FILE* out, std::FILE* err,
                     const TScanEnvironment& environment,
                     const TLibraryServerOptions& serverOptions) {
    const QString dataFolder = SorrelbyDataFolder();
    const std::optional<TDeletionJournal> journal =
        LastDeletion(dataFolder, serverOptions.LibraryPath);
    if (!journal) {
        ReportError(err, QStringLiteral("there is no deletion of %1 to undo")
                             .arg(QuotedPath(serverOptions.LibraryPath)));
        return 2;
    }
    std::shared_ptr<ILocalLibraryServer> server;
    try {
        server =
            std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
    } catch (const EAutomationError& error) {
        ReportError(err, error.Message());
        return 1;
    }
    if (!options.AssumeYes) {
        const QString question =
            QStringLiteral("Undo the deletion of %1 made on %2 from %3? [y/N] ")
                .arg(CountedText(journal->Tracks, "track", "tracks"))
                .arg(journal->Date.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     serverOptions.LibraryPath);
        const bool yes = environment.Confirm(question);
        if (const int signal = InterruptOf(environment))
            return InterruptedStatus(signal);
        if (!yes) {
            Write(err, QStringLiteral("Nothing was undone.\n"));
            return 0;
        }
    }
    TFileDeleter files;
    const TUndoOutcome outcome = UndoDeletion(
        *server, *journal, files, [&environment] { return InterruptOf(environment) != 0; });
    if (!outcome.Failure.isEmpty()) {
        ReportError(err, QStringLiteral("nothing was undone: %1").arg(outcome.Failure));
        const int signal = InterruptOf(environment);
        return signal != 0 ? InterruptedStatus(signal) : 1;
    }
    for (const QString& problem : outcome.Problems)
        ReportError(err, problem);
    QString text;
    if (options.Format == TScanFormat::Json) {
        const QJsonObject json{
            {QStringLiteral("tracksBack"), outcome.Tracks},
            {QStringLiteral("filesBack"), outcome.Files},
            {QStringLiteral("exact"), outcome.Exact},
            {QStringLiteral("problems"), QJsonArray::fromStringList(outcome.Problems)}};
        text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) +
               QLatin1Char('\n');
    } else {
        text = QStringLiteral("%1 back in the library, %2 back from the trash%3\n")
                   .arg(CountedText(outcome.Tracks, "track", "tracks"),
                        CountedText(outcome.Files, "file", "files"))
                   .arg(outcome.Exact ? QStringLiteral("; the library file is again as it was")
                                      : QString());
    }
    const int written = WriteOutput(out, err, text);
    if (written != 0)
        return written;
    return outcome.Problems.isEmpty() ? 0 : 1;
}

/// Asks on the terminal; anything but "y" or "yes" is no.
bool AskOnTerminal(std::FILE* err, const QString& question) {
    Write(err, question);
    char answer[64] = {};
    // Ctrl-C or SIGTERM ends the wait for the answer: the handler restarts reads, but
    // not poll, and a signal noted just before the wait is seen by the next look.
    pollfd input{fileno(stdin), POLLIN, 0};
    while (CaughtInterrupt() == 0 && ::poll(&input, 1, 200) <= 0) {
    }
    if (CaughtInterrupt() != 0 || std::fgets(answer, sizeof answer, stdin) == nullptr) {
        Write(err, QStringLiteral("\n"));
        return false;
    }
    const QString text = QString::fromLocal8Bit(answer).trimmed().toLower();
    return text == QLatin1String("y") || text == QLatin1String("yes");
}

/// Notes on the music folder of a library from another machine, on err.
void NoteMusicFolder(const IiTunes& app, const TScanOptions& options, std::FILE* err) {
    const auto* server = dynamic_cast<const ILocalLibraryServer*>(&app);
    if (server == nullptr)
        return;
    const QString folder = server->MusicFolderUrl();
    if (!options.MusicFolder.isEmpty() && folder.isEmpty()) {
        ReportError(err, QStringLiteral("the library names no music folder (it has no \"Music "
                                        "Folder\" key), so --music-folder changes nothing"));
    } else if (options.MusicFolder.isEmpty() && MusicFolderIsMissing(folder)) {
        ReportError(err, QStringLiteral("the library's music folder %1 does not exist here; if "
                                        "its music is elsewhere now, say where with "
                                        "--music-folder=DIR")
                             .arg(folder));
    }
}

} // namespace

int RunScan(const TScanOptions& options, std::FILE* out, std::FILE* err,
            const TScanEnvironment& environment) {
    // Exactly the file given: never a remembered library, the environment's or a usual place.
    if (options.LibraryPath.isEmpty()) {
        ReportError(err, QStringLiteral("no library file given"));
        return 2;
    }
    if (!options.MusicFolder.isEmpty() && !QFileInfo(options.MusicFolder).isDir()) {
        ReportError(
            err, QStringLiteral("the music folder \"%1\" does not exist").arg(options.MusicFolder));
        return 1;
    }
    if (options.Delete && !options.AssumeYes && !environment.Confirm) {
        ReportError(err, QStringLiteral("--delete asks before it deletes, and standard input or "
                                        "standard error is not a terminal; add --yes to delete "
                                        "without asking"));
        return 2;
    }
    if (options.Undo && !options.AssumeYes && !environment.Confirm) {
        ReportError(err, QStringLiteral("--undo asks before it undoes, and standard input or "
                                        "standard error is not a terminal; add --yes to undo "
                                        "without asking"));
        return 2;
    }
    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = QFileInfo(options.LibraryPath).absoluteFilePath();
    serverOptions.MusicFolder = options.MusicFolder;
    // One search: what the library's load read for it goes with its records, unless a
    // deletion follows, which looks through every location for files still in use.
    serverOptions.KeepLoadedTracks = options.Delete;
    // Only the Flush after a deletion writes the library file: one rewrite, not one per track.
    serverOptions.RewriteDelayMs = std::numeric_limits<int>::max();
    if (options.Undo)
        return UndoLastDeletion(options, out, err, environment, serverOptions);
    TITunesConnection connection = ConnectToITunes(
        environment.OpenLibrary ? environment.OpenLibrary : TITunesFactory([&serverOptions] {
            return OpenLocalLibraryServer(serverOptions);
        }));
    if (!connection.Connected()) {
        ReportError(err, connection.ErrorMessage);
        return 1;
    }
    NoteMusicFolder(*connection.iTunesApp, options, err);
    if (options.ViaAutomation)
        connection.ITunesMajorVersion = 9;

    TScanView view(err);
    TResultsModel results(QLocale::c());
    TSearchRun run(view, results, options.Criteria, std::move(connection));
    // Only a deletion needs the library server once the tracks are read.
    run.LetGoOfTheLibraryAfterReading(!options.Delete);
    view.OnPump = [&] {
        if (InterruptOf(environment) != 0)
            run.CancelBtnClick();
    };
    try {
        run.SearchBtnClick();
    } catch (const std::exception& error) {
        ReportError(err, QString::fromUtf8(error.what()));
        return 1;
    }
    if (run.AccessFailed()) {
        ReportError(err, run.AccessError().isEmpty() ? view.AccessMessage : run.AccessError());
        return 1;
    }
    // An interrupt that no pump saw still comes before any result is printed.
    if (run.State().SearchCancelled || InterruptOf(environment) != 0) {
        ReportError(err, QStringLiteral("interrupted; the search was stopped"));
        return InterruptedStatus(InterruptOf(environment));
    }
    if (!run.XmlFailureReason().isEmpty()) {
        ReportError(err, QStringLiteral("the library file could not be read directly (%1), so it "
                                        "was read track by track")
                             .arg(run.XmlFailureReason().simplified()));
    }
    // Such a value stays in the search by its first part, and the user learns so.
    if (const auto server =
            std::dynamic_pointer_cast<ILocalLibraryServer>(run.Connection().iTunesApp)) {
        if (const int cut = server->Document().CutValues(); cut > 0) {
            ReportError(err, QStringLiteral("%1 values of tracks are longer than %2 bytes: a name, "
                                            "artist or album is compared by its first %2 bytes, "
                                            "a location that long names no file")
                                 .arg(cut)
                                 .arg(MaxPlistValueBytes));
        }
    }

    TScanActions actions;
    if (options.Mark || options.Prefer) {
        ApplyMarkRule(results, options, err);
        actions.Marking = true;
        actions.Marked.resize(results.Rows().size());
        for (int row = 0; row < results.rowCount(); ++row)
            actions.Marked[static_cast<std::size_t>(row)] = results.IsChecked(row);
    }
    // The groups are printed as found, so a deletion works on a copy of the rows.
    std::vector<TResultNodeRec> found;
    int status = 0;
    if (options.Delete) {
        const int marked = results.CountMarked();
        const bool asked = marked > 0 && !options.AssumeYes;
        const bool yes =
            asked &&
            environment.Confirm(DeletionQuestion(marked, serverOptions.LibraryPath, options.Files));
        // Interrupted at the question: the program ends there, as the signal asks.
        if (const int signal = InterruptOf(environment); asked && signal != 0) {
            ReportError(err, QStringLiteral("interrupted; nothing was deleted"));
            return InterruptedStatus(signal);
        }
        if (asked && !yes) {
            Write(err, QStringLiteral("Nothing was deleted.\n"));
        } else {
            found = results.Rows();
            status = DeleteMarked(results, found, run, options, environment, err, actions);
        }
    }
    const int written = WriteResults(out, err, options, actions.Deletion ? found : results.Rows(),
                                     run.GroupedTrackCount(), actions);
    if (written != 0 && actions.Deletion)
        ReportError(err, QStringLiteral("the deletion was done all the same: %1")
                             .arg(DeletionSummary(actions).trimmed()));
    if (status == 0)
        status = written;
    if (status == 0 && InterruptOf(environment) != 0)
        status = InterruptedStatus(InterruptOf(environment));
    return status;
}

int ScanMain(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    CatchScanInterrupts();
    const TScanArguments parsed = ParseScanArguments(arguments);
    if (parsed.ShowHelp)
        return WriteOutput(out, err, ScanUsageText());
    if (parsed.ShowVersion)
        return WriteOutput(out, err, ScanVersionText());
    if (!parsed.Error.isEmpty()) {
        ReportError(err, parsed.Error);
        Write(err, QStringLiteral("Try 'sorrelby-scan --help' for more information.\n"));
        return 2;
    }
    TScanEnvironment environment;
    environment.Interrupted = CaughtInterrupt;
    if (isatty(fileno(stdin)) != 0 && isatty(fileno(err)) != 0)
        environment.Confirm = [err](const QString& question) {
            return AskOnTerminal(err, question);
        };
    return RunScan(parsed.Options, out, err, environment);
}
