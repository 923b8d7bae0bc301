/*
 * Exercises the library generator by feeding seeded options through GenerateTracks and comparing
 * what its consumers make of the tracks: rendered XML, in-memory records and files on disk. Most
 * tests start from Options(), which fixes the seed so that counts and contents repeat from run to
 * run. ParseLibrary gives an independent reading of the XML, while the last test sends the same
 * tracks through the real XML reader and expects its records to equal those of ToTrackRecords.
 * Tests that touch the disk point MusicFolder into a temporary folder before generating, because
 * the file paths are fixed at generation.
 */
#include "genlibrary/LibraryGenerator.h"
#include "genlibrary/LocationUrl.h"
#include "genlibrary/PlistWriter.h"
#include "run/LibraryXmlReader.h"
#include "search/StringComparison.h"
#include "support/QtPrinting.h"
#include "support/RecordingSearchView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The space in the music folder is deliberate: a file location below it has to be percent-encoded,
// while the file path keeps the plain space. Fields not set here keep the defaults of TGenOptions,
// and tests override them before generating.
TGenOptions Options(int tracks, quint32 seed) {
    TGenOptions options;
    options.TrackCount = tracks;
    options.Seed = seed;
    options.MusicFolder = QStringLiteral("/srv/Music Library");
    return options;
}

// What ParseLibrary found. An empty Error means the XML was well formed; after a failure the other
// fields hold only what was read up to that point.
struct TParsedLibrary {
    QString Error;
    int TrackEntries = 0;
    QSet<QString> TopLevelKeys;
};

/// Parses as the library reader sees the file: track entries are the dicts at depth
/// 3 inside the first depth-2 dict.
TParsedLibrary ParseLibrary(const QByteArray& xml) {
    TParsedLibrary parsed;
    QXmlStreamReader reader(xml);
    // Only dict elements count towards the depth. For a root dict holding a tracks dict that holds
    // two entries, the depth runs 1, 2, 3, 2, 3, 2, 1, which gives a TrackEntries of 2.
    int dictDepth = 0;
    bool tracksSeen = false;
    bool inTracks = true;
    QString lastElement;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            lastElement = reader.name().toString();
            if (reader.name() == QLatin1String("dict")) {
                ++dictDepth;
                if (dictDepth == 2)
                    tracksSeen = true;
                if (dictDepth == 3 && inTracks)
                    ++parsed.TrackEntries;
            } else if (reader.name() == QLatin1String("key") && dictDepth == 1) {
                // readElementText also consumes the closing key tag. That leaves the depth intact,
                // since the loop tracks end tags of dict elements only.
                parsed.TopLevelKeys.insert(reader.readElementText());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("dict")) {
            --dictDepth;
            // Falling back to depth 1 closes the first depth-2 dict for good. Without this, dicts
            // nested at depth 3 in later sections, such as playlist items, would be counted as
            // tracks.
            if (dictDepth < 2 && tracksSeen)
                inTracks = false;
        }
    }
    // A syntax error also makes atEnd() true, so the loop ends normally and the failure shows up
    // only here. A truncated document is reported the same way.
    if (reader.hasError())
        parsed.Error = reader.errorString();
    return parsed;
}

} // namespace

// Generation and rendering both run twice for the equality check, so hidden state in either one,
// such as a clock or a shared random source, would show up as a byte difference.
TEST(LibraryGenerator, SameSeedSameLibraryOtherSeedOther) {
    const TGenOptions options = Options(400, 42);
    const QByteArray first = RenderLibraryXml(GenerateTracks(options), options);
    EXPECT_EQ(first, RenderLibraryXml(GenerateTracks(options), options));
    // Only the seed differs from the first options, so the inequality cannot come from a different
    // track count.
    const TGenOptions other = Options(400, 43);
    EXPECT_NE(first, RenderLibraryXml(GenerateTracks(other), other));
}

