/*
 * Deletes tracks through a local library server and compares the file left on disk, byte for byte,
 * with the text expected. A deletion is only noted at first; the file is written by Flush, by
 * Commit inside a change, when the delay runs out or when the server closes. The first write also
 * leaves the original beside the library as a .bak file. Expected texts are mostly cut from the
 * same generated XML the library was written from, so the bytes around a deleted entry are checked
 * too. Texts are read from the file after opening, so some tests change or replace it under an
 * open server.
 */
#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"

#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/RichLibraryFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

/// What a track looks like through the server, to compare two loads of a library.
QStringList Describe(const IiTunes& server) {
    QStringList lines;
    const auto playlists = server.LibrarySource()->Playlists();
    for (int p = 1; p <= playlists->Count(); ++p) {
        const auto playlist = playlists->Item(p);
        const auto tracks = playlist->Tracks();
        for (int t = 1; t <= tracks->Count(); ++t) {
            const auto track = tracks->Item(t);
            const auto file = track->AsFileTrack();
            // A track gives one line for each playlist that lists it, so a deletion has to show in
            // all of them. The playlist's name comes first and has no bar before it.
            lines.append(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                             .arg(playlist->Name(), track->Name(), track->Artist(), track->Album())
                             .arg(track->Kind())
                             .arg(track->Size())
                             .arg(track->DateAdded(), 0, 'f', 6)
                             .arg(track->Time(), file ? file->Location() : QString()));
        }
    }
    return lines;
}

class LibraryRewriteTest : public ::testing::Test {
protected:
    // The application object is made once for the suite and stays until the process ends. It keeps
    // a reference to argc and uses argv, so both are static and outlive the call.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "LibraryRewriteTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.IsValid());
        // Set before a server is opened, so that data looked up under the user's data folder lands
        // in the test's own folder.
        qputenv("XDG_DATA_HOME", dir_.Path(QStringLiteral("data")).toUtf8());
        music_ = dir_.Path(QStringLiteral("music"));
        for (const QString& name : RichLibraryFiles())
            dir_.WriteFile(QStringLiteral("music/") + name, "audio");
    }

    // The default delay of a minute keeps the delayed rewrite out of tests that flush by hand; a
    // test of the delay itself passes a short one.
    std::shared_ptr<ILocalLibraryServer> Open(const QString& path, int delayMs = 60000) {
        TLibraryServerOptions options;
        options.LibraryPath = path;
        options.RewriteDelayMs = delayMs;
        return std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(options));
    }

    /// The rich library minus the entries of the given tracks, as the rewrite must leave it.
    QByteArray RichWithout(const std::vector<int>& trackIDs, bool windows) {
        QByteArray text = RichLibraryXml(music_, windows, windows);
        // replace takes out every occurrence, so a track listed in several playlists loses all its
        // items in one call. The entry must be rendered with the same line endings as the text:
        // one that is not found is left in without an error.
        for (const int id : trackIDs) {
            text.replace(RichTrackEntryText(id, music_, windows), "");
            text.replace(RichPlaylistItemText(id, windows), "");
        }
        return text;
    }

    // The ID is passed as two signed halves, the high one first: 0xFFFFFFFF00000001 becomes -1 and
    // 1. Going through quint32 keeps just the 32 bits of each half.
    static void DeleteByPersistentID(IiTunes& server, quint64 persistentID) {
        server.LibraryPlaylist()
            ->Tracks()
            ->ItemByPersistentID(int(quint32(persistentID >> 32)), int(quint32(persistentID)))
            ->Delete();
    }

    TFixtureDir dir_;
    QString music_;
};

