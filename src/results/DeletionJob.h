#pragma once

#include "library/ITunesAutomation.h"

#include <QString>
#include <QtGlobal>

class TResultsModel;

/// What the deletion job reports to and asks of its progress display.
class IDeletionProgress {
public:
    virtual ~IDeletionProgress() = default;
    /// `position`: 0..100 (done/total*100 rounded half to even), done, total.
    virtual void onProcessingList(int position, int done, int total) = 0;
    /// Processes pending events ("Abort" may set the cancel flag here).
    virtual void PumpEvents() = 0;
};

/// How a track's file goes: 0 into the trash, 1 removed for good.
enum TDeleteMethod : quint8 { DeleteToTrash = 0, DeletePermanently = 1 };

/// The file system side, replaceable in tests.
class IFileDeleter {
public:
    virtual ~IFileDeleter() = default;
    /// True when the file is now in the user's trash.
    virtual bool MoveToTrash(const QString& path) = 0;
    virtual bool Remove(const QString& path) = 0;
};

/// The real one: the user's own freedesktop trash, or removal.
class TFileDeleter : public IFileDeleter {
public:
    /// Trashes a file or a link (never a folder) into the trash of the user's data folder,
    /// or into the user's trash folder at the top of the file's own volume. Anywhere else
    /// the file is put back and the call fails.
    bool MoveToTrash(const QString& path) override;
    bool Remove(const QString& path) override;
};

/// Deletes one file by `method` (TDeleteMethod; other values do nothing). Never reports
/// a failure: a file that cannot go is left where it is.
void DeleteFileWithMethod(IFileDeleter& files, const QString& path, quint8 method);

struct TDeletionOptions {
    bool DeleteFiles = false;
    bool UseRecycleBin = true;
};

struct TDeletionOutcome {
    int Done = 0;           ///< rows processed and removed
    int Total = 0;          ///< rows ticked at the start
    int TracksDeleted = 0;  ///< rows whose track the player found and deleted
    int FilesDeleted = 0;   ///< files trashed or removed
    bool Cancelled = false; ///< the cancel flag stopped the run before its last row
};

/// Deletes every ticked row, top to bottom: finds the track in the player (by persistent
/// ID through the library playlist, setting `xmlRewritePending`, when the row has one
/// or its ID is not -1; by its four object IDs otherwise), deletes it, deletes its file when asked
/// (found or not), reports progress, pumps, and stops when `cancelled` is set after pumping. The
/// caller clears `cancelled` before. However the run ends, the processed rows leave the model in
/// one RemoveRows and TidyGroups follows. A failing player call stops the run at its row, which
/// stays ticked, and then propagates. A null `app` fails like an unreachable player.
TDeletionOutcome DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                             IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                             bool& xmlRewritePending);
/// The same, counting into `outcome` as the run goes, so that it also tells what was
/// done when an error escapes.
void DeleteMusic(TResultsModel& model, IiTunes* app, const TDeletionOptions& options,
                 IFileDeleter& files, IDeletionProgress& progress, bool& cancelled,
                 bool& xmlRewritePending, TDeletionOutcome& outcome);
