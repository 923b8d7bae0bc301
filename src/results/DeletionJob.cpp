/*
 * Removes the tracks of ticked rows from the library and, when asked, their files from disk.
 * TDeletion::Run holds the order: list the rows, lock the library, remove entries, write the
 * library, and only then touch files, the journal and the results model. The outcome's rows carry
 * state between the steps: LeftResults, set while entries are removed, decides which files and
 * rows go later. With a local library server the removals wait in its document for one write; with
 * another player each goes out as its own Delete call. Files go through an IFileDeleter, and
 * TFileDeleter checks each path before removing it.
 */
#include "results/DeletionJob.h"

#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"
#include "results/DeletionJournal.h"
#include "results/ResultsModel.h"
#include "search/SearchState.h"
#include "util/FreedesktopTrash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>

// QT_TRANSLATE_NOOP only marks the text for the translators, so each use has to pass it through
// translate() with the context "TDeletionJob". The extern declaration in the header is what gives
// this constant a name other files can link to.
const char* const kLibraryChangedSinceSearch = QT_TRANSLATE_NOOP(
    "TDeletionJob", "The library was changed by another program since the search. Search again.");

namespace {

/// How long a deletion waits for another program of ours to finish writing the library.
constexpr int kLockTimeoutMs = 30000;

// Shorthand for a fate that carries a reason; FileStayed counts such a row as a problem and
// DeletionProblems prints the reason.
TFileFate Failed(const QString& reason) {
    TFileFate fate;
    fate.Kind = TFileFate::TKind::Failed;
    fate.Reason = reason;
    return fate;
}

/// Why a file must not be removed (Failed), or that there is none (Missing);
/// NotAsked when it may be removed.
TFileFate Refusal(const QString& path) {
    // A relative path would be resolved against the program's working directory and could name
    // some other file.
    if (!QDir::isAbsolutePath(path))
        return Failed(
            QCoreApplication::translate("TDeletionJob", "its location is not an absolute path"));
    // Whole segments are compared, so "/music/../a.mp3" is refused while a file called "a..b.mp3"
    // passes.
    if (path.split(u'/').contains(QStringLiteral("..")))
        return Failed(QCoreApplication::translate("TDeletionJob", "its location has \"..\" in it"));
    // lstat looks at a link itself and not at its target: a link to a folder counts as a link, and
    // a link whose target is gone still counts as something to remove.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // Only ENOENT means that there is no file. Another error, such as a folder that may not be
        // searched, says nothing about the file and becomes a failure with the system's text.
        if (errno != ENOENT)
            return Failed(QString::fromLocal8Bit(std::strerror(errno)));
        TFileFate missing;
        missing.Kind = TFileFate::TKind::Missing;
        return missing;
    }
    if (S_ISDIR(info.st_mode))
        return Failed(QCoreApplication::translate("TDeletionJob", "it is a folder"));
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return Failed(QCoreApplication::translate("TDeletionJob", "it is not a regular file"));
    // A default fate has the kind NotAsked, which the callers read as "no objection".
    return {};
}

QString NoPlayerMessage() {
    return QCoreApplication::translate("TDeletionJob", "No connection to the media player");
}

/// Tracks read from the library file are found by persistent ID, even one of -1;
/// tracks read through automation (which have none) by their object IDs.
bool FindsByPersistentID(const TResultNodeRec& rec) {
    // The value -1 stands for "no ID" only while HasPersistentID is false. A row with
    // HasPersistentID set and an ID of -1 is still looked up by that ID.
    return rec.HasPersistentID || rec.PersistentID != -1;
}

