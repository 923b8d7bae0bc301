/*
 * Opens library files through the local server and checks what its iTunes-style objects report.
 * Most tests write a library file into a temporary folder, open it, and walk from the server to
 * its source, playlists and tracks, whose collections count from 1. Others cover how a library is
 * found when no path is given, how unusable files are refused, and how a moved music folder is
 * followed. The fixture redirects process-wide environment variables before each of its tests, so
 * a server must be opened after that setup. The last test stands outside the fixture and writes to
 * the file from a second thread while it is being read.
 */
#include "library/LocalLibraryServer.h"

#include "support/LibraryFixture.h"
#include "support/RichLibraryFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Records what the server asks of its host, so that tests can count the calls. Answer starts as a
// null string, which stands for a user who chose no file.
class TRecordingHost : public ILibraryServerHost {
public:
    void PlayFile(const QString& path) override { Played.append(path); }
    void Stop() override { ++Stops; }
    QString AskForLibraryFile() override {
        ++Asked;
        return Answer;
    }
    QStringList Played;
    int Stops = 0;
    int Asked = 0;
    QString Answer;
};

// Collections count from 1, so the loop runs up to and including Count(). The order is kept, since
// tests compare the whole list.
QStringList PlaylistNames(const IiTunes& server) {
    QStringList names;
    const auto playlists = server.LibrarySource()->Playlists();
    for (int i = 1; i <= playlists->Count(); ++i)
        names.append(playlists->Item(i)->Name());
    return names;
}

QStringList TrackNames(const IITPlaylist& playlist) {
    QStringList names;
    const auto tracks = playlist.Tracks();
    for (int i = 1; i <= tracks->Count(); ++i)
        names.append(tracks->Item(i)->Name());
    return names;
}

// Returns the first playlist whose name matches exactly, or null. Callers dereference the result
// at once, so they must ask for a name the library has.
std::shared_ptr<IITPlaylist> PlaylistNamed(const IiTunes& server, const QString& name) {
    const auto playlists = server.LibrarySource()->Playlists();
    for (int i = 1; i <= playlists->Count(); ++i) {
        if (playlists->Item(i)->Name() == name)
            return playlists->Item(i);
    }
    return nullptr;
}

/// Every test gets its own home and data folders, so that finding and remembering
/// the library never touches the real ones.
class LocalLibraryServerTest : public ::testing::Test {
protected:
    // Runs before each test. The variables belong to the whole process and are not restored
    // afterwards; the next setup overwrites them.
    void SetUp() override {
        ASSERT_TRUE(dir_.IsValid());
        home_ = dir_.Path(QStringLiteral("home"));
        QDir().mkpath(home_);
        qputenv("HOME", home_.toUtf8());
        qputenv("XDG_DATA_HOME", dir_.Path(QStringLiteral("data")).toUtf8());
        // A path in this variable goes ahead of the other places searched, and one test leaves it
        // set when it ends, so it has to be cleared here.
        qunsetenv("ITUNES_LIBRARY_XML");
        music_ = dir_.Path(QStringLiteral("music"));
        for (const QString& name : RichLibraryFiles())
            dir_.WriteFile(QStringLiteral("music/") + name, "audio");
    }

    // Both the track locations and the audio files lie below music_, so the locations name files
    // that exist. Each call overwrites the same Rich.xml.
    QString WriteRich(bool crlf = false, bool bom = false) {
        return dir_.WriteFile(QStringLiteral("Rich.xml"), RichLibraryXml(music_, crlf, bom));
    }

    // An empty path makes the server look for a library itself. The host is passed as a plain
    // pointer, so the caller's object has to outlive its use by the server.
    std::shared_ptr<IiTunes> Open(const QString& path, ILibraryServerHost* host = nullptr,
                                  bool remember = false) {
        TLibraryServerOptions options;
        options.LibraryPath = path;
        options.Host = host;
        options.RememberLibraryPath = remember;
        return OpenLocalLibraryServer(options);
    }

    TFixtureDir dir_;
    QString home_;
    QString music_;
};

