#pragma once

#include "library/ITunesAutomation.h"

#include <QString>

#include <memory>
#include <set>
#include <vector>

class TFakeITunes;

/// The properties of one fake track.
struct TFakeTrackData {
    int Kind = ITTrackKindFile;
    QString Name;
    QString Artist;
    QString Album;
    QString Time;
    QString Location; ///< empty: the file is missing
    int BitRate = 0;
    int Duration = 0;
    int Size = 0;
    double DateAdded = 0.0;
    int Rating = 0;
    int PlayedCount = 0;
    int ArtworkCount = 0;
    int SourceID = 1;
    int PlaylistID = 2;
    int TrackID = 0;
    int TrackDatabaseID = 0;
    quint64 PersistentID = 0;
    /// Names of the operations that throw on this track ("Kind", "Artist",
    /// "Location", "AsFileTrack", "Size", "Delete", ...).
    std::set<QString> FailingCalls;
};

/// A track of the fake library; its file-track interface is itself.
class TFakeTrack : public IITFileOrCDTrack, public std::enable_shared_from_this<TFakeTrack> {
public:
    TFakeTrack(TFakeITunes& owner, TFakeTrackData data) : Data(std::move(data)), owner_(owner) {}

    TFakeTrackData Data;

    QString Name() const override { return Get("Name", Data.Name); }
    int SourceID() const override { return Get("SourceID", Data.SourceID); }
    int PlaylistID() const override { return Get("PlaylistID", Data.PlaylistID); }
    int TrackID() const override { return Get("TrackID", Data.TrackID); }
    int TrackDatabaseID() const override { return Get("TrackDatabaseID", Data.TrackDatabaseID); }
    void Delete() override;
    int Kind() const override { return Get("Kind", Data.Kind); }
    QString Album() const override { return Get("Album", Data.Album); }
    QString Artist() const override { return Get("Artist", Data.Artist); }
    int BitRate() const override { return Get("BitRate", Data.BitRate); }
    double DateAdded() const override { return Get("DateAdded", Data.DateAdded); }
    int Duration() const override { return Get("Duration", Data.Duration); }
    int PlayedCount() const override { return Get("PlayedCount", Data.PlayedCount); }
    int Rating() const override { return Get("Rating", Data.Rating); }
    int Size() const override { return Get("Size", Data.Size); }
    QString Time() const override { return Get("Time", Data.Time); }
    int ArtworkCount() const override { return Get("ArtworkCount", Data.ArtworkCount); }
    std::shared_ptr<IITFileOrCDTrack> AsFileTrack() override;
    QString Location() const override { return Get("Location", Data.Location); }

private:
    TFakeITunes& owner_;

    template <typename T> T Get(const char* call, const T& value) const {
        Check(call);
        return value;
    }
    void Check(const char* call) const;
};

/// An in-memory media player: a library playlist holding every track, a library
/// source with playlists (by default "Library" and "Music", both holding every
/// track), and failures on chosen calls.
class TFakeITunes : public IiTunes {
public:
    TFakeITunes();

    /// Appends a track to the library and to every playlist that holds every track.
    std::shared_ptr<TFakeTrack> AddTrack(TFakeTrackData data);
    /// Appends a playlist of the library source; tracks added later join it when
    /// holdsEveryTrack is set.
    void AddPlaylist(const QString& name, bool holdsEveryTrack);
    /// Appends a library track to the first playlist of that name.
    void AddToPlaylist(const QString& name, const std::shared_ptr<TFakeTrack>& track);
    /// Drops every playlist of the library source.
    void ClearPlaylists() { playlists_.clear(); }

    /// Names of application-level operations that throw: "Version",
    /// "LibraryXMLPath", "LibrarySource", "LibraryPlaylist", "Playlists",
    /// "LibraryTracks" (the library playlist's track collection), "LibraryCount",
    /// "MusicTracks", "MusicCount", "PlayFile", "Stop".
    std::set<QString> FailingCalls;
    QString VersionText = QStringLiteral("12.0.0");
    QString XmlPath;
    std::vector<QString> PlayedFiles;
    int StopCount = 0;

    const std::vector<std::shared_ptr<TFakeTrack>>& Tracks() const { return library_; }

    void PlayFile(const QString& path) override;
    void Stop() override;
    std::shared_ptr<IITObject> GetITObjectByID(int sourceID, int playlistID, int trackID,
                                               int databaseID) const override;
    std::shared_ptr<IITSource> LibrarySource() const override;
    std::shared_ptr<IITPlaylist> LibraryPlaylist() const override;
    QString Version() const override;
    QString LibraryXMLPath() const override;

    /// Throws EAutomationError when the call is in FailingCalls.
    void Check(const QString& call) const;
    void Remove(const TFakeTrack& track);

    struct TPlaylistData {
        QString Name;
        bool HoldsEveryTrack = false;
        std::vector<std::shared_ptr<TFakeTrack>> Items;
    };

private:
    std::vector<std::shared_ptr<TFakeTrack>> library_;
    std::vector<std::shared_ptr<TPlaylistData>> playlists_;
    int nextID_ = 1;
};
