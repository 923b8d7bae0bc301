#pragma once

#include "library/LibraryDocument.h"
#include "library/PlistValues.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The journal of a deletion: what it took out of the library file and changed in it,
// byte for byte and where, and what became of each file, so that the deletion can be
// undone. Written before the library file is touched; kept in the data folder, the
// last 20 per library.

/// One place of the library file that a deletion changed.
struct TJournalEdit {
    TDocumentEdit::TOrigin Origin = TDocumentEdit::TOrigin::Entry;
    /// Where, in the file as it was before the deletion, and the bytes before and after.
    qint64 Begin = 0;
    qint64 End = 0;
    std::string Old;
    std::string New;
    /// Entry and Value: the entry's key and persistent ID. Item: the track it named.
    /// Retarget: the track it named before.
    qint64 TrackID = 0;
    QString PersistentID;
    /// Entry: the key of the entry before it that stays; nothing when it was the first.
    std::optional<qint64> After;
    /// Item and Retarget: the playlist (its persistent ID, else its name) and the
    /// item's place in it.
    QString Playlist;
    int Index = 0;
    /// Retarget: the track it names now.
    qint64 NewTrackID = 0;
    /// Value: the bytes of the entry just before the change, to find its place again.
    std::string Context;
};

/// What became of a deleted track's file.
struct TJournalFile {
    QString Path;
    QString Fate; ///< "trashed", "deleted", "kept" or "missing"
    QString TrashedPath;
    QString InfoPath;
};

struct TDeletionJournal {
    /// The journal's own file.
    QString FilePath;
    /// The library file, absolute.
    QString Library;
    QDateTime Date;
    int Tracks = 0;
    TFileIdentity Before;
    /// The library file as the deletion wrote it; nothing when the program stopped
    /// before it could say.
    std::optional<TFileIdentity> After;
    /// The kContentHash (BLAKE2b-256) of the library file as the deletion wrote it.
    QByteArray AfterHash;
    std::vector<TJournalEdit> Edits;
    std::vector<TJournalFile> Files;

    /// Writes the journal to FilePath, atomically; throws EAutomationError when it
    /// cannot. `pump` is called after every megabyte written.
    void Save(const std::function<void()>& pump = {}) const;
    /// Reads a journal; nothing when it cannot be read.
    static std::optional<TDeletionJournal> Load(const QString& path);
};

/// The journal of the pending change of a document, before it is written: every edit
/// with the bytes it replaces and where its place is. `pump` is called every few
/// thousand edits.
TDeletionJournal JournalOfChange(const TLibraryDocument& document,
                                 const std::vector<TDocumentEdit>& change,
                                 const std::function<void()>& pump = {});

/// The folder of a library's journals in the data folder.
QString JournalFolder(const QString& dataFolder, const QString& libraryPath);
/// A new journal's file in that folder, named after the time.
QString NewJournalPath(const QString& dataFolder, const QString& libraryPath);
/// The journals of a library, the newest first.
QStringList JournalsOf(const QString& dataFolder, const QString& libraryPath);
/// Removes all but the newest `keep` journals of a library.
void PruneJournals(const QString& dataFolder, const QString& libraryPath, int keep = 20);
