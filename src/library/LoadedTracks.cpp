#include "library/LoadedTracks.h"

#include <algorithm>
#include <limits>

bool TLoadedTracks::IsFileAsLoaded(const QString& path) const {
    return Usable && path == Path && FileIdentityOf(path) == File;
}

void TLoadedTracks::Reserve(std::size_t tracks, std::size_t textBytes) {
    Tracks.reserve(tracks);
    // Locations are most of an entry's texts; names, artists, albums and kinds the rest.
    const std::size_t bytes = std::min<std::size_t>(textBytes, std::numeric_limits<quint32>::max());
    texts_.reserve(bytes / 5);
    // A location's name is about a third of it; its folder is shared.
    locationNames_.reserve((bytes - bytes / 5) / 3);
}

void TLoadedTrackList::emplace_back() {
    if (size_ % BlockSize == 0)
        blocks_.push_back(std::make_unique<TLoadedTrack[]>(BlockSize));
    ++size_;
}

void TLoadedTrackList::ReleaseBefore(std::size_t end) {
    for (std::size_t block = 0; block < blocks_.size() && (block + 1) * BlockSize <= end; ++block)
        blocks_[block].reset();
}

void TLoadedTracks::ReleaseAllButLocations() {
    Tracks = TLoadedTrackList();
    std::vector<std::string>().swap(FaultTexts);
    std::string().swap(texts_);
    // No location is added any more.
    std::unordered_map<std::string_view, quint32>().swap(folderIndex_);
    lastArtist_ = lastAlbum_ = lastKind_ = {};
}

void TLoadedTracks::BeginTrack() {
    Tracks.emplace_back();
}

TLoadedText TLoadedTracks::Store(std::string& texts, std::string_view text, TLoadedText& last) {
    if (last.Size == text.size() && std::string_view(texts).substr(last.Begin, last.Size) == text)
        return last;
    // Offsets are 32 bits; texts beyond them are left to the reading path's own parse.
    if (texts.size() + text.size() > std::numeric_limits<quint32>::max()) {
        Usable = false;
        return {};
    }
    last = {static_cast<quint32>(texts.size()), static_cast<quint32>(text.size())};
    texts.append(text);
    return last;
}

TLoadedLocation TLoadedTracks::StoreLocation(std::string_view location) {
    const std::size_t slash = location.rfind('/');
    const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view folder = location.substr(0, cut);
    if (folder != folders_[lastFolder_]) {
        // An album's tracks may switch between a few spellings of its folder: the last
        // few folders are looked at before the index, whose look-ups at a million
        // tracks miss the caches.
        const quint32 left = lastFolder_;
        const auto recent = std::find_if(recentFolders_.begin(), recentFolders_.end(),
                                         [&](quint32 known) { return folders_[known] == folder; });
        if (recent != recentFolders_.end()) {
            lastFolder_ = *recent;
        } else if (const auto found = folderIndex_.find(folder); found != folderIndex_.end()) {
            lastFolder_ = found->second;
        } else {
            lastFolder_ = static_cast<quint32>(folders_.size());
            folders_.emplace_back(folder);
            folderIndex_.emplace(folders_.back(), lastFolder_);
        }
        // The folder left comes first among the recent ones; the one taken leaves them.
        const auto end = recent != recentFolders_.end() ? recent : recentFolders_.end() - 1;
        std::move_backward(recentFolders_.begin(), end, end + 1);
        recentFolders_[0] = left;
    }
    TLoadedText unshared;
    return {lastFolder_, Store(locationNames_, location.substr(cut), unshared)};
}

void TLoadedTracks::Refuse(TTrackKey key, TValueFault fault, std::string_view text) {
    TLoadedTrack& track = Tracks.back();
    if (track.Fault != TValueFault::None)
        return;
    track.Fault = fault;
    track.FaultKey = key;
    track.FaultText = static_cast<quint32>(FaultTexts.size());
    FaultTexts.emplace_back(text);
}

void TLoadedTracks::TakeValue(TTrackKey key, std::string_view text) {
    TLoadedTrack& track = Tracks.back();
    text = TrimControl(text);
    if (track.Fault != TValueFault::None || key == TTrackKey::None || text.empty())
        return;
    const auto number = [&](auto& field) {
        if (!ParsePlistDecimal(text, field))
            Refuse(key, TValueFault::NotANumber, text);
    };
    TLoadedText unshared;
    switch (key) {
    case TTrackKey::None:
        break;
    case TTrackKey::Name:
        track.Name = Store(texts_, text, unshared);
        break;
    case TTrackKey::Artist:
        track.Artist = Store(texts_, text, lastArtist_);
        break;
    case TTrackKey::Album:
        track.Album = Store(texts_, text, lastAlbum_);
        break;
    case TTrackKey::Kind:
        track.Kind = Store(texts_, text, lastKind_);
        break;
    case TTrackKey::Location:
        track.Location = StoreLocation(text);
        break;
    case TTrackKey::Size:
        number(track.Size);
        break;
    case TTrackKey::BitRate:
        number(track.BitRate);
        break;
    case TTrackKey::TotalTime:
        number(track.TotalTime);
        break;
    case TTrackKey::Rating:
        number(track.Rating);
        break;
    case TTrackKey::PlayCount:
        number(track.PlayCount);
        break;
    case TTrackKey::ArtworkCount: {
        qint32 count = 0;
        number(count);
        track.HasArtwork = count > 0;
        break;
    }
    case TTrackKey::DateAdded:
        if (ParsePlistUtcSeconds(text, track.DateAddedUtc))
            track.HasDateAdded = true;
        else
            Refuse(key, TValueFault::NotADate, text);
        break;
    case TTrackKey::PersistentID:
        if (ParsePlistPersistentID(text, track.PersistentID))
            track.HasPersistentID = true;
        else
            Refuse(key, TValueFault::NotAPersistentID, text);
        break;
    case TTrackKey::TrackType:
        track.IsFileTrack = TrackTypeOf(text) == TTrackType::File;
        break;
    }
}
