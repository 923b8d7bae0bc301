/*
 * Checks TLibraryXmlReader, which turns a library XML file into track records in two stages: a
 * parse that makes a record for each entry, and a post-processing pass that filters them, resolves
 * locations and flags dead tracks. The tests write small libraries to a folder, run both stages or
 * only one, and inspect the state, the view and the verdict that they share through a TRunControl.
 * Several compare the result with the local library server, which has to read the same file alike
 * and whose loaded values can replace the parse. The last part covers waiting for a library file
 * that is about to be rewritten, with sleeping replaced by a counter.
 */
#include "run/LibraryXmlReader.h"

#include "library/LocalLibraryServer.h"
#include "support/CurrentFolderGuard.h"
#include "support/LibraryFixture.h"
#include "support/RecordingSearchView.h"
#include "support/SortedPlist.h"
#include "util/TextCase.h"
#include "util/TrackTime.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <optional>

namespace {

// The third member is the element that the value is written in. Together with Int and Date it lets
// a track be spelled out property by property, with keys and values that need not be valid.
TFixtureProperty Str(const char* key, const QString& value) {
    return {QString::fromUtf8(key), value, QStringLiteral("string")};
}

// Takes the number as text, so that values which are too large or no numbers at all can be written
// too.
TFixtureProperty Int(const char* key, const char* value) {
    return {QString::fromUtf8(key), QString::fromUtf8(value), QStringLiteral("integer")};
}

TFixtureProperty Date(const char* key, const char* value) {
    return {QString::fromUtf8(key), QString::fromUtf8(value), QStringLiteral("date")};
}

/// An audio file track as the media player lists it.
TFixtureTrack AudioTrack(const QString& name, const QString& location,
                         const QString& kind = QStringLiteral("MPEG audio file"),
                         const QString& trackType = QStringLiteral("File")) {
    // The order matters to tests that change single properties: the artist is at index 1, the
    // album at index 2 and the location last.
    return {Str("Name", name),
            Str("Artist", QStringLiteral("Artist")),
            Str("Album", QStringLiteral("Album")),
            Str("Kind", kind),
            Int("Total Time", "185600"),
            Str("Track Type", trackType),
            Str("Location", location)};
}

// Days since 30 December 1899 in local time, with the time of day as a fraction: noon on 1 July
// 2020 gives 44013.5.
double ExpectedDays(const QDateTime& utc) {
    // The zone offset is the one in force on that date, so summer and winter dates can move by
    // different amounts.
    const QDateTime local = utc.toLocalTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(local.date())) +
           local.time().msecsSinceStartOfDay() / 86400000.0;
}

// Google Test builds a new fixture for each test, but within a test the state, view and reader
// carry over from one read to the next, which is why loops reset them by hand.
class LibraryXmlReaderTest : public ::testing::Test {
protected:
    TFixtureDir dir;
    TSearchState state;
    TRecordingSearchView view;
    // Refers to the state and the view above, which therefore have to be declared first.
    TRunControl run{state, view, 0};

    // Has to be called before the read it should stop. A number below 1 matches no pump and so
    // switches cancelling off.
    void CancelAtPump(int pumpNo) {
        // The number is captured by value because the hook runs long after this call has returned.
        // It replaces any hook set before.
        view.OnPump = [this, pumpNo](int n) {
            if (n == pumpNo)
                state.SearchCancelled = true;
        };
    }
    // Remembers things between reads, such as the file's stamp, a pending rewrite and the loaded
    // values it was handed.
    TLibraryXmlReader reader;
    TSearchCriteria criteria;

    // Runs both stages. The total is what the library claims to hold, and a file with another
    // number of entries fails. The track list is not cleared here, so tests that count records
    // after a further read clear it first.
    TXmlVerdict Read(const QString& path, int total) {
        state.ProgressTotal = total;
        state.ProgressCount = 0;
        return reader.ReadLibraryXml(path, criteria, run);
    }

    // Writes the tracks and passes their true number as the total, so a failure comes from their
    // content and not from the count.
    TXmlVerdict ReadTracks(const std::vector<TFixtureTrack>& tracks,
                           const TLibraryFixtureOptions& options = {}) {
        return Read(dir.WriteLibrary(tracks, options), static_cast<int>(tracks.size()));
    }

    // Creates the file as well as naming it, so a track that points to it is alive.
    QString MusicFile(const QString& name) {
        return dir.WriteFile(QStringLiteral("Music/") + name, "audio");
    }
};

TEST_F(LibraryXmlReaderTest, MapsEveryKeptKey) {
    // The space, the accent and the ampersand have to survive both URL encoding and XML escaping
    // to come back as this same path.
    const QString file = MusicFile(QStringLiteral("Café & Co.mp3"));
    const TFixtureTrack track = {
        Int("Track ID", "1234"),
        Str("Name", QStringLiteral("Song")),
        Str("Artist", QStringLiteral("Singer")),
        Str("Album", QStringLiteral("Record")),
        Str("Genre", QStringLiteral("Pop")),
        Str("Kind", QStringLiteral("AAC Audio File")),
        Int("Size", "5000000000"),
        Int("Total Time", "185600"),
        Int("BIT RATE", "256"), // keys are compared apart from case
        Int("Sample Rate", "44100"),
        Date("Date Added", "2021-01-15T12:00:00Z"),
        Int("Play Count", "7"),
        Int("Rating", "80"),
        Int("Artwork Count", "1"),
        Str("Persistent ID", QStringLiteral("C7B8EDD04F93004D")),
        Str("Track Type", QStringLiteral("File")),
        Str("Location", EncodeFileUrl(file, true)),
    };
    // The Total Time of 185600 ms becomes 185 whole seconds in Duration, while the text is made
    // from 186 rounded seconds, 3:06.
    ASSERT_EQ(ReadTracks({track}), TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 1u);
    const TNodeTagRec& r = *state.TrackList[0];
    EXPECT_EQ(r.Name, u"Song");
    EXPECT_EQ(r.Artist, u"Singer");
    EXPECT_EQ(r.Album, u"Record");
    EXPECT_EQ(r.Kind, u"AAC Audio File");
    EXPECT_EQ(r.Location, file);
    EXPECT_FALSE(r.IsDeadTrack);
    // More than 32 bits hold, so this fails if the size is ever narrowed on this path.
    EXPECT_EQ(r.Size, 5000000000);
    EXPECT_EQ(r.BitRate, 256);
    EXPECT_EQ(r.Duration, 185); // truncated, while the text rounds
    EXPECT_EQ(r.Time, u"3:06");
    EXPECT_DOUBLE_EQ(r.DateAdded,
                     ExpectedDays(QDateTime(QDate(2021, 1, 15), QTime(12, 0), Qt::UTC)));
    EXPECT_EQ(r.PlayedCount, 7);
    EXPECT_EQ(r.Rating, 80);
    EXPECT_TRUE(r.HasArtwork);
    // The top bit is set, so the stored signed value is negative; all 64 bits are still there.
    EXPECT_EQ(r.PersistentID, static_cast<qint64>(0xC7B8EDD04F93004Dull));
    EXPECT_TRUE(r.IsFileTrack);
    // The four automation IDs have no source in the file and stay 0.
    EXPECT_EQ(r.TrackID, 0);
    EXPECT_EQ(r.SourceID, 0);
    EXPECT_EQ(r.PlaylistID, 0);
    EXPECT_EQ(r.TrackDatabaseID, 0);
    // Post-processing counts the record it has visited.
    EXPECT_EQ(state.ProgressCount, 1);
}

// expat hands a value over in pieces at entity references, line breaks and buffer
// ends; the field must get the element's whole text, trimmed once at its ends.
TEST_F(LibraryXmlReaderTest, ValueTextArrivesWholeAndTrimmedOnce) {
    struct TCase {
        const char* Raw;
        const char* Expected;
    };
    const TCase cases[] = {
        {"Simon &#38; Garfunkel", "Simon & Garfunkel"},
        {"  Leading and trailing \t", "Leading and trailing"},
        {"A &amp; B &lt;C&gt; &quot;D&apos; &#x45;", "A & B <C> \"D' E"},
        {"Two\nlines", "Two\nlines"},
        {"<![CDATA[x & y]]> z", "x & y z"},
        {"Caf\xC3\xA9 \xE2\x9D\xA6", "Café ❦"},
    };
    std::vector<TFixtureTrack> tracks;
    // The play count with spaces around it shows that numbers are trimmed before they are read,
    // just like text.
    for (const TCase& c : cases)
        tracks.push_back({Str("Name", QString::fromUtf8(c.Raw)), Int("Play Count", " 3 ")});
    TLibraryFixtureOptions options;
    // Written as they stand, so that the references and the CDATA section above reach the parser
    // as markup and not as escaped text.
    options.EscapeText = false;
    // XML parsers hand over a CR LF pair as a single LF, so both spellings of the file have to
    // give the same name with one line break.
    for (const bool crlf : {false, true}) {
        options.Crlf = crlf;
        // The parse appends to the list, so the records of the first round would shift the indices
        // of the second.
        state.TrackList.clear();
        state.ProgressTotal = static_cast<int>(tracks.size());
        // Only the first stage runs here. Post-processing would drop these tracks, since they have
        // neither an audio kind nor a track type.
        ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(dir.WriteLibrary(tracks, options), run),
                  TXmlVerdict::Succeeded);
        ASSERT_EQ(state.TrackList.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(state.TrackList[i]->Name, QString::fromUtf8(cases[i].Expected))
                << cases[i].Raw << (crlf ? " CRLF" : " LF");
            EXPECT_EQ(state.TrackList[i]->PlayedCount, 3);
        }
    }
}

