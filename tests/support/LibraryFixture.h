#pragma once

#include "genlibrary/LocationUrl.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <vector>

// Small library XML files for tests, shaped as the media player writes them.

/// One property of a track entry: its key, its value text and the value's element
/// ("string", "integer", "date", "true" or "false"; "true"/"false" ignore Value).
struct TFixtureProperty {
    QString Key;
    QString Value;
    QString Type = QStringLiteral("string");
};

/// A track entry: its properties in file order.
using TFixtureTrack = std::vector<TFixtureProperty>;

struct TFixturePlaylist {
    TFixturePlaylist(QString name = {}, std::vector<int> trackIDs = {}, bool smart = false,
                     QString persistentID = {})
        : Name(std::move(name)), TrackIDs(std::move(trackIDs)), Smart(smart),
          PersistentID(std::move(persistentID)) {}

    QString Name;
    std::vector<int> TrackIDs;
    /// A smart playlist: its items are the player's to work out.
    bool Smart;
    /// Its Playlist Persistent ID; empty: none.
    QString PersistentID;
};

struct TLibraryFixtureOptions {
    bool Crlf = false;                       ///< Windows line endings
    bool Bom = false;                        ///< a UTF-8 byte order mark in front
    bool MasterPlaylist = true;              ///< a "Library" playlist listing every track
    std::vector<TFixturePlaylist> Playlists; ///< further playlists after the master
    /// Writes & < > in values and keys as &#38; &#60; &#62;. Off: values go in as
    /// given, so a test can place raw markup or entity references.
    bool EscapeText = true;
    /// The top-level "Music Folder" value; empty: no such key.
    QString MusicFolderUrl;
    /// "Playlists" (and "Music Folder") before "Tracks", as tools that sort keys write.
    bool PlaylistsFirst = false;
};

/// The library file's text, written by the library generator's plist writer.
/// Track IDs (the keys of the track section) count from 100 in list order, unless
/// a track has its own "Track ID" property. Locations: EncodeFileUrl of the
/// generator.
QByteArray BuildLibraryXml(const std::vector<TFixtureTrack>& tracks,
                           const TLibraryFixtureOptions& options = {});

/// A temporary folder that removes itself, for library files and music files.
class TFixtureDir {
public:
    TFixtureDir();
    bool IsValid() const { return dir_.isValid(); }
    /// The absolute path of a name inside the folder.
    QString Path(const QString& relativePath) const;
    /// Writes the bytes to the name (creating folders); returns its absolute path.
    QString WriteFile(const QString& relativePath, const QByteArray& content = {});
    /// Writes a library file built from the tracks; returns its absolute path.
    QString WriteLibrary(const std::vector<TFixtureTrack>& tracks,
                         const TLibraryFixtureOptions& options = {},
                         const QString& name = QStringLiteral("Library.xml"));

private:
    QTemporaryDir dir_;
};