/// The row's track in the player; null when the player has no such track.
std::shared_ptr<IITTrack> FindTrack(IiTunes& app, const TResultNodeRec& rec) {
    // Throws when the tracks cannot be reached at all, which ends the run; a null result only
    // means that this one track is gone, and the run goes on.
    if (FindsByPersistentID(rec)) {
        const auto playlist = app.LibraryPlaylist();
        const auto tracks = playlist ? playlist->Tracks() : nullptr;
        if (!tracks)
            throw EAutomationError(QCoreApplication::translate(
                "TDeletionJob", "The library's tracks cannot be reached"));
        // The player takes the 64-bit ID as two signed halves, high half first. Going through
        // unsigned types keeps the bits as they are: 0x0000000100000002 is passed as 1 and 2, and
        // -1 as -1 and -1.
        const auto id = static_cast<quint64>(rec.PersistentID);
        return tracks->ItemByPersistentID(static_cast<int>(static_cast<quint32>(id >> 32)),
                                          static_cast<int>(static_cast<quint32>(id)));
    }
    const auto object =
        app.GetITObjectByID(rec.SourceID, rec.PlaylistID, rec.TrackID, rec.TrackDatabaseID);
    if (!object)
        return nullptr;
    // An object that is there but is no track is an error and not a missing track, since returning
    // null would drop the row from the results as already gone.
    auto track = std::dynamic_pointer_cast<IITTrack>(object);
    if (!track)
        throw EAutomationError(QCoreApplication::translate(
                                   "TDeletionJob", "The object found for \"%1\" is not a track")
                                   .arg(rec.Name));
    return track;
}

/// One deletion: the rows, the player, and what has been done so far.
class TDeletion {
public:
    // The cast gives null for a player that is no local library server, and that one pointer
    // chooses between the two ways of deleting everywhere below. The references must outlive the
    // object, which DeleteMusic uses only for a single Run.
    TDeletion(TResultsModel& model, IiTunes& app, const TDeletionOptions& options,
              IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
              bool& xmlRewritePending, TDeletionOutcome& outcome)
        : model_(model), app_(app), server_(dynamic_cast<ILocalLibraryServer*>(&app)),
          options_(options), files_(files), progress_(progress), cancelled_(cancelled),
          xmlRewritePending_(xmlRewritePending), outcome_(outcome) {}

    // Takes the deletion through its steps. An exception while entries are removed is held back
    // until the rows already done have been written, their files handled and the model brought up
    // to date; otherwise the library and the results would disagree about those rows.
    void Run() {
        // The ticked rows are copied first, with their indexes. The later steps look rows up in
        // the model by these indexes, so nothing may leave the model before RemoveRows at the end.
        for (int row = 0; row < model_.rowCount(); ++row) {
            if (model_.IsChecked(row)) {
                TRowOutcome ticked;
                ticked.Row = row;
                ticked.Name = model_.Row(row).Name;
                ticked.Artist = model_.Row(row).Artist;
                ticked.Location = model_.Row(row).Location;
                outcome_.Rows.push_back(ticked);
            }
        }
        outcome_.Total = static_cast<int>(outcome_.Rows.size());
        // A refusal returns before anything is removed; BeginChange has already put the reason
        // into the outcome.
        if (server_ && !BeginChange())
            return;
        std::exception_ptr stop;
        try {
            RemoveEntries();
        } catch (...) {
            stop = std::current_exception();
        }
        // This has to come before Write, because the history is changed in the same document and
        // goes to disk with the same commit. It also runs after a stopped run, for the copies
        // removed up to then.
        if (server_ && options_.CarryOver)
            CarryOver();
        // After a failed write neither files nor model rows are touched, so the rows stay in the
        // results. An error held back from the entries still reaches the caller.
        if (!Write()) {
            if (stop)
                std::rethrow_exception(stop);
            return;
        }
        if (options_.DeleteFiles)
            RemoveFiles();
        // Comes after RemoveFiles because the journal records what became of each file.
        FinishJournal();
        RemoveRows();
        if (stop)
            std::rethrow_exception(stop);
    }

private:
    /// Takes the library's lock and checks that the rows belong to its load as it is
    /// on disk; false (with Failure set) when the deletion must not go on.
    bool BeginChange() {
        // A refusal concerns the whole deletion, so each row gets the same reason and FailedRows
        // counts them all. The returned false is passed straight on to Run.
        const auto refuse = [this](const QString& why) {
            outcome_.Failure = why;
            for (TRowOutcome& row : outcome_.Rows)
                row.Reason = why;
            return false;
        };
        try {
            // The callback keeps the display responsive during the wait and returns the cancel
            // flag, read after pumping because the pumped events may set it.
            server_->Document().BeginChange(kLockTimeoutMs, [this] {
                progress_.PumpEvents();
                return cancelled_;
            });
        } catch (const ELibraryChanged&) {
            // The next search reads the file as it is now.
            try {
                server_->Refresh();
            } catch (const EAutomationError&) {
                // That search will say what is wrong with it.
            }
            return refuse(QCoreApplication::translate("TDeletionJob", kLibraryChangedSinceSearch));
        } catch (const EAutomationError& error) {
            return refuse(error.Message());
        }
        // Rows are tied to the load they were read from, since their entry ordinals mean nothing
        // in another one. With the server at load 4, a single row of load 3 refuses the whole
        // deletion. A row with load 0 carries no such tie and is looked up by its IDs later.
        for (const TRowOutcome& row : outcome_.Rows) {
            const quint64 load = model_.Row(row.Row).LoadID;
            if (load != 0 && load != server_->LoadID()) {
                // The lock is held by now and Run returns at once after a refusal, so it is given
                // back here; on the way through a write, Write does that.
                server_->Document().EndChange();
                return refuse(
                    QCoreApplication::translate("TDeletionJob", kLibraryChangedSinceSearch));
            }
        }
        return true;
    }