// Duration and Time are rounded differently: the first track lasts 185 whole seconds, which would
// be 3:05, yet its time reads 3:06. Dates are local time in days with the hour as a fraction, so
// 44013.5 is noon on 1 July 2020, and 0.5 / 24 adds half an hour after midnight.
TEST_F(LocalLibraryServerTest, TracksServeEveryPropertyWithItsType) {
    struct TExpected {
        QString Name, Artist, Album;
        int Kind, Size, Duration;
        QString Time;
        int BitRate, PlayedCount, Rating, ArtworkCount;
        double DateAdded;
        QString File; ///< relative to the music folder; empty: no location
    };
    // 2020-07-01 10:00Z is 12:00 in Berlin (summer time); 2020-01-15 23:30Z is 00:30 next day.
    const TExpected expected[] = {
        {"Rock & Roll", "Café Band", "Live <1>", ITTrackKindFile, 705032704, 185, "3:06", 320, 7,
         80, 1, 44013.5, "Café & Co.mp3"},
        {"Olé", "Ölander", "", ITTrackKindFile, 4000, 59, "0:59", 0, 0, 0, 0, 43846 + 0.5 / 24,
         "Ole\u0301.m4a"},
        {"Gone", "", "", ITTrackKindFile, 0, 3600, "1:00:00", 0, 0, 0, 0, 0.0, ""},
        {"Cloud", "", "", ITTrackKindSharedLibrary, 0, 0, "0:00", 0, 0, 0, 0, 0.0, ""},
        {"Stream", "", "", ITTrackKindURL, 0, 0, "0:00", 0, 0, 0, 0, 0.0, ""},
        {"Clip", "", "", ITTrackKindFile, 0, 0, "0:00", 0, 0, 0, 0, 0.0, "clip.m4v"},
    };
    // The second pass writes the same library with CRLF line ends and a byte order mark; neither
    // may change a value.
    for (const bool windowsLayout : {false, true}) {
        const auto server = Open(WriteRich(windowsLayout, windowsLayout));
        const auto tracks = server->LibraryPlaylist()->Tracks();
        // Stops here on a wrong count, since the loop below asks for items 1 to 6.
        ASSERT_EQ(tracks->Count(), 6);
        for (int i = 0; i < 6; ++i) {
            const TExpected& want = expected[i];
            SCOPED_TRACE(want.Name.toStdString());
            const auto track = tracks->Item(i + 1);
            EXPECT_EQ(track->Name(), want.Name);
            EXPECT_EQ(track->Artist(), want.Artist);
            EXPECT_EQ(track->Album(), want.Album);
            EXPECT_EQ(track->Kind(), want.Kind);
            EXPECT_EQ(track->Size(), want.Size);
            EXPECT_EQ(track->Duration(), want.Duration);
            EXPECT_EQ(track->Time(), want.Time);
            EXPECT_EQ(track->BitRate(), want.BitRate);
            EXPECT_EQ(track->PlayedCount(), want.PlayedCount);
            EXPECT_EQ(track->Rating(), want.Rating);
            EXPECT_EQ(track->ArtworkCount(), want.ArtworkCount);
            // Half an hour is no exact binary fraction of a day, so the dates are compared with a
            // tolerance; 1e-9 days is about 0.09 milliseconds.
            EXPECT_NEAR(track->DateAdded(), want.DateAdded, 1e-9);
            const auto fileTrack = track->AsFileTrack();
            // Shared and URL tracks give null here. "Gone" is still a file track although it has
            // no location, so an empty location must not be taken for another kind.
            EXPECT_EQ(fileTrack != nullptr, want.Kind == ITTrackKindFile);
            if (fileTrack) {
                const QString location =
                    want.File.isEmpty() ? QString() : music_ + QStringLiteral("/") + want.File;
                EXPECT_EQ(fileTrack->Location(), location);
            }
        }
    }
}