TEST(LibraryGenerator, XmlIsWellFormedWithOneEntryPerTrackInEveryLayout) {
    struct TCase {
        bool Crlf;
        bool NameFirst;
        bool Stress;
        int Tracks;
    };
    // The rows mix line ending, key order and vocabulary, and end with the smallest libraries: a
    // single track, and none at all, which must still give a complete document with its top-level
    // keys.
    const TCase cases[] = {{false, false, false, 600},
                           {true, false, false, 300},
                           {false, true, true, 300},
                           {true, true, false, 1},
                           {false, false, false, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "crlf " << c.Crlf << " nameFirst " << c.NameFirst
                                        << " tracks " << c.Tracks);
        TGenOptions options = Options(c.Tracks, 5);
        options.Crlf = c.Crlf;
        options.NameFirstKeys = c.NameFirst;
        options.StressVocabulary = c.Stress;
        const QByteArray xml = RenderLibraryXml(GenerateTracks(options), options);
        const TParsedLibrary parsed = ParseLibrary(xml);
        EXPECT_EQ(parsed.Error, QString());
        EXPECT_EQ(parsed.TrackEntries, c.Tracks);
        EXPECT_TRUE(parsed.TopLevelKeys.contains(QStringLiteral("Music Folder")));
        EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        EXPECT_TRUE(xml.contains("\"-//Apple Computer//DTD PLIST 1.0//EN\""));
        EXPECT_TRUE(xml.endsWith(c.Crlf ? "</plist>\r\n" : "</plist>\n"));
        // With CRLF the number of pairs must equal the number of line feeds, so that no bare line
        // feed slips in; without it no pair may occur.
        EXPECT_EQ(xml.count("\r\n"), c.Crlf ? xml.count('\n') : 0);
        // Ampersands are expected as the numeric reference &#38;, as the plist writer test below
        // spells out, so the named form must not appear even for names that contain one.
        EXPECT_FALSE(xml.contains("&amp;"));
        EXPECT_FALSE(xml.contains("\n ")); // indents are tabs only
    }
}

TEST(LibraryGenerator, DuplicateShareAsAskedAndVariantsResembleTheirOriginals) {
    // A share of 0.0 is the edge case: no track may then name an original, and the similarity
    // check reduces to 0 >= 0.
    for (const double share : {0.0, 0.15, 0.5}) {
        SCOPED_TRACE(share);
        TGenOptions options = Options(2000, 9);
        options.DuplicateShare = share;
        const std::vector<TGenTrack> tracks = GenerateTracks(options);
        ASSERT_EQ(tracks.size(), 2000u);
        int variants = 0;
        int similar = 0;
        for (const TGenTrack& track : tracks) {
            // Zero marks a track that is not a variant of another one.
            if (track.VariantOf == 0)
                continue;
            ++variants;
            // Track IDs start at 201 and rise by 2, so ID 205 belongs to index (205 - 201) / 2 =
            // 2. The assertion after it confirms the mapping; an even ID such as 206 would also
            // land on index 2 and fail there.
            const TGenTrack& original = tracks[static_cast<std::size_t>(track.VariantOf - 201) / 2];
            ASSERT_EQ(original.TrackID, track.VariantOf);
            // Variants do not form chains: the track a variant points to must itself be an
            // original.
            EXPECT_EQ(original.VariantOf, 0);
            EXPECT_NE(original.PersistentID, track.PersistentID);
            // Names are compared by their word characters only, so added punctuation does not
            // lower the score.
            if (StringSimilarity(WordCharsOnly(track.Name), WordCharsOnly(original.Name)) >= 0.6)
                ++similar;
        }
        // Rounding matters because 0.15 has no exact binary form: the product must come out as 300
        // even if it lands just below it.
        EXPECT_EQ(variants, static_cast<int>(std::lround(2000 * share)));
        // Case, punctuation and suffixes keep a variant's name close to the original's.
        EXPECT_GE(similar, variants * 9 / 10);
    }
}