// Checks a value that begins in one 1 MiB read of the file and ends in the next.
TEST_F(LibraryXmlReaderTest, ValueAcrossReadChunksArrivesWhole) {
    const QString name = QStringLiteral("Straddling the chunk border");
    // The padding sits in an earlier track, so each added letter moves the name one byte further
    // into the file.
    auto build = [&](int padding) {
        return std::vector<TFixtureTrack>{
            {Str("Comments", QString(padding, u'x'))},
            {Str("Name", name)},
        };
    };
    // Where the name begins with no padding at all; from this the padding that puts it at a chosen
    // offset follows.
    const int unpadded = static_cast<int>(BuildLibraryXml(build(0)).indexOf(name.toUtf8()));
    // With it the name begins at 1048576 - 5, so "Strad" ends one read and "dling" starts the
    // next. The padding itself stays below the 1048576 bytes a value may have.
    const int padding = (1 << 20) - unpadded - 5; // the name starts 5 bytes before the border
    const QString path = dir.WriteLibrary(build(padding));
    state.ProgressTotal = 2;
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(path, run), TXmlVerdict::Succeeded);
    EXPECT_EQ(state.TrackList[1]->Name, name);
}

// A control character's reference cut by the border of two reads of the file.
TEST_F(LibraryXmlReaderTest, ReferenceAcrossReadChunksIsTakenOutWhole) {
    auto build = [&](int padding) {
        return std::vector<TFixtureTrack>{
            {Str("Comments", QString(padding, u'x'))},
            {Str("Name", QStringLiteral("Stra&#x4;ddle"))},
        };
    };
    TLibraryFixtureOptions options;
    options.EscapeText = false;
    // Measured at the reference, not at the name, because it is the reference that has to be cut.
    const int unpadded = static_cast<int>(BuildLibraryXml(build(0), options).indexOf("&#x4;"));
    // The remaining "x4;" comes with the second read, so removing the reference needs both parts;
    // handled piece by piece, it would reach the parser as a forbidden character.
    const int padding = (1 << 20) - unpadded - 2; // "&#" ends the first read
    const QString path = dir.WriteLibrary(build(padding), options);
    state.ProgressTotal = 2;
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(path, run), TXmlVerdict::Succeeded);
    EXPECT_EQ(state.TrackList[1]->Name, u"Straddle");
    // The server reads the same file with its own code and has to take out the same reference. Its
    // items are numbered from 1, so item 2 is the second track.
    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = path;
    EXPECT_EQ(OpenLocalLibraryServer(serverOptions)->LibraryPlaylist()->Tracks()->Item(2)->Name(),
              u"Straddle");
}

TEST_F(LibraryXmlReaderTest, AcceptsBomCrlfAndSpacedEmptyElements) {
    // Written by hand, since the fixture's own writer would not give this mix: a byte order mark,
    // CR LF line ends and an empty element with a space before its slash.
    const QByteArray xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
        "<plist version=\"1.0\">\r\n<dict>\r\n\t<key>Tracks</key>\r\n\t<dict>\r\n"
        "\t\t<key>1</key>\r\n\t\t<dict>\r\n\t\t\t<key>Name</key><string>A</string>\r\n"
        "\t\t\t<key>Compilation</key><true />\r\n\t\t\t<key>Artist</key><string>B</string>\r\n"
        "\t\t</dict>\r\n\t</dict>\r\n\t<key>Playlists</key>\r\n\t<array>\r\n\t</array>\r\n"
        "</dict>\r\n</plist>\r\n";
    state.ProgressTotal = 1;
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(dir.WriteFile(QStringLiteral("l.xml"), xml), run),
              TXmlVerdict::Succeeded);
    // The empty Compilation element stands between the two strings. Both fields being right shows
    // that it neither swallows the next key nor shifts keys against values.
    EXPECT_EQ(state.TrackList[0]->Name, u"A");
    EXPECT_EQ(state.TrackList[0]->Artist, u"B");
}

// The same letters have to come out whatever encoding the declaration names.
TEST_F(LibraryXmlReaderTest, DecodesTheDeclaredEncoding) {
    const QByteArray utf8 = BuildLibraryXml({{Str("Name", QStringLiteral("Café ❦"))}});
    QByteArray latin1 = BuildLibraryXml({{Str("Name", QStringLiteral("Café"))}});
    // The declaration and the bytes have to change together: é is one byte, E9, in Latin-1 and
    // would be malformed as UTF-8.
    latin1.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
    latin1.replace("Caf\xC3\xA9", "Caf\xE9");
    // The length is given because these are raw bytes. They mark the text as little-endian, which
    // the units appended below have to match.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text =
        QString::fromUtf8(utf8).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
    // text.size() counts 16-bit units, so the number of bytes is twice that.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const std::pair<QByteArray, QString> cases[] = {
        {latin1, QStringLiteral("Café")},
        {utf16, QStringLiteral("Café ❦")},
    };
    for (const auto& [content, name] : cases) {
        state.TrackList.clear();
        state.ProgressCount = 0;
        state.ProgressTotal = 1;
        ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(
                      dir.WriteFile(QStringLiteral("enc.xml"), content), run),
                  TXmlVerdict::Succeeded)
            << name.toStdString();
        EXPECT_EQ(state.TrackList[0]->Name, name);
    }
}

// IDs are read as unsigned hexadecimal and stored in a signed field, so "8000000000000000" becomes
// the smallest qint64 and sixteen F's become -1.
TEST_F(LibraryXmlReaderTest, PersistentIdKeepsAllSixtyFourBits) {
    struct TCase {
        const char* Text;
        qint64 Expected;
    };
    const TCase cases[] = {
        {"0000000000000005", 5},
        {"8000000000000000", std::numeric_limits<qint64>::min()},
        {"FFFFFFFFFFFFFFFF", -1},
        {"c7b8edd04f93004d", static_cast<qint64>(0xC7B8EDD04F93004Dull)},
        {"1F", 31},
        {nullptr, 0}, // no Persistent ID key
    };
    std::vector<TFixtureTrack> tracks;
    for (const TCase& c : cases) {
        // The case without text writes a track with only a name, so the missing key is tested
        // among the others in one file.
        tracks.push_back(c.Text != nullptr
                             ? TFixtureTrack{Str("Persistent ID", QString::fromUtf8(c.Text))}
                             : TFixtureTrack{Str("Name", QStringLiteral("none"))});
    }
    state.ProgressTotal = static_cast<int>(tracks.size());
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(dir.WriteLibrary(tracks), run),
              TXmlVerdict::Succeeded);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Text != nullptr ? cases[i].Text : "no key");
        // A missing ID and the ID 0 would both read 0, and -1 is a valid ID here, so only
        // HasPersistentID tells whether there was one.
        EXPECT_EQ(state.TrackList[i]->PersistentID, cases[i].Expected);
        // All bits set is a real ID here, not "none".
        EXPECT_EQ(state.TrackList[i]->HasPersistentID, cases[i].Text != nullptr);
    }
}

// One value that cannot be stored fails the whole file; it is neither clamped nor skipped.
TEST_F(LibraryXmlReaderTest, ValueThatDoesNotFitItsFieldFails) {
    // Most are just past a limit: 2147483648 is one more than an int holds, 9223372036854775808
    // one more than a qint64. The 17 digits are refused for their number, although the value would
    // be 1, and 30 February has the right form but is no date.
    const TFixtureProperty bad[] = {
        Str("Persistent ID", QStringLiteral("00000000000000001")), // 17 digits
        Str("Persistent ID", QStringLiteral("12G4")),
        Int("Size", "9223372036854775808"),
        Int("Size", "12 KB"),
        Int("Bit Rate", "2147483648"),
        Int("Total Time", "-2147483649"),
        Int("Rating", "1.5"),
        Int("Play Count", "-"),
        Int("Artwork Count", "many"),
        Date("Date Added", "yesterday"),
        Date("Date Added", "2021-02-30T10:00:00Z"),
    };
    for (const TFixtureProperty& property : bad) {
        // Reset for each property, so that nothing left from one failed parse can cause the next
        // failure.
        state.TrackList.clear();
        state.ProgressCount = 0;
        state.ProgressTotal = 1;
        // The name before it is fine, so the failure can only come from the property under test.
        const QString path = dir.WriteLibrary({{Str("Name", QStringLiteral("A")), property}});
        EXPECT_EQ(TLibraryXmlReader::ParseLibraryXml(path, run), TXmlVerdict::Failed)
            << property.Key.toStdString() << " " << property.Value.toStdString();
    }
}

// The largest and smallest values that fit are accepted, as is a plus sign in front.
TEST_F(LibraryXmlReaderTest, LimitsOfNumbersAreRead) {
    const TFixtureTrack track = {Int("Size", "-9223372036854775808"), Int("Bit Rate", "2147483647"),
                                 Int("Rating", "+20"), Int("Artwork Count", "0"),
                                 Str("Track Type", QStringLiteral("Remote"))};
    state.ProgressTotal = 1;
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(dir.WriteLibrary({track}), run),
              TXmlVerdict::Succeeded);
    const TNodeTagRec& r = *state.TrackList[0];
    EXPECT_EQ(r.Size, std::numeric_limits<qint64>::min());
    EXPECT_EQ(r.BitRate, std::numeric_limits<int>::max());
    EXPECT_EQ(r.Rating, 20);
    // An artwork count of 0 means none, and a track type other than "File" leaves the file flag
    // off.
    EXPECT_FALSE(r.HasArtwork);
    EXPECT_FALSE(r.IsFileTrack);
}

// Too many entries and too few both fail, because the total comes from the library and the file
// has to agree with it.
TEST_F(LibraryXmlReaderTest, TrackCountMustMatchTheLibrary) {
    const QString path =
        dir.WriteLibrary({{Str("Name", QStringLiteral("A"))}, {Str("Name", QStringLiteral("B"))}});
    // The file holds two tracks, so 1 and 3 lie on either side of the right total.
    for (const int total : {1, 3}) {
        state.TrackList.clear();
        EXPECT_EQ(Read(path, total), TXmlVerdict::Failed) << total;
    }
    state.TrackList.clear();
    state.ProgressCount = 0;
    state.ProgressTotal = 2;
    EXPECT_EQ(TLibraryXmlReader::ParseLibraryXml(path, run), TXmlVerdict::Succeeded);
    // The parse leaves the count at 0, which is where post-processing takes it up.
    EXPECT_EQ(state.ProgressCount, 0);

    state.TrackList.clear();
    // A file without tracks is no error as long as the library claims none.
    EXPECT_EQ(Read(dir.WriteLibrary({}, {}, QStringLiteral("Empty.xml")), 0),
              TXmlVerdict::Succeeded);
    EXPECT_TRUE(state.TrackList.empty());
}

