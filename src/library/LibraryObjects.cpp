/*
 * Serves a loaded library document through the automation interface as a tree of source,
 * playlists, track collections and tracks. The catalog settles the list of served playlists once,
 * in its constructor, and works out each playlist's track ordinals on demand. The objects hold
 * little but a shared pointer to the catalog and an index or ordinal, so they keep the document
 * alive and read its present state on each call. An ordinal is a position in the document's
 * Tracks(); positions and ordinals start at 0 inside, while the interface counts items from 1.
 */
#include "library/LibraryObjects.h"

#include "library/LibraryDocument.h"
#include "library/LibraryUrl.h"
#include "util/Rating.h"
#include "util/TrackTime.h"

namespace {

// The Distinguished Kind by which the constructor recognizes the file's own music playlist, before
// it falls back on the name.
constexpr qint64 MusicDistinguishedKind = 4;

/// A track entry as one playlist reaches it. Every call on a deleted track throws.
class TLibraryTrack final : public IITFileOrCDTrack,
                            public std::enable_shared_from_this<TLibraryTrack> {
public:
    TLibraryTrack(std::shared_ptr<TLibraryCatalog> catalog, int ordinal, int playlistID)
        : catalog_(std::move(catalog)), ordinal_(ordinal), playlistID_(playlistID) {}

    QString Name() const override { return Text(TTrackProperty::Name); }
    int SourceID() const override {
        // Looked up only for its check: the ID does not depend on the entry, but a deleted track
        // must throw here too.
        Entry();
        return TLibraryCatalog::LibrarySourceID;
    }
    int PlaylistID() const override {
        Entry();
        return playlistID_;
    }
    int TrackID() const override { return Entry().FileTrackID; }
    int TrackDatabaseID() const override {
        Entry();
        return TrackDatabaseIDOf(ordinal_);
    }

    void Delete() override {
        // A track already marked deleted throws here, so the document is not asked to delete it
        // again.
        Entry();
        catalog_->Document().DeleteTrack(ordinal_);
    }
    int Kind() const override {
        switch (Entry().Type) {
        case TTrackType::File:
            return ITTrackKindFile;
        case TTrackType::URL:
            return ITTrackKindURL;
        case TTrackType::Remote:
            return ITTrackKindSharedLibrary;
        default:
            return ITTrackKindUnknown;
        }
    }
    QString Album() const override { return Text(TTrackProperty::Album); }
    QString Artist() const override { return Text(TTrackProperty::Artist); }
    int BitRate() const override { return Properties().Integer32(TTrackProperty::BitRate); }
    double DateAdded() const override { return Properties().DateAddedDays(); }
    int Duration() const override {
        // Integer division drops the remainder: a Total Time of 215999 gives 215.
        return Properties().Integer32(TTrackProperty::TotalTime) / 1000;
    }
    int PlayedCount() const override { return Properties().Integer32(TTrackProperty::PlayCount); }
    int Rating() const override {
        return RatingInRange(Properties().Integer32(TTrackProperty::Rating));
    }
    int Size() const override {
        // The automation interface serves sizes as 32 bits; larger ones wrap.
        const auto size = static_cast<quint64>(Properties().Integer(TTrackProperty::Size));
        // Going through an unsigned type keeps the low 32 bits, which are then read as signed:
        // 3000000000 comes out as -1294967296 and 5000000000 as 705032704.
        return static_cast<int>(static_cast<qint32>(static_cast<quint32>(size)));
    }
    QString Time() const override {
        return FormatTrackTime(Properties().Integer32(TTrackProperty::TotalTime));
    }
    int ArtworkCount() const override {
        return Properties().Integer32(TTrackProperty::ArtworkCount);
    }
    std::shared_ptr<IITFileOrCDTrack> AsFileTrack() override {
        if (Kind() != ITTrackKindFile)
            return nullptr;
        // Hands out this same object, not a copy. It needs a shared_ptr to own the object already,
        // which MakeLibraryTrack sees to.
        return shared_from_this();
    }
    QString Location() const override {
        if (Entry().Type != TTrackType::File)
            return {};
        // The same reading of a location as the XML path's, so both call the same tracks dead.
        const TUrlPath path = catalog_->LocationPath(Text(TTrackProperty::Location));
        // The disk is asked on each call, so the answer can change while the library is open. A
        // malformed location, one that is no local path and a file that is gone all give the same
        // empty string.
        if (path.Result != TUrlPathResult::Path || !RegularFileExists(path.Path))
            return {};
        return path.Path;
    }

private:
    // The gate the other methods pass through. The entry is fetched anew each time instead of
    // being kept, so a deletion made through another object for the same ordinal is noticed here.
    const TTrackEntry& Entry() const {
        const TTrackEntry& entry = catalog_->Document().Tracks()[static_cast<size_t>(ordinal_)];
        if (entry.Deleted) {
            throw EAutomationError(QStringLiteral("Track %1 has been deleted from the library")
                                       .arg(entry.FileTrackID));
        }
        return entry;
    }
    const TTrackProperties& Properties() const {
        Entry();
        return catalog_->Document().Properties(ordinal_);
    }
    QString Text(TTrackProperty property) const { return Properties().Text(property); }

    std::shared_ptr<TLibraryCatalog> catalog_;
    int ordinal_;
    int playlistID_;
};

// The tracks of one served playlist. Each call goes back to the catalog's list, so once the
// document's generation moves on, the count may differ and tracks may have shifted to other
// positions.
class TLibraryTrackCollection final : public IITTrackCollection {
public:
    TLibraryTrackCollection(std::shared_ptr<TLibraryCatalog> catalog, int index)
        : catalog_(std::move(catalog)), index_(index) {}

