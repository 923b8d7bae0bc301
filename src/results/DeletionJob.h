#pragma once

#include "library/ITunesAutomation.h"
#include "results/CarryOver.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class TResultsModel;

/// What the deletion job reports to and asks of its progress display.
class IDeletionProgress {
public:
    virtual ~IDeletionProgress() = default;
    /// `position`: 0..100 (done/total*100 rounded half to even), done, total.
    virtual void onProcessingList(int position, int done, int total) = 0;
    /// Processes pending events ("Abort" may set the cancel flag here).
    virtual void PumpEvents() = 0;
    /// The tracks are out of the library and its file is written; their files follow,
    /// reported from 0 again.
    virtual void BeginFiles(int total) { Q_UNUSED(total); }
};

/// How a track's file goes: 0 into the trash, 1 removed for good.
enum TDeleteMethod : quint8 { DeleteToTrash = 0, DeletePermanently = 1 };

/// What became of one row's file.
struct TFileFate {
    enum class TKind : quint8 {
        NotAsked, ///< files were to stay, or the row's track stayed in the library
        Missing,  ///< there was no file to remove
        Kept,     ///< it had to stay (Reason says why)
        Trashed,
        Deleted,
        Failed ///< it could not go (Reason says why)
    };
    TKind Kind = TKind::NotAsked;
    QString Reason;
    QString TrashedPath; ///< Trashed: where the file is now
    QString InfoPath;    ///< Trashed: its trash information entry

    bool Gone() const { return Kind == TKind::Trashed || Kind == TKind::Deleted; }
};

/// The file system side, replaceable in tests.
class IFileDeleter {
public:
    virtual ~IFileDeleter() = default;
    /// Trashed, or Failed with the reason.
    virtual TFileFate MoveToTrash(const QString& path) = 0;
    /// Deleted, or Failed with the reason.
    virtual TFileFate Remove(const QString& path) = 0;
    /// Puts a trashed file back at `path` and removes its trash information entry;
    /// Failed with the reason when something stands there or the file is gone from the
    /// trash.
    virtual TFileFate RestoreFromTrash(const QString& trashedPath, const QString& infoPath,
                                       const QString& path) = 0;
};

/// The real one: the user's own freedesktop trash, or removal.
class TFileDeleter : public IFileDeleter {
public:
    /// Trashes a file or a link (never a folder) into the trash of the user's data folder,
    /// or into the user's trash folder at the top of the file's own volume
    /// (MoveToFreedesktopTrash); a file with no such trash stays and the call fails.
    TFileFate MoveToTrash(const QString& path) override;
    TFileFate Remove(const QString& path) override;
    TFileFate RestoreFromTrash(const QString& trashedPath, const QString& infoPath,
                               const QString& path) override;
};

/// Deletes one file by `method` (TDeleteMethod; other values do nothing and fail),
/// after the checks every file removal passes: the path is absolute, has no ".."
/// segment, and names a regular file or a link. An error thrown inside is a failure.
TFileFate DeleteFileWithMethod(IFileDeleter& files, const QString& path, quint8 method);

struct TDeletionOptions {
    bool DeleteFiles = false;
    bool UseRecycleBin = true;
    /// Each kept copy takes over the history of the copies of its group deleted
    /// (CarryOverHistory); only with the library server.
    bool CarryOver = false;
    /// Where the deletion's journal is kept, for its undo; empty: none.
    QString DataFolder;
};

/// What became of one ticked row.
struct TRowOutcome {
    int Row = -1; ///< its index in the results when the deletion started
    QString Name; ///< the row's track, as the results showed it
    QString Artist;
    QString Location;
    bool Processed = false;    ///< the run got to it
    bool EntryRemoved = false; ///< its track left the library (with the file written)
    bool LeftResults = false;  ///< its row left the results
    QString Reason;            ///< why its track stayed; empty otherwise
    TFileFate File;
};

struct TDeletionOutcome {
    int Done = 0;           ///< rows processed
    int Total = 0;          ///< rows ticked at the start
    int TracksDeleted = 0;  ///< tracks that left the library
    int FilesDeleted = 0;   ///< files trashed or removed
    bool Cancelled = false; ///< the cancel flag stopped the run before its last row
    /// One per ticked row, top to bottom.
    std::vector<TRowOutcome> Rows;
    /// With CarryOver: one per group that lost copies.
    std::vector<TCarryOverGroup> CarryOver;
    /// The deletion's journal; empty when none was kept.
    QString Journal;
    /// Something the deletion could not do that does not change what it did (the
    /// journal could not be completed, say); empty otherwise.
    QString Note;
    /// Why nothing was written: the deletion was refused, or the library file could not
    /// be written (no track left the library and no file was touched). Empty otherwise.
    QString Failure;

    /// Rows whose track stayed (for a reason other than the run not reaching them) or
    /// whose file was asked to go and did not.
    int FailedRows() const;
};

/// One line per row whose track stayed in the library (for a reason other than the run
/// not reaching it) or whose file was asked to go and stayed: the track, then why.
QStringList DeletionProblems(const TDeletionOutcome& outcome);

/// What a deletion refused because the library file changed since the search says,
/// in English; the failure holds it translated in context "TDeletionJob".
extern const char* const kLibraryChangedSinceSearch;

/// Deletes every ticked row, top to bottom, in one change of the library:
/// 1. each row is resolved to its library entry (a row read from the library server's
///    load by that entry, its persistent ID as a check; otherwise by persistent ID, or by
///    its four object IDs) and the entry is removed, with progress, pumping, and a stop
///    when `cancelled` is set after pumping;
/// 2. the library server writes its file at once, under its lock (a player that is no
///    local server changes nothing more here); when that fails every removal is taken
///    back, nothing else is touched and Failure says why;
/// 3. only then, when asked, the files of the rows whose tracks left go, one by one,
///    except a file that a track staying in the library still names, and except what
///    is no regular file or link;
/// 4. the rows whose tracks left leave the model in one RemoveRows, and TidyGroups follows.
/// A failing player call stops the run at its row, which stays ticked; the rows before
/// it are written and their files go, then the error propagates (`outcome` tells what
/// was done). A null `app` fails like an unreachable player. `xmlRewritePending` is set
/// when a track found by persistent ID in a player that is no local server was deleted.
void DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                 IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                 bool& xmlRewritePending, TDeletionOutcome& outcome);
/// The same, returning the outcome.
TDeletionOutcome DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                             IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                             bool& xmlRewritePending);