// Entries outside the track section (the playlists) and values that are whole
// structures are not track properties.
TEST_F(LibraryXmlReaderTest, ReadsOnlyTrackEntries) {
    TLibraryFixtureOptions options;
    options.Playlists = {{QStringLiteral("Mix"), {100, 100}}};
    // The array under "Extra" hides a dict with its own Name. The reader has to skip it whole and
    // then take up the artist after it at the right depth. Markup under a key that the reader does
    // not keep is no error, whereas the same under Name would be.
    const TFixtureTrack track = {
        Str("Name", QStringLiteral("A")),
        {QStringLiteral("Extra"),
         QStringLiteral("<string>x</string><dict><key>Name</key>"
                        "<string>Wrong</string></dict>"),
         QStringLiteral("array")},
        Str("Artist", QStringLiteral("B")),
    };
    // Without this the tags inside the array would be written as text and test nothing.
    options.EscapeText = false;
    state.ProgressTotal = 1;
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(dir.WriteLibrary({track}, options), run),
              TXmlVerdict::Succeeded);
    // One record only: neither the playlist nor the nested dict made another.
    ASSERT_EQ(state.TrackList.size(), 1u);
    EXPECT_EQ(state.TrackList[0]->Name, u"A");
    EXPECT_EQ(state.TrackList[0]->Artist, u"B");
}

// Tools that save property lists with sorted keys put "Playlists" before "Tracks".
// The master playlist, whose items are as many as the tracks, must not pass for the
// track section: that is the dict after the "Tracks" key, wherever it stands.
TEST_F(LibraryXmlReaderTest, TheTrackSectionFollowsTheTracksKeyInAnyKeyOrder) {
    // Both tracks point to an existing file, so being alive shows that the location was read too.
    const QString file = EncodeFileUrl(MusicFile(QStringLiteral("a.mp3")));
    const std::vector<TFixtureTrack> tracks = {AudioTrack(QStringLiteral("A"), file),
                                               AudioTrack(QStringLiteral("B"), file)};
    // The playlist has as many items as there are tracks, so a reader that went by the number of
    // entries could take it for the track section.
    TLibraryFixtureOptions options;
    options.Playlists = {{QStringLiteral("Mix"), {101, 100}}};
    options.MusicFolderUrl = QStringLiteral("file:///Users/ann/Music/");
    options.PlaylistsFirst = true;
    // The first layout only moves the playlists ahead, the second also sorts the keys inside each
    // dict, so a track's properties come in another order as well.
    const std::pair<const char*, QByteArray> layouts[] = {
        {"playlists first", BuildLibraryXml(tracks, options)},
        {"every dict's keys sorted", ResaveWithSortedKeys(BuildLibraryXml(tracks))},
    };
    for (const auto& [name, xml] : layouts) {
        SCOPED_TRACE(name);
        const QString path = dir.WriteFile(QStringLiteral("Sorted.xml"), xml);
        state.TrackList.clear();
        ASSERT_EQ(Read(path, 2), TXmlVerdict::Succeeded);
        ASSERT_EQ(state.TrackList.size(), 2u);
        EXPECT_EQ(state.TrackList[0]->Name, u"A");
        EXPECT_EQ(state.TrackList[1]->Name, u"B");
        EXPECT_FALSE(state.TrackList[1]->IsDeadTrack);

        // The server finds the track section with its own loader and has to pass the same test.
        TLibraryServerOptions serverOptions;
        serverOptions.LibraryPath = path;
        const auto tracksServed =
            OpenLocalLibraryServer(serverOptions)->LibraryPlaylist()->Tracks();
        ASSERT_EQ(tracksServed->Count(), 2);
        EXPECT_EQ(tracksServed->Item(2)->Name(), u"B");
    }
}

// Below a Windows music folder mapped here, names that differ only in letter case are
// found, by the reader and by its probing thread alike, which share the listings.
TEST_F(LibraryXmlReaderTest, BelowAMappedWindowsFolderLetterCaseDoesNotMatter) {
    // The library's folder as Windows wrote it. No such folder exists here, so the locations lead
    // to files only through the mapping set below.
    const QString windows = QStringLiteral("file://localhost/C:/Users/Ann/Music/");
    std::vector<TFixtureTrack> tracks;
    // Two thousand files in twenty folders, so that the reader and its probing thread have enough
    // work to meet in the same folder listings.
    for (int i = 0; i < 2000; ++i) {
        dir.WriteFile(QStringLiteral("Moved/Album %1/Song %2.MP3").arg(i % 20).arg(i), "audio");
        // The "%20" in the pattern below is an escaped space but also looks like a marker to arg.
        // Since arg fills the lowest number left, "%1" and "%2" are taken and "%20" stays: track 7
        // gets "ALBUM%207/song%207.mp3", while the file is "Album 7/Song 7.MP3".
        TFixtureTrack track =
            AudioTrack(QStringLiteral("Song %1").arg(i),
                       windows + QStringLiteral("ALBUM%20%1/song%20%2.mp3").arg(i % 20).arg(i));
        tracks.push_back(track);
    }
    TLibraryFixtureOptions options;
    options.MusicFolderUrl = windows;
    // Pairs the folder in the library with the one on this disk; it has to be set before the read
    // that uses it.
    reader.MusicFolder = {windows, dir.Path(QStringLiteral("Moved"))};
    ASSERT_EQ(ReadTracks(tracks, options), TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 2000u);
    for (const auto& record : state.TrackList)
        ASSERT_FALSE(record->IsDeadTrack) << record->Location.toStdString();
    // The record gets the spelling found on the disk, not the one in the library.
    EXPECT_TRUE(state.TrackList[7]->Location.endsWith(QStringLiteral("/Album 7/Song 7.MP3")))
        << state.TrackList[7]->Location.toStdString();
}

// A location that is no file URL names no file, whatever the current folder holds
// under its text; both paths call it dead without asking the file system.
TEST_F(LibraryXmlReaderTest, ALocationThatIsNoFileUrlIsDeadWhereverTheProgramRuns) {
    // A web address, a bare name, and a "file:" without slashes, none of which is a file URL with
    // a path.
    const QStringList locations = {QStringLiteral("http://example.com/x.mp3"),
                                   QStringLiteral("x.mp3"), QStringLiteral("file:x.mp3")};
    dir.WriteFile(QStringLiteral("cwd/http:/example.com/x.mp3"), "audio");
    dir.WriteFile(QStringLiteral("cwd/x.mp3"), "audio");
    dir.WriteFile(QStringLiteral("cwd/file:x.mp3"), "audio");
    std::vector<TFixtureTrack> tracks;
    for (const QString& location : locations)
        tracks.push_back(AudioTrack(location, location));
    const QString path = dir.WriteLibrary(tracks);
    // From here on all three texts would find a file if they were looked up as relative paths. The
    // library was written before and is opened by the path the fixture gave.
    const TCurrentFolderGuard current(dir.Path(QStringLiteral("cwd")));

    ASSERT_EQ(Read(path, 3), TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 3u);
    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = path;
    const auto served = OpenLocalLibraryServer(serverOptions)->LibraryPlaylist()->Tracks();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(locations[i].toStdString());
        EXPECT_TRUE(state.TrackList[static_cast<std::size_t>(i)]->IsDeadTrack);
        // The record keeps the text as the library has it, so it can still be shown.
        EXPECT_EQ(state.TrackList[static_cast<std::size_t>(i)]->Location, locations[i]);
        // The server has no dead flag to give and answers with an empty location instead.
        EXPECT_EQ(served->Item(i + 1)->AsFileTrack()->Location(), QString());
    }
}

// A track stays only if its kind speaks of audio and its type is "File", both compared without
// regard to letter case.
TEST_F(LibraryXmlReaderTest, KeepsOnlyAudioFileTracks) {
    const QString file = EncodeFileUrl(MusicFile(QStringLiteral("a.mp3")));
    const std::vector<TFixtureTrack> tracks = {
        AudioTrack(QStringLiteral("kept"), file),
        AudioTrack(QStringLiteral("upper"), file, QStringLiteral("PROTECTED AAC AUDIO FILE"),
                   QStringLiteral("FILE")),
        AudioTrack(QStringLiteral("video"), file, QStringLiteral("MPEG-4 video file")),
        AudioTrack(QStringLiteral("remote"), file, QStringLiteral("AAC audio file"),
                   QStringLiteral("Remote")),
        AudioTrack(QStringLiteral("url"), QStringLiteral("http://example.com/a.mp3"),
                   QStringLiteral("MPEG audio stream"), QStringLiteral("URL")),
        {Str("Name", QStringLiteral("no kind")), Str("Track Type", QStringLiteral("File")),
         Str("Location", file)},
    };
    // All six entries count towards the total even though four of them are dropped.
    ASSERT_EQ(ReadTracks(tracks), TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 2u);
    EXPECT_EQ(state.TrackList[0]->Name, u"kept");
    EXPECT_EQ(state.TrackList[1]->Name, u"upper");
}

TEST_F(LibraryXmlReaderTest, EmptyComparedFieldLeavesTrackOut) {
    const QString file = EncodeFileUrl(MusicFile(QStringLiteral("a.mp3")));
    TFixtureTrack noArtist = AudioTrack(QStringLiteral("no artist"), file);
    // Index 1 is the artist in the list that AudioTrack builds.
    noArtist[1].Value = QStringLiteral("   "); // trims to nothing, so the artist stays empty
    // Both settings are needed: the rule about empty fields applies only to fields that take part
    // in the comparison.
    criteria.CompareArtist = true;
    criteria.EmptyFieldsDiffer = true;
    ASSERT_EQ(ReadTracks({AudioTrack(QStringLiteral("full"), file), noArtist}),
              TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 1u);
    EXPECT_EQ(state.TrackList[0]->Name, u"full");
}

