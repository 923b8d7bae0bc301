#pragma once

#include "support/LibraryFixture.h"

#include <QByteArray>
#include <QString>

#include <vector>

// A library to mark and delete from, with its music files:
//   201 "Song" album "One",   Music/A/Song.mp3,     128 kbit/s, 3:20, 4000 B, 2012,
//       no artwork, rating 20, played 5
//   202 "Song" album "Two",   Music/B/Song.m4a,     320 kbit/s, 3:00, 3000 B, 2010,
//       artwork, rating 80, played 1
//   203 "Song" album "Three", Music/A/Sub/Song.MP3, 256 kbit/s, 3:10, 5000 B, 2011,
//       no artwork, rating 60, played 9
//   204 "Other" album "X",    Music/C/Other.mp3,    128 kbit/s
//   205 "Other" album "Y",    Music/C/Other 2.mp3,  256 kbit/s
//   206 "Alone",              Music/C/Alone.mp3
// (all by "Band"), and the playlist "Faves" with 201, 202, 204 and 206.

struct TMarkingLibrary {
    QString Path;
    /// The entries in file order (index 0 is track 201).
    std::vector<TFixtureTrack> Tracks;
    /// Each entry's music file.
    std::vector<QString> Files;
    TLibraryFixtureOptions Options;

    /// The library's text once the entries at these indexes are deleted, with their
    /// playlist items.
    QByteArray TextWithout(const std::vector<int>& deleted) const;
};

/// Writes the library and its music files into dir.
TMarkingLibrary WriteMarkingLibrary(TFixtureDir& dir);
