/*
 * Puts a library text together from fixed pieces: a head, one piece per track and a tail with the
 * playlists. The pieces carry @DIR@ where the music folder belongs and plain line feeds; Filled
 * puts in the folder and, when asked, CRLF. The single-entry functions send the same or matching
 * text through Filled too, so their result is an exact slice of the whole library, provided the
 * caller passes the same folder and line-break choice to both.
 */
#include "support/RichLibraryFixture.h"

#include "genlibrary/LocationUrl.h"

#include <QStringList>

namespace {

// Ends just after the line that opens the Tracks dict, so that each track piece starts on a line
// of its own.
const char* const Head = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Major Version</key><integer>1</integer>
	<key>Minor Version</key><integer>1</integer>
	<key>Date</key><date>2023-04-25T14:18:39Z</date>
	<key>Application Version</key><string>12.12.8.2</string>
	<key>Features</key><integer>5</integer>
	<key>Show Content Ratings</key><true/>
	<key>Library Persistent ID</key><string>A1B2C3D4E5F60718</string>
	<key>Tracks</key>
	<dict>
)";

// The size, 5000000000, is above the unsigned 32-bit limit of 4294967295, and Play Date fits 32
// bits only when unsigned. The location names localhost, spells é as the composed %C3%A9 and has
// its ampersand as &#38;. Decoded, it must stay equal to the first name in RichLibraryFiles.
const char* const Track101 = R"(		<key>101</key>
		<dict>
			<key>Track ID</key><integer>101</integer>
			<key>Name</key><string>Rock &#38; Roll</string>
			<key>Artist</key><string>Café Band</string>
			<key>Album</key><string>Live &#60;1&#62;</string>
			<key>Kind</key><string>MPEG audio file</string>
			<key>Size</key><integer>5000000000</integer>
			<key>Total Time</key><integer>185600</integer>
			<key>Date Added</key><date>2020-07-01T10:00:00Z</date>
			<key>Bit Rate</key><integer>320</integer>
			<key>Play Count</key><integer>7</integer>
			<key>Play Date</key><integer>3765284319</integer>
			<key>Rating</key><integer>80</integer>
			<key>Artwork Count</key><integer>1</integer>
			<key>Persistent ID</key><string>C7B8EDD04F93004D</string>
			<key>Track Type</key><string>File</string>
			<key>File Folder Count</key><integer>-1</integer>
			<key>Location</key><string>file://localhost@DIR@/Caf%C3%A9%20&#38;%20Co.mp3</string>
			<key>Sorrelby Unknown</key><string>kept as is</string>
		</dict>
)";

// Name, Artist and Kind come after the persistent ID here, unlike in track 101, so nothing may
// depend on one key order. The location has an empty host, and e followed by %CC%81 is the
// decomposed é. 59500 ms lies between two whole seconds: it shows as 0:59 when cut and 1:00 when
// rounded. The date, 23:30 UTC, is already the next day in time zones an hour or more ahead.
const char* const Track102 = R"(		<key>102</key>
		<dict>
			<key>Track ID</key><integer>102</integer>
			<key>Size</key><integer>4000</integer>
			<key>Total Time</key><integer>59500</integer>
			<key>Date Added</key><date>2020-01-15T23:30:00Z</date>
			<key>Persistent ID</key><string>FFFFFFFF00000001</string>
			<key>Track Type</key><string>file</string>
			<key>Name</key><string>Olé</string>
			<key>Artist</key><string>Ölander</string>
			<key>Kind</key><string>AAC audio file</string>
			<key>Location</key><string>file://@DIR@/Ole%CC%81.m4a</string>
		</dict>
)";