// Being dead is a flag on a kept record unless the criteria ask to leave dead tracks out; the same
// file is read both ways.
TEST_F(LibraryXmlReaderTest, DeadTracksAreFlaggedOrLeftOut) {
    // Brackets, an apostrophe, "#" and "%" all need care in a URL, so this track is alive only if
    // encoding and decoding agree on them.
    const QString existing = MusicFile(QStringLiteral("Summer Of '69 [Live] #1 100%.mp3"));
    // Writing a file inside it makes "Folder.mp3" a folder. It exists under the right name but is
    // no regular file, so its track is dead.
    dir.WriteFile(QStringLiteral("Music/Folder.mp3/x"));
    // A correct escape, but the byte FF cannot occur in UTF-8. That makes the track dead; it does
    // not fail the file as a broken escape does.
    const QString badUtf8 = QStringLiteral("file:///tmp/a%FF.mp3");
    const QString web = QStringLiteral("http://example.com/a.mp3");
    const std::vector<TFixtureTrack> tracks = {
        AudioTrack(QStringLiteral("present"), EncodeFileUrl(existing)),
        AudioTrack(QStringLiteral("missing"),
                   EncodeFileUrl(dir.Path(QStringLiteral("Music/no.mp3")))),
        AudioTrack(QStringLiteral("folder"),
                   EncodeFileUrl(dir.Path(QStringLiteral("Music/Folder.mp3")))),
        AudioTrack(QStringLiteral("bad utf-8"), badUtf8),
        AudioTrack(QStringLiteral("not a file url"), web),
        {Str("Name", QStringLiteral("no location")), Str("Kind", QStringLiteral("audio")),
         Str("Track Type", QStringLiteral("File"))},
    };
    const QString path = dir.WriteLibrary(tracks);

    ASSERT_EQ(Read(path, 6), TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 6u);
    EXPECT_FALSE(state.TrackList[0]->IsDeadTrack);
    EXPECT_EQ(state.TrackList[0]->Location, existing);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_TRUE(state.TrackList[i]->IsDeadTrack) << i;
    // Where no path can be made from the location, the record keeps the text from the library.
    EXPECT_EQ(state.TrackList[3]->Location, badUtf8);
    EXPECT_EQ(state.TrackList[4]->Location, web);

    // The second read goes into the same state, so the six records of the first have to go.
    state.TrackList.clear();
    criteria.IgnoreDeadTracks = true;
    ASSERT_EQ(Read(path, 6), TXmlVerdict::Succeeded);
    ASSERT_EQ(state.TrackList.size(), 1u);
    EXPECT_EQ(state.TrackList[0]->Name, u"present");
    EXPECT_FALSE(state.TrackList[0]->IsDeadTrack);
}

// "%2G" is no escape at all, so the library is taken for damaged and the read fails with the
// location quoted in the reason.
TEST_F(LibraryXmlReaderTest, MalformedEscapeInLocationFails) {
    EXPECT_EQ(ReadTracks({AudioTrack(QStringLiteral("a"), QStringLiteral("file:///a%2G.mp3"))}),
              TXmlVerdict::Failed);
    EXPECT_EQ(reader.FailureReason(), u"the location \"file:///a%2G.mp3\" has a \"%\" that is "
                                      u"not followed by two hexadecimal digits");
}

// Each date uses the offset in force on that day rather than today's.
TEST_F(LibraryXmlReaderTest, DateAddedUsesTheOffsetOfItsOwnDate) {
    const std::vector<TFixtureTrack> tracks = {
        {Date("Date Added", "2020-07-01T10:00:00Z")},
        {Date("Date Added", "2020-01-15T10:00:00Z")},
        {Date("Date Added", "2020-07-01T12:30:00+02:00")},
        {Str("Name", QStringLiteral("no date"))},
    };
    state.ProgressTotal = 4;
    ASSERT_EQ(TLibraryXmlReader::ParseLibraryXml(dir.WriteLibrary(tracks), run),
              TXmlVerdict::Succeeded);
    const QDateTime summer(QDate(2020, 7, 1), QTime(10, 0), Qt::UTC);
    const QDateTime winter(QDate(2020, 1, 15), QTime(10, 0), Qt::UTC);
    // The three dates cover summer, winter and an explicit offset: 12:30 at +02:00 is 10:30 UTC,
    // half an hour after the first.
    EXPECT_DOUBLE_EQ(state.TrackList[0]->DateAdded, ExpectedDays(summer));
    EXPECT_DOUBLE_EQ(state.TrackList[1]->DateAdded, ExpectedDays(winter));
    EXPECT_DOUBLE_EQ(state.TrackList[2]->DateAdded, ExpectedDays(summer.addSecs(30 * 60)));
    // A track without the key gets 0.0, with no error.
    EXPECT_EQ(state.TrackList[3]->DateAdded, 0.0);
    // Under the tests' Berlin zone, summer is two hours ahead of UTC and winter one.
    if (summer.toLocalTime().offsetFromUtc() == 7200 &&
        winter.toLocalTime().offsetFromUtc() == 3600) {
        // 10:00 UTC is 12:00 in summer, half a day into day 44013; in January it is 11:00 on day
        // 43845. In another zone these two checks are skipped, and the comparisons above still
        // hold.
        EXPECT_NEAR(state.TrackList[0]->DateAdded, 44013.0 + 12.0 / 24, 1e-9);
        EXPECT_NEAR(state.TrackList[1]->DateAdded, 43845.0 + 11.0 / 24, 1e-9);
    }
}

// The two stages share the range: the parse takes the bar from 0 to 25 and post-processing from 25
// to 50.
TEST_F(LibraryXmlReaderTest, ProgressRunsFromZeroToFiftyPercent) {
    const QString file = EncodeFileUrl(MusicFile(QStringLiteral("a.mp3")));
    std::vector<TFixtureTrack> tracks(4, AudioTrack(QStringLiteral("a"), file));
    // Has no kind and no type, so post-processing drops it, and yet it takes its step in both
    // stages.
    tracks[1] = {Str("Name", QStringLiteral("dropped"))}; // counts all the same
    ASSERT_EQ(ReadTracks(tracks), TXmlVerdict::Succeeded);
    // Four steps of 6.25 in each stage, with halves going to the even number: 12.5 becomes 12 and
    // 37.5 becomes 38.
    EXPECT_EQ(view.Progress, (std::vector<int>{6, 12, 19, 25, 31, 38, 44, 50}));
    EXPECT_EQ(state.ProgressCount, 4);
    EXPECT_EQ(state.TrackList.size(), 3u);
}

TEST_F(LibraryXmlReaderTest, CancelDuringParseEndsTheRun) {
    const QString file = EncodeFileUrl(MusicFile(QStringLiteral("a.mp3")));
    const QString path =
        dir.WriteLibrary(std::vector<TFixtureTrack>(50, AudioTrack(QStringLiteral("a"), file)));
    // The parse pumps once per entry, so pump 40 of 50 falls within it and post-processing is not
    // reached.
    CancelAtPump(40);
    EXPECT_EQ(Read(path, 50), TXmlVerdict::Cancelled);
    EXPECT_EQ(view.PumpCount, 40); // the handlers stop pumping once cancelled
    EXPECT_LT(state.TrackList.size(), 50u);
}

// Post-processing works from the end of the list. When it is cancelled, the records it has not
// reached have to be left whole and in order.
TEST_F(LibraryXmlReaderTest, CancelDuringPostProcessingLeavesNoGaps) {
    for (int i = 0; i < 6; ++i) {
        auto track = std::make_unique<TNodeTagRec>();
        track->Name = QString::number(i);
        state.TrackList.push_back(std::move(track)); // not file tracks: all would go
    }
    // The second stage is called on its own here, so the total that the parse would have checked
    // has to be set by hand.
    state.ProgressTotal = 6;
    CancelAtPump(3);
    // Records 5 and 4 go at the first two pumps. The third sets the flag, and record 3 is no
    // longer dropped.
    EXPECT_EQ(TLibraryXmlReader::PostProcessXmlTracks(criteria, run), TXmlVerdict::Cancelled);
    ASSERT_EQ(state.TrackList.size(), 4u); // the last two were visited and dropped
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(state.TrackList[i]->Name, QString::number(static_cast<int>(i)));
}