// One bad value must not keep the library from opening or the track's other values from being
// read. The size exceeds 64 bits, the bit rate of 5000000000 fits 64 bits but not an int, and the
// last two are not a number and not a date.
TEST_F(LocalLibraryServerTest, NumbersThatDoNotFitThrowWhenRead) {
    const QString path = dir_.WriteLibrary({{{"Name", "Big"},
                                             {"Size", "99999999999999999999", "integer"},
                                             {"Bit Rate", "5000000000", "integer"},
                                             {"Play Count", "many", "integer"},
                                             {"Date Added", "yesterday", "date"}}});
    // The server is a temporary that is gone after this statement, so the track itself has to keep
    // alive whatever it reads from.
    const auto track = Open(path)->LibraryPlaylist()->Tracks()->Item(1);
    EXPECT_EQ(track->Name(), "Big");
    EXPECT_THROW(track->Size(), EAutomationError);
    EXPECT_THROW(track->BitRate(), EAutomationError);
    EXPECT_THROW(track->PlayedCount(), EAutomationError);
    EXPECT_THROW(track->DateAdded(), EAutomationError);
}

TEST_F(LocalLibraryServerTest, PlaylistsListLibraryMusicThenTheFilesOwn) {
    const auto server = Open(WriteRich());
    // "Library" and "Music" come first and the file's other playlists follow. An empty playlist is
    // listed too.
    EXPECT_EQ(PlaylistNames(*server),
              QStringList({"Library", "Music", "Folder A", "Faves", "Empty", "Only Olé"}));
    // "Music" serves the playlist of Distinguished Kind 4; dangling items are skipped,
    // repeated ones kept.
    EXPECT_EQ(TrackNames(*PlaylistNamed(*server, "Music")),
              QStringList({"Rock & Roll", "Olé", "Gone", "Cloud"}));
    // The same track stands here twice, so a playlist is a sequence, not a set.
    EXPECT_EQ(TrackNames(*PlaylistNamed(*server, "Faves")),
              QStringList({"Rock & Roll", "Rock & Roll"}));
    EXPECT_EQ(PlaylistNamed(*server, "Empty")->Tracks()->Count(), 0);
    EXPECT_EQ(server->LibraryPlaylist()->Name(), "Library");
    EXPECT_EQ(server->LibrarySource()->Name(), "Library");
}

// Covers the two ways to "Music" when no playlist is marked as such: one with that name in any
// letter case, else a list built from the tracks.
TEST_F(LocalLibraryServerTest, MusicIsFoundByNameOrMadeUpFromTheAudioTracks) {
    auto track = [](const char* name, const char* type, const char* flag = nullptr) {
        TFixtureTrack properties{{"Name", name}, {"Track Type", type}};
        // The third element is the value's type, so a flag is written as a true element without
        // text.
        if (flag != nullptr)
            properties.push_back({flag, "", "true"});
        return properties;
    };
    const std::vector<TFixtureTrack> tracks = {track("Song", "File"),
                                               track("Cloud", "Remote"),
                                               track("Stream", "URL"),
                                               track("Film", "File", "Movie"),
                                               track("Show", "File", "TV Show"),
                                               track("Video", "File", "Music Video"),
                                               track("Clip", "File", "Has Video"),
                                               track("Cast", "File", "Podcast")};

    TLibraryFixtureOptions byName;
    // Tracks are numbered from 100 in the order given, so 101 is "Cloud", while 100 and 102 are
    // "Song" and "Stream".
    byName.Playlists = {{"Party", {101}}, {"MUSIC", {100, 102}}};
    auto server = Open(dir_.WriteLibrary(tracks, byName, "ByName.xml"));
    // "MUSIC" is served as "Music", moved ahead of "Party" and not listed a second time.
    EXPECT_EQ(PlaylistNames(*server), QStringList({"Library", "Music", "Party"}));
    // A playlist found by name keeps its own content, so the stream stays in although the made-up
    // list below leaves it out.
    EXPECT_EQ(TrackNames(*PlaylistNamed(*server, "Music")), QStringList({"Song", "Stream"}));

    server = Open(dir_.WriteLibrary(tracks, {}, "None.xml"));
    EXPECT_EQ(PlaylistNames(*server), QStringList({"Library", "Music"}));
    // The made-up list takes the plain file and the remote track. It leaves out the URL stream and
    // the tracks marked as movie, TV show, music video, video or podcast; the library playlist
    // still holds all eight.
    EXPECT_EQ(TrackNames(*PlaylistNamed(*server, "Music")), QStringList({"Song", "Cloud"}));
    EXPECT_EQ(server->LibraryPlaylist()->Tracks()->Count(), 8);
}