// The sample has to be large enough for the rare kinds and gaps to turn up, and the fixed seed
// keeps the outcome stable. Except for the listed kinds, which must each occur, only a count above
// zero is required, so the generator's proportions may change freely.
TEST(LibraryGenerator, MixesTrackKindsAndMissingKeys) {
    const std::vector<TGenTrack> tracks = GenerateTracks(Options(3000, 3));
    QSet<QString> kinds;
    int videos = 0, remote = 0, urls = 0, noArtist = 0, noDate = 0, nonAscii = 0;
    for (const TGenTrack& track : tracks) {
        kinds.insert(track.Kind);
        videos += track.IsVideo ? 1 : 0;
        if (track.TrackType == QLatin1String("Remote")) {
            ++remote;
            EXPECT_TRUE(track.Location.isEmpty());
        }
        if (track.TrackType == QLatin1String("URL")) {
            ++urls;
            EXPECT_TRUE(track.Location.startsWith(QLatin1String("http://")));
        }
        noArtist += track.Artist.isEmpty() ? 1 : 0;
        // An invalid DateAdded stands for a track without that key.
        noDate += track.DateAdded.isValid() ? 0 : 1;
        // The two encodings agree only for pure ASCII. An é is one byte in Latin-1 and two in
        // UTF-8, and characters outside Latin-1 cannot be represented in it, so either makes the
        // arrays differ.
        nonAscii += track.Name.toLatin1() != track.Name.toUtf8() ? 1 : 0;
    }
    for (const char* kind : {"MPEG audio file", "AAC audio file", "Purchased AAC audio file",
                             "Apple Lossless audio file", "MPEG-4 video file"})
        EXPECT_TRUE(kinds.contains(QString::fromLatin1(kind))) << kind;
    EXPECT_GT(videos, 0);
    EXPECT_GT(remote, 0);
    EXPECT_GT(urls, 0);
    EXPECT_GT(noArtist, 0);
    EXPECT_GT(noDate, 0);
    EXPECT_GT(nonAscii, 0);
}

