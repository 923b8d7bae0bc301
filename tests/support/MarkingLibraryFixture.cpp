/*
 * Builds a library of six tracks on disk and predicts its text after deletions.
 * WriteMarkingLibrary writes the music files first, because the track entries hold the paths that
 * come back, then fills in entries and playlist, and writes the library file last from the same
 * Tracks and Options it returns. TextWithout filters copies of those two and renders them with
 * BuildLibraryXml. Both rely on index i in Tracks being track ID 201 + i.
 */
#include "support/MarkingLibraryFixture.h"

#include <algorithm>

namespace {

// The persistent ID ends in the last two digits of the track ID: 201 % 100 = 1 is padded to "01",
// so the ID ends in 0201. IDs that lie 100 apart would share one.
TFixtureTrack Track(int id, const QString& name, const QString& album, const QString& location,
                    int bitRate) {
    return {{QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
            {QStringLiteral("Name"), name},
            {QStringLiteral("Artist"), QStringLiteral("Band")},
            {QStringLiteral("Album"), album},
            {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
            {QStringLiteral("Bit Rate"), QString::number(bitRate), QStringLiteral("integer")},
            {QStringLiteral("Persistent ID"),
             QStringLiteral("00000000000002%1").arg(id % 100, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("Track Type"), QStringLiteral("File")},
            {QStringLiteral("Location"), FixtureFileUrl(location)}};
}

/// Adds the values the value rules compare.
void AddValues(TFixtureTrack& track, int ms, int size, const QString& added, bool artwork,
               int rating, int plays) {
    const QString integer = QStringLiteral("integer");
    // Milliseconds: 200000 is 3:20.
    track.push_back({QStringLiteral("Total Time"), QString::number(ms), integer});
    track.push_back({QStringLiteral("Size"), QString::number(size), integer});
    track.push_back({QStringLiteral("Date Added"), added, QStringLiteral("date")});
    // Without artwork the key is left out altogether, not written as 0.
    if (artwork)
        track.push_back({QStringLiteral("Artwork Count"), QStringLiteral("1"), integer});
    track.push_back({QStringLiteral("Rating"), QString::number(rating), integer});
    track.push_back({QStringLiteral("Play Count"), QString::number(plays), integer});
}

} // namespace

QByteArray TMarkingLibrary::TextWithout(const std::vector<int>& deleted) const {
    // An index outside Tracks matches nothing, and an empty list keeps the whole library.
    const auto isDeleted = [&deleted](int index) {
        return std::find(deleted.begin(), deleted.end(), index) != deleted.end();
    };
    std::vector<TFixtureTrack> kept;
    for (int i = 0; i < static_cast<int>(Tracks.size()); ++i)
        if (!isDeleted(i))
            kept.push_back(Tracks[static_cast<std::size_t>(i)]);
    // Works on a copy, so the library can be asked again for another set of deletions.
    TLibraryFixtureOptions options = Options;
    // Playlist items hold track IDs, not indexes, hence the 201 taken off: deleting index 1
    // removes 202 from "Faves" and leaves 201, 204 and 206.
    for (TFixturePlaylist& playlist : options.Playlists)
        std::erase_if(playlist.TrackIDs, [&isDeleted](int id) { return isDeleted(id - 201); });
    return BuildLibraryXml(kept, options);
}

TMarkingLibrary WriteMarkingLibrary(TFixtureDir& dir) {
    TMarkingLibrary library;
    // The order matters: files[i] below becomes the location of track 201 + i.
    const char* const names[] = {"Music/A/Song.mp3",  "Music/B/Song.m4a",    "Music/A/Sub/Song.MP3",
                                 "Music/C/Other.mp3", "Music/C/Other 2.mp3", "Music/C/Alone.mp3"};
    for (const char* name : names)
        library.Files.push_back(dir.WriteFile(QString::fromLatin1(name), "audio"));
    const auto& files = library.Files;
    library.Tracks = {Track(201, QStringLiteral("Song"), QStringLiteral("One"), files[0], 128),
                      Track(202, QStringLiteral("Song"), QStringLiteral("Two"), files[1], 320),
                      Track(203, QStringLiteral("Song"), QStringLiteral("Three"), files[2], 256),
                      Track(204, QStringLiteral("Other"), QStringLiteral("X"), files[3], 128),
                      Track(205, QStringLiteral("Other"), QStringLiteral("Y"), files[4], 256),
                      Track(206, QStringLiteral("Alone"), QString(), files[5], 128)};
    // The three songs lead on different values: 201 is the longest and newest, 202 has the top bit
    // rate and rating, 203 is the largest and most played. Tracks 204 to 206 get none of these
    // keys.
    AddValues(library.Tracks[0], 200000, 4000, QStringLiteral("2012-01-01T12:00:00Z"), false, 20,
              5);
    AddValues(library.Tracks[1], 180000, 3000, QStringLiteral("2010-01-01T12:00:00Z"), true, 80, 1);
    AddValues(library.Tracks[2], 190000, 5000, QStringLiteral("2011-01-01T12:00:00Z"), false, 60,
              9);
    library.Options.Playlists = {{QStringLiteral("Faves"), {201, 202, 204, 206}}};
    library.Path = dir.WriteLibrary(library.Tracks, library.Options);
    return library;
}