// Hostile or broken files: every one fails cleanly (no crash, hang or fetch), and
// the reader says why, for a front end that tells the user.
TEST_F(LibraryXmlReaderTest, HostileFilesFailSayingWhy) {
    // Complete and valid; the cases below cut it in half or give it another declaration.
    const QByteArray good = BuildLibraryXml({{Str("Name", QStringLiteral("A"))}});
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The name is the entity x, which each DOCTYPE below defines differently or not at all.
    const QByteArray body = "<plist><dict><key>Tracks</key><dict><key>1</key><dict>"
                            "<key>Name</key><string>&x;</string></dict></dict></dict></plist>";
    // Stops before the line number, so the cases do not depend on where or how expat words its
    // complaint.
    const QByteArray notWellFormed = "it is not well-formed XML (line ";
    const struct {
        const char* Name;
        // All but the last case have at most one track entry, matching the total of 1, so the
        // reason comes from the content and not from the count.
        QByteArray Content;
        // A part of the reason. For the long value the reader quotes only the first 80 of the 200
        // digits and then dots, which keeps the message on one short line. The oversized name has
        // 3 MiB, three times what a value may have.
        QByteArray Says;
    } cases[] = {
        {"empty", QByteArray(), notWellFormed},
        {"truncated", good.left(good.size() / 2), notWellFormed},
        {"not xml", "Name,Artist\nA,B\n", notWellFormed},
        {"mismatched tags",
         head + "<plist><dict><key>Tracks</key><dict><key>1</key><dict>"
                "</string></dict></dict></dict></plist>",
         "mismatched tag"},
        {"not a property list",
         head + "<html><dict><key>T</key><dict><key>1</key><dict>"
                "</dict></dict></dict></html>",
         "its root element is <html>"},
        {"invalid utf-8",
         head + "<plist><dict><key>Tracks</key><dict><key>1</key><dict>"
                "<key>Name</key><string>\xC3\x28</string></dict></dict>"
                "</dict></plist>",
         notWellFormed},
        {"wrong type",
         head + "<plist><dict><key>Tracks</key><dict><key>1</key><dict>"
                "<key>Name</key><array><string>A</string></array></dict>"
                "</dict></dict></plist>",
         "track entry 1 has markup inside the value of its Name"},
        {"not a number", BuildLibraryXml({{Int("Size", "12 KB")}}),
         "track entry 1 has the Size \"12 KB\", which is not a whole number in range"},
        {"long value",
         BuildLibraryXml({{Int("Size", QByteArray(200, '9').append("x\ny").constData())}}),
         "track entry 1 has the Size \"" + QByteArray(80, '9') + "...\", which is not"},
        {"entity bomb",
         head +
             "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">"
             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
             "<!ENTITY x \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
             body,
         "it declares XML entities"},
        {"external entity",
         head + "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + body,
         "it declares XML entities"},
        {"undeclared entity",
         head +
             "<!DOCTYPE plist SYSTEM "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">" +
             body,
         "the undefined entity &x;"},
        {"parameter entity",
         head +
             "<!DOCTYPE plist [<!ENTITY % p SYSTEM \"file:///etc/passwd\">"
             "%p;]>" +
             body,
         "it declares XML entities"},
        {"oversized value",
         head + "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key><string>" +
             QByteArray(3 << 20, 'n') + "</string></dict></dict></dict></plist>",
         "longer than 1048576 bytes"},
        {"unknown encoding",
         "<?xml version=\"1.0\" encoding=\"x-nonsense\"?>" + good.mid(good.indexOf("<plist")),
         notWellFormed},
        {"one track more than the library holds",
         BuildLibraryXml({{Str("Name", QStringLiteral("A"))}, {Str("Name", QStringLiteral("B"))}}),
         "it lists more tracks than the library's 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        state.TrackList.clear();
        // The same reader is used throughout, so each reason also has to replace the one before.
        EXPECT_EQ(Read(dir.WriteFile(QStringLiteral("hostile.xml"), c.Content), 1),
                  TXmlVerdict::Failed);
        EXPECT_TRUE(reader.FailureReason().contains(QString::fromUtf8(c.Says)))
            << reader.FailureReason().toStdString();
    }
    // Opening and reading fail separately: a missing file cannot be opened, while the empty name
    // gives the folder itself, which opens but cannot be read.
    const std::pair<QString, const char*> unreadable[] = {
        {dir.Path(QStringLiteral("missing.xml")), "it cannot be opened (No such file"},
        {dir.Path(QStringLiteral("")), "it cannot be read (Is a directory)"},
    };
    for (const auto& [path, says] : unreadable) {
        EXPECT_EQ(Read(path, 1), TXmlVerdict::Failed);
        EXPECT_TRUE(reader.FailureReason().startsWith(QString::fromUtf8(says)))
            << reader.FailureReason().toStdString();
    }
    // Despite the variable's name the file holds one track. It is read first with a total of 2,
    // then with the right one.
    const QString twoTracks = dir.WriteLibrary({{Str("Name", QStringLiteral("A"))}});
    EXPECT_EQ(Read(twoTracks, 2), TXmlVerdict::Failed);
    EXPECT_EQ(reader.FailureReason(), u"it lists 1 tracks, but the library holds 2");
    ASSERT_EQ(Read(twoTracks, 1), TXmlVerdict::Succeeded);
    // A successful read clears the reason left by the failure before it.
    EXPECT_TRUE(reader.FailureReason().isEmpty());
}

/// One track as a reading path read it; nothing when the path refused it.
struct TReading {
    bool IsFileTrack = false;
    QString Name, Artist, Album, Time, Location;
    int Size = 0; ///< as the automation interface serves it: 32 bits
    int BitRate = 0, Duration = 0, Rating = 0, PlayedCount = 0;
    double DateAdded = 0.0;
    bool HasArtwork = false;
    // Empty when the track has no ID, so that a missing ID is not taken for the ID 0.
    std::optional<quint64> PersistentID;

    // Compares all members, the date exactly and not within a tolerance, so the two paths have to
    // compute it alike to the last bit.
    bool operator==(const TReading&) const = default;
};

// Google Test finds this by its name and argument type and uses it to print a TReading when a
// comparison fails; it has to stay in the same namespace as the type.
void PrintTo(const TReading& r, std::ostream* out) {
    *out << "file " << r.IsFileTrack << " name '" << r.Name.toStdString() << "' artist '"
         << r.Artist.toStdString() << "' album '" << r.Album.toStdString() << "' time "
         << r.Time.toStdString() << " location '" << r.Location.toStdString() << "' size " << r.Size
         << " bit rate " << r.BitRate << " duration " << r.Duration << " rating " << r.Rating
         << " plays " << r.PlayedCount << " added " << r.DateAdded << " artwork " << r.HasArtwork
         << " persistent ID "
         << (r.PersistentID ? std::to_string(*r.PersistentID) : std::string("none"));
}

/// The XML path: parse, then post-process for the location.
std::optional<TReading> ReadThroughXmlPath(const QString& path, TRunControl& run) {
    TSearchState& state = run.State();
    state.TrackList.clear();
    state.ProgressCount = 0;
    state.ProgressTotal = 1;
    // A refused value shows here, as the parse fails on it.
    if (TLibraryXmlReader::ParseLibraryXml(path, run) != TXmlVerdict::Succeeded)
        return std::nullopt;
    // Valid only until post-processing, which may drop the record. All fields but the location are
    // therefore copied before that call.
    const TNodeTagRec& record = *state.TrackList.at(0);
    TReading r;
    r.IsFileTrack = record.IsFileTrack;
    r.Name = record.Name;
    r.Artist = record.Artist;
    r.Album = record.Album;
    // After the parse alone Duration is still in milliseconds. The text is made from it here, and
    // the division below gives whole seconds: 59500 becomes 59.
    r.Time = FormatTrackTime(record.Duration);
    // Cuts the size to its low 32 bits as the automation interface does: 5000000000 becomes
    // 705032704. Going through unsigned types keeps this well defined for negative sizes.
    r.Size = static_cast<int>(static_cast<quint32>(static_cast<quint64>(record.Size)));
    r.BitRate = record.BitRate;
    r.Duration = record.Duration / 1000;
    r.Rating = record.Rating;
    r.PlayedCount = record.PlayedCount;
    r.DateAdded = record.DateAdded;
    r.HasArtwork = record.HasArtwork;
    if (record.HasPersistentID)
        r.PersistentID = static_cast<quint64>(record.PersistentID);
    // Default criteria keep dead tracks, so the record disappears only when it is no audio file
    // track.
    TSearchCriteria criteria;
    if (TLibraryXmlReader::PostProcessXmlTracks(criteria, run) != TXmlVerdict::Succeeded)
        return std::nullopt;
    // Dropped or dead, the track gives an empty location, as the server does for a track that has
    // no file to name.
    if (!state.TrackList.empty() && !state.TrackList[0]->IsDeadTrack)
        r.Location = state.TrackList[0]->Location;
    return r;
}

/// The library server, through its automation objects; any property that throws
/// refuses the track.
std::optional<TReading> ReadThroughServer(const QString& path,
                                          std::optional<quint64> persistentID) {
    try {
        TLibraryServerOptions options;
        options.LibraryPath = path;
        const auto tracks = OpenLocalLibraryServer(options)->LibraryPlaylist()->Tracks();
        // Items are numbered from 1, and the fixture holds a single track.
        const auto track = tracks->Item(1);
        TReading r;
        r.IsFileTrack = track->Kind() == ITTrackKindFile;
        r.Name = track->Name();
        r.Artist = track->Artist();
        r.Album = track->Album();
        r.Time = track->Time();
        r.Size = track->Size();
        r.BitRate = track->BitRate();
        r.Duration = track->Duration();
        r.Rating = track->Rating();
        r.PlayedCount = track->PlayedCount();
        r.DateAdded = track->DateAdded();
        r.HasArtwork = track->ArtworkCount() > 0;
        // A track that is no file track has no such object, and the location stays empty.
        if (const auto file = track->AsFileTrack())
            r.Location = file->Location();
        // The server finds the track by the ID the XML path read.
        if (persistentID && tracks->ItemByPersistentID(static_cast<int>(*persistentID >> 32),
                                                       static_cast<int>(*persistentID)))
            r.PersistentID = persistentID;
        return r;
    } catch (const EAutomationError&) {
        return std::nullopt;
    }
}

// Both reading paths meet the same spellings of keys and values; they must read
// every one alike, and refuse alike what one of them refuses.
TEST_F(LibraryXmlReaderTest, ServerAndXmlPathReadEveryKeyAndValueAlike) {
    // An existing file, so a location that was read comes back in both readings and is not lost as
    // that of a dead track.
    const QString song = EncodeFileUrl(MusicFile(QStringLiteral("song.mp3")));
    struct TCase {
        const char* Name;
        TFixtureTrack Properties;
        // Whether both paths have to refuse the library rather than give a reading.
        bool Refused;
        // Checks values beyond the agreement of the two paths, which could also both be wrong;
        // left null where agreement is enough.
        void (*Check)(const TReading&) = nullptr;
    };
    const TCase cases[] = {
        {"Kelvin sign in a key",
         {Str("Trac\u212A Type", QStringLiteral("File")), Str("Location", song)},
         false,
         [](const TReading& r) {
             // The Kelvin sign becomes a plain k when lower-cased, so the key matches "Track Type"
             // only if folding covers more than ASCII.
             EXPECT_TRUE(r.IsFileTrack);
             EXPECT_FALSE(r.Location.isEmpty());
         }},
        {"upper case",
         {Str("TRACK TYPE", QStringLiteral("FILE")), Int("BIT RATE", "128")},
         false,
         [](const TReading& r) { EXPECT_EQ(r.BitRate, 128); }},
        {"spaces and tabs around keys",
         {Str(" \tName\t ", QStringLiteral("Song")), Int("  Play Count\n", "3")},
         false,
         [](const TReading& r) { EXPECT_EQ(r.Name, u"Song"); }},
        {"non-ASCII key of no property",
         {Str("N\u00E4me", QStringLiteral("x"))},
         false,
         [](const TReading& r) { EXPECT_TRUE(r.Name.isEmpty()); }},
        {"non-ASCII value", {Str("Track Type", QStringLiteral("F\u0130LE"))}, false},
        {"remote", {Str("Track Type", QStringLiteral(" Remote "))}, false},
        {"track type repeated",
         {Str("Track Type", QStringLiteral("File")), Str("Track Type", QStringLiteral("Remote"))},
         false},
        // The last value of a repeated key holds, as in any property list reader; a
        // value that trims to nothing is still no value.
        {"text repeated and trimmed",
         {Str("Name", QStringLiteral(" A ")), Str("Name", QStringLiteral("\tB")),
          Str("Name", QStringLiteral(" "))},
         false,
         [](const TReading& r) { EXPECT_EQ(r.Name, u"B"); }},
        {"track type and artwork repeated",
         {Str("Track Type", QStringLiteral("File")), Str("Track Type", QStringLiteral("Remote")),
          Int("Artwork Count", "1"), Int("Artwork Count", "0"),
          Str("Persistent ID", QStringLiteral("1")), Str("Persistent ID", QStringLiteral("2"))},
         false,
         [](const TReading& r) {
             // "File", 1 and ID 1 come first in the file and are replaced by the later values: a
             // file flag or artwork flag once set has to be cleared again.
             EXPECT_FALSE(r.IsFileTrack);
             EXPECT_FALSE(r.HasArtwork);
             EXPECT_EQ(r.PersistentID, 2u);
         }},
        // Characters XML forbids, written raw or as references, read as removed.
        {"control characters",
         {Str("Name", QStringLiteral("\x04Tit&#x5;le\x1F")),
          Str("Artist", QStringLiteral("A&#xD83D;&#xDE0E;&#1;")),
          Str("Tr\x02"
              "ack Type",
              QStringLiteral("File"))},
         false,
         [](const TReading& r) {
             // The raw characters 04 and 1F and the reference to 5 are taken out before the text
             // is stored, also where they cut a key in two, as in the track type below.
             EXPECT_EQ(r.Name, u"Title");
             // Two references to surrogate halves, D83D and DE0E, join into the one character
             // U+1F60E.
             EXPECT_EQ(r.Artist, QStringLiteral("A\U0001F60E"));
             EXPECT_TRUE(r.IsFileTrack);
         }},
        {"signs and zeros",
         {Int("Rating", "+5"), Int("Play Count", "05"), Int("Artwork Count", "-1"),
          Int("Size", "-3")},
         false,
         [](const TReading& r) { EXPECT_EQ(r.Rating, 5); }},
        {"rating beyond five stars",
         {Int("Rating", "2000000000")},
         false,
         [](const TReading& r) { EXPECT_EQ(r.Rating, 100); }},
        {"negative rating",
         {Int("Rating", "-20")},
         false,
         [](const TReading& r) { EXPECT_EQ(r.Rating, 0); }},
        {"empty numbers",
         {Int("Bit Rate", ""), Int("Rating", "  "), Str("Persistent ID", "")},
         false},
        {"plus and minus", {Int("Rating", "+-5")}, true},
        {"32 bits exceeded", {Int("Bit Rate", "2147483648")}, true},
        {"total time exceeds 32 bits", {Int("Total Time", "2147483648")}, true},
        {"size wraps", {Int("Size", "5000000000"), Int("Total Time", "59500")}, false},
        {"size exceeds 64 bits", {Int("Size", "9223372036854775808")}, true},
        {"not a number", {Int("Play Count", "3 plays")}, true},
        {"persistent ID of 1 digit",
         {Str("Persistent ID", QStringLiteral("1"))},
         false,
         [](const TReading& r) { EXPECT_EQ(r.PersistentID, 1u); }},
        {"persistent ID of 16 digits",
         {Str("Persistent ID", QStringLiteral(" fedcba9876543210 "))},
         false,
         [](const TReading& r) { EXPECT_EQ(r.PersistentID, 0xFEDCBA9876543210u); }},
        {"persistent ID of 17 digits",
         {Str("Persistent ID", QStringLiteral("10000000000000000"))},
         true},
        {"persistent ID not hexadecimal", {Str("Persistent ID", QStringLiteral("12G4"))}, true},
        {"date with Z", {Date("Date Added", "2020-07-01T10:00:00Z")}, false},
        {"date with an offset", {Date("Date Added", "2020-07-01T12:30:00+02:00")}, false},
        {"date without a zone", {Date("Date Added", " 2020-01-15T10:00:00 ")}, false},
        {"date with milliseconds", {Date("Date Added", "2020-01-15T10:00:00.250Z")}, false},
        {"not a date", {Date("Date Added", "2020-02-30T10:00:00Z")}, true},
        {"markup in a value",
         {{QStringLiteral("Name"), QStringLiteral("<string>x</string>"), QStringLiteral("array")}},
         true},
        {"markup in a track type",
         {{QStringLiteral("Track Type"), QStringLiteral("<true/>"), QStringLiteral("array")}},
         true},
        {"text of an array",
         {{QStringLiteral("Album"), QStringLiteral("A"), QStringLiteral("array")}},
         false},
        {"a dict is no value",
         {{QStringLiteral("Name"), QStringLiteral("<key>Name</key><string>x</string>"),
           QStringLiteral("dict")}},
         false,
         [](const TReading& r) { EXPECT_TRUE(r.Name.isEmpty()); }},
    };
    TLibraryFixtureOptions options;
    options.EscapeText = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Put in front of all cases, so the kind does not drop the track and the property under
        // test decides. A case can still repeat the key, since its own come later.
        TFixtureTrack track = {Str("Kind", QStringLiteral("MPEG audio file"))};
        track.insert(track.end(), c.Properties.begin(), c.Properties.end());
        const QString path = dir.WriteLibrary({track}, options);
        const std::optional<TReading> xml = ReadThroughXmlPath(path, run);
        const std::optional<TReading> server =
            ReadThroughServer(path, xml ? xml->PersistentID : std::nullopt);
        EXPECT_EQ(!xml, c.Refused);
        // Two empty optionals are equal, so this also holds when both refuse, and fails when only
        // one does.
        EXPECT_EQ(server, xml);
        if (xml && c.Check != nullptr)
            c.Check(*xml);
    }
}