    int Count() const override { return static_cast<int>(Tracks().size()); }
    std::shared_ptr<IITTrack> Item(int index) const override {
        const std::vector<int>& tracks = Tracks();
        // Positions run from 1 to the count. Testing for less than 1 first keeps a negative index
        // from turning into a huge unsigned number in the cast.
        if (index < 1 || static_cast<size_t>(index) > tracks.size()) {
            throw EAutomationError(
                QStringLiteral("The playlist \"%1\" has no track %2 (it holds %3)")
                    .arg(Playlist().Name)
                    .arg(index)
                    .arg(tracks.size()));
        }
        return MakeLibraryTrack(catalog_, tracks[static_cast<size_t>(index) - 1],
                                Playlist().PlaylistID);
    }
    std::shared_ptr<IITTrack> ItemByPersistentID(int highID, int lowID) const override {
        // Both halves pass through quint32 so that a negative one is not sign-extended: a high
        // half of 1 and a low half of -1 give 0x00000001FFFFFFFF, where a plain widening of -1
        // would overwrite the high half.
        const quint64 persistentID =
            (quint64(static_cast<quint32>(highID)) << 32) | static_cast<quint32>(lowID);
        const TLibraryDocument& document = catalog_->Document();
        int ordinal = -1;
        // The library list holds every live entry, so the document's own lookup serves. Another
        // playlist has to be searched, because a track the document knows need not be in it.
        if (Playlist().Source == TServedPlaylist::TSource::Library) {
            ordinal = document.OrdinalByPersistentID(persistentID);
        } else {
            for (const int candidate : Tracks()) {
                const TTrackEntry& entry = document.Tracks()[static_cast<size_t>(candidate)];
                // The flag is tested as well, since an entry without a persistent ID holds 0 and
                // would otherwise match a request for 0.
                if (entry.HasPersistentID && entry.PersistentID == persistentID) {
                    ordinal = candidate;
                    break;
                }
            }
        }
        // An unknown ID gives null, whereas Item throws on a position out of range.
        if (ordinal < 0)
            return nullptr;
        return MakeLibraryTrack(catalog_, ordinal, Playlist().PlaylistID);
    }

private:
    const TServedPlaylist& Playlist() const {
        return catalog_->Playlists()[static_cast<size_t>(index_)];
    }
    const std::vector<int>& Tracks() const { return catalog_->PlaylistTracks(index_); }

    std::shared_ptr<TLibraryCatalog> catalog_;
    int index_;
};

class TLibraryPlaylist final : public IITPlaylist {
public:
    TLibraryPlaylist(std::shared_ptr<TLibraryCatalog> catalog, int index)
        : catalog_(std::move(catalog)), index_(index) {}

