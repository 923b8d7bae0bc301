#pragma once

#include "library/AtomicRewrite.h"
#include "library/ITunesAutomation.h"
#include "library/LibraryLoader.h"
#include "library/PlistValues.h"
#include "library/TrackProperties.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

/// The library file has changed on disk since it was loaded or last written.
class ELibraryChanged : public EAutomationError {
public:
    using EAutomationError::EAutomationError;
};

/// What a change does to one place of the file, for its journal.
struct TDocumentEdit {
    enum class TOrigin : quint8 {
        Entry,   ///< a track entry left out (Ordinal)
        Item,    ///< a playlist item left out (Playlist, Item)
        Value,   ///< a value of a track entry changed (Ordinal)
        Retarget ///< a playlist item names another track now (Playlist, Item)
    };
    TByteEdit Edit;
    TOrigin Origin = TOrigin::Entry;
    int Ordinal = -1;
    int Playlist = -1;
    int Item = -1;
};

/// New values of a track entry's history that the search's reading path takes.
struct THistoryUpdate {
    std::optional<qint32> PlayCount;
    std::optional<qint32> Rating;
    std::optional<double> DateAddedUtc;
};

/// An iTunes-format library XML file kept open as loaded or last written, with the
/// byte ranges of its track entries and playlist items and the deletions made since
/// it was last written. A write copies the file's bytes and leaves out what was
/// deleted, atomically; the document then stands on the file it wrote, with every
/// entry keeping its ordinal. Bytes are read from the open file when needed; a file
/// changed in place since it was opened is refused rather than read.
class TLibraryDocument {
public:
    /// Loads the file; throws EAutomationError naming the file and what is wrong.
    TLibraryDocument(const QString& path, int rewriteDelayMs);
    /// Writes deletions made through the automation objects that wait for their
    /// debounced write; a failure is logged. A change that failed was taken back already.
    ~TLibraryDocument();
    TLibraryDocument(const TLibraryDocument&) = delete;
    TLibraryDocument& operator=(const TLibraryDocument&) = delete;

    /// Absolute path of the file.
    const QString& Path() const { return path_; }
    /// How many bytes the file holds, as loaded or last written.
    qint64 Size() const { return disk_.Stamp.Size; }
    /// Tells this load of the file from every other in the program's life: records
    /// read from it name their entries by ordinal only together with it.
    quint64 LoadID() const { return loadID_; }
    /// The file as loaded or last written.
    const TFileIdentity& Disk() const { return disk_; }
    /// The kContentHash of the file as loaded or last written (read once when not known).
    QByteArray ContentHash() const;
    /// True while the path names the file as loaded or last written, unchanged.
    bool IsCurrent() const { return !stale_ && rewrite_->IsUnchanged(); }
    /// True once WriteEdits wrote the file: this load no longer stands for it.
    bool IsStale() const { return stale_; }

    const std::vector<TTrackEntry>& Tracks() const { return layout_.Tracks; }
    const std::vector<TFilePlaylist>& Playlists() const { return layout_.Playlists; }
    /// The library's "Music Folder" value as written; empty when it has none.
    const QString& MusicFolderUrl() const { return layout_.MusicFolderUrl; }
    /// The Tracks <dict> ... </dict>.
    TByteRange TracksDict() const { return layout_.TracksDict; }
    /// Every track entry's values as the search's reading path takes them, from the
    /// file as loaded; entries deleted and written since are marked. Once packed, each
    /// call hands out a copy of its own (null when there is no memory for it).
    std::shared_ptr<const TLoadedTracks> LoadedTracks() const;
    /// The values as kept, packed or not, for a look at each entry (ForEachEntry);
    /// null when they are gone.
    const TLoadedTracks* LoadedTracksAsKept() const { return layout_.Loaded.get(); }
    /// Keeps them compressed from here on (TLoadedTracks::Pack), for many searches.
    void PackLoadedTracks();
    /// Forgets them; those handed out live as long as their holders.
    void ReleaseLoadedTracks() { layout_.Loaded.reset(); }
    int LiveTrackCount() const { return liveTracks_; }
    /// Bumped by every deletion, so that listings know when to rebuild.
    quint64 Generation() const { return generation_; }
    /// The ordinals of the live track entries, in file order: the n-th track entry of
    /// the file as it is now is the n-th of them.
    std::vector<int> LiveOrdinals() const;