// An object is addressed by four numbers: source, playlist, track and database ID. Zeros at the
// end address something higher up: two zeros give a playlist, three the source.
TEST_F(LocalLibraryServerTest, EveryObjectIsFoundAgainByItsIDs) {
    const auto server = Open(WriteRich());
    const auto playlists = server->LibrarySource()->Playlists();
    std::set<int> databaseIDs;
    for (int p = 1; p <= playlists->Count(); ++p) {
        const auto playlist = playlists->Item(p);
        const auto again =
            server->GetITObjectByID(playlist->SourceID(), playlist->PlaylistID(), 0, 0);
        EXPECT_EQ(again->Name(), playlist->Name());
        const auto tracks = playlist->Tracks();
        for (int t = 1; t <= tracks->Count(); ++t) {
            const auto track = tracks->Item(t);
            // The track must carry the ID of the playlist it was reached through; otherwise the
            // lookup below would return it from another playlist.
            EXPECT_EQ(track->PlaylistID(), playlist->PlaylistID());
            const auto found = server->GetITObjectByID(track->SourceID(), track->PlaylistID(),
                                                       track->TrackID(), track->TrackDatabaseID());
            EXPECT_EQ(found->Name(), track->Name());
            EXPECT_EQ(found->TrackDatabaseID(), track->TrackDatabaseID());
            // The first playlist is the library, which holds each track once, so six different IDs
            // prove that none is shared.
            if (p == 1)
                databaseIDs.insert(track->TrackDatabaseID());
        }
    }
    EXPECT_EQ(databaseIDs.size(), 6u);
    EXPECT_EQ(server->GetITObjectByID(1, 0, 0, 0)->Name(), "Library");

    const auto rock = server->LibraryPlaylist()->Tracks()->Item(1);
    const int s = rock->SourceID(), t = rock->TrackID(), d = rock->TrackDatabaseID();
    const int onlyOle = PlaylistNamed(*server, "Only Olé")->PlaylistID();
    // The first four rows each alter one number of the library track's address: source, playlist,
    // track ID, database ID. The last names an existing playlist that does not hold the track. A
    // lookup must refuse each one rather than return a near match.
    for (const auto& ids : std::vector<std::array<int, 4>>{{s + 1, 1, t, d},
                                                           {s, 99, t, d},
                                                           {s, 1, t + 1, d},
                                                           {s, 1, t, d + 100},
                                                           {s, onlyOle, t, d}}) {
        EXPECT_THROW(server->GetITObjectByID(ids[0], ids[1], ids[2], ids[3]), EAutomationError);
    }
}

// The 64-bit ID is passed as two ints. C7B8EDD04F93004D splits into C7B8EDD0 and 4F93004D; the
// high half is above the largest int and turns negative in the cast.
TEST_F(LocalLibraryServerTest, TracksAreFoundByPersistentIDHighWordFirst) {
    const auto server = Open(WriteRich());
    const auto library = server->LibraryPlaylist()->Tracks();
    EXPECT_EQ(library->ItemByPersistentID(int(0xC7B8EDD0u), 0x4F93004D)->Name(), "Rock & Roll");
    EXPECT_EQ(library->ItemByPersistentID(-1, 1)->Name(), "Olé");
    // -1 and 1 stand for FFFFFFFF00000001. With the halves swapped the ID is another one, and an
    // unknown ID gives null instead of an exception.
    EXPECT_EQ(library->ItemByPersistentID(1, -1), nullptr);
    const auto onlyOle = PlaylistNamed(*server, "Only Olé")->Tracks();
    EXPECT_EQ(onlyOle->ItemByPersistentID(-1, 1)->Name(), "Olé");
    // The search stays within the playlist: this track exists in the library but not here.
    EXPECT_EQ(onlyOle->ItemByPersistentID(int(0xC7B8EDD0u), 0x4F93004D), nullptr);
}