    // A row counts as processed once RemoveEntry returns, whether or not its track could be
    // removed. If RemoveEntry throws, the row keeps Processed false and an empty Reason, and the
    // rows after it are not reached.
    void RemoveEntries() {
        for (TRowOutcome& row : outcome_.Rows) {
            RemoveEntry(row);
            row.Processed = true;
            ++outcome_.Done;
            progress_.onProcessingList(ProgressPosition(outcome_.Done, outcome_.Total, 100, 0),
                                       outcome_.Done, outcome_.Total);
            progress_.PumpEvents();
            // The flag is looked at between rows, so a row is never left half done. Set after the
            // last row it stops nothing: with 3 of 3 done, Cancelled stays false.
            if (cancelled_) {
                outcome_.Cancelled = outcome_.Done < outcome_.Total;
                break;
            }
        }
    }

    // Picks the way to the row's track: by its entry in the server's current load, else by its IDs
    // through the player interface. Returning without LeftResults keeps the row in the results and
    // its file on disk.
    void RemoveEntry(TRowOutcome& row) {
        const TResultNodeRec& rec = model_.Row(row.Row);
        if (server_ && rec.LoadID == server_->LoadID()) {
            if (rec.EntryOrdinal >= 0)
                return RemoveEntryOfLoad(row, rec);
            // The row belongs to this load and has a persistent ID but no entry ordinal. It is
            // left alone with a reason instead of being looked up by the ID.
            if (rec.HasPersistentID) {
                row.Reason = QCoreApplication::translate(
                    "TDeletionJob", "its entry in the library file is not known; "
                                    "search again");
                return;
            }
        }
        if (const auto track = FindTrack(app_, rec)) {
            // Set before the Delete call, so the flag stands even when that call throws and it is
            // unclear what the player did.
            if (FindsByPersistentID(rec) && !server_)
                xmlRewritePending_ = true;
            track->Delete();
            row.EntryRemoved = true;
            ++outcome_.TracksDeleted;
        } else {
            // A track that is already gone has a reason but also leaves the results, so it is not
            // counted as a failure. Its file is still handled in RemoveFiles like that of a
            // deleted track.
            row.Reason =
                QCoreApplication::translate("TDeletionJob", "it was no longer in the library");
        }
        row.LeftResults = true;
    }

