/*
 * Checks how ConnectToITunes turns a factory for the automation object into a TITunesConnection,
 * and the two helpers that derive the major version and the music folder from text. The values are
 * learned in a fixed order, so a failed read leaves the later ones empty while the connection
 * still counts as made. A factory that throws gives an unconnected result carrying the reason
 * instead of passing the exception on.
 */
#include "run/ITunesConnection.h"

#include "support/FakeITunes.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

// A dot is required and all the text before it has to be a number: "12" has no dot and "1x.0" has
// a letter, so both give 0, which stands for an unknown version.
TEST(ITunesConnection, MajorVersionIsTheWholeNumberBeforeTheFirstDot) {
    const struct {
        const char* Text;
        int Major;
    } cases[] = {{"9.2.1", 9}, {"10.0", 10}, {"12.13.2.3", 12}, {"12", 0},
                 {".5", 0},    {"abc.1", 0}, {"", 0},           {"1x.0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MajorVersionFromText(QString::fromLatin1(c.Text)), c.Major) << c.Text;
}

// Everything after the last slash is replaced by "iTunes Music/", and the result ends in a slash.
// A library in the root folder still gives a full path.
TEST(ITunesConnection, MusicFolderReplacesTheFileName) {
    EXPECT_EQ(MusicFolderFromLibraryPath(QStringLiteral("/home/u/Music/iTunes/iTunes Library.xml")),
              QStringLiteral("/home/u/Music/iTunes/iTunes Music/"));
    EXPECT_EQ(MusicFolderFromLibraryPath(QStringLiteral("/Library.xml")),
              QStringLiteral("/iTunes Music/"));
}

TEST(ITunesConnection, LearnsVersionPathAndMusicFolder) {
    auto app = std::make_shared<TFakeITunes>();
    app->VersionText = QStringLiteral("10.0");
    app->XmlPath = QStringLiteral("/lib/library.xml");
    const TITunesConnection connection = ConnectToITunes([app] { return app; });
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.iTunesVersionText, QStringLiteral("10.0"));
    EXPECT_EQ(connection.ITunesMajorVersion, 10);
    EXPECT_EQ(connection.LibraryXmlPath, QStringLiteral("/lib/library.xml"));
    EXPECT_EQ(connection.DefaultMusicFolder, QStringLiteral("/lib/iTunes Music/"));
    EXPECT_TRUE(connection.ErrorMessage.isEmpty());
}

// The version text is read first, then the library path. A failed version read therefore leaves
// the path empty even though the fake has one to give.
TEST(ITunesConnection, FailedReadsLeaveTheLaterValuesEmpty) {
    auto noVersion = std::make_shared<TFakeITunes>();
    noVersion->XmlPath = QStringLiteral("/lib/library.xml");
    noVersion->FailingCalls.insert(QStringLiteral("Version"));
    const TITunesConnection first = ConnectToITunes([noVersion] { return noVersion; });
    EXPECT_TRUE(first.Connected());
    EXPECT_TRUE(first.iTunesVersionText.isEmpty());
    EXPECT_TRUE(first.LibraryXmlPath.isEmpty());
    EXPECT_TRUE(first.DefaultMusicFolder.isEmpty());
    EXPECT_EQ(first.ITunesMajorVersion, 0);

    auto noPath = std::make_shared<TFakeITunes>();
    noPath->FailingCalls.insert(QStringLiteral("LibraryXMLPath"));
    const TITunesConnection second = ConnectToITunes([noPath] { return noPath; });
    EXPECT_EQ(second.iTunesVersionText, QStringLiteral("12.0.0"));
    // The major version is set only after the path was read, so it stays 0 here although the text
    // "12.0.0" is already known.
    EXPECT_EQ(second.ITunesMajorVersion, 0);
    EXPECT_TRUE(second.DefaultMusicFolder.isEmpty());
}

TEST(ITunesConnection, FailedCreationKeepsTheReason) {
    const TITunesConnection connection = ConnectToITunes(
        []() -> std::shared_ptr<IiTunes> { throw EAutomationError(QStringLiteral("No library")); });
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.ErrorMessage, QStringLiteral("No library"));
    EXPECT_EQ(connection.ITunesMajorVersion, 0);
    // A null factory gives an unconnected result and does not throw.
    EXPECT_FALSE(ConnectToITunes(nullptr).Connected());
    EXPECT_FALSE(connection.FailedOtherwise);

    // Any other error while loading is told too, as one that asking again cannot mend.
    const TITunesConnection noMemory =
        ConnectToITunes([]() -> std::shared_ptr<IiTunes> { throw std::bad_alloc(); });
    // Running out of memory gets a fixed message of its own, not the exception's text.
    EXPECT_FALSE(noMemory.Connected());
    EXPECT_TRUE(noMemory.FailedOtherwise);
    EXPECT_EQ(noMemory.ErrorMessage,
              QStringLiteral("There is not enough memory to open the library"));
    const TITunesConnection other =
        ConnectToITunes([]() -> std::shared_ptr<IiTunes> { throw std::length_error("too long"); });
    // Any other standard exception is flagged the same way, and its own text follows the colon in
    // the message.
    EXPECT_TRUE(other.FailedOtherwise);
    EXPECT_EQ(other.ErrorMessage, QStringLiteral("The library cannot be opened: too long"));
}