// The track is deleted through its library object, yet it has to vanish from the other playlists
// and from collections fetched earlier.
TEST_F(LocalLibraryServerTest, DeletingATrackTakesItOutOfEveryPlaylist) {
    const auto server = Open(WriteRich());
    const auto library = server->LibraryPlaylist()->Tracks();
    const auto ole = library->ItemByPersistentID(-1, 1);
    const auto rock = library->Item(1);
    // Taken before the deletion, because the deleted track's properties throw afterwards.
    const int t = ole->TrackID(), d = ole->TrackDatabaseID();
    ole->Delete();

    EXPECT_EQ(library->Count(), 5);
    EXPECT_EQ(TrackNames(*PlaylistNamed(*server, "Music")),
              QStringList({"Rock & Roll", "Gone", "Cloud"}));
    EXPECT_EQ(TrackNames(*PlaylistNamed(*server, "Folder A")), QStringList({"Rock & Roll"}));
    // The playlist itself stays, now without tracks.
    EXPECT_EQ(PlaylistNamed(*server, "Only Olé")->Tracks()->Count(), 0);
    EXPECT_EQ(library->ItemByPersistentID(-1, 1), nullptr);
    // Track objects fetched before the deletion go on naming the same track.
    EXPECT_EQ(rock->Name(), "Rock & Roll");

    EXPECT_THROW(ole->Delete(), EAutomationError);
    EXPECT_THROW(ole->Name(), EAutomationError);
    EXPECT_THROW(server->GetITObjectByID(1, 1, t, d), EAutomationError);
    // Five tracks are left, so item 6, valid until now, is past the end and throws.
    EXPECT_THROW(library->Item(6), EAutomationError);
}

TEST_F(LocalLibraryServerTest, ReportsVersionPathAndPlaysThroughTheHost) {
    const QString path = WriteRich();
    const auto server = Open(path);
    EXPECT_TRUE(server->Version().startsWith("12."));
    EXPECT_EQ(server->LibraryXMLPath(), QFileInfo(path).absoluteFilePath());
    // Without a host there is nothing to play through, so both calls throw instead of silently
    // doing nothing.
    try {
        server->PlayFile("/x.mp3");
        FAIL() << "played without a host";
    } catch (const EAutomationError& error) {
        EXPECT_TRUE(error.Message().contains("Playback is not available"));
    }
    EXPECT_THROW(server->Stop(), EAutomationError);

    // Declared before the server that points to it, so it is destroyed after that server.
    TRecordingHost host;
    const auto hosted = Open(path, &host);
    hosted->PlayFile("/x.mp3");
    hosted->Stop();
    EXPECT_EQ(host.Played, QStringList({"/x.mp3"}));
    EXPECT_EQ(host.Stops, 1);
}

