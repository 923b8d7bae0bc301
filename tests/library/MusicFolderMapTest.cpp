/*
 * Checks how the file URL of a track is turned into a local path when the folder it lay in has
 * moved, and when a folder counts as missing. The first test builds a map from each table row,
 * asks it for one location and compares the outcome and the text of the path. The second asks
 * about real entries in a fixture folder and about URLs that lead to no folder here.
 */
#include "library/MusicFolderMap.h"

#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

namespace {

// This URL names the host "localhost" and kMac leaves the host empty. The table pairs each with a
// location written the other way, since both spellings mean the same place.
const char* const kWindows = "file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/";
const char* const kMac = "file:///Users/ann/Music/Music/Media/";

TEST(MusicFolderMap, LocationsBelowTheOldFolderAreLookedUpBelowTheNewOne) {
    struct TCase {
        const char* OldFolder;
        const char* NewFolder;
        const char* Location;
        const char* Path; ///< nullptr: no path at all
    };
    // In the first row the part below the old folder, "Music/Band/Caf%C3%A9%20%231.mp3", is
    // percent-decoded and joined to the new folder by one slash, whether or not that folder ends
    // in one. A location outside the old folder keeps its own decoded path.
    const TCase cases[] = {
        {kWindows, "/home/ann/Music",
         "file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/Music/Band/"
         "Caf%C3%A9%20%231.mp3",
         "/home/ann/Music/Music/Band/Café #1.mp3"},
        // Windows compares names apart from case; the URL may drop "localhost".
        {kWindows, "/home/ann/Music/",
         "file:///c:/users/ann/music/itunes/itunes%20media/Music/a.mp3",
         "/home/ann/Music/Music/a.mp3"},
        {kWindows, "/home/ann/Music", "file://localhost/E:/Other/a.mp3", "/E:/Other/a.mp3"},
        {kMac, "/srv/music", "file:///Users/ann/Music/Music/Media/Music/a%20b.m4a",
         "/srv/music/Music/a b.m4a"},
        {kMac, "/srv/music", "file://localhost/Users/ann/Music/Music/Media/a.m4a",
         "/srv/music/a.m4a"},
        // macOS names keep their case; a folder only holds what is below it.
        {kMac, "/srv/music", "file:///Users/ann/music/Music/Media/a.m4a",
         "/Users/ann/music/Music/Media/a.m4a"},
        {"file:///Users/ann/M", "/srv/music", "file:///Users/ann/M/a.mp3", "/srv/music/a.mp3"},
        {"file:///Users/ann/M", "/srv/music", "file:///Users/ann/M2/a.mp3", "/Users/ann/M2/a.mp3"},
        {kMac, "/srv/music", "file:///Users/ann/Music/Music/Media/",
         "/Users/ann/Music/Music/Media/"},
        // Stepping out of the folder is not being below it.
        {kMac, "/srv/music", "file:///Users/ann/Music/Music/Media/x/../../../secret.mp3",
         "/Users/ann/Music/Music/Media/x/../../../secret.mp3"},
        {kMac, "/srv/music", "http://example.com/Users/ann/Music/Music/Media/a.mp3", nullptr},
        // No new folder, or an old one that is no file URL: no mapping.
        {kMac, "", "file:///Users/ann/Music/Music/Media/a.mp3",
         "/Users/ann/Music/Music/Media/a.mp3"},
        {"C:\\Music\\", "/srv/music", "file:///C:/Music/a.mp3", "/C:/Music/a.mp3"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Location);
        const TMusicFolderMap map{QString::fromUtf8(c.OldFolder), QString::fromUtf8(c.NewFolder)};
        const TUrlPath path = map.LocationPath(QString::fromUtf8(c.Location));
        // The outcome is compared in every row, the text only where a path is expected: comparing
        // a std::string with a null pointer is undefined.
        EXPECT_EQ(path.Result == TUrlPathResult::Path, c.Path != nullptr);
        if (c.Path != nullptr) {
            EXPECT_EQ(path.Path.toStdString(), c.Path);
        }
    }
    // The second pair of parentheses is needed because the preprocessor would otherwise split the
    // macro argument at the comma between the braces.
    EXPECT_TRUE((TMusicFolderMap{QString::fromUtf8(kMac), QStringLiteral("/srv")}.IsActive()));
    EXPECT_FALSE((TMusicFolderMap{QString::fromUtf8(kMac), QString()}.IsActive()));
}

TEST(MusicFolderMap, AFolderIsMissingWhenItIsNoFolderHere) {
    TFixtureDir dir;
    dir.WriteFile(QStringLiteral("Music/a.mp3"), "x");
    // An empty URL names no folder, so there is none to miss.
    EXPECT_FALSE(MusicFolderIsMissing(QString()));
    EXPECT_FALSE(MusicFolderIsMissing(EncodeFileUrl(dir.Path(QStringLiteral("Music")) + u'/')));
    // The entry exists, but as a regular file, so it cannot be the music folder.
    EXPECT_TRUE(MusicFolderIsMissing(EncodeFileUrl(dir.Path(QStringLiteral("Music/a.mp3")))));
    EXPECT_TRUE(MusicFolderIsMissing(QString::fromUtf8(kWindows)));
    EXPECT_TRUE(MusicFolderIsMissing(QStringLiteral("http://example.com/")));
}

} // namespace