TEST(LibraryGenerator, LocationsEncodeAsTheLibraryOwnerDoes) {
    struct TCase {
        const char* Path;
        bool Localhost;
        const char* Url;
    };
    // The rows pin down which characters stay literal. Slashes, ampersands, parentheses, commas,
    // apostrophes, underscores and plus signs pass unchanged, while spaces, percent signs,
    // brackets and characters such as ; @ and ! are escaped. Text outside ASCII is escaped per
    // UTF-8 byte with upper-case digits, so é becomes %C3%A9.
    const TCase cases[] = {
        {"/Music/AC_DC/Back in Black/01 Hells Bells.mp3", false,
         "file:///Music/AC_DC/Back%20in%20Black/01%20Hells%20Bells.mp3"},
        {"/M/800% Length #1 [Alt].mp3", true,
         "file://localhost/M/800%25%20Length%20%231%20%5BAlt%5D.mp3"},
        {"/M/Café ❦ 東京.m4a", false, "file:///M/Caf%C3%A9%20%E2%9D%A6%20%E6%9D%B1%E4%BA%AC.m4a"},
        {"/M/Rock & Roll (Live), Pt. 2 - It's_+.mp3", false,
         "file:///M/Rock%20&%20Roll%20(Live),%20Pt.%202%20-%20It's_+.mp3"},
        {"/M/Why?;@!\"<>.mp3", false, "file:///M/Why%3F%3B%40%21%22%3C%3E.mp3"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EncodeFileUrl(QString::fromUtf8(c.Path), c.Localhost), QString::fromUtf8(c.Url));

    // A slash would split the name into two path components, so it becomes an underscore, as does
    // the colon in the next case. The second argument is the fallback used when the name is empty.
    EXPECT_EQ(SafeFileName(QStringLiteral("AC/DC"), QString()), QStringLiteral("AC_DC"));
    EXPECT_EQ(SafeFileName(QStringLiteral("Insomnia: No Peace"), QString()),
              QStringLiteral("Insomnia_ No Peace"));
    EXPECT_EQ(SafeFileName(QString(), QStringLiteral("Unknown Album")),
              QStringLiteral("Unknown Album"));

    // Every generated file location decodes to its file's path; both URL forms occur.
    int localhost = 0;
    int emptyHost = 0;
    for (const TGenTrack& track : GenerateTracks(Options(1500, 11))) {
        if (track.TrackType != QLatin1String("File"))
            continue;
        const bool withHost = track.Location.startsWith(QLatin1String("file://localhost/"));
        (withHost ? localhost : emptyHost) += 1;
        const QString encodedPath = track.Location.mid(withHost ? 16 : 7);
        EXPECT_EQ(QUrl::fromPercentEncoding(encodedPath.toLatin1()), track.FilePath);
        EXPECT_TRUE(track.FilePath.startsWith(QLatin1String("/srv/Music Library/")));
        EXPECT_FALSE(QFileInfo(track.FilePath).fileName().contains(u':'));
    }
    EXPECT_GT(localhost, 0);
    EXPECT_GT(emptyHost, 0);
}

TEST(LibraryGenerator, PlistWriterEscapesFormatsDatesAndWrapsData) {
    struct TEscape {
        const char* Text;
        const char* Written;
    };
    // Only markup characters are replaced, and by numeric references. Quotes stay as they are, and
    // text outside ASCII is written as plain UTF-8. The "&&" row checks that neighbouring
    // characters are escaped one by one.
    const TEscape escapes[] = {
        {"Rock & Roll <Live>", "Rock &#38; Roll &#60;Live&#62;"},
        {"Delroy \"Chris\" Cooper's", "Delroy \"Chris\" Cooper's"},
        {"Café ❦ 東京", "Café ❦ 東京"},
        {"&&", "&#38;&#38;"},
        {"", ""},
    };
    for (const TEscape& e : escapes) {
        QByteArray out;
        TPlistWriter::AppendEscaped(out, QString::fromUtf8(e.Text));
        EXPECT_EQ(out, QByteArray(e.Written));
    }

    struct TDate {
        qint64 Seconds;
        const char* Text;
    };
    // The rows cover the epoch, a leap day in a century year, the last second of a day, a time
    // before 1970 and a value beyond the signed 32-bit range. For -1 the day must be rounded down,
    // not towards zero, to give 23:59:59 of the day before.
    const TDate dates[] = {{0, "1970-01-01T00:00:00Z"},
                           {951782400, "2000-02-29T00:00:00Z"},
                           {1703980799, "2023-12-30T23:59:59Z"},
                           {-1, "1969-12-31T23:59:59Z"},
                           {4102444800, "2100-01-01T00:00:00Z"}};
    for (const TDate& d : dates) {
        QByteArray out;
        TPlistWriter::AppendDate(out, d.Seconds);
        EXPECT_EQ(out, QByteArray(d.Text));
    }

    TPlistWriter writer(false);
    // The first argument sets the indent, three tabs here. 100 bytes make 34 groups of three, the
    // last one padded, so 34 * 4 = 136 base64 characters, split into 72 and 64.
    writer.Data(3, "Smart Info", QByteArray(100, 'x'));
    const QList<QByteArray> lines = writer.Text().split('\n');
    ASSERT_EQ(lines.size(), 6); // key, <data>, 136 base64 characters on two lines, </data>, ""
    EXPECT_EQ(lines[0], "\t\t\t<key>Smart Info</key>");
    EXPECT_EQ(lines[1], "\t\t\t<data>");
    EXPECT_EQ(lines[2].size(), 3 + 72);
    // "eHh4" is the base64 form of "xxx", so the data starts directly after the tabs.
    EXPECT_TRUE(lines[2].startsWith("\t\t\teHh4"));
    EXPECT_EQ(lines[3].size(), 3 + 136 - 72);
    EXPECT_EQ(lines[4], "\t\t\t</data>");
    // Trimming removes the tabs before the two lines are joined, leaving one continuous base64
    // text to decode.
    EXPECT_EQ(QByteArray::fromBase64(lines[2].trimmed() + lines[3].trimmed()),
              QByteArray(100, 'x'));
}

TEST(LibraryGenerator, RecordsAreTheAudioFileTracksAsTheReaderBuildsThem) {
    // Builds a track with just the fields that the selection and the time conversion depend on;
    // the tests below adjust single tracks afterwards.
    auto track = [](const char* type, const char* kind, int ms) {
        TGenTrack t;
        t.TrackType = QString::fromLatin1(type);
        t.Kind = QString::fromLatin1(kind);
        t.TotalTimeMs = ms;
        t.FilePath = QStringLiteral("/m/a b.mp3");
        t.Location = QStringLiteral("file:///m/a%20b.mp3");
        return t;
    };
    // Entries 0, 5, 6 and 7 survive. The video, the two tracks that are not files and the file
    // without a kind are dropped. Entry 5 shows that both the track type and the word "audio" are
    // matched without regard to case.
    std::vector<TGenTrack> tracks = {
        track("File", "MPEG audio file", 59500),
        track("File", "MPEG-4 video file", 1000),
        track("Remote", "AAC audio file", 1000),
        track("URL", "", 1000),
        track("File", "", 1000),
        track("file", "Apple Lossless AUDIO file", 59501),
        track("File", "AAC audio file", 3600000),
        track("File", "AAC audio file", 0),
    };
    // The top bit is set, so the value does not fit a positive qint64 and the record must keep the
    // same 64 bits as a negative number.
    tracks[0].PersistentID = 0xFEDCBA9876543210ULL;
    tracks[0].ArtworkCount = 2;
    // Larger than 32 bits can hold, so a narrowed size would be caught.
    tracks[0].Size = 5000000000LL;

    const TTrackList records = ToTrackRecords(tracks);
    ASSERT_EQ(records.size(), 4u);
    struct TExpected {
        const char* Time;
        int Duration;
    };
    // Time and Duration round differently. 59500 ms gives "0:59" and 59, while 59501 ms rounds up
    // to "1:00" in the text although Duration still drops the fraction and stays at 59. Hours
    // appear only once they are needed.
    const TExpected expected[] = {{"0:59", 59}, {"1:00", 59}, {"1:00:00", 3600}, {"0:00", 0}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->Time, QLatin1String(expected[i].Time)) << i;
        EXPECT_EQ(records[i]->Duration, expected[i].Duration) << i;
        EXPECT_TRUE(records[i]->IsFileTrack);
        EXPECT_FALSE(records[i]->IsDeadTrack);
        EXPECT_EQ(records[i]->Location, QStringLiteral("/m/a b.mp3"));
        EXPECT_EQ(records[i]->DateAdded, 0.0); // no Date Added key
    }
    EXPECT_EQ(records[0]->PersistentID, static_cast<qint64>(0xFEDCBA9876543210ULL));
    EXPECT_LT(records[0]->PersistentID, 0);
    EXPECT_TRUE(records[0]->HasArtwork);
    EXPECT_FALSE(records[1]->HasArtwork);
    EXPECT_EQ(records[0]->Size, 5000000000LL);
    // The case-insensitive match must not alter the stored text. Record 1 is the former entry 5,
    // since the dropped tracks leave no gaps.
    EXPECT_EQ(records[1]->Kind, QStringLiteral("Apple Lossless AUDIO file"));
}

