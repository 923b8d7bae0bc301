#pragma once

#include "results/DeletionJournal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ILocalLibraryServer;
class IFileDeleter;

/// What an undo did.
struct TUndoOutcome {
    int Tracks = 0; ///< track entries back in the library
    int Files = 0;  ///< files back from the trash
    /// The library file is again, byte for byte, what it was before the deletion.
    bool Exact = false;
    /// What could not come back, and why, one line each.
    QStringList Problems;
    /// Why nothing was changed at all; empty when the undo was made.
    QString Failure;
};

/// The newest journal of the library that can still be undone; nothing when none.
std::optional<TDeletionJournal> LastDeletion(const QString& dataFolder, const QString& libraryPath);

/// Undoes the deletion of the journal in the server's library, in one confirmed write
/// of the library file under its lock:
/// - when nothing changed the file since the deletion, it is again byte for byte what it
///   was before it;
/// - otherwise the entries, playlist items and values go back where they still can (an
///   entry whose track ID or persistent ID is now taken stays out, with its reason);
/// then the trashed files go back to their places (not where something stands now), and
/// the journal is done with. A file deleted for good is reported gone; its entry comes
/// back all the same. When the write fails, or `cancelled` says so before it, nothing
/// changes (Failure says why). The server loads the file afresh when next refreshed.
/// `progress` hears the steps done of all: the library's write is the first, then one
/// for each file that goes back from the trash.
TUndoOutcome UndoDeletion(ILocalLibraryServer& server, const TDeletionJournal& journal,
                          IFileDeleter& files, const std::function<bool()>& cancelled = {},
                          const std::function<void(int done, int total)>& progress = {});