    /// The properties of track entry `ordinal`, decoded on first use.
    const TTrackProperties& Properties(int ordinal) const;
    /// How many of the values decoded so far were longer than MaxPlistValueBytes and
    /// are served cut (TTrackProperties::TakeCut).
    int CutValues() const { return cutValues_; }
    /// The first track entry with this key, deleted or not; -1 when there is none.
    int OrdinalByTrackID(qint64 trackID) const;
    /// The first live track entry with this persistent ID; -1 when there is none.
    int OrdinalByPersistentID(quint64 persistentID) const;

    /// Removes track entry `ordinal` and every playlist item that refers to it; throws
    /// EAutomationError when it is already deleted. Outside a change the write follows
    /// after the debounce delay.
    void DeleteTrack(int ordinal);
    /// The playlist items (playlist, item) that name the track with this key.
    std::vector<std::pair<int, int>> ItemsOfTrack(qint64 trackID);
    /// Changes values of live track entry `ordinal` with these edits (file order,
    /// inside its dict), which the next write makes; `update` tells the values the
    /// search reads that change with them.
    void EditTrack(int ordinal, const std::vector<TByteEdit>& edits, const THistoryUpdate& update);
    /// Keeps playlist item (playlist, item), deleted with its track, in its place and
    /// has it name the track with key `trackID` instead; throws EAutomationError when
    /// the item cannot be changed so.
    void RetargetItem(int playlist, int item, qint64 trackID);
    /// Bytes [begin, end) of the file as loaded or last written.
    std::string Bytes(qint64 begin, qint64 end) const;

    // A change: deletions made between BeginChange and EndChange are written by
    // Commit, under an advisory lock on the file that also keeps every other program
    // of ours from writing it meanwhile.

    /// Takes the lock (waiting at most `lockTimeoutMs`, asking `cancelled`) and checks
    /// that the file is as loaded or last written; throws ELibraryChanged when it is
    /// not, EAutomationError when the lock cannot be had. Until EndChange, the writes of
    /// the change call `cancelled` after every megabyte, so that a window that pumps
    /// there keeps painting through a rewrite of seconds; its answer is not asked there
    /// (a write, once begun, is finished or given up by its own checks).
    void BeginChange(int lockTimeoutMs, const std::function<bool()>& cancelled = {});
    /// Writes every change not yet written; on failure takes them all back (the
    /// document is again the file on disk) and throws EAutomationError. `beforeWrite`
    /// sees the edits the write will make, in file order, before the file is touched;
    /// it may throw to give up.
    void Commit(const std::function<void(const std::vector<TDocumentEdit>&)>& beforeWrite = {});
    /// Inside a change with nothing pending: writes these edits (file order, not
    /// overlapping) of the file as it stands, under the same checks; `beforeRename` may
    /// throw to give up at the last moment. The document does not follow them: it is no
    /// longer current, and is loaded again when next refreshed.
    void WriteEdits(const std::vector<TByteEdit>& edits,
                    const std::function<void()>& beforeRename = {});
    /// Takes back every deletion not yet written.
    void Revert();
    /// Releases the lock.
    void EndChange();
    bool InChange() const { return changeLock_ != nullptr; }

