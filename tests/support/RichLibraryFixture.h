#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Written out by hand rather than with the plist writer of BuildLibraryXml: the
// rewrite tests compare files byte for byte against these exact entries, and the
// layout (tabs, CRLF, data blocks, key order) is the point of the fixture.
//
// A library file with most of what real ones hold: a BOM and CRLF when asked,
// &#38;, data blocks, Smart Info, a folder, a dangling Playlist Items entry, a
// track listed in several playlists (twice in one), composed and decomposed
// non-ASCII locations, Remote and URL tracks, a video and unknown keys.
//
// Tracks (key: what it is):
//   101 "Rock & Roll" file, Café & Co.mp3 exists, size above 32 bits, summer date
//   102 "Olé" file (Track Type "file"), decomposed location that exists, winter date,
//       persistent ID with the top bit set, the only track of playlist "Only Olé"
//   103 "Gone" file whose file is missing, no Date Added
//   104 "Cloud" Remote, no location
//   105 "Stream" URL, podcast
//   106 "Clip" file, movie with video
// Playlists: master "Library" (all six), "Musik" (Distinguished Kind 4: 101-104),
// folder "Folder A" (101, 102), smart "Faves" in the folder (101, dangling 9999, 101),
// "Empty" (no Playlist Items), "Only Olé" (102).

/// The library text; locations point into musicFolder (absolute, no trailing '/').
QByteArray RichLibraryXml(const QString& musicFolder, bool crlf = false, bool bom = false);

/// The music files that exist in the rich library: relative names in musicFolder.
QStringList RichLibraryFiles();

/// The exact text of track entry `trackID`'s lines, from its key line to the line
/// of its closing </dict>, both with their line breaks.
QByteArray RichTrackEntryText(int trackID, const QString& musicFolder, bool crlf = false);

/// The exact lines of one Playlist Items entry for `trackID`.
QByteArray RichPlaylistItemText(int trackID, bool crlf = false);
