/*
 * An in-memory media player behind the automation interfaces, in which a test can make chosen
 * calls throw. Tracks live in the library and in playlists through shared pointers, so a change to
 * a track's data shows wherever it is listed. Sources, playlists and collections are built anew at
 * each request and refer back to the player, which must outlive them. A track collection keeps the
 * list as it was when fetched, while a playlist from the source shares its data with the player.
 * Calls that can be made to fail look up their name in the player's or the track's own set before
 * they do their work.
 */
#include "support/FakeITunes.h"

#include <algorithm>

namespace {

/// Raises the automation error for a failing call.
[[noreturn]] void Fail(const QString& call) {
    throw EAutomationError(QStringLiteral("%1 failed").arg(call));
}

// Holds its own copy of the list, so deleting tracks during a walk does not shift the positions of
// those still to come. The name under which Count fails is handed in, which lets one class serve
// both the library playlist and the playlists of the source.
class TFakeTrackCollection : public IITTrackCollection {
public:
    TFakeTrackCollection(const TFakeITunes& owner, std::vector<std::shared_ptr<TFakeTrack>> items,
                         QString countCall)
        : owner_(owner), items_(std::move(items)), countCall_(std::move(countCall)) {}

    // The set of failing calls is read at each call, so a test can make Count fail after it has
    // fetched the collection.
    int Count() const override {
        owner_.Check(countCall_);
        return static_cast<int>(items_.size());
    }
    // Positions count from 1: with three tracks, 1 to 3 are valid and 0 or 4 throw.
    std::shared_ptr<IITTrack> Item(int index) const override {
        if (index < 1 || index > static_cast<int>(items_.size()))
            Fail(QStringLiteral("Item %1").arg(index));
        return items_[static_cast<std::size_t>(index - 1)];
    }
    std::shared_ptr<IITTrack> ItemByPersistentID(int highID, int lowID) const override {
        // Each half becomes unsigned before it is widened. Otherwise a negative low half would be
        // sign-extended and overwrite the high half with ones. The halves 0x10000000 and 1 join to
        // 0x1000000000000001.
        const quint64 id = (static_cast<quint64>(static_cast<quint32>(highID)) << 32) |
                           static_cast<quint32>(lowID);
        for (const auto& track : items_)
            if (track->Data.PersistentID == id)
                return track;
        // An unknown ID gives null, while a bad position in Item throws.
        return nullptr;
    }

private:
    const TFakeITunes& owner_;
    std::vector<std::shared_ptr<TFakeTrack>> items_;
    QString countCall_;
};

class TFakePlaylist : public IITPlaylist {
public:
    TFakePlaylist(const TFakeITunes& owner, std::shared_ptr<TFakeITunes::TPlaylistData> data,
                  QString tracksCall, QString countCall, int playlistID)
        : owner_(owner), data_(std::move(data)), tracksCall_(std::move(tracksCall)),
          countCall_(std::move(countCall)), playlistID_(playlistID) {}

    QString Name() const override { return data_->Name; }
    int SourceID() const override { return 1; }
    int PlaylistID() const override { return playlistID_; }
    int TrackID() const override { return 0; }
    int TrackDatabaseID() const override { return 0; }
    // Failures can be placed at two steps: fetching the collection here, or counting it later
    // under the other name.
    std::shared_ptr<IITTrackCollection> Tracks() const override {
        owner_.Check(tracksCall_);
        return std::make_shared<TFakeTrackCollection>(owner_, data_->Items, countCall_);
    }

private:
    const TFakeITunes& owner_;
    std::shared_ptr<TFakeITunes::TPlaylistData> data_;
    QString tracksCall_;
    QString countCall_;
    int playlistID_;
};

class TFakePlaylistCollection : public IITPlaylistCollection {
public:
    explicit TFakePlaylistCollection(std::vector<std::shared_ptr<IITPlaylist>> items)
        : items_(std::move(items)) {}
    int Count() const override { return static_cast<int>(items_.size()); }
    std::shared_ptr<IITPlaylist> Item(int index) const override {
        if (index < 1 || index > static_cast<int>(items_.size()))
            Fail(QStringLiteral("Playlist %1").arg(index));
        return items_[static_cast<std::size_t>(index - 1)];
    }

private:
    std::vector<std::shared_ptr<IITPlaylist>> items_;
};

// The list of playlists is copied when the source is made, so playlists added or cleared later do
// not show in it. Tracks added to a listed playlist do, because its data is shared.
class TFakeSource : public IITSource {
public:
    TFakeSource(const TFakeITunes& owner,
                std::vector<std::shared_ptr<TFakeITunes::TPlaylistData>> playlists)
        : owner_(owner), playlists_(std::move(playlists)) {}
    QString Name() const override { return QStringLiteral("Library"); }
    int SourceID() const override { return 1; }
    int PlaylistID() const override { return 0; }
    int TrackID() const override { return 0; }
    int TrackDatabaseID() const override { return 0; }
    std::shared_ptr<IITPlaylistCollection> Playlists() const override {
        owner_.Check(QStringLiteral("Playlists"));
        std::vector<std::shared_ptr<IITPlaylist>> items;
        // Raised before use, so the playlists are numbered 11, 12 and so on by position. They all
        // share the names "MusicTracks" and "MusicCount", so a failure set there hits each of
        // them.
        int id = 10;
        for (const auto& data : playlists_)
            items.push_back(std::make_shared<TFakePlaylist>(
                owner_, data, QStringLiteral("MusicTracks"), QStringLiteral("MusicCount"), ++id));
        return std::make_shared<TFakePlaylistCollection>(std::move(items));
    }

private:
    const TFakeITunes& owner_;
    std::vector<std::shared_ptr<TFakeITunes::TPlaylistData>> playlists_;
};

} // namespace