// The steps build on one another: each adds or removes one place to look, and the result shows
// which place comes first.
TEST_F(LocalLibraryServerTest, FindsTheLibraryFromEnvironmentMemoryUsualPlacesOrTheHost) {
    const QByteArray library = BuildLibraryXml({{{"Name", "A"}}});
    TRecordingHost host;
    EXPECT_EQ(FindLibraryXmlFile(), QString());
    try {
        // Nothing can be found yet, so the host is asked once. Its null answer ends the opening
        // with a message that names the variable a user can set.
        Open({}, &host);
        FAIL() << "opened without a library";
    } catch (const EAutomationError& error) {
        EXPECT_TRUE(error.Message().contains("ITUNES_LIBRARY_XML"));
    }
    EXPECT_EQ(host.Asked, 1);

    host.Answer = dir_.WriteFile("chosen/Library.xml", library);
    EXPECT_EQ(Open({}, &host)->LibraryXMLPath(), host.Answer);
    EXPECT_EQ(FindLibraryXmlFile(), QString()); // only the program remembers
    EXPECT_FALSE(QFile::exists(RememberedLibraryFile()));
    // No place knows the library yet, so the host is asked again, but this time the option has the
    // answer written down.
    EXPECT_EQ(Open({}, &host, true)->LibraryXMLPath(), host.Answer);
    EXPECT_EQ(FindLibraryXmlFile(), host.Answer); // remembered

    // A remembered path whose file is gone is passed over, and the search goes on to the usual
    // places.
    QFile::remove(host.Answer);
    const QString usual = dir_.WriteFile("home/Music/iTunes/iTunes Library.xml", library);
    EXPECT_EQ(FindLibraryXmlFile(), usual);
    // Written second on purpose: the other usual file is still there, so the new result shows that
    // this name is preferred.
    const QString first = dir_.WriteFile("home/Music/iTunes/iTunes Music Library.xml", library);
    EXPECT_EQ(FindLibraryXmlFile(), first);

    // A library named through the environment opens but is not remembered.
    const QString named = dir_.WriteFile("named/Library.xml", library);
    qputenv("ITUNES_LIBRARY_XML", named.toUtf8());
    // The variable goes ahead of the usual file, which still exists. Once it is unset, the search
    // is back at that file.
    EXPECT_EQ(Open({}, &host, true)->LibraryXMLPath(), named);
    qunsetenv("ITUNES_LIBRARY_XML");
    EXPECT_EQ(FindLibraryXmlFile(), first);

    // An explicit choice wins, even when it names no file, so that opening says so.
    const QString missing = dir_.Path("elsewhere/Library.xml");
    qputenv("ITUNES_LIBRARY_XML", missing.toUtf8());
    // Unlike a remembered path, one from the variable is returned without a check that the file
    // exists.
    EXPECT_EQ(FindLibraryXmlFile(), missing);
    try {
        Open({});
        FAIL() << "opened a missing file";
    } catch (const EAutomationError& error) {
        EXPECT_TRUE(error.Message().contains(missing));
    }
}

