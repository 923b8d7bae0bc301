/*
 * Builds library XML in memory from lists of properties and writes it, or any other bytes, into a
 * temporary folder. Track IDs are settled first, because the playlists refer to them and may come
 * before the track section. Line ends and the byte order mark are applied to the finished text, so
 * the writing code need not know of them.
 */
#include "support/LibraryFixture.h"

#include "genlibrary/PlistWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A "Track ID" that is not a number is passed over, and the fallback is used if no other one
// follows.
int TrackIdOf(const TFixtureTrack& track, int fallback) {
    for (const TFixtureProperty& property : track) {
        if (property.Key == u"Track ID") {
            bool ok = false;
            const int id = property.Value.toInt(&ok);
            if (ok)
                return id;
        }
    }
    return fallback;
}

// The items array is written even when the playlist is empty. The escape choice reaches just the
// name here; the IDs are numbers.
void AddPlaylist(TPlistWriter& out, const TFixturePlaylist& playlist, bool master, bool escape) {
    out.Line(2, "<dict>");
    if (master)
        out.Bool(3, "Master", true);
    if (!playlist.PersistentID.isEmpty())
        out.String(3, "Playlist Persistent ID", playlist.PersistentID);
    out.Property(3, QStringLiteral("Name"), QStringLiteral("string"), playlist.Name, escape);
    if (playlist.Smart)
        out.Property(3, QStringLiteral("Smart Info"), QStringLiteral("data"),
                     QStringLiteral("AQEAAwAAAAIAAAAZAAAAAAAAAAcAAAAA"), false);
    out.Key(3, "Playlist Items");
    out.Line(3, "<array>");
    for (const int id : playlist.TrackIDs) {
        out.Line(4, "<dict>");
        out.Integer(5, "Track ID", id);
        out.Line(4, "</dict>");
    }
    out.Line(3, "</array>");
    out.Line(2, "</dict>");
}

} // namespace

QByteArray BuildLibraryXml(const std::vector<TFixtureTrack>& tracks,
                           const TLibraryFixtureOptions& options) {
    // Written with LF and turned into CRLF afterwards, line breaks inside values too.
    TPlistWriter out(false);
    out.BeginDocument();
    out.Integer(1, "Major Version", 1);
    out.Integer(1, "Minor Version", 1);
    out.String(1, "Application Version", QStringLiteral("12.0.0"));
    TFixturePlaylist master{QStringLiteral("Library"), {}};
    // Counts on for every track, whether its number is used or not. Three tracks of which the
    // second has its own ID 500 get 100, 500 and 102.
    int nextId = 100;
    for (const TFixtureTrack& track : tracks)
        master.TrackIDs.push_back(TrackIdOf(track, nextId++));
    // Kept as one step so that the music folder and the playlists move together, before or after
    // the tracks.
    const auto writePlaylists = [&] {
        if (!options.MusicFolderUrl.isEmpty())
            out.String(1, "Music Folder", options.MusicFolderUrl);
        out.Key(1, "Playlists");
        out.Line(1, "<array>");
        if (options.MasterPlaylist)
            AddPlaylist(out, master, true, options.EscapeText);
        for (const TFixturePlaylist& playlist : options.Playlists)
            AddPlaylist(out, playlist, false, options.EscapeText);
        out.Line(1, "</array>");
    };
    if (options.PlaylistsFirst)
        writePlaylists();
    out.Key(1, "Tracks");
    out.Line(1, "<dict>");
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // The key comes from the same list as the master playlist's items, so the two agree. The
        // entry itself gets a "Track ID" property only if the test gave it one.
        out.NumberKey(2, master.TrackIDs[i]);
        out.Line(2, "<dict>");
        for (const TFixtureProperty& property : tracks[i])
            out.Property(3, property.Key, property.Type, property.Value, options.EscapeText);
        out.Line(2, "</dict>");
    }
    out.Line(1, "</dict>");
    if (!options.PlaylistsFirst)
        writePlaylists();
    out.EndDocument();
    QByteArray bytes = out.Take();
    // Every LF is replaced, so a value that already holds CRLF ends up with two CRs before its LF.
    if (options.Crlf)
        bytes.replace("\n", "\r\n");
    if (options.Bom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

TFixtureDir::TFixtureDir() = default;

QString TFixtureDir::Path(const QString& relativePath) const {
    return dir_.filePath(relativePath);
}

// An existing file is replaced. If it cannot be opened or takes fewer bytes than given, the result
// is an empty string. A folder that could not be made shows up as a failed open.
QString TFixtureDir::WriteFile(const QString& relativePath, const QByteArray& content) {
    const QString path = Path(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        return {};
    return path;
}

QString TFixtureDir::WriteLibrary(const std::vector<TFixtureTrack>& tracks,
                                  const TLibraryFixtureOptions& options, const QString& name) {
    return WriteFile(name, BuildLibraryXml(tracks, options));
}