// Looks in this track's own set, so one track can fail while its neighbours answer.
void TFakeTrack::Check(const char* call) const {
    const QString name = QString::fromLatin1(call);
    if (Data.FailingCalls.count(name) != 0)
        Fail(name);
}

// The check comes first, so a failing Delete leaves the track in every list. Remove may drop the
// last reference to this object; nothing may touch the track after it.
void TFakeTrack::Delete() {
    Check("Delete");
    owner_.Remove(*this);
}

// Null means a track of another kind, an exception a failed call. Sharing itself requires that the
// track is owned by a shared pointer, as AddTrack makes it.
std::shared_ptr<IITFileOrCDTrack> TFakeTrack::AsFileTrack() {
    Check("AsFileTrack");
    if (Data.Kind != ITTrackKindFile)
        return nullptr;
    return shared_from_this();
}

TFakeITunes::TFakeITunes() {
    AddPlaylist(QStringLiteral("Library"), true);
    AddPlaylist(QStringLiteral("Music"), true);
}

// Zero in an ID field asks for a made-up one: the first track gets 1, 1001 and 0x1000000000000001.
// The counter moves on even when the caller sets all three, and given IDs are not checked against
// others.
std::shared_ptr<TFakeTrack> TFakeITunes::AddTrack(TFakeTrackData data) {
    const int id = nextID_++;
    if (data.TrackID == 0)
        data.TrackID = id;
    if (data.TrackDatabaseID == 0)
        data.TrackDatabaseID = 1000 + id;
    if (data.PersistentID == 0)
        data.PersistentID = 0x1000000000000000ull + static_cast<quint64>(id);
    auto track = std::make_shared<TFakeTrack>(*this, std::move(data));
    library_.push_back(track);
    for (const auto& playlist : playlists_)
        if (playlist->HoldsEveryTrack)
            playlist->Items.push_back(track);
    return track;
}

void TFakeITunes::AddPlaylist(const QString& name, bool holdsEveryTrack) {
    auto playlist = std::make_shared<TPlaylistData>();
    playlist->Name = name;
    playlist->HoldsEveryTrack = holdsEveryTrack;
    // Tracks already in the library join at once; later ones come through AddTrack.
    if (holdsEveryTrack)
        playlist->Items = library_;
    playlists_.push_back(std::move(playlist));
}

// A name that no playlist has changes nothing. The same track can be appended more than once.
void TFakeITunes::AddToPlaylist(const QString& name, const std::shared_ptr<TFakeTrack>& track) {
    for (const auto& playlist : playlists_)
        if (playlist->Name == name) {
            playlist->Items.push_back(track);
            return;
        }
}

void TFakeITunes::Check(const QString& call) const {
    if (FailingCalls.count(call) != 0)
        Fail(call);
}

// Compares addresses, not IDs, since a test may give two tracks equal IDs. Every occurrence goes,
// in hand-filled playlists too.
void TFakeITunes::Remove(const TFakeTrack& track) {
    const auto same = [&track](const std::shared_ptr<TFakeTrack>& item) {
        return item.get() == &track;
    };
    for (const auto& playlist : playlists_)
        std::erase_if(playlist->Items, same);
    std::erase_if(library_, same);
}

void TFakeITunes::PlayFile(const QString& path) {
    // Checked before recording, so PlayedFiles lists just the calls that succeeded.
    Check(QStringLiteral("PlayFile"));
    PlayedFiles.push_back(path);
}

void TFakeITunes::Stop() {
    Check(QStringLiteral("Stop"));
    ++StopCount;
}

// All four IDs must match. They are read from the data directly, so a track whose "TrackID" is set
// to fail can still be found. No match throws instead of giving null.
std::shared_ptr<IITObject> TFakeITunes::GetITObjectByID(int sourceID, int playlistID, int trackID,
                                                        int databaseID) const {
    for (const auto& track : library_) {
        const TFakeTrackData& data = track->Data;
        if (data.SourceID == sourceID && data.PlaylistID == playlistID && data.TrackID == trackID &&
            data.TrackDatabaseID == databaseID)
            return track;
    }
    Fail(QStringLiteral("GetITObjectByID"));
}

std::shared_ptr<IITSource> TFakeITunes::LibrarySource() const {
    Check(QStringLiteral("LibrarySource"));
    return std::make_shared<TFakeSource>(*this, playlists_);
}

std::shared_ptr<IITPlaylist> TFakeITunes::LibraryPlaylist() const {
    Check(QStringLiteral("LibraryPlaylist"));
    // A fresh copy of the library's list, independent of the source's playlists: ClearPlaylists
    // does not empty it. Its own call names let it fail while the source works.
    auto data = std::make_shared<TPlaylistData>();
    data->Name = QStringLiteral("Library");
    data->HoldsEveryTrack = true;
    data->Items = library_;
    return std::make_shared<TFakePlaylist>(*this, data, QStringLiteral("LibraryTracks"),
                                           QStringLiteral("LibraryCount"), 1);
}

QString TFakeITunes::Version() const {
    Check(QStringLiteral("Version"));
    return VersionText;
}

QString TFakeITunes::LibraryXMLPath() const {
    Check(QStringLiteral("LibraryXMLPath"));
    return XmlPath;
}