    /// True while changes wait to be written.
    bool RewritePending() const {
        return !pendingTracks_.empty() || !pendingValues_.empty() || !pendingRetargets_.empty();
    }
    /// How many times the file has been rewritten.
    int RewriteCount() const { return rewriteCount_; }
    /// Writes pending deletions now (taking the lock when no change holds it);
    /// throws EAutomationError when it fails, leaving the library file as it was and
    /// the deletions pending.
    void Flush();
    /// The message of the last failed rewrite; empty when the last one succeeded.
    const QString& LastRewriteError() const { return lastRewriteError_; }
    /// Where the file as first loaded is kept before the first rewrite.
    QString BackupPath() const { return rewrite_->BackupPath(); }

    /// The bytes a write would write now.
    QByteArray RewrittenBytes() const;
    /// The edits a write would make now, in file order.
    std::vector<TByteEdit> PendingEdits() const;
    /// The same with what each one does.
    std::vector<TDocumentEdit> PendingChange() const;

private:
    void Load();
    void ScheduleRewrite();
    void BuildReferenceIndex();
    void BuildOrdinalIndexes() const;
    /// Writes the pending edits; throws, leaving everything pending, when it cannot.
    void Write(const std::function<void(const std::vector<TDocumentEdit>&)>& beforeWrite);
    /// What a write calls after every megabyte: the change's callback, inside a change.
    std::function<void()> WhileWriting() const;
    /// Stands on the file just written: ranges moved by the edits, changes final.
    void Rebase(TFileDescriptor file, const std::vector<TByteEdit>& edits);
    /// Reads bytes [begin, end) of the open file; throws EAutomationError when
    /// they cannot be read or the file was changed in place since it was opened.
    void ReadRange(qint64 begin, qint64 end, char* out) const;
    /// Throws EAutomationError when the open file differs from when it was opened.
    void CheckUnchanged() const;

    QString path_;
    quint64 loadID_ = 0;
    /// The file as loaded or last written, kept open: a rewrite replaces the path,
    /// not these bytes.
    TFileDescriptor file_;
    /// The open file's identity when it was opened or written, and its hash once known.
    TFileIdentity disk_;
    mutable QByteArray hash_;
    /// The bytes last read for track properties, and where they start.
    mutable std::string block_;
    mutable qint64 blockBegin_ = 0;
    TLibraryLayout layout_;
    mutable std::vector<std::unique_ptr<TTrackProperties>> properties_;
    mutable int cutValues_ = 0;
    mutable std::unordered_map<qint64, int> ordinalByTrackID_;
    mutable std::unordered_map<quint64, int> ordinalByPersistentID_;
    mutable bool persistentIDsRepeat_ = false;
    mutable bool ordinalIndexesBuilt_ = false;
    /// Track ID -> (playlist, item) pairs, built on the first deletion.
    std::unordered_map<qint64, std::vector<std::pair<int, int>>> itemsByTrackID_;
    bool referenceIndexBuilt_ = false;
    int liveTracks_ = 0;
    quint64 generation_ = 0;
    /// Deleted since the last write, in the order deleted.
    std::vector<int> pendingTracks_;
    std::vector<std::pair<int, int>> pendingItems_;
    /// Values changed since the last write: the entry, its edits, what the search reads.
    struct TPendingValues {
        int Ordinal = -1;
        std::vector<TByteEdit> Edits;
        THistoryUpdate Update;
    };
    std::vector<TPendingValues> pendingValues_;
    /// Items kept for another track since the last write: the item, the edit of its
    /// number, the track it names now.
    struct TPendingRetarget {
        int Playlist = -1;
        int Item = -1;
        TByteEdit Edit;
        qint64 TrackID = 0;
    };
    std::vector<TPendingRetarget> pendingRetargets_;

    int rewriteDelayMs_;
    std::unique_ptr<QTimer> rewriteTimer_;
    std::unique_ptr<TAtomicRewrite> rewrite_;
    std::unique_ptr<TFileLock> changeLock_;
    /// The change's `cancelled`, called while its writes go on.
    std::function<bool()> changeCallback_;
    int rewriteCount_ = 0;
    QString lastRewriteError_;
    /// Written otherwise than through this load (WriteEdits).
    bool stale_ = false;
};