/// Everything a read gave: verdict, reason, progress and every field of every record.
QStringList ReadingOf(const QString& path, int total, const TSearchCriteria& criteria,
                      const std::shared_ptr<const TLoadedTracks>& loaded, bool& tookLoaded) {
    // All parts are made anew for each call, so two readings of one file cannot influence each
    // other.
    TSearchState state;
    TRecordingSearchView view;
    TRunControl run(state, view, 0);
    TLibraryXmlReader reader;
    // With null the reader parses the file; otherwise it may take these values instead.
    reader.LoadedTracks = loaded;
    state.ProgressTotal = total;
    const TXmlVerdict verdict = reader.ReadLibraryXml(path, criteria, run);
    // Tells the caller which way was taken, since the lines returned are meant to be the same for
    // both.
    tookLoaded = reader.TookLoadedTracks();
    QStringList lines = {QString::number(static_cast<int>(verdict)), reader.FailureReason()};
    QString progress;
    for (const int position : view.Progress)
        progress += QString::number(position) + QLatin1Char(' ');
    lines << progress;
    // After a failure the records left behind are not part of the result; verdict, reason and
    // progress still are.
    if (verdict != TXmlVerdict::Succeeded)
        return lines;
    for (const auto& track : state.TrackList) {
        const TNodeTagRec& r = *track;
        // The date is written with 17 significant digits, enough to tell any two doubles apart, so
        // a difference in the last bit shows in the text.
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                     .arg(r.Name, r.Artist, r.Album, r.Kind, r.Location, r.Time)
                     .arg(r.Size)
                     .arg(r.DateAdded, 0, 'g', 17)
                     .arg(r.PersistentID)
              << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                     .arg(r.HasPersistentID)
                     .arg(r.BitRate)
                     .arg(r.Duration)
                     .arg(r.Rating)
                     .arg(r.PlayedCount)
                     .arg(r.HasArtwork)
                     .arg(r.IsFileTrack)
                     .arg(r.IsDeadTrack)
                     .arg(r.TrackID + r.SourceID + r.PlaylistID + r.TrackDatabaseID);
    }
    return lines;
}

