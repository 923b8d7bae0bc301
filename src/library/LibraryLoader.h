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
struct TTrackEntry {
    TByteRange Entry;     ///< from its <key> to the end of its </dict>
    qint64 DictBegin = 0; ///< start of its <dict>
    int FileTrackID = 0;  ///< the entry's key
    quint64 PersistentID = 0;
    bool HasPersistentID = false;
    TTrackType Type = TTrackType::None;
    quint8 Flags = 0;     ///< TTrackFlag bits
    bool Deleted = false; ///< no longer in the library
    bool Pending = false; ///< deleted, but still in the file until the next write
};

/// One entry of a Playlist Items array.
struct TPlaylistItem {
    TByteRange Range; ///< its <dict> ... </dict>
    qint64 TrackID = 0;
    bool HasTrackID = false;
    bool Deleted = false; ///< no longer in its playlist
    bool Pending = false; ///< deleted, but still in the file until the next write
};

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