// 3600000 ms is exactly one hour, the first length that needs an hours digit. Artist, Kind and
// Size are absent, and missing.mp3 must stay out of RichLibraryFiles.
const char* const Track103 = R"(		<key>103</key>
		<dict>
			<key>Track ID</key><integer>103</integer>
			<key>Name</key><string>Gone</string>
			<key>Total Time</key><integer>3600000</integer>
			<key>Persistent ID</key><string>0000000000000103</string>
			<key>Track Type</key><string>File</string>
			<key>Location</key><string>file://@DIR@/missing.mp3</string>
		</dict>
)";

// Has neither Total Time nor Location, so a reader must cope with both being absent.
const char* const Track104 = R"(		<key>104</key>
		<dict>
			<key>Track ID</key><integer>104</integer>
			<key>Name</key><string>Cloud</string>
			<key>Persistent ID</key><string>0000000000000104</string>
			<key>Track Type</key><string>Remote</string>
		</dict>
)";

// Holds no @DIR@, so the folder does not affect this entry. The address is escaped as XML: the
// query reads x=1&y=2 once parsed.
const char* const Track105 = R"(		<key>105</key>
		<dict>
			<key>Track ID</key><integer>105</integer>
			<key>Name</key><string>Stream</string>
			<key>Podcast</key><true/>
			<key>Persistent ID</key><string>0000000000000105</string>
			<key>Track Type</key><string>URL</string>
			<key>Location</key><string>http://example.com/a.mp3?x=1&#38;y=2</string>
		</dict>
)";

// Carries both video flags and a file that RichLibraryFiles lists.
const char* const Track106 = R"(		<key>106</key>
		<dict>
			<key>Track ID</key><integer>106</integer>
			<key>Name</key><string>Clip</string>
			<key>Has Video</key><true/>
			<key>Movie</key><true/>
			<key>Persistent ID</key><string>0000000000000106</string>
			<key>Track Type</key><string>File</string>
			<key>Location</key><string>file://@DIR@/clip.m4v</string>
		</dict>
)";

// The first line closes the Tracks dict that Head opened. "Faves" sits in "Folder A" because its
// Parent Persistent ID repeats the folder's Playlist Persistent ID; change the two together. No
// track has ID 9999. Items are indented by four tabs, which RichPlaylistItemText repeats by hand.
// Music Folder adds its own slash after @DIR@, which is why the folder is passed without one.
const char* const Tail = R"(	</dict>
	<key>Playlists</key>
	<array>
		<dict>
			<key>Master</key><true/>
			<key>Playlist ID</key><integer>200</integer>
			<key>Playlist Persistent ID</key><string>0000000000000005</string>
			<key>All Items</key><true/>
			<key>Visible</key><false/>
			<key>Name</key><string>Library</string>
			<key>Playlist Items</key>
			<array>
				<dict>
					<key>Track ID</key><integer>101</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>102</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>103</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>104</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>105</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>106</integer>
				</dict>
			</array>
		</dict>
		<dict>
			<key>Playlist ID</key><integer>201</integer>
			<key>Playlist Persistent ID</key><string>1111111111111111</string>
			<key>Distinguished Kind</key><integer>4</integer>
			<key>Music</key><true/>
			<key>All Items</key><true/>
			<key>Name</key><string>Musik</string>
			<key>Playlist Items</key>
			<array>
				<dict>
					<key>Track ID</key><integer>101</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>102</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>103</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>104</integer>
				</dict>
			</array>
		</dict>
		<dict>
			<key>Playlist ID</key><integer>202</integer>
			<key>Playlist Persistent ID</key><string>72C85EAD45157E5C</string>
			<key>All Items</key><true/>
			<key>Folder</key><true/>
			<key>Name</key><string>Folder A</string>
			<key>Smart Info</key>
			<data>
			AQEAAwAAAAIAAAAZAAAAAAAAAAcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
			AAAAAA==
			</data>
			<key>Playlist Items</key>
			<array>
				<dict>
					<key>Track ID</key><integer>101</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>102</integer>
				</dict>
			</array>
		</dict>
		<dict>
			<key>Playlist ID</key><integer>203</integer>
			<key>Parent Persistent ID</key><string>72C85EAD45157E5C</string>
			<key>Playlist Persistent ID</key><string>32BF481EA4CC444C</string>
			<key>All Items</key><true/>
			<key>Name</key><string>Faves</string>
			<key>Smart Info</key>
			<data>
			AQEAAwAAAAIAAAAZAAAAAAAAAAcAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
			AAAAAA==
			</data>
			<key>Smart Criteria</key>
			<data>
			U0xzdAABAAEAAAACAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
			</data>
			<key>Playlist Items</key>
			<array>
				<dict>
					<key>Track ID</key><integer>101</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>9999</integer>
				</dict>
				<dict>
					<key>Track ID</key><integer>101</integer>
				</dict>
			</array>
		</dict>
		<dict>
			<key>Playlist ID</key><integer>204</integer>
			<key>Playlist Persistent ID</key><string>2222222222222222</string>
			<key>All Items</key><true/>
			<key>Name</key><string>Empty</string>
		</dict>
		<dict>
			<key>Playlist ID</key><integer>205</integer>
			<key>Playlist Persistent ID</key><string>3333333333333333</string>
			<key>All Items</key><true/>
			<key>Name</key><string>Only Olé</string>
			<key>Playlist Items</key>
			<array>
				<dict>
					<key>Track ID</key><integer>102</integer>
				</dict>
			</array>
		</dict>
	</array>
	<key>Music Folder</key><string>file://localhost@DIR@/</string>