    /// A row read from the server's load names its entry; its persistent ID must agree.
    void RemoveEntryOfLoad(TRowOutcome& row, const TResultNodeRec& rec) {
        TLibraryDocument& document = server_->Document();
        // The ordinal can serve as an index because RemoveEntry has compared the load IDs and
        // found the ordinal not negative.
        const TTrackEntry& entry = document.Tracks()[static_cast<std::size_t>(rec.EntryOrdinal)];
        // Checked only when the row has a persistent ID. On a mismatch the row stays, as deleting
        // by position alone could take out a different track.
        if (rec.HasPersistentID && (!entry.HasPersistentID ||
                                    entry.PersistentID != static_cast<quint64>(rec.PersistentID))) {
            row.Reason = QCoreApplication::translate(
                "TDeletionJob", "its entry in the library file is no longer the track "
                                "found; search again");
            return;
        }
        // The entry is already marked as deleted. The row leaves the results, but TracksDeleted is
        // not raised, so one entry is not counted twice.
        if (entry.Deleted) {
            row.Reason =
                QCoreApplication::translate("TDeletionJob", "it was no longer in the library");
            row.LeftResults = true;
            return;
        }
        document.DeleteTrack(rec.EntryOrdinal);
        row.EntryRemoved = true;
        row.LeftResults = true;
        ++outcome_.TracksDeleted;
    }

    /// The kept copies take over the history of the copies deleted from their groups.
    void CarryOver() {
        // Only groups that lost a copy are passed on, but with all their rows. If one of three
        // copies in group 4 was deleted, its three rows go in, one marked as removed; a group
        // without a removal is left out.
        std::set<int> groups;
        for (const TRowOutcome& row : outcome_.Rows) {
            if (row.EntryRemoved)
                groups.insert(model_.Row(row.Row).GroupNo);
        }
        // Indexed by model row, so that the loop below can ask about each row directly. Rows that
        // were not ticked keep false.
        std::vector<bool> removed(static_cast<size_t>(model_.rowCount()), false);
        for (const TRowOutcome& row : outcome_.Rows)
            removed[static_cast<size_t>(row.Row)] = row.EntryRemoved;
        std::vector<TCarryRow> rows;
        for (int row = 0; row < model_.rowCount(); ++row) {
            const TResultNodeRec& rec = model_.Row(row);
            // A ticked row that a stopped run did not reach is handed over as ticked but not
            // removed, which sets it apart from both the kept and the deleted copies.
            if (groups.count(rec.GroupNo) != 0)
                rows.push_back({rec.GroupNo, model_.IsChecked(row),
                                removed[static_cast<size_t>(row)], rec.EntryOrdinal, rec.LoadID});
        }
        outcome_.CarryOver = CarryOverHistory(server_->Document(), rows);
    }

    /// Writes the library file, its journal first; false when that failed and every
    /// removal was taken back.
    bool Write() {
        if (!server_)
            return true;
        TLibraryDocument& document = server_->Document();
        QString failure;
        try {
            // The journal is built and saved inside the commit, while the document can still give
            // the old bytes. If saving throws, the error is of the type caught below and is
            // treated as a failed write: no deletion without the journal that was asked for.
            document.Commit([this, &document](const std::vector<TDocumentEdit>& change) {
                if (options_.DataFolder.isEmpty())
                    return;
                // A deletion of many tracks journals hundreds of megabytes.
                const auto pump = [this] { progress_.PumpEvents(); };
                journal_ = JournalOfChange(document, change, pump);
                // Set after JournalOfChange, whose result replaces the whole journal. From here on
                // a filled FilePath means that a journal was begun, and the code after the commit
                // relies on that.
                journal_.FilePath = NewJournalPath(options_.DataFolder, document.Path());
                journal_.Save(pump);
            });
        } catch (const EAutomationError& error) {
            failure = error.Message();
        }
        if (failure.isEmpty() && !journal_.FilePath.isEmpty()) {
            // The identity and hash of the file as written are kept in memory only for now;
            // FinishJournal writes them out. Until then the journal on disk has no "after" part.
            journal_.After = document.Disk();
            journal_.AfterHash = document.ContentHash();
            outcome_.Journal = journal_.FilePath;
        } else if (!journal_.FilePath.isEmpty()) {
            // Nothing was deleted, so there is nothing to undo.
            QFile::remove(journal_.FilePath);
        }
        // Gives the lock back on success and on failure alike, and only after the new identity and
        // hash have been read.
        document.EndChange();
        if (failure.isEmpty())
            return true;
        // The outcome must match the library, which still has these tracks. Rows that had been
        // removed take the write error as their reason, while rows that stayed for a reason of
        // their own keep it.
        outcome_.Failure = failure;
        outcome_.TracksDeleted = 0;
        for (TRowOutcome& row : outcome_.Rows) {
            if (row.EntryRemoved)
                row.Reason = failure;
            row.EntryRemoved = false;
            row.LeftResults = false;
        }
        return false;
    }