// Texts holding control characters, raw or as references, as tags bring them: the
// library opens, reads them as removed, and a rewrite keeps every byte outside the
// deleted entries, theirs included.
TEST_F(LibraryRewriteTest, ControlCharactersSurviveTheRewriteByteForByte) {
    const std::pair<QByteArray, QByteArray> controls[] = {
        {"<string>Rock &#38; Roll</string>", "<string>\x01Rock &#38;&#x4; Roll\x1F</string>"},
        {"<string>Ol\xC3\xA9</string>", "<string>Ol\x05\xC3\xA9&#5;</string>"},
        {"<string>Gone</string>", "<string>Go&#x0;ne\x04\x04</string>"},
        {"<string>Musik</string>", "<string>Mu&#x1F;sik\x02</string>"},
    };
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "CRLF and BOM" : "LF");
        QByteArray original = RichLibraryXml(music_, windows, windows);
        QByteArray entry = RichTrackEntryText(102, music_, windows);
        // The whole file and the entry of track 102 get the same replacements, so that the entry
        // can still be found in the file and cut out of the expected text below.
        for (const auto& [plain, controlled] : controls) {
            original.replace(plain, controlled);
            entry.replace(plain, controlled);
        }
        // Proves that a replacement reached the entry; had the plain text not been found, the test
        // would go on without control characters in it.
        ASSERT_TRUE(entry.contains('\x05'));
        const QString path = dir_.WriteFile("Controls.xml", original);
        // A backup already there is kept, so the one from the LF round would fail the comparison
        // in the CRLF round.
        QFile::remove(path + ".bak");
        const auto server = Open(path);
        const auto tracks = server->LibraryPlaylist()->Tracks();
        EXPECT_EQ(tracks->Item(1)->Name(), "Rock & Roll");
        EXPECT_EQ(tracks->Item(3)->Name(), "Gone");
        DeleteByPersistentID(*server, 0xFFFFFFFF00000001); // "Olé"
        server->Flush();
        QByteArray expected = original;
        expected.replace(entry, "");
        expected.replace(RichPlaylistItemText(102, windows), "");
        EXPECT_EQ(ReadAll(path), expected);
        EXPECT_EQ(ReadAll(path + ".bak"), original);
    }
}

TEST_F(LibraryRewriteTest, WithoutChangesTheFileIsNotTouched) {
    const QByteArray original = RichLibraryXml(music_, true, true);
    const QString path = dir_.WriteFile("Library.xml", original);
    {
        // The server closes at the end of this block, so the checks after it cover closing without
        // changes as well as Flush.
        const auto server = Open(path);
        server->Flush();
        EXPECT_EQ(server->RewriteCount(), 0);
    }
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
}

TEST_F(LibraryRewriteTest, RewriteLeavesOutExactlyTheDeletedEntries) {
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "CRLF and BOM" : "LF");
        const QByteArray original = RichLibraryXml(music_, windows, windows);
        const QString path = dir_.WriteFile("Library.xml", original);
        QFile::remove(path + ".bak");
        // Mode 0640 gives the group reading only and others nothing, so a rewritten file that did
        // not take over the original's mode would show.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup);
        const auto server = Open(path);
        const QStringList before = Describe(*server);
        DeleteByPersistentID(*server, 0xFFFFFFFF00000001); // "Olé": empties "Only Olé"
        DeleteByPersistentID(*server, 0x0000000000000104);
        EXPECT_EQ(ReadAll(path), original) << "rewritten before the delay";
        server->Flush();

        // Byte for byte: the original minus the two entries and their playlist items;
        // an emptied Playlist Items array stays, empty.
        EXPECT_EQ(ReadAll(path), RichWithout({102, 104}, windows));
        EXPECT_TRUE(ReadAll(path).contains(windows ? "<array>\r\n\t\t\t</array>"
                                                   : "<array>\n\t\t\t</array>"));
        EXPECT_EQ(ReadAll(path + ".bak"), original);
        // Qt reports the rights of the current user next to those of the owner; here they are the
        // same person, so both sets of flags are expected.
        EXPECT_EQ(QFileInfo(path).permissions(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup);

        // Read again, the library is the same minus the deleted tracks.
        QStringList expected = before;
        // The bars around a name make it match a whole field: the playlist "Only Olé" opens its
        // line without a bar before it and does not match by itself.
        expected.removeIf(
            [](const QString& line) { return line.contains("|Olé|") || line.contains("|Cloud|"); });
        // A second server reads the new file while the first stays open. It has no changes, so it
        // writes nothing when it closes at the end of the statement.
        EXPECT_EQ(Describe(*Open(path)), expected);

        // Later deletions rewrite from the original again; the backup stays the first file.
        DeleteByPersistentID(*server, 0xC7B8EDD04F93004D);
        server->Flush();
        // All three tracks are cut from the original text here, so the second rewrite must still
        // leave out the two that the first one did.
        EXPECT_EQ(ReadAll(path), RichWithout({101, 102, 104}, windows));
        EXPECT_EQ(ReadAll(path + ".bak"), original);
        EXPECT_EQ(server->RewriteCount(), 2);
    }
}