    QString Name() const override { return Playlist().Name; }
    int SourceID() const override { return TLibraryCatalog::LibrarySourceID; }
    int PlaylistID() const override { return Playlist().PlaylistID; }
    int TrackID() const override { return 0; }
    int TrackDatabaseID() const override { return 0; }
    std::shared_ptr<IITTrackCollection> Tracks() const override {
        // A new listing of the tracks (a search) looks at the music folders afresh.
        catalog_->MusicFolderMatcher().ForgetListings();
        return std::make_shared<TLibraryTrackCollection>(catalog_, index_);
    }

private:
    const TServedPlaylist& Playlist() const {
        return catalog_->Playlists()[static_cast<size_t>(index_)];
    }

    std::shared_ptr<TLibraryCatalog> catalog_;
    int index_;
};

class TLibraryPlaylistCollection final : public IITPlaylistCollection {
public:
    explicit TLibraryPlaylistCollection(std::shared_ptr<TLibraryCatalog> catalog)
        : catalog_(std::move(catalog)) {}

    int Count() const override { return static_cast<int>(catalog_->Playlists().size()); }
    std::shared_ptr<IITPlaylist> Item(int index) const override {
        if (index < 1 || index > Count()) {
            throw EAutomationError(QStringLiteral("The library has no playlist %1 (it holds %2)")
                                       .arg(index)
                                       .arg(Count()));
        }
        return MakeLibraryPlaylist(catalog_, index - 1);
    }

private:
    std::shared_ptr<TLibraryCatalog> catalog_;
};

class TLibrarySource final : public IITSource {
public:
    explicit TLibrarySource(std::shared_ptr<TLibraryCatalog> catalog)
        : catalog_(std::move(catalog)) {}

    QString Name() const override { return QStringLiteral("Library"); }
    int SourceID() const override { return TLibraryCatalog::LibrarySourceID; }
    int PlaylistID() const override { return 0; }
    int TrackID() const override { return 0; }
    int TrackDatabaseID() const override { return 0; }
    std::shared_ptr<IITPlaylistCollection> Playlists() const override {
        return std::make_shared<TLibraryPlaylistCollection>(catalog_);
    }

private:
    std::shared_ptr<TLibraryCatalog> catalog_;
};

/// Audio as the made-up music playlist takes it: file or remote, and no video or podcast.
bool IsAudioTrack(const TTrackEntry& entry) {
    // A single flag bit is enough to keep a track out, and so is the URL type.
    return (entry.Type == TTrackType::File || entry.Type == TTrackType::Remote) && entry.Flags == 0;
}

} // namespace

TLibraryCatalog::TLibraryCatalog(std::unique_ptr<TLibraryDocument> document)
    : document_(std::move(document)) {
    musicFolder_.OldFolderUrl = document_->MusicFolderUrl();
    const std::vector<TFilePlaylist>& filePlaylists = document_->Playlists();
    int music = -1;
    // The distinguished kind is tried on all playlists before any name is looked at, so it wins
    // even over an earlier playlist called "Music". The first match ends the loop.
    for (size_t i = 0; i < filePlaylists.size() && music < 0; ++i) {
        if (!filePlaylists[i].IsMaster &&
            filePlaylists[i].DistinguishedKind == MusicDistinguishedKind)
            music = static_cast<int>(i);
    }
    // Runs only if no kind matched, as the condition on music stops it at once otherwise.
    for (size_t i = 0; i < filePlaylists.size() && music < 0; ++i) {
        if (!filePlaylists[i].IsMaster &&
            filePlaylists[i].Name.compare(QLatin1String("music"), Qt::CaseInsensitive) == 0)
            music = static_cast<int>(i);
    }

    // The ID is taken from the size before the push, so it is the index plus 1; PlaylistIndexByID
    // relies on that.
    auto add = [this](TServedPlaylist::TSource source, int filePlaylist, const QString& name) {
        TServedPlaylist playlist;
        playlist.Source = source;
        playlist.FilePlaylist = filePlaylist;
        playlist.PlaylistID = static_cast<int>(playlists_.size()) + 1;
        playlist.Name = name;
        playlists_.push_back(playlist);
    };
    add(TServedPlaylist::TSource::Library, -1, QStringLiteral("Library"));
    // Served even when the file has no such playlist: music is then -1, and PlaylistTracks makes
    // the list up from the audio tracks.
    add(TServedPlaylist::TSource::Music, music, QStringLiteral("Music"));
    // With a master playlist, "Rock" and a music playlist in the file, the IDs come out as Library
    // 1, Music 2 and Rock 3.
    for (size_t i = 0; i < filePlaylists.size(); ++i) {
        // "Library" above stands for the file's master playlist.
        if (!filePlaylists[i].IsMaster && static_cast<int>(i) != music)
            add(TServedPlaylist::TSource::File, static_cast<int>(i), filePlaylists[i].Name);
    }
    // One cache for each served playlist at the same index, so this has to follow the last add.
    caches_.resize(playlists_.size());
}