</dict>
</plist>
)";

// Any ID other than 101 to 105 gives track 106, so callers must keep to the six IDs that exist.
const char* TrackText(int trackID) {
    switch (trackID) {
    case 101:
        return Track101;
    case 102:
        return Track102;
    case 103:
        return Track103;
    case 104:
        return Track104;
    case 105:
        return Track105;
    default:
        return Track106;
    }
}

// The text is taken by value, so the replacements work on the caller's temporary or a copy and
// leave the constants alone. A piece without @DIR@ passes through with only its line breaks
// changed.
QByteArray Filled(QByteArray text, const QString& musicFolder, bool crlf) {
    text.replace("@DIR@", EncodeFilePath(musicFolder).toUtf8());
    // The pieces hold bare line feeds, so this must run once per text: a second pass would turn
    // CRLF into CR CR LF.
    if (crlf)
        text.replace("\n", "\r\n");
    return text;
}

} // namespace

QByteArray RichLibraryXml(const QString& musicFolder, bool crlf, bool bom) {
    QByteArray text = QByteArray(Head);
    // Ascending IDs fix the order of the entries in the file.
    for (int id = 101; id <= 106; ++id)
        text += TrackText(id);
    text += Tail;
    text = Filled(text, musicFolder, crlf);
    // The UTF-8 byte order mark goes on last, as it has to be the very first bytes, ahead of the
    // XML declaration.
    if (bom)
        text.prepend("\xEF\xBB\xBF");
    return text;
}

QStringList RichLibraryFiles() {
    // The accent is written as an escape so that the name stays decomposed, matching %CC%81 in
    // track 102. An editor that composes characters would otherwise break the match unseen.
    return {QStringLiteral("Café & Co.mp3"), QStringLiteral("Ole\u0301.m4a"),
            QStringLiteral("clip.m4v")};
}

QByteArray RichTrackEntryText(int trackID, const QString& musicFolder, bool crlf) {
    return Filled(QByteArray(TrackText(trackID)), musicFolder, crlf);
}

QByteArray RichPlaylistItemText(int trackID, bool crlf) {
    // Tabs and line breaks must equal those of the items in Tail, or a byte comparison with the
    // library fails.
    const QByteArray text = "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" +
                            QByteArray::number(trackID) + "</integer>\n\t\t\t\t</dict>\n";
    // There is no @DIR@ in an item, so an empty folder will do.
    return Filled(text, {}, crlf);
}