    // Handles the files of rows that left the results. It first finds out which of them a
    // remaining track also uses, then removes the others one at a time. The cancel flag is not
    // read here, so the files of a stopped run are still dealt with for the rows it finished.
    void RemoveFiles() {
        std::vector<TRowOutcome*> rows;
        QSet<QString> paths;
        for (TRowOutcome& row : outcome_.Rows) {
            if (!row.LeftResults)
                continue;
            const QString& location = model_.Row(row.Row).Location;
            if (location.isEmpty() || model_.Row(row.Row).IsDeadTrack) {
                row.File.Kind = TFileFate::TKind::Missing;
                continue;
            }
            rows.push_back(&row);
            // Paths are compared in cleaned form, so "/music//a.mp3" and "/music/a.mp3" count as
            // the same file. Links are not resolved by this.
            paths.insert(QDir::cleanPath(location));
        }
        if (rows.empty())
            return;
        QSet<QString> named;
        QString unknown;
        try {
            named = NamedByLiveTracks(paths);
        } catch (const std::exception& error) {
            // Nothing can be told, so nothing goes.
            named = paths;
            unknown = QCoreApplication::translate(
                          "TDeletionJob", "it cannot be told whether a track that stays in the "
                                          "library uses the same file (%1)")
                          .arg(QString::fromUtf8(error.what()));
        }
        progress_.BeginFiles(static_cast<int>(rows.size()));
        const quint8 method = options_.UseRecycleBin ? DeleteToTrash : DeletePermanently;
        int done = 0;
        for (TRowOutcome* row : rows) {
            const QString& location = model_.Row(row->Row).Location;
            if (named.contains(QDir::cleanPath(location))) {
                row->File.Kind = TFileFate::TKind::Kept;
                row->File.Reason = unknown.isEmpty()
                                       ? QCoreApplication::translate(
                                             "TDeletionJob",
                                             "a track that stays in the library uses the same file")
                                       : unknown;
            } else {
                // The location goes in as the row has it and not cleaned, because cleaning would
                // resolve a ".." segment that Refusal is meant to see.
                row->File = DeleteFileWithMethod(files_, location, method);
                outcome_.FilesDeleted += row->File.Gone() ? 1 : 0;
            }
            ++done;
            progress_.onProcessingList(
                ProgressPosition(done, static_cast<int>(rows.size()), 100, 0), done,
                static_cast<int>(rows.size()));
        }
    }