// Defined here because the header only declares TLibraryDocument, and the unique_ptr needs the
// complete type to destroy it.
TLibraryCatalog::~TLibraryCatalog() = default;

// The map is filled in first, because the matcher is built from it.
void TLibraryCatalog::SetMusicFolder(const QString& newFolder) {
    musicFolder_.OldFolderUrl = document_->MusicFolderUrl();
    musicFolder_.NewFolder = newFolder;
    musicFolderMatcher_ = TMusicFolderMatcher(musicFolder_);
}

int TLibraryCatalog::PlaylistIndexByID(int playlistID) const {
    if (playlistID < 1 || static_cast<size_t>(playlistID) > playlists_.size())
        return -1;
    return playlistID - 1;
}

// Rebuilds the list only when the document's generation differs from the one it was made for. The
// reference points into the cache, and a later call can refill it after a change, so copy the list
// before changing the document while walking it.
const std::vector<int>& TLibraryCatalog::PlaylistTracks(int index) const {
    TTrackCache& cache = caches_[static_cast<size_t>(index)];
    if (cache.Generation == document_->Generation())
        return cache.Ordinals;
    const TServedPlaylist& playlist = playlists_[static_cast<size_t>(index)];
    const std::vector<TTrackEntry>& tracks = document_->Tracks();
    cache.Ordinals.clear();
    if (playlist.FilePlaylist >= 0) {
        const TFilePlaylist& filePlaylist =
            document_->Playlists()[static_cast<size_t>(playlist.FilePlaylist)];
        // File order is kept, and a track listed twice appears twice. Items whose track is unknown
        // or deleted are skipped, so the list can be shorter than Items.
        for (const TPlaylistItem& item : filePlaylist.Items) {
            if (item.Deleted || !item.HasTrackID)
                continue;
            const int ordinal = document_->OrdinalByTrackID(item.TrackID);
            if (ordinal >= 0 && !tracks[static_cast<size_t>(ordinal)].Deleted)
                cache.Ordinals.push_back(ordinal);
        }
    } else {
        // Without a file playlist the list is made up in the order of the track entries: all live
        // ones for Library, only audio for Music.
        const bool musicOnly = playlist.Source == TServedPlaylist::TSource::Music;
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (!tracks[i].Deleted && (!musicOnly || IsAudioTrack(tracks[i])))
                cache.Ordinals.push_back(static_cast<int>(i));
        }
    }
    // Stamped last, so that a fill cut short by an exception is not taken for a finished list.
    cache.Generation = document_->Generation();
    return cache.Ordinals;
}

std::shared_ptr<IITSource> MakeLibrarySource(std::shared_ptr<TLibraryCatalog> catalog) {
    return std::make_shared<TLibrarySource>(std::move(catalog));
}

// Takes the index from 0, as Playlists() counts, and does not check it; Item checks its own number
// before it calls here.
std::shared_ptr<IITPlaylist> MakeLibraryPlaylist(std::shared_ptr<TLibraryCatalog> catalog,
                                                 int index) {
    return std::make_shared<TLibraryPlaylist>(std::move(catalog), index);
}

// The ordinal is not checked here either: it must be a valid position in the document's Tracks().
// The playlist ID is only what the track reports as its own.
std::shared_ptr<IITTrack> MakeLibraryTrack(std::shared_ptr<TLibraryCatalog> catalog, int ordinal,
                                           int playlistID) {
    return std::make_shared<TLibraryTrack>(std::move(catalog), ordinal, playlistID);
}