// The values the library server read when it loaded the file stand in for parsing
// it again: the same records, verdicts, reasons and progress, whatever the file holds.
TEST_F(LibraryXmlReaderTest, LoadedValuesReadAsParsingTheFileDoes) {
    // The accent in an existing file's name takes part in the comparison, next to a location whose
    // file is missing.
    const QString song = EncodeFileUrl(MusicFile(QStringLiteral("Caf\u00E9 song.mp3")));
    const QString missing = EncodeFileUrl(dir.Path(QStringLiteral("Music/gone.mp3")));
    const auto audio = [](const QString& name, const QString& location) {
        return AudioTrack(name, location);
    };
    // Adds the properties at the end, so one that repeats a key of the track overrides the earlier
    // value.
    const auto with = [](TFixtureTrack track, std::initializer_list<TFixtureProperty> more) {
        track.insert(track.end(), more.begin(), more.end());
        return track;
    };
    const TFixtureTrack full = with(
        audio(QStringLiteral("Full"), song),
        {Int("Size", "5000000000"), Int("Bit Rate", "256"),
         Date("Date Added", "2020-07-01T10:00:00Z"), Int("Play Count", "7"), Int("Rating", "80"),
         Int("Artwork Count", "2"), Str("Persistent ID", QStringLiteral("C7B8EDD04F93004D"))});
    // Elements inside the value of a key that the reader keeps, which makes it refuse the file.
    const TFixtureProperty markup = {QStringLiteral("Album"), QStringLiteral("<string>x</string>"),
                                     QStringLiteral("array")};
    const struct {
        const char* Name;
        std::vector<TFixtureTrack> Tracks;
        // Shifts the total that the library claims: -1 makes the file hold one track too many, 1
        // one too few. Where such a file also has a refused value, both ways have to name the same
        // one of the two faults.
        int TotalChange = 0;
    } cases[] = {
        {"every kept key, live, dead and not a file URL",
         {full,
          audio(QStringLiteral("Gone"), missing),
          audio(QStringLiteral("Web"), QStringLiteral("http://example.com/a.mp3")),
          audio(QStringLiteral("Spaced"), QStringLiteral(" ") + song + QStringLiteral(" ")),
          with(audio(QStringLiteral("No artist"), song), {Str("Artist", QStringLiteral(" "))}),
          AudioTrack(QStringLiteral("Video"), song, QStringLiteral("MPEG-4 video file")),
          AudioTrack(QStringLiteral("Stream"), song, QStringLiteral("MPEG audio stream"),
                     QStringLiteral("URL")),
          {Str("Name", QStringLiteral("Bare"))}}},
        {"repeated, trimmed, other spellings",
         {with(audio(QStringLiteral(" A "), song),
               {Str("Name", QStringLiteral("\tB")),
                Str("Name", QStringLiteral(" ")),
                Str("TRACK TYPE", QStringLiteral("remote")),
                Str("Trac\u212A Type", QStringLiteral("FILE")),
                Int("Artwork Count", "1"),
                Int("Artwork Count", "-1"),
                Int("Rating", "+5"),
                Date("Date Added", " 2020-01-15T10:00:00.250+02:00 "),
                Int("Bit Rate", " "),
                {QStringLiteral("Kind"), QStringLiteral("<key>x</key><string>y</string>"),
                 QStringLiteral("dict")},
                {QStringLiteral("Artist"), QStringLiteral("Text"), QStringLiteral("array")}}),
          audio(QStringLiteral("\x04Tit&#x5;le"), song)}},
        {"one plain track", {audio(QStringLiteral("A"), song)}},
        {"locations without a folder, ending in one, and a folder met again",
         {audio(QStringLiteral("A"), song), audio(QStringLiteral("B"), QStringLiteral("a.mp3")),
          audio(QStringLiteral("C"),
                EncodeFileUrl(dir.Path(QStringLiteral("Music"))) + QStringLiteral("/")),
          audio(QStringLiteral("D"), missing), audio(QStringLiteral("E"), song)}},
        {"markup in a value",
         {audio(QStringLiteral("A"), song), with(audio(QStringLiteral("B"), song), {markup})}},
        {"not a number", {audio(QStringLiteral("A"), song), with({}, {Int("Rating", "3 stars")})}},
        {"too large", {with({}, {Int("Bit Rate", "2147483648")})}},
        {"not a date", {with({}, {Date("Date Added", "2020-02-30T10:00:00Z")})}},
        {"oversized value",
         {with({}, {Str("Name", QString(MaxPlistValueBytes + 1, QLatin1Char('n')))})}},
        {"malformed escape", {audio(QStringLiteral("A"), QStringLiteral("file:///a%2"))}},
        {"one track more than the library holds",
         {audio(QStringLiteral("A"), song), audio(QStringLiteral("B"), song)},
         -1},
        {"one track fewer", {audio(QStringLiteral("A"), song)}, 1},
        {"a refused value after one track too many",
         {audio(QStringLiteral("A"), song), with({}, {markup})},
         -1},
        {"empty", {}},
    };
    TLibraryFixtureOptions options;
    // Lets the references and nested elements in the cases through as markup.
    options.EscapeText = false;
    // Leaves out the dead tracks and those without an artist, so the same file is also compared
    // under rules that remove records.
    TSearchCriteria ignoringDeadAndEmpty;
    ignoringDeadAndEmpty.IgnoreDeadTracks = true;
    ignoringDeadAndEmpty.EmptyFieldsDiffer = true;
    ignoringDeadAndEmpty.CompareArtist = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.WriteLibrary(c.Tracks, options);
        TLibraryServerOptions serverOptions;
        serverOptions.LibraryPath = path;
        // The loaded values are offered by ILocalLibraryServer and not by the interface that
        // opening returns, hence the cast, which gives null for any other server.
        const auto server =
            std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
        ASSERT_TRUE(server);
        const int total = static_cast<int>(c.Tracks.size()) + c.TotalChange;
        for (const TSearchCriteria& rules : {TSearchCriteria(), ignoringDeadAndEmpty}) {
            // Starts as true, so the check after the parse fails if ReadingOf does not set it.
            bool tookLoaded = true;
            const QStringList parsed = ReadingOf(path, total, rules, nullptr, tookLoaded);
            EXPECT_FALSE(tookLoaded);
            const QStringList loaded =
                ReadingOf(path, total, rules, server->LoadedTracks(), tookLoaded);
            // Without this check a reader that quietly parsed the file again would pass the
            // comparison.
            EXPECT_TRUE(tookLoaded);
            EXPECT_EQ(loaded, parsed);
        }
    }
}

// A read of the loaded values says it needs the library no more only when they cannot
// make it fail, and before it makes a record.
TEST_F(LibraryXmlReaderTest, AReadLetsGoOfTheLibraryOnlyWhenItCannotFail) {
    const QString song = EncodeFileUrl(MusicFile(QStringLiteral("a.mp3")));
    const QString path = dir.WriteLibrary(
        {AudioTrack(QStringLiteral("A"), song), AudioTrack(QStringLiteral("B"), song)});
    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = path;
    const auto server =
        std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
    ASSERT_TRUE(server);
    // The file holds two tracks, so only the total of 2 can succeed; 1 and 3 fail on the count.
    for (const int total : {1, 2, 3}) {
        SCOPED_TRACE(total);
        state.TrackList.clear();
        reader.LoadedTracks = server->LoadedTracks();
        // Tells "not called" from "called with an empty list", which a plain number could not.
        std::optional<std::size_t> recordsWhenLetGo;
        // Refers to this round's variable; each round sets the hook anew before it reads.
        reader.LetGoOfLibrary = [&] { recordsWhenLetGo = state.TrackList.size(); };
        EXPECT_EQ(Read(path, total) == TXmlVerdict::Succeeded, total == 2);
        EXPECT_TRUE(reader.TookLoadedTracks());
        // Zero records when the hook runs means the decision fell before the first one was made.
        // On the failing totals the hook must not run at all.
        EXPECT_EQ(recordsWhenLetGo, total == 2 ? std::optional<std::size_t>(0) : std::nullopt);
    }
}