// Each case damages one thing and must be refused with a message that gives both the file's path
// and the particular reason.
TEST_F(LocalLibraryServerTest, BrokenOrHostileFilesFailWithAClearMessage) {
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const QByteArray doctype = "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    auto plist = [&](const QByteArray& body) {
        return head + doctype + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
    };
    // The smallest valid Tracks section. Cases whose damage lies elsewhere include it, so that
    // they do not fail for lack of tracks instead.
    const QByteArray tracks = "<key>Tracks</key><dict><key>5</key><dict><key>Name</key>"
                              "<string>A</string></dict></dict>";
    QByteArray deep = plist("<dict>" + tracks + "<key>Deep</key>" + QByteArray(100, '#') +
                            QByteArray(100, '$') + "</dict>");
    // Swaps the two runs of 100 marks for 100 opening and 100 closing tags, which gives
    // well-formed XML whose only trouble is its depth.
    deep.replace(QByteArray(100, '#'), QByteArray("<array>").repeated(100));
    deep.replace(QByteArray(100, '$'), QByteArray("</array>").repeated(100));
    const QByteArray rich = RichLibraryXml(music_);
    struct TCase {
        const char* Name;
        QByteArray Content;
        const char* Says;
    };
    // Some cases come in pairs that must be told apart: a declared entity is refused for its
    // declaration, an undeclared one for its use; "five" is no number, while 99999999999 has
    // digits alone and is refused for its size.
    const TCase cases[] = {
        {"empty", "", "not well-formed"},
        {"not xml", "hello", "not well-formed"},
        {"truncated", rich.left(rich.size() / 2), "not well-formed"},
        {"invalid utf-8", plist("<dict>" + tracks + "<key>X</key><string>\xC3\x28</string></dict>"),
         "not well-formed"},
        {"utf-16",
         QByteArray("\xFF\xFE") +
             QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(rich).utf16()),
                        rich.size() * 2),
         "it is encoded in UTF-16, but a library file is UTF-8"},
        {"latin-1", QByteArray(rich).replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
         "it is encoded in ISO-8859-1, but a library file is UTF-8"},
        {"html", head + "<html><body/></html>", "not a property list"},
        {"array plist", plist("<array/>"), "holds <array>, not a <dict>"},
        {"no tracks", plist("<dict><key>Playlists</key><array/></dict>"), "no Tracks section"},
        {"tracks array", plist("<dict><key>Tracks</key><array/></dict>"),
         "Tracks entry is <array>"},
        {"track string",
         plist("<dict><key>Tracks</key><dict><key>5</key><string>x</string></dict></dict>"),
         "track 5 is <string>"},
        {"playlists dict", plist("<dict>" + tracks + "<key>Playlists</key><dict/></dict>"),
         "Playlists entry is <dict>"},
        {"items string",
         plist("<dict>" + tracks +
               "<key>Playlists</key><array><dict><key>Playlist "
               "Items</key><string/></dict></array></dict>"),
         "Playlist Items of a playlist are <string>"},
        {"key without value", plist("<dict>" + tracks + "<key>Lonely</key></dict>"),
         "without a value"},
        {"two values", plist("<dict>" + tracks + "</dict><dict/>"), "more than one value"},
        {"unknown element", plist("<dict>" + tracks + "<key>X</key><blob/></dict>"),
         "unexpected element <blob>"},
        {"track key", plist("<dict><key>Tracks</key><dict><key>five</key><dict/></dict></dict>"),
         "\"five\" is not a track number"},
        {"track key range",
         plist("<dict><key>Tracks</key><dict><key>99999999999</key><dict/></dict></dict>"),
         "not a track number"},
        {"17-digit persistent id",
         plist("<dict><key>Tracks</key><dict><key>5</key><dict><key>Persistent ID</key>"
               "<string>1C7B8EDD04F93004D</string></dict></dict></dict>"),
         "persistent ID \"1C7B8EDD04F93004D\""},
        {"entity bomb",
         head +
             "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">"
             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n<plist><dict>" +
             tracks + "<key>X</key><string>&c;</string></dict></plist>",
         "declares XML entities"},
        {"external entity",
         head + "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<plist><dict>" +
             tracks + "<key>X</key><string>&x;</string></dict></plist>",
         "declares XML entities"},
        {"undefined entity", plist("<dict>" + tracks + "<key>X</key><string>&x;</string></dict>"),
         "undefined entity &x;"},
        {"deep nesting", deep, "nested too deeply"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Each case gets a file named after it, so the path looked for in the message belongs to
        // this case.
        const QString path = dir_.WriteFile(QString::fromLatin1(test.Name) + ".xml", test.Content);
        try {
            Open(path);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const EAutomationError& error) {
            EXPECT_TRUE(error.Message().contains(path)) << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(test.Says)))
                << error.Message().toStdString();
        }
    }
    // What is not there is said so; restoring a backup would not help.
    const std::pair<QString, QString> absent[] = {
        {dir_.Path("missing.xml"), "there is no such file."},
        {music_, "it is a folder, not a file."},
    };
    for (const auto& [path, says] : absent) {
        try {
            Open(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const EAutomationError& error) {
            // Compares the whole message, so any further advice added to it would fail the test.
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Cannot open the library file \"%1\": %2").arg(path, says));
        }
    }
}

