#pragma once

#include "library/ITunesAutomation.h"
#include "library/MusicFolderMap.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TLibraryDocument;

/// A playlist as the server lists it.
struct TServedPlaylist {
    enum class TSource { Library, Music, File };
    TSource Source = TSource::File;
    int FilePlaylist = -1; ///< index in the document's playlists; -1 for a made-up list
    int PlaylistID = 0;
    QString Name;
};

/// The library as the automation objects see it: the loaded document and the
/// playlists served from it ("Library", "Music", then the file's own playlists).
class TLibraryCatalog {
public:
    explicit TLibraryCatalog(std::unique_ptr<TLibraryDocument> document);
    ~TLibraryCatalog();
    TLibraryCatalog(const TLibraryCatalog&) = delete;
    TLibraryCatalog& operator=(const TLibraryCatalog&) = delete;

    static constexpr int LibrarySourceID = 1;

    const TLibraryDocument& Document() const { return *document_; }
    TLibraryDocument& Document() { return *document_; }
    const std::vector<TServedPlaylist>& Playlists() const { return playlists_; }
    /// Index in Playlists() of the playlist with this ID; -1 when there is none.
    int PlaylistIndexByID(int playlistID) const;
    /// The live track entries of served playlist `index`, in its order; entries that
    /// name no track are left out.
    const std::vector<int>& PlaylistTracks(int index) const;

    /// Where the library's music folder is now; tracks' locations follow it.
    const TMusicFolderMap& MusicFolder() const { return musicFolder_; }
    void SetMusicFolder(const QString& newFolder);
    /// The path of a track's location, as the music folder map reads it.
    TUrlPath LocationPath(const QString& location) const {
        return musicFolderMatcher_.LocationPath(location);
    }
    const TMusicFolderMatcher& MusicFolderMatcher() const { return musicFolderMatcher_; }

private:
    struct TTrackCache {
        std::vector<int> Ordinals;
        quint64 Generation = ~quint64(0);
    };

    std::unique_ptr<TLibraryDocument> document_;
    std::vector<TServedPlaylist> playlists_;
    mutable std::vector<TTrackCache> caches_;
    TMusicFolderMap musicFolder_;
    TMusicFolderMatcher musicFolderMatcher_;
};

/// The library source of the catalog.
std::shared_ptr<IITSource> MakeLibrarySource(std::shared_ptr<TLibraryCatalog> catalog);
/// Served playlist `index` of the catalog.
std::shared_ptr<IITPlaylist> MakeLibraryPlaylist(std::shared_ptr<TLibraryCatalog> catalog,
                                                 int index);
/// Track entry `ordinal`, as reached through the playlist with this ID.
std::shared_ptr<IITTrack> MakeLibraryTrack(std::shared_ptr<TLibraryCatalog> catalog, int ordinal,
                                           int playlistID);
/// The track database ID of track entry `ordinal`, unique for the server's life.
inline int TrackDatabaseIDOf(int ordinal) {
    return ordinal + 1;
}
