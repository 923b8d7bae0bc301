#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <stdexcept>

// The media player's automation interface: exactly the operations the program
// uses. Every failed operation throws EAutomationError; callers catch where they
// skip an item or report a step.

/// A failed automation call, with a message for the user.
class EAutomationError : public std::runtime_error {
public:
    explicit EAutomationError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

/// What playlists and tracks have in common.
class IITObject {
public:
    virtual ~IITObject() = default;
    virtual QString Name() const = 0;
    virtual int SourceID() const = 0;
    virtual int PlaylistID() const = 0;
    virtual int TrackID() const = 0;
    virtual int TrackDatabaseID() const = 0;
};

class IITFileOrCDTrack;

/// Track kinds as the automation interface numbers them.
enum TITTrackKind {
    ITTrackKindUnknown = 0,
    ITTrackKindFile = 1,
    ITTrackKindCD = 2,
    ITTrackKindURL = 3,
    ITTrackKindDevice = 4,
    ITTrackKindSharedLibrary = 5
};

class IITTrack : public IITObject {
public:
    /// Removes the track from the library and every playlist; the file stays.
    virtual void Delete() = 0;
    virtual int Kind() const = 0;
    virtual QString Album() const = 0;
    virtual QString Artist() const = 0;
    virtual int BitRate() const = 0;
    /// Days since 1899-12-30 in local time.
    virtual double DateAdded() const = 0;
    /// Whole seconds.
    virtual int Duration() const = 0;
    virtual int PlayedCount() const = 0;
    virtual int Rating() const = 0;
    /// The size in bytes as a signed 32-bit number.
    virtual int Size() const = 0;
    /// The duration as display text.
    virtual QString Time() const = 0;
    /// Number of artworks (the artwork collection's count).
    virtual int ArtworkCount() const = 0;
    /// The file-track interface of a track of kind ITTrackKindFile; null otherwise.
    virtual std::shared_ptr<IITFileOrCDTrack> AsFileTrack() = 0;
};

class IITFileOrCDTrack : public IITTrack {
public:
    /// Full path of the file; empty when the file is missing.
    virtual QString Location() const = 0;
};

class IITTrackCollection {
public:
    virtual ~IITTrackCollection() = default;
    virtual int Count() const = 0;
    /// 1-based.
    virtual std::shared_ptr<IITTrack> Item(int index) const = 0;
    /// The track with this persistent ID, high 32 bits first, or null.
    virtual std::shared_ptr<IITTrack> ItemByPersistentID(int highID, int lowID) const = 0;
};

class IITPlaylist : public IITObject {
public:
    virtual std::shared_ptr<IITTrackCollection> Tracks() const = 0;
};

class IITPlaylistCollection {
public:
    virtual ~IITPlaylistCollection() = default;
    virtual int Count() const = 0;
    /// 1-based.
    virtual std::shared_ptr<IITPlaylist> Item(int index) const = 0;
};

class IITSource : public IITObject {
public:
    virtual std::shared_ptr<IITPlaylistCollection> Playlists() const = 0;
};

/// The application object.
class IiTunes {
public:
    virtual ~IiTunes() = default;
    virtual void PlayFile(const QString& path) = 0;
    virtual void Stop() = 0;
    /// The object with these four IDs; throws when there is none.
    virtual std::shared_ptr<IITObject> GetITObjectByID(int sourceID, int playlistID, int trackID,
                                                       int databaseID) const = 0;
    virtual std::shared_ptr<IITSource> LibrarySource() const = 0;
    /// Holds every library track.
    virtual std::shared_ptr<IITPlaylist> LibraryPlaylist() const = 0;
    /// Major number, then ".".
    virtual QString Version() const = 0;
    /// Absolute path of the library XML file.
    virtual QString LibraryXMLPath() const = 0;
};