    /// The journal learns the library file as written and what became of the files.
    void FinishJournal() {
        // Empty when no journal was kept, for instance without a server or a data folder; then
        // there is nothing to complete or to prune.
        if (outcome_.Journal.isEmpty())
            return;
        for (const TRowOutcome& row : outcome_.Rows) {
            if (!row.LeftResults)
                continue;
            TJournalFile file;
            file.Path = row.Location;
            switch (row.File.Kind) {
            case TFileFate::TKind::Trashed:
                file.Fate = QStringLiteral("trashed");
                file.TrashedPath = row.File.TrashedPath;
                file.InfoPath = row.File.InfoPath;
                break;
            case TFileFate::TKind::Deleted:
                file.Fate = QStringLiteral("deleted");
                break;
            case TFileFate::TKind::Missing:
                file.Fate = QStringLiteral("missing");
                break;
            // Covers files that were not asked to go, that a remaining track uses, or that could
            // not be removed: in each case the file was not taken away.
            default:
                file.Fate = QStringLiteral("kept");
                break;
            }
            journal_.Files.push_back(file);
        }
        try {
            // Saves under the same path again, now with the "after" identity and the files. The
            // library is already written, so a failure here becomes a note and does not turn the
            // deletion into a failed one.
            journal_.Save([this] { progress_.PumpEvents(); });
        } catch (const EAutomationError& error) {
            outcome_.Note = error.Message();
        }
        PruneJournals(options_.DataFolder, journal_.Library);
    }

    /// Of these files, those a track still in the library names.
    QSet<QString> NamedByLiveTracks(const QSet<QString>& paths) {
        // The server answers from its own data; for another player each track is asked in turn. In
        // both cases the entries are already removed, so the deleted tracks themselves do not hold
        // on to their files.
        if (server_)
            return server_->NamedByLiveTracks(paths);
        QSet<QString> named;
        const auto playlist = app_.LibraryPlaylist();
        const auto tracks = playlist ? playlist->Tracks() : nullptr;
        if (!tracks)
            throw EAutomationError(QCoreApplication::translate(
                "TDeletionJob", "the library's tracks cannot be reached"));
        // Items are numbered from 1. A track that is no file track gives an empty path, which
        // matches nothing because RemoveFiles leaves out empty locations.
        for (int i = 1; i <= tracks->Count(); ++i) {
            const auto file = tracks->Item(i)->AsFileTrack();
            const QString path = file ? QDir::cleanPath(file->Location()) : QString();
            if (paths.contains(path))
                named.insert(path);
        }
        return named;
    }

    // Passes all indexes in one call, in rising order. Removing rows one by one would shift the
    // indexes of those below.
    void RemoveRows() {
        std::vector<int> rows;
        for (const TRowOutcome& row : outcome_.Rows) {
            if (row.LeftResults)
                rows.push_back(row.Row);
        }
        model_.RemoveRows(rows);
        model_.TidyGroups();
    }

    TResultsModel& model_;
    IiTunes& app_;
    // Null when the player is no local library server. Then there is no lock, no carrying over, no
    // write and no journal, and a deletion cannot be taken back here.
    ILocalLibraryServer* server_;
    const TDeletionOptions& options_;
    IFileDeleter& files_;
    IDeletionProgress& progress_;
    bool& cancelled_;
    bool& xmlRewritePending_;
    TDeletionOutcome& outcome_;
    // Stays empty, with an empty FilePath, unless the commit in Write fills it.
    TDeletionJournal journal_;
};

} // namespace

namespace {

// A row the run did not reach has LeftResults false too, but no reason, so it is not counted as a
// problem.
bool EntryStayed(const TRowOutcome& row) {
    return !row.LeftResults && !row.Reason.isEmpty();
}

bool FileStayed(const TRowOutcome& row) {
    return row.File.Kind == TFileFate::TKind::Failed || row.File.Kind == TFileFate::TKind::Kept;
}

} // namespace

// A row counts once. In a deletion's outcome the two tests do not both hold, because files are
// only handled for rows that left the results.
int TDeletionOutcome::FailedRows() const {
    return static_cast<int>(std::count_if(Rows.begin(), Rows.end(), [](const TRowOutcome& row) {
        return EntryStayed(row) || FileStayed(row);
    }));
}

QStringList DeletionProblems(const TDeletionOutcome& outcome) {
    QStringList problems;
    for (const TRowOutcome& row : outcome.Rows) {
        if (EntryStayed(row))
            problems << QCoreApplication::translate(
                            "TDeletionJob", "\"%1\" by \"%2\" (%3) stays in the library: %4")
                            .arg(row.Name, row.Artist, row.Location, row.Reason);
        if (FileStayed(row))
            problems << QCoreApplication::translate("TDeletionJob",
                                                    "the file of \"%1\" by \"%2\" (%3) stays: %4")
                            .arg(row.Name, row.Artist, row.Location, row.File.Reason);
    }
    return problems;
}

