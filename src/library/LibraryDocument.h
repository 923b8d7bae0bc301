#pragma once

#include "library/AtomicRewrite.h"
#include "library/LibraryLoader.h"
#include "library/PlistValues.h"
#include "library/TrackProperties.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

/// An iTunes-format library XML file kept open as loaded, with the byte ranges of
/// its track entries and playlist items, the deletions made since and a debounced,
/// atomic rewrite that copies the original bytes and leaves out what was deleted.
/// Bytes are read from the open file when needed; a file changed in place since
/// it was loaded is refused rather than read.
class TLibraryDocument {
public:
    /// Loads the file; throws EAutomationError naming the file and what is wrong.
    TLibraryDocument(const QString& path, int rewriteDelayMs);
    /// Writes a pending rewrite; a failure is logged.
    ~TLibraryDocument();
    TLibraryDocument(const TLibraryDocument&) = delete;
    TLibraryDocument& operator=(const TLibraryDocument&) = delete;

    /// Absolute path of the file.
    const QString& Path() const { return path_; }
    /// How many bytes of the file were loaded.
    qint64 Size() const { return opened_.Size; }

    const std::vector<TTrackEntry>& Tracks() const { return layout_.Tracks; }
    const std::vector<TFilePlaylist>& Playlists() const { return layout_.Playlists; }
    /// The library's "Music Folder" value as written; empty when it has none.
    const QString& MusicFolderUrl() const { return layout_.MusicFolderUrl; }
    /// Every track entry's values as the search's reading path takes them, from the
    /// file as loaded.
    std::shared_ptr<const TLoadedTracks> LoadedTracks() const { return layout_.Loaded; }
    /// Forgets them; those handed out live as long as their holders.
    void ReleaseLoadedTracks() { layout_.Loaded.reset(); }
    int LiveTrackCount() const { return liveTracks_; }
    /// Bumped by every deletion, so that listings know when to rebuild.
    quint64 Generation() const { return generation_; }

    /// The properties of track entry `ordinal`, decoded on first use.
    const TTrackProperties& Properties(int ordinal) const;
    /// The first track entry with this key, deleted or not; -1 when there is none.
    int OrdinalByTrackID(qint64 trackID) const;
    /// The first live track entry with this persistent ID; -1 when there is none.
    int OrdinalByPersistentID(quint64 persistentID) const;

    /// Removes track entry `ordinal` and every playlist item that refers to it, and
    /// schedules the rewrite; throws EAutomationError when it is already deleted.
    void DeleteTrack(int ordinal);

    /// True while deletions wait to be written.
    bool RewritePending() const { return rewritePending_; }
    /// How many times the file has been rewritten.
    int RewriteCount() const { return rewriteCount_; }
    /// Writes a pending rewrite now; throws EAutomationError when it fails, leaving
    /// the library file as it was and the rewrite pending.
    void Flush();
    /// The message of the last failed rewrite; empty when the last one succeeded.
    const QString& LastRewriteError() const { return lastRewriteError_; }
    /// Where the file as first loaded is kept before the first rewrite.
    QString BackupPath() const { return rewrite_->BackupPath(); }

    /// The bytes a rewrite writes: the original minus the ranges of what was deleted.
    QByteArray RewrittenBytes() const;
    /// The ranges a rewrite leaves out, in file order.
    std::vector<TByteRange> RemovedRanges() const;

private:
    void Load();
    void ScheduleRewrite();
    void BuildReferenceIndex();
    void BuildOrdinalIndexes() const;
    /// Reads bytes [begin, end) of the file as loaded; throws EAutomationError when
    /// they cannot be read or the file was changed in place since it was loaded.
    void ReadRange(qint64 begin, qint64 end, char* out) const;
    /// Throws EAutomationError when the open file differs from when it was opened.
    void CheckUnchanged() const;

    QString path_;
    /// The file as loaded, kept open: a rewrite replaces the path, not these bytes.
    QFile file_;
    /// The open file when it was loaded.
    TFileStamp opened_;
    /// The bytes last read for track properties, and where they start.
    mutable std::string block_;
    mutable qint64 blockBegin_ = 0;
    TLibraryLayout layout_;
    mutable std::vector<std::unique_ptr<TTrackProperties>> properties_;
    mutable std::unordered_map<qint64, int> ordinalByTrackID_;
    mutable std::unordered_map<quint64, int> ordinalByPersistentID_;
    mutable bool persistentIDsRepeat_ = false;
    mutable bool ordinalIndexesBuilt_ = false;
    /// Track ID -> (playlist, item) pairs, built on the first deletion.
    std::unordered_map<qint64, std::vector<std::pair<int, int>>> itemsByTrackID_;
    bool referenceIndexBuilt_ = false;
    int liveTracks_ = 0;
    quint64 generation_ = 0;

    int rewriteDelayMs_;
    std::unique_ptr<QTimer> rewriteTimer_;
    std::unique_ptr<TAtomicRewrite> rewrite_;
    bool rewritePending_ = false;
    int rewriteCount_ = 0;
    QString lastRewriteError_;
};
