#pragma once

#include "library/LoadedTracks.h"
#include "library/PlistValues.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

/// The booleans that keep a track out of the music playlist made up when the file has none.
enum TTrackFlag : quint8 {
    TrackFlagMovie = 1,
    TrackFlagTVShow = 2,
    TrackFlagMusicVideo = 4,
    TrackFlagHasVideo = 8,
    TrackFlagPodcast = 16,
};

/// One entry of the Tracks dict: where it lies and what the listing needs at once.
/// Kept for every entry while the library is open: its flags are bits, so that it
/// takes 40 bytes.
struct TTrackEntry {
    TByteRange Entry;     ///< from its <key> to the end of its </dict>
    qint64 DictBegin = 0; ///< start of its <dict>
    quint64 PersistentID = 0;
    int FileTrackID = 0; ///< the entry's key
    TTrackType Type = TTrackType::None;
    quint8 Flags = 0; ///< TTrackFlag bits
    bool HasPersistentID : 1 = false;
    bool Deleted : 1 = false; ///< no longer in the library
    bool Pending : 1 = false; ///< deleted, but still in the file until the next write
};
static_assert(sizeof(TTrackEntry) == 40);

/// One entry of a Playlist Items array. A library holds one for every track in every
/// playlist, so its range is kept as a start and a 32-bit length: 24 bytes an item.
struct TPlaylistItem {
    /// Its <dict> ... </dict>.
    TByteRange Range() const { return {Begin, Begin + static_cast<qint64>(Length)}; }
    void SetRange(TByteRange range) {
        Begin = range.Begin;
        Length = static_cast<quint32>(range.End - range.Begin);
    }
    /// The longest range an item can keep.
    static constexpr qint64 MaxLength = 0xFFFFFFFF;

    qint64 Begin = 0;
    qint64 TrackID = 0;
    quint32 Length = 0;
    bool HasTrackID = false;
    bool Deleted = false; ///< no longer in its playlist
    bool Pending = false; ///< deleted, but still in the file until the next write
};
static_assert(sizeof(TPlaylistItem) == 24);

/// One dict of the Playlists array.
struct TFilePlaylist {
    QString Name;
    QString PersistentID; ///< its Playlist Persistent ID as written; empty when it has none
    bool IsMaster = false;
    bool IsFolder = false;
    bool IsSmart = false; ///< it has Smart Info or Smart Criteria
    qint64 DistinguishedKind = 0;
    std::vector<TPlaylistItem> Items;
    TByteRange ItemsArray; ///< its Playlist Items <array> ... </array>; empty when it has none
};

/// What one pass over a library file found: its track entries and playlists, with
/// the byte ranges a rewrite needs. Track properties are decoded later, on demand.
struct TLibraryLayout {
    std::vector<TTrackEntry> Tracks;
    std::vector<TFilePlaylist> Playlists;
    /// The top-level "Music Folder" value, trimmed; empty when there is none.
    QString MusicFolderUrl;
    /// The Tracks <dict> ... </dict>.
    TByteRange TracksDict;
    /// Every track entry's values as the search's reading path takes them.
    std::shared_ptr<TLoadedTracks> Loaded;
};

/// Parses the first `size` bytes of the open library file at `path`, checking that
/// it is a library; throws EAutomationError naming the file and what is wrong.
TLibraryLayout LoadLibraryLayout(const QString& path, int fd, qint64 size);

/// Throws EAutomationError: the library file at `path` cannot be opened, and why;
/// `adviseRestore` adds what to do about a damaged file.
[[noreturn]] void ThrowLibraryLoadError(const QString& path, const QString& what,
                                        bool adviseRestore = true);