// A rewrite of seconds (a library of a million tracks) inside a change calls the
// change's callback as it goes, so that the window pumping there keeps painting; a
// rewrite outside a change (the delayed one) calls nothing.
TEST_F(LibraryRewriteTest, ARewriteInAChangeCallsItsCallbackAsItGoes) {
    std::vector<TFixtureTrack> tracks;
    for (int id = 1; id <= 3000; ++id)
        tracks.push_back(
            {{QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
             {QStringLiteral("Name"), QStringLiteral("Song %1").arg(id)},
             {QStringLiteral("Comments"), QString(1000, u'c')}});
    const QString path = dir_.WriteLibrary(tracks);
    // The comments alone make 3000 * 1000 = 3,000,000 bytes, short of 3 << 20 = 3,145,728; the
    // tags and other fields around them bring the file over it.
    ASSERT_GT(QFileInfo(path).size(), 3 << 20);
    const auto server = Open(path);
    TLibraryDocument& document = server->Document();
    int calls = 0;
    // Returning false lets the work go on, so the callback only counts how often it is reached.
    document.BeginChange(1000, [&calls] {
        ++calls;
        return false;
    });
    server->LibraryPlaylist()->Tracks()->Item(1)->Delete();
    // Commit comes before EndChange so that the rewrite runs while the change's callback is still
    // in force.
    document.Commit();
    document.EndChange();
    // Three megabytes and more, written twice: the backup and the file.
    EXPECT_GE(calls, 6);
    EXPECT_EQ(server->RewriteCount(), 1);

    calls = 0;
    server->LibraryPlaylist()->Tracks()->Item(1)->Delete();
    server->Flush();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server->RewriteCount(), 2);
}

TEST_F(LibraryRewriteTest, EntriesSharingALineLeaveNoTrace) {
    const QByteArray compact =
        "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key><string>A</string>"
        "</dict><key>2</key><dict><key>Name</key><string>B</string></dict></dict><key>Playlists"
        "</key><array><dict><key>Playlist Items</key><array><dict><key>Track ID</key><integer>1"
        "</integer></dict> <dict><key>Track ID</key><integer>2</integer></dict></array></dict>"
        "</array></dict></plist>";
    const QString path = dir_.WriteFile("Compact.xml", compact);
    const auto server = Open(path);
    server->LibraryPlaylist()->Tracks()->Item(1)->Delete();
    server->Flush();
    // Only the entry's own bytes go: the space that stood between the two playlist items belongs
    // to neither and stays after the opening array tag.
    EXPECT_EQ(ReadAll(path),
              QByteArray("<plist><dict><key>Tracks</key><dict><key>2</key><dict><key>Name</key>"
                         "<string>B</string></dict></dict><key>Playlists</key><array><dict><key>"
                         "Playlist Items</key><array> <dict><key>Track ID</key><integer>2"
                         "</integer></dict></array></dict></array></dict></plist>"));
}