TEST(LibraryGenerator, RecordDatesAreLocalDaysWithTheOffsetOfTheirDate) {
    const QDateTime winter(QDate(2020, 1, 15), QTime(10, 0), Qt::UTC);
    const QDateTime summer(QDate(2020, 7, 1), QTime(10, 0), Qt::UTC);
    // The expected values hold only where winter is one hour and summer two hours ahead of UTC, so
    // other time zones skip the test instead of failing.
    if (winter.toLocalTime().offsetFromUtc() != 3600 ||
        summer.toLocalTime().offsetFromUtc() != 7200)
        GTEST_SKIP() << "needs TZ=Europe/Berlin, as CTest sets it";
    std::vector<TGenTrack> tracks(2);
    // Without a file type and an audio kind, ToTrackRecords would leave these tracks out.
    for (TGenTrack& track : tracks) {
        track.TrackType = QStringLiteral("File");
        track.Kind = QStringLiteral("MPEG audio file");
    }
    tracks[0].DateAdded = winter;
    tracks[1].DateAdded = summer;
    const TTrackList records = ToTrackRecords(tracks);
    ASSERT_EQ(records.size(), 2u);
    // The whole part counts local days and the fraction is the local time of day: 10:00 UTC plus
    // one hour is 11/24. The summer value below uses two hours, giving 12/24, and its day number
    // is 168 higher, the days from 15 January to 1 July. Applying one offset to both dates would
    // shift one of them by an hour.
    EXPECT_DOUBLE_EQ(records[0]->DateAdded, 43845.0 + 11.0 / 24.0); // 11:00 CET
    EXPECT_DOUBLE_EQ(records[1]->DateAdded, 44013.0 + 12.0 / 24.0); // 12:00 CEST
}