// Missing is passed on as it is, so a file that is already gone is not reported as a failure.
TFileFate TFileDeleter::MoveToTrash(const QString& path) {
    if (const TFileFate refused = Refusal(path); refused.Kind != TFileFate::TKind::NotAsked)
        return refused;
    const TTrashMove move = MoveToFreedesktopTrash(
        path, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!move.Moved)
        return Failed(move.Error);
    TFileFate fate;
    fate.Kind = TFileFate::TKind::Trashed;
    fate.TrashedPath = move.TrashedPath;
    fate.InfoPath = move.InfoPath;
    return fate;
}

TFileFate TFileDeleter::Remove(const QString& path) {
    if (const TFileFate refused = Refusal(path); refused.Kind != TFileFate::TKind::NotAsked)
        return refused;
    // unlink removes the name itself: for a link that is the link, and its target stays.
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Failed(QString::fromLocal8Bit(std::strerror(errno)));
    TFileFate fate;
    fate.Kind = TFileFate::TKind::Deleted;
    return fate;
}

// Reports success with the kind Kept, meaning that the file is back at its place.
TFileFate TFileDeleter::RestoreFromTrash(const QString& trashedPath, const QString& infoPath,
                                         const QString& path) {
    struct stat info {};
    // rename would silently replace a file at the target, so anything standing there, even a link
    // without a target, ends the attempt first.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return Failed(
            QCoreApplication::translate("TDeletionJob", "something else stands at its place now"));
    if (::lstat(QFile::encodeName(trashedPath).constData(), &info) != 0)
        return Failed(QCoreApplication::translate("TDeletionJob", "it is no longer in the trash"));
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return Failed(QCoreApplication::translate("TDeletionJob", "its folder is gone"));
    // rename does not cross file systems; in that case it fails and the file stays in the trash
    // with its information entry.
    if (::rename(QFile::encodeName(trashedPath).constData(), QFile::encodeName(path).constData()) !=
        0)
        return Failed(QString::fromLocal8Bit(std::strerror(errno)));
    // Only after the move has succeeded, since until then the entry still describes a file in the
    // trash.
    QFile::remove(infoPath);
    TFileFate fate;
    fate.Kind = TFileFate::TKind::Kept;
    return fate;
}

// The method is a plain number, so a value such as 2 can arrive and is refused before the deleter
// is called. Catching here lets RemoveFiles go on to the next file when one throws.
TFileFate DeleteFileWithMethod(IFileDeleter& files, const QString& path, quint8 method) {
    if (method != DeleteToTrash && method != DeletePermanently)
        return Failed(
            QCoreApplication::translate("TDeletionJob", "no such way of deleting a file"));
    try {
        return method == DeleteToTrash ? files.MoveToTrash(path) : files.Remove(path);
    } catch (const std::exception& error) {
        return Failed(QString::fromUtf8(error.what()));
    }
}

void DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                 IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                 bool& xmlRewritePending, TDeletionOutcome& outcome) {
    // Cleared before the check, so that a caller who catches the error does not read the result of
    // an earlier deletion.
    outcome = {};
    if (app == nullptr)
        throw EAutomationError(NoPlayerMessage());
    TDeletion(model, *app, options, files, progress, cancelled, xmlRewritePending, outcome).Run();
}

TDeletionOutcome DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                             IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                             bool& xmlRewritePending) {
    // When the run throws, this outcome is lost with the call. A caller that needs to know what
    // was done up to the error has to use the form with the outcome parameter.
    TDeletionOutcome outcome;
    DeleteMusic(model, app, options, files, progress, cancelled, xmlRewritePending, outcome);
    return outcome;
}