TEST_F(LibraryRewriteTest, ABurstOfDeletionsGivesOneRewriteAfterTheDelay) {
    const QString path = dir_.WriteFile("Library.xml", RichLibraryXml(music_));
    const auto server = Open(path, 50);
    for (const quint64 id : {0x103ull, 0x104ull, 0x105ull})
        DeleteByPersistentID(*server, id);
    EXPECT_TRUE(server->RewritePending());
    const QDeadlineTimer deadline(10000);
    // Events are pumped so that a rewrite waiting on the event loop can run. The deadline of ten
    // seconds turns one that never comes into a failed check instead of a hang.
    while (server->RewritePending() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    EXPECT_FALSE(server->RewritePending());
    // Three deletions share one rewrite: the later ones join the pending one instead of each
    // bringing a write of its own.
    EXPECT_EQ(server->RewriteCount(), 1);
    EXPECT_EQ(ReadAll(path), RichWithout({103, 104, 105}, false));
}

TEST_F(LibraryRewriteTest, ClosingTheServerWritesThePendingRewrite) {
    const QString path = dir_.WriteFile("Library.xml", RichLibraryXml(music_));
    // The server is a temporary and is destroyed at the end of this statement, long before its
    // delay of a minute is over, so the write can only come from closing it.
    Open(path)->LibraryPlaylist()->Tracks()->Item(6)->Delete();
    EXPECT_EQ(ReadAll(path), RichWithout({106}, false));
}

TEST_F(LibraryRewriteTest, AFailedRewriteLeavesTheFileAloneAndStaysPending) {
    const QByteArray original = RichLibraryXml(music_);
    const QString path = dir_.WriteFile("Library.xml", original);
    const auto server = Open(path);
    server->LibraryPlaylist()->Tracks()->Item(1)->Delete();

    // The backup cannot be written, so the library is not rewritten either.
    QDir().mkpath(path + ".bak/blocked");
    try {
        server->Flush();
        ADD_FAILURE() << "rewrote without a backup";
    } catch (const EAutomationError& error) {
        EXPECT_TRUE(error.Message().contains(path)) << error.Message().toStdString();
    }
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_TRUE(server->RewritePending());
    // With the folder gone the backup can be written. The next Flush carries out the deletion that
    // stayed pending, without the track being deleted again.
    QDir(path + ".bak").removeRecursively();
    server->Flush();
    EXPECT_EQ(ReadAll(path), RichWithout({101}, false));

    // Another program's change since the last write is never overwritten.
    const QByteArray edited = ReadAll(path) + "\n";
    dir_.WriteFile("Library.xml", edited);
    server->LibraryPlaylist()->Tracks()->Item(1)->Delete();
    // The added line break alters no track, yet the file is no longer the one the server last
    // wrote, and that is enough for Flush to refuse.
    EXPECT_THROW(server->Flush(), EAutomationError);
    EXPECT_EQ(ReadAll(path), edited);
}

TEST_F(LibraryRewriteTest, TracksFirstReadAfterARewriteReadAsLoaded) {
    const QByteArray original = RichLibraryXml(music_);
    const QString path = dir_.WriteFile("Library.xml", original);
    const QString copy = dir_.WriteFile("Copy.xml", original);
    const auto server = Open(path);
    const auto reference = Open(copy);
    server->LibraryPlaylist()->Tracks()->Item(1)->Delete();
    reference->LibraryPlaylist()->Tracks()->Item(1)->Delete();
    // Only this server is flushed. The reference still reads its tracks from the unchanged copy,
    // while this one must find them in a shorter file, where the entries after the deleted one
    // have moved towards the start.
    server->Flush();
    ASSERT_EQ(ReadAll(path), RichWithout({101}, false));
    // No other track was read before the file was replaced.
    EXPECT_EQ(Describe(*server), Describe(*reference));
}

TEST_F(LibraryRewriteTest, AFileChangedInPlaceIsNeverReadAsTheLoadedOne) {
    const QByteArray original = RichLibraryXml(music_);
    struct TEdit {
        const char* What;
        QByteArray Text;
    };
    QByteArray renamed = original;
    // Both keys have four letters, so the size stays the same and cannot give the change away.
    renamed.replace("<key>Name</key>", "<key>Nome</key>");
    const TEdit edits[] = {{"same size, other text", renamed},
                           {"cut short", original.left(original.size() / 2)}};
    for (const TEdit& edit : edits) {
        SCOPED_TRACE(edit.What);
        const QString path = dir_.WriteFile("Library.xml", original);
        const auto server = Open(path);
        {
            // Another program writes over the same file, not a new one.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Resizing and writing through the opened file keeps its identity on disk, unlike a
            // rename over it, so the server cannot tell the change by a new file having appeared.
            ASSERT_TRUE(file.resize(edit.Text.size()));
            ASSERT_EQ(file.write(edit.Text), edit.Text.size());
            ASSERT_TRUE(file.flush());
            // A stamp of its own even when the writes fall within one clock tick.
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                         QFileDevice::FileModificationTime));
        }
        const auto track = server->LibraryPlaylist()->Tracks()->Item(1);
        // Getting the track does not fail; its name is read from the file only when asked for, and
        // that read is refused rather than answered from bytes that are no longer the loaded ones.
        EXPECT_THROW(track->Name(), EAutomationError);
        // Deleting needs none of the track's text and goes through, which gives Flush a pending
        // rewrite to refuse; the other program's text must then still be there in full.
        track->Delete();
        EXPECT_THROW(server->Flush(), EAutomationError);
        EXPECT_EQ(ReadAll(path), edit.Text);
    }
}

} // namespace