// What the search's parser would read otherwise than the values say is left to it.
TEST_F(LibraryXmlReaderTest, LoadedValuesStandAsideForAFileTheyCannotStandFor) {
    const QByteArray library = BuildLibraryXml({AudioTrack(QStringLiteral("A"), QString())});
    // Everything from the root element on, so that each case can put its own declaration in front.
    const QByteArray body = library.mid(library.indexOf("<plist"));
    QByteArray longTopKey = body;
    // The 6 is the length of "<dict>", which places the key directly inside the outermost dict and
    // ahead of the tracks. It is one byte longer than a value may be.
    longTopKey.insert(longTopKey.indexOf("<dict>") + 6,
                      "<key>" + QByteArray(MaxPlistValueBytes + 1, 'k') + "</key><true/>");
    const struct {
        const char* Name;
        QByteArray Content;
        // What parsing gives. The server does open each of these files, so the last two verdicts
        // show that the parser is stricter and has the final word.
        TXmlVerdict Verdict;
    } cases[] = {
        {"ASCII declared", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + body,
         TXmlVerdict::Succeeded},
        {"a name expat does not know", "<?xml version=\"1.0\" encoding=\"utf8\"?>" + body,
         TXmlVerdict::Failed},
        {"a top-level key longer than any property", longTopKey, TXmlVerdict::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.WriteFile(QStringLiteral("other.xml"), c.Content);
        TLibraryServerOptions serverOptions;
        serverOptions.LibraryPath = path;
        const auto server =
            std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
        ASSERT_TRUE(server);
        reader.LoadedTracks = server->LoadedTracks();
        state.TrackList.clear();
        EXPECT_EQ(Read(path, 1), c.Verdict);
        // The values were offered, so the verdict above comes from the parse and not from them.
        EXPECT_FALSE(reader.TookLoadedTracks());
    }
}

/// Many tracks across folders: some files there, a folder missing, a "folder" that is
/// a file; a run of one folder, then folders taking turns.
std::vector<TFixtureTrack> TracksAcrossFolders(TFixtureDir& dir) {
    // A file in the place of a folder: nothing can exist below it, and looking there fails in
    // another way than for a missing folder.
    dir.WriteFile(QStringLiteral("Music/F7"), "not a folder");
    std::vector<TFixtureTrack> tracks;
    for (int n = 0; n < 400; ++n) {
        // The first 100 entries stay in folder 0, where one listing answers for all of them. After
        // that the folder changes with each entry.
        const int folder = n < 100 ? 0 : n % 9;
        const QString file = QStringLiteral("Music/F%1/%2.mp3").arg(folder).arg(n);
        // Folder 4 is not created and 7 is a file, and in the others each third file is missing.
        // This leaves 66 files among the first 100 entries and 134 among the rest, so 200 of the
        // 400 tracks are alive.
        if (folder != 4 && folder != 7 && n % 3 != 0)
            dir.WriteFile(file, "audio");
        tracks.push_back(AudioTrack(QString::number(n), EncodeFileUrl(dir.Path(file))));
    }
    return tracks;
}

/// The values the library server loaded from the file.
std::shared_ptr<const TLoadedTracks> ServerLoadedTracks(const QString& path) {
    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = path;
    const auto server =
        std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
    // The server ends with this function, while the shared pointer keeps the values alive for the
    // caller.
    return server ? server->LoadedTracks() : nullptr;
}

// Artists and albums taken from the loaded values are made once for each content,
// however far apart their entries stand: many texts, each the start of the next, and
// each coming back once all the others have come.
TEST_F(LibraryXmlReaderTest, LoadedTextsOfOneContentShareOneStringAcrossTheFile) {
    constexpr int distinct = 300;
    QString letters;
    // A text of 300 letters running through the alphabet; its first n letters serve as the artists
    // and albums, so they differ only in length.
    for (int n = 0; n < distinct; ++n)
        letters += QChar(u'a' + n % 26);
    std::vector<TFixtureTrack> tracks;
    for (int i = 0; i < 2 * distinct; ++i) {
        TFixtureTrack track =
            AudioTrack(QString::number(i), QStringLiteral("file:///missing/%1.mp3").arg(i));
        // Artists grow from 1 letter to 300 and then start over, while albums shrink from 300 to
        // 1. Entry 300 thus repeats entry 0 after 299 others have come between them.
        track[1].Value = letters.left(1 + i % distinct);
        track[2].Value = letters.left(distinct - i % distinct);
        tracks.push_back(track);
    }
    const QString path = dir.WriteLibrary(tracks);
    reader.LoadedTracks = ServerLoadedTracks(path);
    ASSERT_EQ(Read(path, 2 * distinct), TXmlVerdict::Succeeded);
    // The sharing is only looked at for records made from loaded values, so a parse must not have
    // taken over unnoticed.
    ASSERT_TRUE(reader.TookLoadedTracks());
    ASSERT_EQ(state.TrackList.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TNodeTagRec& record = *state.TrackList[i];
        ASSERT_EQ(record.Artist, tracks[i][1].Value) << i;
        ASSERT_EQ(record.Album, tracks[i][2].Value) << i;
        // The first 300 entries bring the texts for the first time and have no earlier twin to
        // share with.
        if (i < distinct)
            continue;
        const TNodeTagRec& first = *state.TrackList[i - distinct];
        // The content was asserted above, so what remains is that both records hold one string
        // rather than two equal ones.
        EXPECT_TRUE(IsSharedText(record.Artist, first.Artist)) << i;
        EXPECT_TRUE(IsSharedText(record.Album, first.Album)) << i;
    }
}

// The file system is asked beside the reading: each record must get its own answer,
// on both reading paths, whoever asked.
TEST_F(LibraryXmlReaderTest, DeadFlagsAcrossFoldersAreThoseOfALookAtEachFile) {
    // Not const, because the first track's location is broken after the good library has been
    // written.
    std::vector<TFixtureTrack> tracks = TracksAcrossFolders(dir);
    const int total = static_cast<int>(tracks.size());
    const QString path = dir.WriteLibrary(tracks);
    // The first entry's location is the last one the reading comes to.
    tracks.front().back().Value = QStringLiteral("file:///a%2G.mp3");
    // The same tracks but for the first. Locations are resolved from the end of the list, so the
    // fault turns up when the lookups for all other files have already been started.
    const QString broken = dir.WriteFile(QStringLiteral("broken.xml"), BuildLibraryXml(tracks));
    for (const bool takeLoaded : {false, true}) {
        SCOPED_TRACE(takeLoaded);
        state.TrackList.clear();
        // Set in each round, since the reader keeps what it was given before; null brings it back
        // to parsing.
        reader.LoadedTracks = takeLoaded ? ServerLoadedTracks(path) : nullptr;
        ASSERT_EQ(Read(path, total), TXmlVerdict::Succeeded);
        EXPECT_EQ(reader.TookLoadedTracks(), takeLoaded);
        ASSERT_EQ(state.TrackList.size(), tracks.size());
        int dead = 0;
        for (const auto& track : state.TrackList) {
            // Compared with a direct look at each file, so an answer that reached the wrong record
            // shows.
            EXPECT_EQ(track->IsDeadTrack, !RegularFileExists(track->Location))
                << track->Name.toStdString();
            dead += track->IsDeadTrack ? 1 : 0;
        }
        // 200 of the 400 tracks are dead. The wide bounds only make sure that both kinds are there
        // in number, without which the comparison above would prove little.
        EXPECT_GT(dead, 100);
        EXPECT_LT(dead, 300);

        state.TrackList.clear();
        reader.LoadedTracks = takeLoaded ? ServerLoadedTracks(broken) : nullptr;
        // The reading has to come to its end with lookups under way, and with the same reason on
        // both paths.
        EXPECT_EQ(Read(broken, total), TXmlVerdict::Failed);
        EXPECT_EQ(reader.TookLoadedTracks(), takeLoaded);
        EXPECT_EQ(reader.FailureReason(), u"the location \"file:///a%2G.mp3\" has a \"%\" "
                                          u"that is not followed by two hexadecimal digits");
    }
}

// Cancelling while the files are being looked up ends the reading at that pump, with
// every record left whole and nothing still at work on them afterwards.
TEST_F(LibraryXmlReaderTest, CancelWhileFilesAreLookedUpEndsAtThatPump) {
    const std::vector<TFixtureTrack> tracks = TracksAcrossFolders(dir);
    const int total = static_cast<int>(tracks.size());
    const QString path = dir.WriteLibrary(tracks);
    const std::shared_ptr<const TLoadedTracks> loaded = ServerLoadedTracks(path);
    ASSERT_TRUE(loaded);
    // Taking the loaded values pumps once per entry, then post-processing once per record.
    for (const int cancelAt : {1, total / 2, total + 1, total + total / 2, 2 * total}) {
        SCOPED_TRACE(cancelAt);
        state.TrackList.clear();
        // The flag and the pump count stay from the round before. Without the reset the reading
        // would end at once, or the hook would miss its number.
        state.SearchCancelled = false;
        view.PumpCount = 0;
        CancelAtPump(cancelAt);
        reader.LoadedTracks = loaded;
        // Holds for pump 800 too: a cancel at the last record still makes the whole read
        // cancelled.
        EXPECT_EQ(Read(path, total), TXmlVerdict::Cancelled);
        EXPECT_TRUE(reader.TookLoadedTracks());
        EXPECT_EQ(view.PumpCount, cancelAt);
        // Every track here is kept: post-processing drops none of them.
        EXPECT_EQ(state.TrackList.size(),
                  static_cast<std::size_t>(cancelAt <= total ? cancelAt - 1 : total));
        // Dropping records must not leave null pointers behind when it is cut short.
        for (const auto& track : state.TrackList)
            ASSERT_TRUE(track);
    }
}

/// The rewrite wait, driven by a sleep that counts ticks and can touch the file.
class LibraryRewriteWaitTest : public LibraryXmlReaderTest {
protected:
    QString path;
    int sleeps = 0;
    // The number of the sleep during which the file changes; -1 matches none, as the count starts
    // at 1.
    int touchAtSleep = -1;

    void SetUp() override {
        path = dir.WriteLibrary({});
        // Takes the place of the reader's sleep and checks that a tick is 100 ms long. The file
        // changes while the reader sleeps, so it can notice only at a look that follows.
        reader.SleepMs = [this](int ms) {
            EXPECT_EQ(ms, 100);
            if (++sleeps == touchAtSleep)
                Touch();
        };
    }

    void Touch() {
        // A stamp that differs only in its nanoseconds still counts as a change.
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The access time is written back unchanged; only the second entry, the modification time,
        // moves.
        timespec times[2] = {info.st_atim, info.st_mtim};
        // The remainder keeps the value in the allowed range: 999999999 becomes 0, which is still
        // another stamp.
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

// With no stamp from an earlier search there is nothing to compare with, so even a pending rewrite
// cannot be waited for. The call records the stamp for the next search.
TEST_F(LibraryRewriteWaitTest, FirstSearchNeverWaits) {
    reader.XmlRewritePending = true;
    EXPECT_TRUE(reader.WaitForLibraryRewrite(path, run));
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(reader.XmlFileAge, FileStampOf(path));
}

TEST_F(LibraryRewriteWaitTest, ChangedFileStartsAtOnceAndClearsPending) {
    // Stands for the first search, which records the stamp that the later call compares with.
    ASSERT_TRUE(reader.WaitForLibraryRewrite(path, run));
    reader.XmlRewritePending = true;
    Touch();
    EXPECT_TRUE(reader.WaitForLibraryRewrite(path, run));
    // The stamp already differs when the wait begins, so the rewrite is taken as done without a
    // single tick.
    EXPECT_EQ(sleeps, 0);
    EXPECT_FALSE(reader.XmlRewritePending);
    EXPECT_EQ(reader.XmlFileAge, FileStampOf(path));
}

TEST_F(LibraryRewriteWaitTest, UnchangedFileWithoutPendingDoesNotWait) {
    ASSERT_TRUE(reader.WaitForLibraryRewrite(path, run));
    // The stamp is the same as before, but without a pending rewrite there is no reason to expect
    // a new one.
    EXPECT_TRUE(reader.WaitForLibraryRewrite(path, run));
    EXPECT_EQ(sleeps, 0);
}

TEST_F(LibraryRewriteWaitTest, PendingRewriteWaitsForTheStampOrTheBound) {
    struct TCase {
        const char* Name;
        int TouchAtSleep;
        int CancelAtPump;
        int ExpectedSleeps;
        bool ExpectedResult;
        bool ExpectedPending;
    };
    const TCase cases[] = {
        // Looks at the file on ticks 0, 10, ..., 50 of each wait of 51 ticks.
        {"changes in the first wait", 15, -1, 21, true, false},
        {"changes as the first wait ends", 51, -1, 51, true, false},
        {"changes in the second wait", 60, -1, 62, true, false},
        {"never changes", -1, -1, 102, true, true},
        {"cancelled while waiting", -1, 3, 3, false, true},
    };
    for (const TCase& c : cases) {
        // Makes the next call a first search again, which records the file's present stamp without
        // waiting and gives each case a fresh start.
        reader.XmlFileAge.reset();
        ASSERT_TRUE(reader.WaitForLibraryRewrite(path, run));
        reader.XmlRewritePending = true;
        sleeps = 0;
        touchAtSleep = c.TouchAtSleep;
        view.PumpCount = 0;
        // The hook of the case before would otherwise stay; -1 puts one in its place that cancels
        // nothing.
        CancelAtPump(c.CancelAtPump);
        state.SearchCancelled = false;
        EXPECT_EQ(reader.WaitForLibraryRewrite(path, run), c.ExpectedResult) << c.Name;
        // Ticks count from 0 and each sleeps before it looks, so tick 20 follows sleep 21: a
        // change at sleep 15 is seen there. One at sleep 60 falls in the second wait, whose tick
        // 10 follows sleep 51 + 11 = 62. Two waits of 51 ticks bound it at 102.
        EXPECT_EQ(sleeps, c.ExpectedSleeps) << c.Name;
        // When the bound is reached the search goes on with the file as it is, but the rewrite
        // stays pending, as it does after a cancel.
        EXPECT_EQ(reader.XmlRewritePending, c.ExpectedPending) << c.Name;
    }
    // A cancelled wait ends the read.
    reader.XmlRewritePending = true;
    // The last case's hook is still set to cancel at pump 3, and with the count back at 0 it fires
    // during the wait, before anything of the file is parsed.
    view.PumpCount = 0;
    state.SearchCancelled = false;
    EXPECT_EQ(Read(path, 0), TXmlVerdict::Cancelled);
}

} // namespace