TEST(LibraryGenerator, CreatesPlaceholdersLeavingSomeDeadAndNeverOverwrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TGenOptions options = Options(1000, 21);
    // Must be set before GenerateTracks, since each FilePath is built below this folder and
    // CreateTrackFiles writes to those paths.
    options.MusicFolder = dir.filePath(QStringLiteral("Music"));
    const std::vector<TGenTrack> tracks = GenerateTracks(options);

    const TGenFileReport report = CreateTrackFiles(tracks, 0.03);
    EXPECT_EQ(report.Error, QString());
    EXPECT_EQ(report.Existing, 0);
    int fileTracks = 0;
    int present = 0;
    const TGenTrack* firstPresent = nullptr;
    for (const TGenTrack& track : tracks) {
        if (track.TrackType != QLatin1String("File"))
            continue;
        ++fileTracks;
        if (QFileInfo(track.FilePath).isFile()) {
            ++present;
            firstPresent = firstPresent ? firstPresent : &track;
        }
    }
    // Counting on disk checks the report independently. It also shows that file paths are
    // distinct, as two tracks sharing one would be counted twice here but created once.
    EXPECT_EQ(present, report.Created);
    EXPECT_EQ(report.Created + report.LeftMissing, fileTracks);
    // The bounds are loose around the requested 3 percent, because the share need not be met
    // exactly. With 900 file tracks they would be 9 and 56, around an expected 27.
    EXPECT_GT(report.LeftMissing, fileTracks / 100);
    EXPECT_LT(report.LeftMissing, fileTracks / 16);

    // A second run leaves every file alone, whatever it holds.
    ASSERT_NE(firstPresent, nullptr);
    QFile existing(firstPresent->FilePath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    // Closing flushes the text to disk before the second run looks at the file.
    existing.close();
    const TGenFileReport again = CreateTrackFiles(tracks, 0.03);
    EXPECT_EQ(again.Created, 0);
    EXPECT_EQ(again.Existing, report.Created);
    // The same tracks must be left missing again. A choice that varied between runs would fill in
    // some dead tracks on the second one.
    EXPECT_EQ(again.LeftMissing, report.LeftMissing);
    QFile kept(firstPresent->FilePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

TEST(LibraryGenerator, RecordsMatchWhatTheXmlReaderReads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each pass uses another key order together with the other line ending, so the reader meets
    // both layouts of the same tracks.
    for (const bool nameFirst : {false, true}) {
        SCOPED_TRACE(nameFirst ? "name-first" : "numbers-first");
        TGenOptions options = Options(400, 31);
        options.MusicFolder = dir.filePath(QStringLiteral("Music"));
        options.NameFirstKeys = nameFirst;
        options.Crlf = nameFirst;
        const std::vector<TGenTrack> tracks = GenerateTracks(options);
        // A share of 0.0 leaves no file missing. ToTrackRecords gives records that are not dead,
        // so a missing file could make the reader's result differ for a reason unrelated to the
        // XML.
        ASSERT_EQ(CreateTrackFiles(tracks, 0.0).Error, QString());
        const QString path = dir.filePath(QStringLiteral("Library.xml"));
        ASSERT_TRUE(WriteLibraryXml(tracks, options, path));

        TSearchState state;
        state.ProgressTotal = static_cast<int>(tracks.size());
        TRecordingSearchView view;
        TRunControl run(state, view, 0);
        TLibraryXmlReader reader;
        ASSERT_EQ(reader.ReadLibraryXml(path, TSearchCriteria(), run), TXmlVerdict::Succeeded);

        const TTrackList expected = ToTrackRecords(tracks);
        // Stops here on a mismatch, as the loop indexes both lists in parallel. Comparing by
        // position also requires the reader to keep the order of the tracks.
        ASSERT_EQ(state.TrackList.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const TNodeTagRec& read = *state.TrackList[i];
            const TNodeTagRec& made = *expected[i];
            SCOPED_TRACE(made.Name.toStdString());
            EXPECT_EQ(read.Location, made.Location);
            EXPECT_EQ(read.Name, made.Name);
            EXPECT_EQ(read.Artist, made.Artist);
            EXPECT_EQ(read.Album, made.Album);
            EXPECT_EQ(read.Kind, made.Kind);
            EXPECT_EQ(read.Size, made.Size);
            EXPECT_EQ(read.PersistentID, made.PersistentID);
            EXPECT_EQ(read.Duration, made.Duration);
            EXPECT_EQ(read.Time, made.Time);
            EXPECT_EQ(read.BitRate, made.BitRate);
            EXPECT_EQ(read.Rating, made.Rating);
            EXPECT_EQ(read.PlayedCount, made.PlayedCount);
            EXPECT_EQ(read.HasArtwork, made.HasArtwork);
            EXPECT_EQ(read.IsFileTrack, made.IsFileTrack);
            EXPECT_EQ(read.IsDeadTrack, made.IsDeadTrack);
            // Dates are fractions of days in floating point, so the two routes may differ in the
            // last digits. The tolerance of 1e-9 days is less than a tenth of a millisecond.
            EXPECT_NEAR(read.DateAdded, made.DateAdded, 1e-9);
        }
    }
}
