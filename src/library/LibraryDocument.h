#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

/// A half-open range of bytes of the library file.
struct TByteRange {
    qint64 Begin = 0;
    qint64 End = 0;
};

/// How a track entry's Track Type reads (compared without regard to case).
enum class TTrackType : quint8 { None, File, URL, Remote, Other };

/// The booleans that keep a track out of the music playlist made up when the file has none.
enum TTrackFlag : quint8 {
    TrackFlagMovie = 1,
    TrackFlagTVShow = 2,
    TrackFlagMusicVideo = 4,
    TrackFlagHasVideo = 8,
    TrackFlagPodcast = 16,
};

/// One entry of the Tracks dict: where it lies and what the listing needs at once.
struct TTrackEntry {
    TByteRange Entry;     ///< from its <key> to the end of its </dict>
    qint64 DictBegin = 0; ///< start of its <dict>
    int FileTrackID = 0;  ///< the entry's key
    quint64 PersistentID = 0;
    bool HasPersistentID = false;
    TTrackType Type = TTrackType::None;
    quint8 Flags = 0; ///< TTrackFlag bits
    bool Deleted = false;
};

/// One entry of a Playlist Items array.
struct TPlaylistItem {
    TByteRange Range; ///< its <dict> ... </dict>
    qint64 TrackID = 0;
    bool HasTrackID = false;
    bool Deleted = false;
};

/// One dict of the Playlists array.
struct TFilePlaylist {
    QString Name;
    bool IsMaster = false;
    bool IsFolder = false;
    qint64 DistinguishedKind = 0;
    std::vector<TPlaylistItem> Items;
};

/// The track properties the automation interface serves, as raw text of the file.
enum class TTrackProperty : int {
    Name,
    Artist,
    Album,
    Location,
    Size,
    TotalTime,
    BitRate,
    DateAdded,
    PlayCount,
    Rating,
    ArtworkCount,
    Count_
};

/// A track's properties, decoded from its dict on first use. Number getters throw
/// EAutomationError for values that are not numbers or do not fit.
class TTrackProperties {
public:
    bool Has(TTrackProperty property) const;
    /// The decoded text; empty when the key is missing.
    QString Text(TTrackProperty property) const;
    /// The integer value; 0 when the key is missing.
    qint64 Integer(TTrackProperty property) const;
    /// The integer value, which must fit 32 bits; 0 when the key is missing.
    int Integer32(TTrackProperty property) const;
    /// Date Added as days since 1899-12-30 in local time; 0 when the key is missing.
    double DateAddedDays() const;

    void Set(TTrackProperty property, std::string text);

private:
    std::array<std::string, static_cast<size_t>(TTrackProperty::Count_)> texts_;
    unsigned present_ = 0;
};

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
    qint64 Size() const { return size_; }

    const std::vector<TTrackEntry>& Tracks() const { return tracks_; }
    const std::vector<TFilePlaylist>& Playlists() const { return playlists_; }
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
    QString BackupPath() const;

    /// The bytes a rewrite writes: the original minus the ranges of what was deleted.
    QByteArray RewrittenBytes() const;
    /// The ranges a rewrite leaves out, in file order.
    std::vector<TByteRange> RemovedRanges() const;

private:
    void Load();
    void ScheduleRewrite();
    void Rewrite();
    void BuildReferenceIndex();
    /// Reads bytes [begin, end) of the file as loaded; throws EAutomationError when
    /// they cannot be read or the file was changed in place since it was loaded.
    void ReadRange(qint64 begin, qint64 end, char* out) const;
    /// Throws EAutomationError when the open file's size or modification time
    /// differs from when it was opened.
    void CheckUnchanged() const;

    QString path_;
    /// The file as loaded, kept open: a rewrite replaces the path, not these bytes.
    QFile file_;
    qint64 size_ = 0;
    qint64 openedSize_ = -1;
    qint64 openedModified_ = 0;
    /// The bytes last read for track properties, and where they start.
    mutable std::string block_;
    mutable qint64 blockBegin_ = 0;
    std::vector<TTrackEntry> tracks_;
    std::vector<TFilePlaylist> playlists_;
    mutable std::vector<std::unique_ptr<TTrackProperties>> properties_;
    std::unordered_map<qint64, int> ordinalByTrackID_;
    std::unordered_map<quint64, int> ordinalByPersistentID_;
    bool persistentIDsRepeat_ = false;
    /// Track ID -> (playlist, item) pairs, built on the first deletion.
    std::unordered_map<qint64, std::vector<std::pair<int, int>>> itemsByTrackID_;
    bool referenceIndexBuilt_ = false;
    int liveTracks_ = 0;
    quint64 generation_ = 0;

    int rewriteDelayMs_;
    std::unique_ptr<QTimer> rewriteTimer_;
    bool rewritePending_ = false;
    int rewriteCount_ = 0;
    bool backupWritten_ = false;
    QString lastRewriteError_;
    /// Size and modification time of the file as last loaded or written, to notice
    /// another program's changes before overwriting them.
    qint64 diskSize_ = -1;
    QDateTime diskModified_;
};

/// Days since 1899-12-30 in local time (with the UTC offset in force at that
/// date) of a "YYYY-MM-DDThh:mm:ssZ" text; throws EAutomationError when it is not a date.
double LibraryDateToDays(const QString& text);