// A library brought from Windows names its files on drive C:, below its music
// folder; told where that folder is now, the server serves the files there.
TEST_F(LocalLibraryServerTest, ALibraryFromAnotherMachineFollowsItsMusicFolder) {
    // The URL ends in a slash, and what follows it in a location is the part looked up below the
    // new folder.
    const QString oldFolder =
        QStringLiteral("file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/");
    const QString moved = dir_.Path("moved");
    const QString song = dir_.WriteFile("moved/Music/Band/Caf\u00E9 #1.mp3", "audio");
    // The file type matters: the helper below dereferences AsFileTrack(), which is null for other
    // kinds.
    const auto track = [](const QString& location) {
        return TFixtureTrack{{"Track Type", "File"}, {"Location", location}};
    };
    TLibraryFixtureOptions options;
    options.MusicFolderUrl = oldFolder;
    // The first location becomes "Music/Band/Café #1.mp3" below the new folder, with %20 decoded
    // to a space and %23 to "#". The second differs in letter case alone and must lead to the same
    // file. The third lies in the old folder but has no file in the new one, and the fourth lies
    // outside the old folder.
    const QString path = dir_.WriteLibrary(
        {track(oldFolder + "Music/Band/Caf%C3%A9%20%231.mp3"),
         track("file://localhost/c:/users/ann/music/itunes/itunes%20media/Music/Band/"
               "Caf%C3%A9%20%231.mp3"),
         track(oldFolder + "Music/Band/Gone.mp3"), track("file://localhost/E:/Band/a.mp3")},
        options);
    const auto locations = [](IiTunes& server) {
        QStringList paths;
        const auto tracks = server.LibraryPlaylist()->Tracks();
        for (int i = 1; i <= tracks->Count(); ++i)
            paths << tracks->Item(i)->AsFileTrack()->Location();
        return paths;
    };

    // Open returns the general interface; the music folder calls belong to the local one, so the
    // cast has to succeed first.
    const auto server = std::dynamic_pointer_cast<ILocalLibraryServer>(Open(path));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->MusicFolderUrl(), oldFolder);
    EXPECT_TRUE(MusicFolderIsMissing(server->MusicFolderUrl()));
    // The files do not exist under their old names, so the locations are empty rather than paths
    // that lead nowhere.
    EXPECT_EQ(locations(*server), QStringList({"", "", "", ""}));
    // Takes effect on the open server. The helper fetches the tracks afresh, so no reopening is
    // needed.
    server->SetMusicFolder(moved);
    EXPECT_EQ(server->MusicFolderMap().NewFolder, moved);
    EXPECT_EQ(locations(*server), QStringList({song, song, "", ""}));
    // An empty folder takes the mapping away again, and the locations fall back to empty.
    server->SetMusicFolder({});
    EXPECT_EQ(locations(*server), QStringList({"", "", "", ""}));

    TLibraryServerOptions atOpening;
    atOpening.LibraryPath = path;
    // Giving the folder in the options has the same effect as setting it after opening.
    atOpening.MusicFolder = moved;
    const auto opened = OpenLocalLibraryServer(atOpening);
    EXPECT_EQ(locations(*opened), QStringList({song, song, "", ""}));
}

} // namespace

// A file written in place while it is read would be a mix of two versions: it is read
// again, and one that keeps changing is refused, never served as read.
TEST(LocalLibraryServerLoad, AFileThatKeepsChangingWhileItIsReadIsRefused) {
    TFixtureDir dir;
    std::vector<TFixtureTrack> tracks;
    // The many tracks make reading last long enough for the writer's changes to fall within it.
    for (int i = 0; i < 40000; ++i)
        tracks.push_back({{QStringLiteral("Name"), QStringLiteral("Song %1").arg(i)}});
    const QString path = dir.WriteLibrary(tracks);
    // Opened without truncation, so the content stays in place. Writing through one descriptor
    // changes this very file instead of replacing it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done = false;
    // The same byte again and again: the content stays, the file's stamp moves on.
    std::thread writer([fd, &done] {
        // Byte 0 of the XML is "<" already, so each write leaves the content as it was. A failed
        // write ends the loop.
        while (!done)
            if (::pwrite(fd, "<", 1, 0) != 1)
                break;
    });
    TLibraryServerOptions options;
    options.LibraryPath = path;
    // Stays empty if the library opens after all, and the check on the message then fails.
    QString message;
    try {
        OpenLocalLibraryServer(options);
    } catch (const EAutomationError& error) {
        message = error.Message();
    }
    // Must come before join, which would otherwise wait for a loop that never ends. The descriptor
    // is closed after join, when the writer no longer uses it.
    done = true;
    writer.join();
    ::close(fd);
    EXPECT_TRUE(message.contains(QStringLiteral("it kept changing while it was being read")))
        << message.toStdString();
    // Once it is left alone, it opens.
    EXPECT_EQ(OpenLocalLibraryServer(options)->LibraryPlaylist()->Tracks()->Count(), 40000);
}
