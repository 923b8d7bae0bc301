/*
 * Runs the sorrelby-scan program as a child process on libraries written into temporary folders,
 * and checks its exit status, its two output streams and what it leaves on disk. Helpers give a
 * run its own home, data folder and time zone, gather the result, and reduce the JSON output to
 * group names, marks or persistent IDs that can be compared. The first tests read libraries and
 * must leave them as they were; later ones mark, delete and undo, and also run two scans at once
 * or interrupt one. A scan changes its library, so tests that delete write a new one or restore
 * its bytes before reusing it.
 */
#include "genlibrary/LibraryGenerator.h"
#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/MarkingLibraryFixture.h"
#include "support/QtPrinting.h"
#include "support/SmallVolume.h"
#include "support/SortedPlist.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TScanResult {
    // Stays -1 when the program crashed or did not end in time, a value that no expected status
    // equals.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

/// Runs sorrelby-scan in the folder, with a home and data folder of its own there;
/// standard output goes to `outputFile` when one is named. ITUNES_LIBRARY_XML names
/// the folder's "Library.xml", which the scan must never take for the file it is given.
void StartScanIn(const TFixtureDir& dir, const QStringList& arguments, QProcess& process,
                 const QString& outputFile = {}) {
    // A home that exists, on the volume of the music files: their trash is then the one
    // in the data folder, not one at the top of the volume.
    EXPECT_TRUE(QDir().mkpath(dir.Path(QStringLiteral("home"))));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keep whatever the scan might write out of the user's data.
    environment.insert(QStringLiteral("HOME"), dir.Path(QStringLiteral("home")));
    // The program's own data goes here, the trash included, so tests look for trashed files under
    // data/Trash and for the record of a deletion below data.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.Path(QStringLiteral("data")));
    // A fixed zone makes the dates predictable: 07:41:01 UTC on 25 August shows as 09:41:01 in
    // Berlin's summer time.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    environment.insert(QStringLiteral("ITUNES_LIBRARY_XML"),
                       dir.Path(QStringLiteral("Library.xml")));
    process.setProcessEnvironment(environment);
    // Relative arguments such as "folder:Music/A" are resolved against this folder.
    process.setWorkingDirectory(dir.Path(QString()));
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    // Returns without waiting, so a caller can interrupt the scan while it runs; ScanIn() waits
    // for it.
    process.start(QStringLiteral(SORRELBY_SCAN), arguments);
}

// Both streams are pipes unless a file is named, so the scan sees no terminal: it shows no
// progress and cannot ask a question. With an output file, Out stays empty because the text goes
// there.
TScanResult ScanIn(const TFixtureDir& dir, const QStringList& arguments,
                   const QString& outputFile = {}) {
    QProcess process;
    StartScanIn(dir, arguments, process, outputFile);
    EXPECT_TRUE(process.waitForFinished(60000));
    TScanResult result;
    // exitCode() has no meaning after a crash, so such an end is reported as -1.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Output that does not parse fails the test here and gives an empty object, so lookups in it yield
// missing values instead of crashing.
QJsonObject ParseJson(const TScanResult& result) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.Out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.Out.toStdString();
    return document.object();
}

/// A small library: three takes of one song (one of them with a missing file and no
/// date added, one on another album and of another length) and one other song.
class ScanCli : public testing::Test {
protected:
    void SetUp() override {
        const QString song1 = dir_.WriteFile(QStringLiteral("Music/Song.mp3"), "x");
        const QString song3 = dir_.WriteFile(QStringLiteral("Music/Song (Live).mp3"), "x");
        const QString other = dir_.WriteFile(QStringLiteral("Music/Other.mp3"), "x");
        // No file is written under this name, which makes its track dead. The comma forces the CSV
        // output to quote the path.
        const QString missing = dir_.Path(QStringLiteral("Music/song, missing.mp3"));
        // Values shared by the four tracks. The size of 3000000000 does not fit a signed 32-bit
        // integer, and the comma in the artist needs quoting in CSV.
        const auto track = [](const QString& name, const QString& album, const QString& ms,
                              const QString& id, const QString& location) {
            return TFixtureTrack{
                {QStringLiteral("Name"), name},
                {QStringLiteral("Artist"), QStringLiteral("Band, The")},
                {QStringLiteral("Album"), album},
                {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                {QStringLiteral("Size"), QStringLiteral("3000000000"), QStringLiteral("integer")},
                {QStringLiteral("Total Time"), ms, QStringLiteral("integer")},
                {QStringLiteral("Bit Rate"), QStringLiteral("320"), QStringLiteral("integer")},
                {QStringLiteral("Persistent ID"), id},
                {QStringLiteral("Track Type"), QStringLiteral("File")},
                {QStringLiteral("Location"), EncodeFileUrl(location)}};
        };
        // The quotation marks have to be doubled in CSV.
        const QString sayHi = QStringLiteral("Say \"Hi\"");
        // 185600 ms is chosen between two seconds, so that rounding and truncating give different
        // results. The ID is in small letters to show that the output writes it in capitals.
        TFixtureTrack first = track(QStringLiteral("Song"), sayHi, QStringLiteral("185600"),
                                    QStringLiteral("00a1b2c3d4e5f607"), song1);
        // The date, rating, play count and artwork are given to the first track alone; the others
        // show what the output holds when the library has none.
        first.push_back({QStringLiteral("Date Added"), QStringLiteral("2011-08-25T07:41:01Z"),
                         QStringLiteral("date")});
        first.push_back(
            {QStringLiteral("Rating"), QStringLiteral("80"), QStringLiteral("integer")});
        first.push_back(
            {QStringLiteral("Play Count"), QStringLiteral("3"), QStringLiteral("integer")});
        first.push_back(
            {QStringLiteral("Artwork Count"), QStringLiteral("1"), QStringLiteral("integer")});
        // The order here is the order in which the tests expect the tracks of an exact group. The
        // first two share album and whole seconds; the third differs in both, so --album or
        // --same-time leaves it out.
        library_ = dir_.WriteLibrary(
            {first,
             track(QStringLiteral("song"), sayHi, QStringLiteral("185000"),
                   QStringLiteral("FFEEDDCCBBAA9988"), missing),
             track(QStringLiteral("Song"), QStringLiteral("Live"), QStringLiteral("190000"),
                   QStringLiteral("0000000000000003"), song3),
             track(QStringLiteral("Other"), QStringLiteral("Z"), QStringLiteral("1000"),
                   QStringLiteral("0000000000000004"), other)});
    }

    TScanResult Scan(const QStringList& arguments) const { return ScanIn(dir_, arguments); }

    // Takes its arguments by value because it adds the format and the library path, then requires
    // status 0 before parsing.
    QJsonObject ScanJson(QStringList arguments) const {
        arguments << QStringLiteral("--format=json") << library_;
        const TScanResult result = Scan(arguments);
        EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        return ParseJson(result);
    }

    /// The groups as "G: name name ...".
    static QStringList GroupNames(const QJsonObject& json) {
        // Letter case is kept, so "song" marks the place of the track with the missing file within
        // its group.
        QStringList groups;
        for (const QJsonValue group : json[QStringLiteral("groups")].toArray()) {
            QString line =
                QString::number(group[QStringLiteral("group")].toInt()) + QLatin1Char(':');
            for (const QJsonValue track : group[QStringLiteral("tracks")].toArray())
                line += QLatin1Char(' ') + track[QStringLiteral("name")].toString();
            groups << line;
        }
        return groups;
    }

    QByteArray LibraryBytes() const { return ReadExisting(library_); }

    TFixtureDir dir_;
    QString library_;
};

} // namespace

TEST_F(ScanCli, JsonHoldsEveryFieldOfEachGroupedTrack) {
    const QByteArray before = LibraryBytes();
    const QJsonObject json = ScanJson({});
    // Counts the tracks searched, not the ones grouped: "Other" is among the four but has no
    // partner, so the group holds three.
    EXPECT_EQ(json[QStringLiteral("tracks")].toInt(), 4);
    EXPECT_EQ(GroupNames(json), QStringList{QStringLiteral("1: Song song Song")});

    const QJsonArray tracks = json[QStringLiteral("groups")][0][QStringLiteral("tracks")].toArray();
    const QJsonObject first = tracks[0].toObject();
    // The same fields as the CSV columns without the group number, which in JSON belongs to the
    // group and not to the track.
    EXPECT_EQ(first.keys().size(), 14);
    EXPECT_EQ(first[QStringLiteral("persistentId")], QStringLiteral("00A1B2C3D4E5F607"));
    EXPECT_EQ(first[QStringLiteral("artist")], QStringLiteral("Band, The"));
    EXPECT_EQ(first[QStringLiteral("album")], QStringLiteral("Say \"Hi\""));
    // 185.6 seconds is rounded to 186 for the time shown, hence 3:06, but the duration below is
    // cut to 185.
    EXPECT_EQ(first[QStringLiteral("time")], QStringLiteral("3:06"));
    EXPECT_EQ(first[QStringLiteral("duration")], 185);
    EXPECT_EQ(first[QStringLiteral("bitRate")], 320);
    // Read as a double because toInt() cannot return a number above 2147483647.
    EXPECT_EQ(first[QStringLiteral("size")].toDouble(), 3000000000.0);
    EXPECT_EQ(first[QStringLiteral("dateAdded")], QStringLiteral("2011-08-25T09:41:01"));
    EXPECT_EQ(first[QStringLiteral("rating")], 80);
    EXPECT_EQ(first[QStringLiteral("playCount")], 3);
    EXPECT_EQ(first[QStringLiteral("hasArtwork")], true);
    EXPECT_EQ(first[QStringLiteral("location")], dir_.Path(QStringLiteral("Music/Song.mp3")));
    EXPECT_EQ(first[QStringLiteral("dead")], false);

    const QJsonObject dead = tracks[1].toObject();
    EXPECT_EQ(dead[QStringLiteral("persistentId")], QStringLiteral("FFEEDDCCBBAA9988"));
    // A missing date is written as null, so a reader can tell it from an empty text.
    EXPECT_TRUE(dead[QStringLiteral("dateAdded")].isNull());
    EXPECT_EQ(dead[QStringLiteral("dead")], true);
    EXPECT_EQ(dead[QStringLiteral("hasArtwork")], false);

    // A scan without --delete must leave the library file byte for byte as it was.
    EXPECT_EQ(LibraryBytes(), before);
    // What the program remembers as its library is not the scan's to change.
    EXPECT_FALSE(QFile::exists(dir_.Path(QStringLiteral("data/Marrowick/Sorrelby"))));
}

TEST_F(ScanCli, ViaAutomationGivesTheSameGroupsWithoutPersistentIds) {
    const QJsonObject json = ScanJson({QStringLiteral("--via-automation")});
    EXPECT_EQ(json[QStringLiteral("tracks")].toInt(), 4);
    EXPECT_EQ(GroupNames(json), QStringList{QStringLiteral("1: Song song Song")});
    const QJsonArray tracks = json[QStringLiteral("groups")][0][QStringLiteral("tracks")].toArray();
    // Read track by track, the library gives no persistent IDs, and the output says so with null
    // instead of a made-up value.
    for (const QJsonValue track : tracks)
        EXPECT_TRUE(track[QStringLiteral("persistentId")].isNull());
    EXPECT_EQ(tracks[0][QStringLiteral("dateAdded")], QStringLiteral("2011-08-25T09:41:01"));
    EXPECT_EQ(tracks[1][QStringLiteral("dead")], true);
    // The same dead track has an empty location here, while reading the file directly gives the
    // path at which the file is missing.
    EXPECT_EQ(tracks[1][QStringLiteral("location")], QString());
}

TEST_F(ScanCli, OptionsReachTheSearch) {
    // Tracks is the number searched, which drops to 3 when the dead track is ignored before the
    // search. In "--album=100 --no-album" the later option wins, so the album no longer counts.
    // With neither name nor artist compared, "Other" joins the group, and with a similarity of 80
    // the order becomes "Song Song song". In the last case the names may differ widely, yet the
    // equal time keeps "Other" out, as it lasts one second.
    const struct {
        QStringList Arguments;
        int Tracks;
        QStringList Groups;
    } cases[] = {
        {{QStringLiteral("--ignore-dead")}, 3, {QStringLiteral("1: Song Song")}},
        {{QStringLiteral("--album")}, 4, {QStringLiteral("1: Song song")}},
        {{QStringLiteral("--album=100"), QStringLiteral("--no-album")},
         4,
         {QStringLiteral("1: Song song Song")}},
        {{QStringLiteral("--same-time")}, 4, {QStringLiteral("1: Song song")}},
        {{QStringLiteral("--no-name"), QStringLiteral("--no-artist")},
         4,
         {QStringLiteral("1: Song song Song Other")}},
        {{QStringLiteral("--name=80"), QStringLiteral("--artist=80")},
         4,
         {QStringLiteral("1: Song Song song")}},
        {{QStringLiteral("--no-artist"), QStringLiteral("--name=10"),
          QStringLiteral("--same-time")},
         4,
         {QStringLiteral("1: Song song")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        const QJsonObject json = ScanJson(c.Arguments);
        EXPECT_EQ(json[QStringLiteral("tracks")].toInt(), c.Tracks);
        EXPECT_EQ(GroupNames(json), c.Groups);
    }
}

TEST_F(ScanCli, CsvQuotesFieldsAsRfc4180) {
    // --album cuts the group to its first two tracks, which makes two data rows.
    const TScanResult result =
        Scan({QStringLiteral("--format=csv"), QStringLiteral("--album"), library_});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    // Rows end in CRLF, the last one too, so splitting leaves an empty fourth piece.
    const QStringList lines = result.Out.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4); // header, two rows, and the end of the last line
    EXPECT_EQ(lines[0], QStringLiteral("group,persistentId,name,artist,album,time,duration,bitRate,"
                                       "size,dateAdded,rating,playCount,hasArtwork,location,dead"));
    // The comma puts the artist in quotation marks, and those inside the album are doubled. A
    // field without either, such as the name, stands bare.
    EXPECT_EQ(lines[1],
              QStringLiteral("1,00A1B2C3D4E5F607,Song,\"Band, The\",\"Say \"\"Hi\"\"\",3:06,"
                             "185,320,3000000000,2011-08-25T09:41:01,80,3,true,%1,false")
                  .arg(dir_.Path(QStringLiteral("Music/Song.mp3"))));
    // The missing date is an empty field, while rating and play count, also absent from the
    // library, are written as 0. The path is quoted for its comma.
    EXPECT_EQ(lines[2],
              QStringLiteral("1,FFEEDDCCBBAA9988,song,\"Band, The\",\"Say \"\"Hi\"\"\",3:05,"
                             "185,320,3000000000,,0,0,false,\"%1\",true")
                  .arg(dir_.Path(QStringLiteral("Music/song, missing.mp3"))));
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(ScanCli, TextListsGroupsOrSaysThereAreNone) {
    // Without --format the output is text.
    const TScanResult groups = Scan({library_});
    ASSERT_EQ(groups.ExitCode, 0) << groups.Err.toStdString();
    EXPECT_TRUE(groups.Out.startsWith(
        QStringLiteral("Group 1\n  Song | Band, The | Say \"Hi\" | 3:06 | ")));
    EXPECT_TRUE(groups.Out.contains(QStringLiteral("(file missing)")));
    EXPECT_TRUE(groups.Err.isEmpty()); // no progress when standard error is not a terminal

    // Ignoring the dead track removes "song", and the two remaining takes differ in album, so no
    // group is left. That is a normal result with status 0.
    const TScanResult none = Scan({QStringLiteral("--same-time"), QStringLiteral("--album"),
                                   QStringLiteral("--ignore-dead"), library_});
    ASSERT_EQ(none.ExitCode, 0);
    EXPECT_TRUE(none.Out.startsWith(QStringLiteral("No duplicates found\n")));
}

TEST_F(ScanCli, UsageErrorsExitWithTwo) {
    // Similarities of 5 and 101 are refused, whereas other tests use 10 and 100. "{}" passes no
    // argument and "{QString()}" an empty one. A word after --name is not its value, so "80"
    // counts as a second library, an error like naming the library twice.
    const QStringList cases[] = {{QStringLiteral("--name=5"), library_},
                                 {QStringLiteral("--artist=101"), library_},
                                 {QStringLiteral("--name=abc"), library_},
                                 {QStringLiteral("--name="), library_},
                                 {QStringLiteral("--bogus"), library_},
                                 {QStringLiteral("-x"), library_},
                                 {QStringLiteral("--same-time=1"), library_},
                                 {QStringLiteral("--format=xml"), library_},
                                 {},
                                 {QString()},
                                 {QStringLiteral("--name"), QStringLiteral("80"), library_},
                                 {library_, library_}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const TScanResult result = Scan(arguments);
        EXPECT_EQ(result.ExitCode, 2);
        // Complaints go to standard error, so a reader of standard output gets nothing to mistake
        // for a result.
        EXPECT_TRUE(result.Out.isEmpty());
        EXPECT_TRUE(result.Err.startsWith(QStringLiteral("sorrelby-scan: ")))
            << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("--help")));
    }
    // Help that was asked for is a result, not an error: status 0 and written to standard output.
    const TScanResult help = Scan({QStringLiteral("-h")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(
        help.Out.startsWith(QStringLiteral("Usage: sorrelby-scan [OPTIONS] LIBRARY.xml\n")));
}

TEST_F(ScanCli, ValuesGivenAsWordsOfTheirOwnAreShownTheirForm) {
    const std::pair<QStringList, const char*> cases[] = {
        {{QStringLiteral("--name"), QStringLiteral("80")},
         "--name 80: the value goes after an "
         "equals sign, as in --name=80"},
        {{QStringLiteral("--format"), QStringLiteral("json")}, "as in --format=json"},
        {{QStringLiteral("--music-folder"), QStringLiteral("Music")}, "as in --music-folder=Music"},
    };
    for (const auto& [arguments, says] : cases) {
        // The list from the table is constant, so a copy takes the library path.
        const TScanResult result = Scan(QStringList(arguments) << library_);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_TRUE(result.Err.contains(QLatin1String(says))) << result.Err.toStdString();
    }
    const TScanResult version = Scan({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, QStringLiteral("sorrelby-scan 2.3.0\n"));
}

TEST_F(ScanCli, UnreadableLibraryExitsWithOneAndSaysWhy) {
    const QString missing = dir_.Path(QStringLiteral("nowhere.xml"));
    // Cut off in the middle of an element, so the parser meets the end of the file too early.
    const QString broken = dir_.WriteFile(QStringLiteral("broken.xml"), "<plist><dict><key>Tra");
    const QString folder = dir_.Path(QStringLiteral("Music"));
    QByteArray latin1 = BuildLibraryXml({{{QStringLiteral("Name"), QStringLiteral("Caf\u00E9")}}});
    // Only the declaration is changed and the bytes stay UTF-8: the encoding a file declares is
    // enough to refuse it.
    latin1.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
    const QString declared = dir_.WriteFile(QStringLiteral("latin1.xml"), latin1);
    const std::pair<QString, QString> cases[] = {
        {missing, QStringLiteral(": there is no such file.\n")},
        {broken, QStringLiteral(": it is not well-formed XML")},
        {folder, QStringLiteral(": it is a folder, not a file.\n")},
        {declared, QStringLiteral(": it is encoded in ISO-8859-1, but a library file is UTF-8")},
    };
    for (const auto& [path, says] : cases) {
        SCOPED_TRACE(path.toStdString());
        const TScanResult result = Scan({path});
        // Status 1 means that the work failed although the command line was right; 2 is kept for
        // usage errors.
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_TRUE(result.Out.isEmpty());
        EXPECT_TRUE(result.Err.startsWith(
            QStringLiteral("sorrelby-scan: Cannot open the library file \"%1\"").arg(path)));
        EXPECT_TRUE(result.Err.contains(says)) << result.Err.toStdString();
    }
}

TEST_F(ScanCli, AnOutputThatCannotBeWrittenExitsWithOne) {
    // On /dev/full each write fails for want of space, which gives an output error without filling
    // a disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // The help text goes through the same check as a scan's result.
    for (const QString& argument : {library_, QStringLiteral("--help")}) {
        const TScanResult result = ScanIn(dir_, {argument}, QStringLiteral("/dev/full"));
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_TRUE(
            result.Err.startsWith(QStringLiteral("sorrelby-scan: cannot write the output: ")))
            << result.Err.toStdString();
    }
}

// A track the XML path refuses makes the search read through automation; the scan
// says why, in one line, and goes on.
TEST_F(ScanCli, AFallBackToAutomationIsExplainedInOneLine) {
    QByteArray xml = LibraryBytes();
    const QByteArray size = "<integer>3000000000</integer>";
    // All four tracks have this size, but only the first occurrence is replaced, so the message
    // names track entry 1.
    xml.replace(xml.indexOf(size), size.size(), "<integer>3 GB</integer>");
    const TScanResult result = Scan({dir_.WriteFile(QStringLiteral("Library.xml"), xml)});
    // Falling back is not a failure: the explanation goes to standard error and the status stays
    // 0.
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, QStringLiteral("sorrelby-scan: the library file could not be read "
                                         "directly (track entry 1 has the Size \"3 GB\", which "
                                         "is not a whole number in range), so it was read track "
                                         "by track\n"));
    // The track whose size cannot be read is skipped there.
    EXPECT_TRUE(result.Out.endsWith(QStringLiteral("3 tracks searched, 2 duplicates in 1 group\n")))
        << result.Out.toStdString();
}

// A track without a persistent ID has none in the output; one whose ID has every bit
// set shows it.
TEST_F(ScanCli, PersistentIdsShowAsTheLibraryHasThem) {
    // Both tracks name this one file and have the same title, so they form a group and differ in
    // the persistent ID alone.
    const QString file = dir_.WriteFile(QStringLiteral("Music/Song.mp3"), "x");
    const auto track = [&file](const QString& persistentID) {
        TFixtureTrack properties = {{QStringLiteral("Name"), QStringLiteral("Song")},
                                    {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                                    {QStringLiteral("Track Type"), QStringLiteral("File")},
                                    {QStringLiteral("Location"), EncodeFileUrl(file)}};
        // An empty text stands for a track without the key, not for a key with an empty value.
        if (!persistentID.isEmpty())
            properties.push_back({QStringLiteral("Persistent ID"), persistentID});
        return properties;
    };
    const QString library = dir_.WriteLibrary(
        {track(QString()), track(QStringLiteral("FFFFFFFFFFFFFFFF"))}, {}, QStringLiteral("P.xml"));
    const QJsonArray tracks =
        ParseJson(Scan({QStringLiteral("--format=json"),
                        library}))[QStringLiteral("groups")][0][QStringLiteral("tracks")]
            .toArray();
    ASSERT_EQ(tracks.size(), 2);
    // The two cases must stay apart: no ID gives null, while the ID with all 64 bits set, which is
    // -1 if taken as a signed number, is shown as sixteen F.
    EXPECT_TRUE(tracks[0][QStringLiteral("persistentId")].isNull());
    EXPECT_EQ(tracks[1][QStringLiteral("persistentId")], QStringLiteral("FFFFFFFFFFFFFFFF"));
    // Splitting at the line feed leaves the carriage return at the end of each line, so the lines
    // are compared by their beginnings.
    const QStringList csv = Scan({QStringLiteral("--format=csv"), library}).Out.split(u'\n');
    ASSERT_GE(csv.size(), 3);
    EXPECT_TRUE(csv[1].startsWith(QStringLiteral("1,,Song,"))) << csv[1].toStdString();
    EXPECT_TRUE(csv[2].startsWith(QStringLiteral("1,FFFFFFFFFFFFFFFF,Song,")));
}

/// A generated library of 600 tracks and its files, in `dir`.
std::vector<TGenTrack> WriteGeneratedLibrary(TFixtureDir& dir, const TGenOptions& options,
                                             const QString& name) {
    // The tracks depend on the options given, so two calls with the same count, seed and folder
    // write the same library under different names.
    const std::vector<TGenTrack> tracks = GenerateTracks(options);
    EXPECT_TRUE(WriteLibraryXml(tracks, options, dir.Path(name)));
    EXPECT_TRUE(CreateTrackFiles(tracks, 0.0).Error.isEmpty());
    return tracks;
}

TGenOptions GeneratedOptions(const TFixtureDir& dir) {
    TGenOptions options;
    options.TrackCount = 600;
    // A fixed seed keeps the generated duplicates the same from run to run.
    options.Seed = 11;
    options.MusicFolder = dir.Path(QStringLiteral("Music"));
    return options;
}

/// Each group as its tracks' persistent IDs, sorted, and the groups sorted: the same
/// groups whatever order the library lists their tracks in.
QStringList GroupsOfPersistentIds(const QJsonObject& json) {
    QStringList groups;
    for (const QJsonValue group : json[QStringLiteral("groups")].toArray()) {
        QStringList ids;
        // The IDs are joined into one string per group. Sorting first inside the groups and then
        // among them removes the order of the library from the comparison.
        for (const QJsonValue track : group[QStringLiteral("tracks")].toArray())
            ids << track[QStringLiteral("persistentId")].toString();
        ids.sort();
        groups << ids.join(u' ');
    }
    groups.sort();
    return groups;
}

// Tools that re-save property lists sort every dict's keys, so "Playlists" comes
// before "Tracks" (and track 1000 before track 201): the scan finds the same groups
// in such a file as in the original.
TEST(ScanCliLibraries, ALibraryResavedWithSortedKeysGivesTheSameGroups) {
    TFixtureDir dir;
    WriteGeneratedLibrary(dir, GeneratedOptions(dir), QStringLiteral("Library.xml"));
    const QString sorted =
        dir.WriteFile(QStringLiteral("Sorted.xml"),
                      ResaveWithSortedKeys(ReadExisting(dir.Path(QStringLiteral("Library.xml")))));
    const TScanResult original =
        ScanIn(dir, {QStringLiteral("--format=json"), dir.Path(QStringLiteral("Library.xml"))});
    ASSERT_EQ(original.ExitCode, 0) << original.Err.toStdString();
    const QJsonObject before = ParseJson(original);
    // Guards the comparison below, which would hold trivially if the generated library had hardly
    // a duplicate.
    EXPECT_GT(before[QStringLiteral("groups")].toArray().size(), 20);
    const TScanResult resaved = ScanIn(dir, {QStringLiteral("--format=json"), sorted});
    EXPECT_EQ(resaved.ExitCode, 0);
    // A fall back to reading track by track would be announced on standard error, so its silence
    // shows that the resorted file was read directly.
    EXPECT_TRUE(resaved.Err.isEmpty()) << resaved.Err.toStdString(); // read from the file
    const QJsonObject after = ParseJson(resaved);
    EXPECT_EQ(after[QStringLiteral("tracks")], before[QStringLiteral("tracks")]);
    EXPECT_EQ(GroupsOfPersistentIds(after), GroupsOfPersistentIds(before));
}

// A library brought from Windows names its files on drive C:. Told where its music
// folder is now, the scan finds every file and the groups of the library before the
// move, through both reading paths; not told, every track is dead.
TEST(ScanCliLibraries, ALibraryFromWindowsFindsItsFilesInTheMusicFolderGiven) {
    TFixtureDir dir;
    // Both libraries are generated from the same options and differ in the folder their locations
    // name, so the scans can be compared text for text.
    const TGenOptions options = GeneratedOptions(dir);
    WriteGeneratedLibrary(dir, options, QStringLiteral("Library.xml"));
    TGenOptions moved = options;
    moved.LocationFolderUrl =
        QStringLiteral("file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/");
    WriteGeneratedLibrary(dir, moved, QStringLiteral("Moved.xml"));
    const QString musicFolder = QStringLiteral("--music-folder=") + options.MusicFolder;
    // In the first round the format option is simply given twice, which stands for reading the
    // file directly.
    for (const QString& via :
         {QStringLiteral("--format=json"), QStringLiteral("--via-automation")}) {
        SCOPED_TRACE(via.toStdString());
        const TScanResult before = ScanIn(
            dir, {QStringLiteral("--format=json"), via, dir.Path(QStringLiteral("Library.xml"))});
        ASSERT_EQ(before.ExitCode, 0) << before.Err.toStdString();
        // The text searched for includes the space after the colon, as the JSON output writes it.
        EXPECT_FALSE(before.Out.contains(QStringLiteral("\"dead\": true")));
        const TScanResult mapped = ScanIn(dir, {QStringLiteral("--format=json"), via, musicFolder,
                                                dir.Path(QStringLiteral("Moved.xml"))});
        EXPECT_EQ(mapped.ExitCode, 0) << mapped.Err.toStdString();
        // The whole output is compared, locations included, so a mapped track must show the path
        // of its file here and not the one on drive C:.
        EXPECT_EQ(mapped.Out, before.Out);
        EXPECT_TRUE(mapped.Err.isEmpty()) << mapped.Err.toStdString();

        const TScanResult unmapped = ScanIn(
            dir, {QStringLiteral("--format=json"), via, dir.Path(QStringLiteral("Moved.xml"))});
        EXPECT_EQ(unmapped.ExitCode, 0);
        EXPECT_FALSE(unmapped.Out.contains(QStringLiteral("\"dead\": false")));
        EXPECT_TRUE(unmapped.Out.contains(QStringLiteral("\"dead\": true")));
        // Takes "--music-folder" from the option built above and adds "=DIR": the scan should tell
        // the user which option helps.
        EXPECT_TRUE(unmapped.Err.contains(musicFolder.left(musicFolder.indexOf(u'=')) +
                                          QStringLiteral("=DIR")))
            << unmapped.Err.toStdString();
    }
    // The library file keeps its own locations.
    EXPECT_TRUE(ReadExisting(dir.Path(QStringLiteral("Moved.xml")))
                    .contains("file://localhost/C:/Users/Ann/"));
}

// Windows compares names apart from letter case, so a library from there may name
// "Band/Album/Song.MP3" as ".../band/ALBUM/song.mp3": below the music folder given,
// such a file is found, through both reading paths, and is no dead track to delete.
TEST(ScanCliLibraries, BelowAWindowsMusicFolderNamesDifferingInLetterCaseAreFound) {
    TFixtureDir dir;
    dir.WriteFile(QStringLiteral("Media/Band/Album/Song.MP3"), "audio");
    dir.WriteFile(QStringLiteral("Media/Band/Album/Tune.mp3"), "audio");
    const QString windows = QStringLiteral("file://localhost/C:/Users/Ann/Music/iTunes%20Media/");
    // The two-digit id also fills the end of the persistent ID, so each entry gets sixteen digits
    // of its own.
    const auto song = [&](int id, const QString& name, const QString& relative) {
        return TFixtureTrack{
            {QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
            {QStringLiteral("Name"), name},
            {QStringLiteral("Artist"), QStringLiteral("Band")},
            {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
            {QStringLiteral("Persistent ID"), QStringLiteral("00000000000000%1").arg(id)},
            {QStringLiteral("Track Type"), QStringLiteral("File")},
            {QStringLiteral("Location"), windows + relative}};
    };
    TLibraryFixtureOptions options;
    options.MusicFolderUrl = windows;
    // Of the "Song" pair one path differs in letter case and one is exact. Of the "Tune" pair the
    // first differs in case, and the second names a file that does not exist under any spelling,
    // so it has to stay dead.
    const QString library =
        dir.WriteLibrary({song(10, QStringLiteral("Song"), QStringLiteral("band/ALBUM/song.mp3")),
                          song(11, QStringLiteral("Song"), QStringLiteral("Band/Album/Song.MP3")),
                          song(12, QStringLiteral("Tune"), QStringLiteral("BAND/album/TUNE.MP3")),
                          song(13, QStringLiteral("Tune"), QStringLiteral("Band/Album/Gone.mp3"))},
                         options);
    for (const QString& via :
         {QStringLiteral("--format=json"), QStringLiteral("--via-automation")}) {
        SCOPED_TRACE(via.toStdString());
        const TScanResult result = ScanIn(
            dir, {QStringLiteral("--format=json"), via,
                  QStringLiteral("--music-folder=") + dir.Path(QStringLiteral("Media")), library});
        ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        // Collects the file names from the reported locations. They are expected as spelled on
        // disk, so a result that repeated the library's "song.mp3" would fail.
        QStringList seen;
        for (const QJsonValue group : ParseJson(result)[QStringLiteral("groups")].toArray())
            for (const QJsonValue track : group[QStringLiteral("tracks")].toArray())
                seen << (track[QStringLiteral("dead")].toBool()
                             ? QStringLiteral("dead")
                             : QFileInfo(track[QStringLiteral("location")].toString()).fileName());
        EXPECT_EQ(seen, QStringList({"Song.MP3", "Song.MP3", "Tune.mp3", "dead"}));
    }
}

namespace {

/// Scans of the marking library, which the scan may change.
class ScanCliActions : public testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so a deletion in one test does not show
    // in the next.
    void SetUp() override { library_ = WriteMarkingLibrary(dir_); }

    TScanResult Scan(QStringList arguments) const {
        arguments << library_.Path;
        return ScanIn(dir_, arguments);
    }

    TFixtureDir dir_;
    TMarkingLibrary library_;
};

/// The albums of the tracks whose `key` is true, sorted.
QStringList AlbumsWhere(const QJsonObject& json, const QString& key) {
    // A key that the output lacks reads as false, so asking for "deleted" after a scan that only
    // marked gives an empty list.
    QStringList albums;
    for (const QJsonValue group : json[QStringLiteral("groups")].toArray())
        for (const QJsonValue track : group[QStringLiteral("tracks")].toArray())
            if (track[key].toBool())
                albums << track[QStringLiteral("album")].toString();
    albums.sort();
    return albums;
}

/// The marks of the albums One, Two and Three of "Song": "x" marked, "." not.
QString SongMarks(const QJsonObject& json) {
    // The other group also has tracks that may be marked, such as album X, but the string covers
    // the three copies of "Song" only.
    const QStringList marked = AlbumsWhere(json, QStringLiteral("marked"));
    QString marks;
    for (const char* album : {"One", "Two", "Three"})
        marks += marked.contains(QLatin1String(album)) ? u'x' : u'.';
    return marks;
}

} // namespace

TEST_F(ScanCliActions, EachRuleMarksAsTheWalkerDoes) {
    // ExceptOne is the default, where a group keeps at least one track. "artwork:has-artwork"
    // shows the difference: Two alone has artwork, so --mark-all gives ".x.", whereas the default
    // keeps the last track and marks "xx.". "bitrate:lower" gives "x.x" both ways, because Two has
    // the highest rate and stays.
    const struct {
        QString Rule;
        const char* ExceptOne; ///< marks of One, Two, Three
        const char* All;       ///< the same with --mark-all
        const char* Note = ""; ///< on standard error without --mark-all
    } cases[] = {
        {QStringLiteral("bitrate:lower"), "x.x", "x.x"},
        {QStringLiteral("bitrate:higher"), ".xx", ".xx"},
        {QStringLiteral("time:shorter"), ".xx", ".xx"},
        {QStringLiteral("time:longer"), "x.x", "x.x"},
        {QStringLiteral("size:smaller"), "xx.", "xx."},
        {QStringLiteral("size:bigger"), "x.x", "x.x"},
        {QStringLiteral("date-added:recent"), "x.x", "x.x"},
        {QStringLiteral("date-added:older"), ".xx", ".xx"},
        {QStringLiteral("artwork:no-artwork"), "x.x", "x.x"},
        {QStringLiteral("artwork:has-artwork"), "xx.", ".x."},
        {QStringLiteral("rating:lower"), "x.x", "x.x"},
        {QStringLiteral("rating:higher"), ".xx", ".xx"},
        {QStringLiteral("play-count:lower"), "xx.", "xx."},
        {QStringLiteral("play-count:higher"), "x.x", "x.x"},
        // Relative to the working folder, "~" for the home folder, cleaned; a folder
        // holds its subfolders but not its parent.
        {QStringLiteral("folder:Music/A"), "x.x", "x.x"},
        {QStringLiteral("folder:~/../Music/B/"), "xx.", ".x."},
        {QStringLiteral("folder:") + dir_.Path(QStringLiteral("Music/B/../A/Sub")), "x.x", "..x"},
        {QStringLiteral("type:mp3"), "x.x", "x.x"},
        {QStringLiteral("type:.M4A"), "xx.", ".x."},
        // A rule that names no track still marks all but one of each group, and says so.
        {QStringLiteral("type:flac"), "xx.", "...",
         "sorrelby-scan: no track is of type FLAC; every group keeps its last track\n"},
        {QStringLiteral("folder:Elsewhere"), "xx.", "...",
         "sorrelby-scan: no track is in the folder \"MUSIC_C\"; every group keeps its last "
         "track\n"},
    };
    for (const auto& c : cases) {
        // The same rule is run both ways on one library, which works because marking alone does
        // not change the file.
        for (const bool all : {false, true}) {
            QStringList arguments = {QStringLiteral("--format=json"),
                                     QStringLiteral("--mark=") + c.Rule};
            if (all)
                arguments << QStringLiteral("--mark-all");
            SCOPED_TRACE(arguments.join(u' ').toStdString());
            const TScanResult result = Scan(arguments);
            ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
            const QJsonObject json = ParseJson(result);
            EXPECT_EQ(SongMarks(json), QLatin1String(all ? c.All : c.ExceptOne));
            // With --mark-all a rule that fits nothing marks nothing and needs no note. Otherwise
            // the placeholder in the expected note is replaced by the full folder path, which ends
            // in a slash.
            EXPECT_EQ(result.Err, all ? QString()
                                      : QString::fromUtf8(c.Note).replace(
                                            QStringLiteral("MUSIC_C"),
                                            dir_.Path(QStringLiteral("Elsewhere/"))));
            // The deletion counts belong to a run with --delete and must be absent here, not zero.
            EXPECT_FALSE(json.contains(QStringLiteral("tracksDeleted")));
        }
    }
}

TEST_F(ScanCliActions, UsageErrorsOfMarkingAndDeletingExitWithTwoAndChangeNothing) {
    const QByteArray before = ReadExisting(library_.Path);
    const QString mark = QStringLiteral("--mark=bitrate:lower");
    const QString del = QStringLiteral("--delete");
    // Says is the part of the message that names what is wrong, so a case cannot pass by being
    // refused for another reason.
    const struct {
        QStringList Arguments;
        const char* Says;
    } cases[] = {
        {{QStringLiteral("--mark")}, "--mark wants a rule"},
        {{QStringLiteral("--mark=bitrate")}, "no rule 'bitrate'"},
        {{QStringLiteral("--mark=bitrate:upper")}, "no rule 'bitrate:upper'"},
        {{QStringLiteral("--mark=speed:lower")}, "no rule 'speed:lower'"},
        {{QStringLiteral("--mark=folder:")}, "wants a folder"},
        {{QStringLiteral("--mark=type:.")}, "wants a file type"},
        {{QStringLiteral("--mark-all")}, "--mark-all goes with --mark"},
        {{del}, "--delete needs --mark"},
        {{mark, QStringLiteral("--files=trash")}, "--files goes with --delete"},
        {{mark, QStringLiteral("--yes")}, "--yes goes with --delete"},
        {{mark, del, QStringLiteral("--files=shred")}, "--files wants keep, trash or delete"},
        {{mark, QStringLiteral("--delete=now")}, "--delete takes no value"},
        // Nobody to ask: standard input and error are pipes here.
        {{mark, del}, "add --yes to delete without asking"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        const TScanResult result = Scan(c.Arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_TRUE(result.Out.isEmpty()) << result.Out.toStdString();
        EXPECT_TRUE(result.Err.startsWith(QStringLiteral("sorrelby-scan: ")));
        EXPECT_TRUE(result.Err.contains(QLatin1String(c.Says))) << result.Err.toStdString();
    }
    // Checked once after the whole loop: not one of the refused command lines may have touched the
    // library.
    EXPECT_EQ(ReadExisting(library_.Path), before);
}

TEST_F(ScanCliActions, DeleteTakesTheMarkedTracksOutOfTheLibraryFileAndDealsWithTheirFiles) {
    // bitrate:lower marks the entries of One, Three and X.
    const std::vector<int> deleted = {0, 2, 3};
    for (const QString& files :
         {QStringLiteral("keep"), QStringLiteral("trash"), QStringLiteral("delete")}) {
        SCOPED_TRACE(files.toStdString());
        // A new folder for each way of treating files, because the run before has already deleted
        // entries and perhaps files.
        TFixtureDir dir;
        const TMarkingLibrary library = WriteMarkingLibrary(dir);
        const TScanResult result =
            ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                         QStringLiteral("--yes"), QStringLiteral("--files=") + files,
                         QStringLiteral("--format=json"), library.Path});
        ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        const QJsonObject json = ParseJson(result);
        // Entries leave the library in all three cases; this says whether their files go as well.
        const bool filesGo = files != QLatin1String("keep");
        EXPECT_EQ(json[QStringLiteral("tracksDeleted")], 3);
        EXPECT_EQ(json[QStringLiteral("filesDeleted")], filesGo ? 3 : 0);
        // The groups as found, each track saying what became of it.
        EXPECT_EQ(json[QStringLiteral("groups")].toArray().size(), 2);
        EXPECT_EQ(
            AlbumsWhere(json, QStringLiteral("deleted")),
            QStringList({QStringLiteral("One"), QStringLiteral("Three"), QStringLiteral("X")}));
        // With no failure, what was marked is exactly what was deleted.
        EXPECT_EQ(AlbumsWhere(json, QStringLiteral("marked")),
                  AlbumsWhere(json, QStringLiteral("deleted")));

        // The file must be the original text less the three entries, so a deletion may not
        // reformat the rest.
        EXPECT_EQ(ReadExisting(library.Path), library.TextWithout(deleted));
        // The desktop trash lies in the data folder given to the scan. It keeps a file under
        // files/ and, under info/, a .trashinfo entry of the same name with the original path.
        const QString trash = dir.Path(QStringLiteral("data/Trash/"));
        for (int i = 0; i < static_cast<int>(library.Files.size()); ++i) {
            const QString& path = library.Files[static_cast<std::size_t>(i)];
            const QString name = QFileInfo(path).fileName();
            // Files and library entries share their index, so a file is expected to go if its
            // index is among those deleted and files are not kept.
            const bool gone = filesGo && std::count(deleted.begin(), deleted.end(), i) == 1;
            const bool trashed = gone && files == QLatin1String("trash");
            EXPECT_EQ(QFileInfo::exists(path), !gone) << i;
            // Checked for files that stay and for those deleted outright too, which must not turn
            // up in the trash.
            EXPECT_EQ(QFileInfo::exists(trash + QStringLiteral("files/") + name), trashed) << i;
            if (trashed) {
                EXPECT_TRUE(ReadExisting(trash + QStringLiteral("info/") + name +
                                         QStringLiteral(".trashinfo"))
                                .contains("Path="));
            }
        }
    }
}

TEST_F(ScanCliActions, TextAndCsvShowTheMarksAndWhatWasDeleted) {
    const TScanResult marked = Scan({QStringLiteral("--mark=bitrate:lower")});
    ASSERT_EQ(marked.ExitCode, 0) << marked.Err.toStdString();
    EXPECT_TRUE(marked.Out.contains(
        QStringLiteral("\n  [x] Song | Band | One | 3:20 | %1\n").arg(library_.Files[0])))
        << marked.Out.toStdString();
    EXPECT_TRUE(marked.Out.contains(QStringLiteral("\n  [ ] Song | Band | Two | 3:00 | ")));
    EXPECT_TRUE(marked.Out.endsWith(QStringLiteral("3 of 5 marked\n"))) << marked.Out.toStdString();

    // Runs on the library that was only marked above, and still finds the same three tracks to
    // delete.
    const TScanResult text =
        Scan({QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
              QStringLiteral("--yes"), QStringLiteral("--files=delete")});
    ASSERT_EQ(text.ExitCode, 0) << text.Err.toStdString();
    EXPECT_TRUE(text.Out.contains(
        QStringLiteral("\n  [x] Song | Band | One | 3:20 | %1 (deleted)\n").arg(library_.Files[0])))
        << text.Out.toStdString();
    EXPECT_TRUE(text.Out.endsWith(
        QStringLiteral("3 of 5 marked\n3 tracks deleted from the library, 3 files deleted\n")))
        << text.Out.toStdString();

    // The fixture's library has lost its marked entries by now, so the CSV run needs a fresh one.
    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    const TScanResult csv =
        ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                     QStringLiteral("--yes"), QStringLiteral("--format=csv"), library.Path});
    ASSERT_EQ(csv.ExitCode, 0) << csv.Err.toStdString();
    const QStringList lines = csv.Out.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",location,dead,marked,deleted")));
    // Finds a row by its album between two commas, so "One" cannot match inside another word. If
    // no row has it, the empty string returned fails the check on its end.
    const auto lineOf = [&lines](const char* album) {
        for (const QString& line : lines)
            if (line.contains(QStringLiteral(",%1,").arg(QLatin1String(album))))
                return line;
        return QString();
    };
    // The last three columns are dead, marked and deleted: One was there, was marked and is gone,
    // while Two has false in all three.
    EXPECT_TRUE(lineOf("One").endsWith(QStringLiteral(",false,true,true")))
        << csv.Out.toStdString();
    EXPECT_TRUE(lineOf("Two").endsWith(QStringLiteral(",false,false,false")));
}

// Two deletions on one library at once: each either deletes and writes, or is refused
// because the other changed the file first, touching none of its files. Whatever the
// timing, the library ends with exactly the deletions that were reported.
TEST(ScanCliConcurrency, TwoDeletionsAtOnceLoseNothing) {
    TFixtureDir dir;
    TGenOptions generate;
    generate.TrackCount = 5000;
    generate.MusicFolder = dir.Path(QStringLiteral("music"));
    const std::vector<TGenTrack> tracks = GenerateTracks(generate);
    ASSERT_TRUE(CreateTrackFiles(tracks, 0.0).Error.isEmpty());
    std::map<QString, QString> fileOf; // persistent ID -> file
    // The key has the form in which the output writes an ID: sixteen hexadecimal digits in
    // capitals, padded with zeros, so 10 becomes "000000000000000A". Another form would make the
    // lookups below miss.
    for (const TGenTrack& track : tracks)
        fileOf[QStringLiteral("%1").arg(track.PersistentID, 16, 16, QLatin1Char('0')).toUpper()] =
            track.FilePath;
    const QString path = dir.Path(QStringLiteral("Library.xml"));
    // These processes are started without StartScanIn(), so the home folder has to be made here.
    ASSERT_TRUE(QDir().mkpath(dir.Path(QStringLiteral("home"))));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from the full library again, without the backup file an earlier round
        // may have left.
        ASSERT_TRUE(WriteLibraryXml(tracks, generate, path));
        QFile::remove(path + QStringLiteral(".bak"));
        // Two different rules, so that the runs mark different sets of tracks, which may overlap.
        const QStringList rules = {QStringLiteral("bitrate:lower"), QStringLiteral("size:smaller")};
        // Held by pointer because a QProcess can be neither copied nor moved.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString& rule : rules) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), dir.Path(QStringLiteral("home")));
            environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.Path(QStringLiteral("data")));
            process->setProcessEnvironment(environment);
            // Returns at once, so the second scan starts while the first may still be running.
            process->start(QStringLiteral(SORRELBY_SCAN),
                           {QStringLiteral("--mark=") + rule, QStringLiteral("--delete"),
                            QStringLiteral("--yes"), QStringLiteral("--files=trash"),
                            QStringLiteral("--format=json"), path});
            runs.push_back(std::move(process));
        }
        std::set<QString> deleted;
        std::vector<std::set<QString>> refusedMarks;
        for (auto& process : runs) {
            ASSERT_TRUE(process->waitForFinished(120000));
            const QString err = QString::fromUtf8(process->readAllStandardError());
            const QJsonObject json =
                QJsonDocument::fromJson(process->readAllStandardOutput()).object();
            std::set<QString> marked;
            std::set<QString> gone;
            for (const QJsonValue group : json[QStringLiteral("groups")].toArray()) {
                for (const QJsonValue track : group[QStringLiteral("tracks")].toArray()) {
                    const QString id = track[QStringLiteral("persistentId")].toString();
                    if (track[QStringLiteral("marked")].toBool())
                        marked.insert(id);
                    if (track[QStringLiteral("deleted")].toBool())
                        gone.insert(id);
                }
            }
            // Both outcomes are accepted, since the timing decides which one happens. A run that
            // succeeded adds its tracks to the union; a refused one must have deleted nothing, and
            // what it marked is kept for the check of the files.
            if (process->exitCode() == 0) {
                EXPECT_EQ(static_cast<int>(gone.size()),
                          json[QStringLiteral("tracksDeleted")].toInt());
                deleted.insert(gone.begin(), gone.end());
            } else {
                EXPECT_EQ(process->exitCode(), 1);
                EXPECT_TRUE(err.contains(QStringLiteral("changed by another program")))
                    << err.toStdString();
                EXPECT_TRUE(gone.empty());
                refusedMarks.push_back(marked);
            }
        }
        // The file holds every track but those reported deleted.
        TLibraryServerOptions options;
        options.LibraryPath = path;
        // The library is read back through the program's own reader. The cast is needed because
        // Document() is reached through the local interface.
        const auto server =
            std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(options));
        std::set<QString> left;
        for (const TTrackEntry& entry : server->Document().Tracks())
            left.insert(
                QStringLiteral("%1").arg(entry.PersistentID, 16, 16, QLatin1Char('0')).toUpper());
        // Deleted is a union, so a track that both runs reported counts once. The sum comes out
        // too high if a reported deletion was lost, and too low if an entry vanished without a
        // report.
        EXPECT_EQ(left.size() + deleted.size(), tracks.size());
        for (const QString& id : deleted)
            EXPECT_EQ(left.count(id), 0u) << id.toStdString();
        // A refused run touched no file: what it marked and the other did not delete is there.
        for (const std::set<QString>& marked : refusedMarks) {
            for (const QString& id : marked) {
                // A track marked by both runs may have lost its file to the run that succeeded, so
                // such tracks are left out.
                if (deleted.count(id) == 0) {
                    EXPECT_TRUE(QFileInfo::exists(fileOf[id])) << id.toStdString();
                }
            }
        }
        // Put the trashed files back for the next round.
        CreateTrackFiles(tracks, 0.0);
    }
}

namespace {

// Two entries built by this function are duplicates because name and artist are fixed; the bit
// rate decides which one "bitrate:lower" marks. An empty persistent ID leaves the key out
// altogether.
TFixtureTrack TwoRateSong(int id, int bitRate, const QString& persistentID, const QString& file) {
    TFixtureTrack entry = {
        {QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
        {QStringLiteral("Name"), QStringLiteral("Song")},
        {QStringLiteral("Artist"), QStringLiteral("A")},
        {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
        {QStringLiteral("Bit Rate"), QString::number(bitRate), QStringLiteral("integer")}};
    if (!persistentID.isEmpty())
        entry.push_back({QStringLiteral("Persistent ID"), persistentID});
    entry.push_back({QStringLiteral("Track Type"), QStringLiteral("File")});
    entry.push_back({QStringLiteral("Location"), EncodeFileUrl(file)});
    return entry;
}

} // namespace

// The 128 kbps copy has no persistent ID: its entry leaves the library and its file
// goes as asked; the 320 kbps copy and its file stay.
TEST(ScanCliDeletion, ACopyWithoutAPersistentIDIsDeletedWithItsFile) {
    for (const QString& files :
         {QStringLiteral("keep"), QStringLiteral("trash"), QStringLiteral("delete")}) {
        SCOPED_TRACE(files.toStdString());
        TFixtureDir dir;
        const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
        const QString poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
        // Kept in a variable because the library expected after the deletion is built from this
        // entry alone.
        const TFixtureTrack kept = TwoRateSong(100, 320, QStringLiteral("00000000000000A1"), good);
        const QString library = dir.WriteLibrary({kept, TwoRateSong(101, 128, QString(), poor)});
        const TScanResult result =
            ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                         QStringLiteral("--yes"), QStringLiteral("--files=") + files, library});
        EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        // The choice is nested: "files kept" for keep, otherwise "1 file " followed by "moved to
        // the trash" or "deleted". The singular is expected because one track goes.
        EXPECT_TRUE(result.Out.contains(
            QStringLiteral("1 track deleted from the library, ") +
            (files == QLatin1String("keep")
                 ? QStringLiteral("files kept")
                 : QStringLiteral("1 file ") + (files == QLatin1String("trash")
                                                    ? QStringLiteral("moved to the trash")
                                                    : QStringLiteral("deleted")))))
            << result.Out.toStdString();
        // Comparing with a library written from the kept entry alone shows that the entry without
        // an ID is gone and the rest has the same bytes.
        EXPECT_EQ(ReadExisting(library), BuildLibraryXml({kept}));
        EXPECT_TRUE(QFileInfo::exists(good));
        EXPECT_EQ(QFileInfo::exists(poor), files == QLatin1String("keep"));
    }
}

// An output that cannot be written after a deletion: the message says what was deleted
// all the same, as the output would have.
TEST(ScanCliDeletion, AnOutputThatCannotBeWrittenStillSaysWhatWasDeleted) {
    TFixtureDir dir;
    const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
    const QString poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
    const QString library =
        dir.WriteLibrary({TwoRateSong(100, 320, QStringLiteral("00000000000000A1"), good),
                          TwoRateSong(101, 128, QStringLiteral("00000000000000A2"), poor)});
    // Standard output goes to /dev/full, so the deletion succeeds and the report of it fails.
    const TScanResult result =
        ScanIn(dir,
               {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                QStringLiteral("--yes"), QStringLiteral("--files=delete"), library},
               QStringLiteral("/dev/full"));
    // The status tells of the failed output although the deletion was carried out; that is why the
    // message has to mention both.
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("cannot write the output: No space left on "
                                                   "device")))
        << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("the deletion was done all the same: 1 track "
                                                   "deleted from the library, 1 file deleted")))
        << result.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(poor));
}

// Ctrl-C or SIGTERM while the question waits for its answer on the terminal ends the
// program there, as the signal asks, and nothing is deleted.
TEST(ScanCliDeletion, AnInterruptAtTheQuestionEndsAtOnceAndDeletesNothing) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TFixtureDir dir;
        const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
        const QString poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
        const QString library =
            dir.WriteLibrary({TwoRateSong(100, 320, QStringLiteral("00000000000000A1"), good),
                              TwoRateSong(101, 128, QStringLiteral("00000000000000A2"), poor)});
        const QByteArray before = ReadExisting(library);
        // Converted before the fork, so the child only has to pass on a finished string.
        const QByteArray data = QFile::encodeName(dir.Path(QStringLiteral("data")));
        int terminal = -1;
        // The child gets a new terminal as its standard input, output and error. With pipes the
        // scan would refuse to delete without --yes and the question would not appear.
        const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        // In the child: set the data folder and become the scan. If that fails, _exit() leaves at
        // once with 127, so the copy of the test program does not go on running tests.
        if (pid == 0) {
            ::setenv("XDG_DATA_HOME", data.constData(), 1);
            ::execl(SORRELBY_SCAN, SORRELBY_SCAN, "--mark=bitrate:lower", "--delete",
                    "--files=delete", QFile::encodeName(library).constData(), nullptr);
            ::_exit(127);
        }
        ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
        QByteArray shown;
        char buffer[4096];
        // Waits up to 600 times 100 ms, a minute in all, for the question. The text is gathered in
        // one buffer, since the prompt may arrive split over several reads.
        for (int tries = 0; tries < 600 && !shown.contains("[y/N] "); ++tries) {
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                const ssize_t got = ::read(terminal, buffer, sizeof buffer);
                // An end or an error here means that the scan has gone or closed its terminal, so
                // waiting longer is pointless; the check below then shows what it had printed.
                if (got <= 0)
                    break;
                shown.append(buffer, got);
            }
        }
        ASSERT_TRUE(shown.contains("[y/N] ")) << shown.toStdString();
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        pid_t ended = 0;
        // waitpid() with WNOHANG returns 0 while the child runs, so this allows it 100 times 50
        // ms, about five seconds, to end after the signal.
        for (int tries = 0; tries < 100 && ended == 0; ++tries) {
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0) {
                ::usleep(50000);
                // Empties the terminal between tries, so the child cannot hang on writing its last
                // output.
                while (::read(terminal, buffer, sizeof buffer) > 0) {
                }
            }
        }
        // A child that ignored the signal is killed and collected, so that a failing test leaves
        // no process behind. ended stays 0, which the check below reports.
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ::close(terminal);
        ASSERT_EQ(ended, pid) << "still waiting for Enter after the signal";
        ASSERT_TRUE(WIFEXITED(status));
        // The program ends by itself with the shell's convention of 128 plus the signal number:
        // 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(ReadExisting(library), before);
        EXPECT_TRUE(QFileInfo::exists(poor));
    }
}

// Files asked to go that cannot (their volume is read-only, so it has no usable
// trash): the tracks still leave the library, each file that stayed is named with
// the reason, and the run ends with status 1.
TEST(ScanCliDeletion, FilesThatCannotGoAreListedAndEndWithOne) {
    TSmallVolume volume(256);
    // Mounting depends on the rights of the test run, so without them the test is skipped instead
    // of failing.
    if (!volume.IsMounted())
        GTEST_SKIP() << "mounting a small volume needs root";
    TFixtureDir dir;
    QDir().mkpath(volume.Path(QStringLiteral("Music")));
    const QString good = volume.Path(QStringLiteral("Music/good.mp3"));
    const QString poor = volume.Path(QStringLiteral("Music/poor.mp3"));
    for (const QString& file : {good, poor}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    // Switched after both files are written. The library lies in the other folder and can still be
    // changed.
    ASSERT_TRUE(volume.SetReadOnly(true));
    const TFixtureTrack kept = TwoRateSong(100, 320, {}, good);
    const QString library = dir.WriteLibrary({kept, TwoRateSong(101, 128, {}, poor)});
    const TScanResult result =
        ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                     QStringLiteral("--yes"), QStringLiteral("--files=trash"), library});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(
        result.Err.contains(QStringLiteral("the file of \"Song\" by \"A\" (%1) stays: ").arg(poor)))
        << result.Err.toStdString();
    // Zero files is stated outright: the entry has left the library, but its file stayed.
    EXPECT_TRUE(result.Out.contains(
        QStringLiteral("1 track deleted from the library, 0 files moved to the trash")))
        << result.Out.toStdString();
    // The file that could not go does not hold back its entry, so the library is the kept track
    // alone.
    EXPECT_EQ(ReadExisting(library), BuildLibraryXml({kept}));
    EXPECT_TRUE(QFileInfo::exists(poor));
    ASSERT_TRUE(volume.SetReadOnly(false));
}

// --carry-over says per group whether the kept copy took the history; --undo puts the
// library back as it was, once, and then has nothing more to undo.
TEST(ScanCliDeletion, CarryOverThenUndo) {
    TFixtureDir dir;
    const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
    const QString poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
    // The copy to be deleted has seven plays and the kept one has no play count at all, so finding
    // a 7 in the library afterwards shows that the history moved.
    TFixtureTrack deleted = TwoRateSong(101, 128, QStringLiteral("00000000000000A2"), poor);
    deleted.push_back(
        {QStringLiteral("Play Count"), QStringLiteral("7"), QStringLiteral("integer")});
    const QString library = dir.WriteLibrary(
        {TwoRateSong(100, 320, QStringLiteral("00000000000000A1"), good), deleted});
    const QByteArray original = ReadExisting(library);

    const TScanResult json =
        ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                     QStringLiteral("--yes"), QStringLiteral("--files=trash"),
                     QStringLiteral("--carry-over"), QStringLiteral("--format=json"), library});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    const QJsonObject result = ParseJson(json);
    // The two counts together cover the groups of the deletion; here there is a single group and
    // it took the history.
    EXPECT_EQ(result[QStringLiteral("groupsCarriedOver")], 1);
    EXPECT_EQ(result[QStringLiteral("groupsNotCarriedOver")], 0);
    EXPECT_TRUE(result[QStringLiteral("groups")][0][QStringLiteral("carriedOver")].toBool());
    EXPECT_TRUE(ReadExisting(library).contains("<key>Play Count</key><integer>7</integer>"));
    EXPECT_FALSE(QFileInfo::exists(poor));

    // Nobody to ask: --undo wants --yes, as --delete does.
    EXPECT_EQ(ScanIn(dir, {QStringLiteral("--undo"), library}).ExitCode, 2);
    const TScanResult undone =
        ScanIn(dir, {QStringLiteral("--undo"), QStringLiteral("--yes"), library});
    EXPECT_EQ(undone.ExitCode, 0) << undone.Err.toStdString();
    EXPECT_EQ(undone.Out, QStringLiteral("1 track back in the library, 1 file back from the trash; "
                                         "the library file is again as it was\n"));
    // Undo has to take back the play count given to the kept copy as well as restore the entry, so
    // the file is compared with its original bytes.
    EXPECT_EQ(ReadExisting(library), original);
    EXPECT_EQ(ReadExisting(poor), "audio");
    const TScanResult again =
        ScanIn(dir, {QStringLiteral("--undo"), QStringLiteral("--yes"), library});
    // The first undo used up the record of the deletion, so a second one has nothing to work on
    // and is treated as a usage error.
    EXPECT_EQ(again.ExitCode, 2);
    EXPECT_TRUE(again.Err.contains(QStringLiteral("there is no deletion")))
        << again.Err.toStdString();

    // Text says it per group; usage errors exit with 2.
    const TScanResult text =
        ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                     QStringLiteral("--yes"), QStringLiteral("--carry-over"), library});
    // The deletion could be repeated because the undo had brought both the entry and its file
    // back.
    EXPECT_TRUE(
        text.Out.startsWith(QStringLiteral("Group 1 (history carried over to the kept copy)\n")))
        << text.Out.toStdString();
    EXPECT_EQ(ScanIn(dir, {QStringLiteral("--carry-over"), library}).ExitCode, 2);
    // An undo takes no marking rule with it, so this combination is refused before anything else
    // is looked at in the result.
    EXPECT_EQ(
        ScanIn(dir, {QStringLiteral("--undo"), QStringLiteral("--mark=bitrate:lower"), library})
            .ExitCode,
        2);
}

TEST_F(ScanCli, TimeToleranceImpliesTheSameTimeAndWidensIt) {
    // The takes last 185, 185 (missing file) and 190 seconds.
    const std::pair<QStringList, QStringList> cases[] = {
        {{QStringLiteral("--time-tolerance=0")}, {QStringLiteral("1: Song song")}},
        {{QStringLiteral("--time-tolerance=4")}, {QStringLiteral("1: Song song")}},
        {{QStringLiteral("--time-tolerance=5")}, {QStringLiteral("1: Song song Song")}},
        {{QStringLiteral("--name=80"), QStringLiteral("--time-tolerance=5")},
         {QStringLiteral("1: Song Song song")}},
    };
    // The tolerance includes its limit: 190 and 185 seconds are five apart, so 5 joins the third
    // take and 4 does not. Zero still demands the same time, as --same-time would.
    for (const auto& [arguments, groups] : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        EXPECT_EQ(GroupNames(ScanJson(arguments)), groups);
    }
    // Values outside 0 to 10, words and a missing value get the same message, which names the
    // range.
    for (const char* wrong :
         {"--time-tolerance=11", "--time-tolerance=-1", "--time-tolerance=x", "--time-tolerance"}) {
        const TScanResult result = Scan({QLatin1String(wrong), library_});
        EXPECT_EQ(result.ExitCode, 2) << wrong;
        EXPECT_TRUE(result.Err.contains(QStringLiteral("from 0 to 10"))) << wrong;
    }
}

TEST(ScanCliLibraries, VersionNotesAreIgnoredWhenAskedAndTheOutputKeepsTheNames) {
    TFixtureDir dir;
    std::vector<TFixtureTrack> tracks;
    // The first three differ in remaster notes and a guest artist, which the option disregards. A
    // live recording is another performance, so "(Live)" has to stay out of the group.
    const std::pair<const char*, const char*> songs[] = {
        {"Hey Jude", "The Beatles"},
        {"Hey Jude - 2015 Remaster", "The Beatles"},
        {"Hey Jude (Remastered 2009)", "The Beatles feat. Billy Preston"},
        {"Hey Jude (Live)", "The Beatles"}};
    for (const auto& [name, artist] : songs)
        tracks.push_back({{QStringLiteral("Name"), QString::fromUtf8(name)},
                          {QStringLiteral("Artist"), QString::fromUtf8(artist)},
                          {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                          {QStringLiteral("Track Type"), QStringLiteral("File")}});
    const QString library = dir.WriteLibrary(tracks);
    // Run once with exact and once with similar names, since the notes have to be disregarded in
    // both ways of comparing.
    for (const char* name : {"--name", "--name=80"}) {
        SCOPED_TRACE(name);
        const TScanResult plain = ScanIn(dir, {QLatin1String(name), library});
        // Shows that the notes alone keep these songs apart, even at a similarity of 80.
        EXPECT_TRUE(plain.Out.startsWith(QStringLiteral("No duplicates found")))
            << plain.Out.toStdString();
        const TScanResult notes =
            ScanIn(dir, {QLatin1String(name), QStringLiteral("--ignore-version-notes"),
                         QStringLiteral("--format=csv"), library});
        ASSERT_EQ(notes.ExitCode, 0) << notes.Err.toStdString();
        const QStringList lines = notes.Out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header and three tracks; the empty piece after the last line end is dropped by the
        // split.
        ASSERT_EQ(lines.size(), 4) << notes.Out.toStdString();
        // The notes are left out for the comparison alone, and the output still has the title as
        // the library has it.
        EXPECT_TRUE(notes.Out.contains(QStringLiteral(",Hey Jude - 2015 Remaster,The Beatles,")));
        EXPECT_TRUE(notes.Out.contains(
            QStringLiteral(",Hey Jude (Remastered 2009),The Beatles feat. Billy Preston,")));
        EXPECT_FALSE(notes.Out.contains(QStringLiteral("(Live)")));
    }
}

TEST_F(ScanCliActions, PreferKeepsTheBestByTheRulesInOrderAndDeletesTheRest) {
    // One: mp3 in A, 128 kbit/s, 4000 bytes, 2012, 5 plays; Two: m4a in B, 320 kbit/s,
    // 3000 bytes, 2010, artwork, rating 80, 1 play; Three: MP3 in A/Sub, 256 kbit/s,
    // 5000 bytes, 2011, rating 60, 9 plays.
    const std::pair<const char*, const char*> cases[] = {
        {"bitrate:highest", "x.x"},
        {"lossless,rating:highest", "x.x"},
        {"type:mp3,play-count:most", "xx."},
        {"folder:Music/A,size:smallest", ".xx"},
        {"artwork:without,date-added:latest", ".xx"},
        {"date-added:earliest", "x.x"},
        {"time:shortest", "x.x"},
    };
    // Rules apply from left to right, and a later one decides among the copies the earlier ones
    // leave. "type:mp3,play-count:most" leaves One and Three, and Three wins with 9 plays against
    // 5, so the marks are "xx.". "folder:Music/A,size:smallest" also leaves One and Three, as the
    // subfolder counts, and One wins with 4000 bytes against 5000, giving ".xx".
    for (const auto& [rules, marks] : cases) {
        SCOPED_TRACE(rules);
        const TScanResult result =
            Scan({QStringLiteral("--format=json"), QStringLiteral("--prefer=") + rules});
        ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        EXPECT_EQ(SongMarks(ParseJson(result)), QLatin1String(marks));
    }

    const TScanResult deleted =
        Scan({QStringLiteral("--format=json"), QStringLiteral("--prefer=play-count:most"),
              QStringLiteral("--delete"), QStringLiteral("--yes")});
    ASSERT_EQ(deleted.ExitCode, 0) << deleted.Err.toStdString();
    // Three has the most plays and stays. The list may also hold albums of the other group, so it
    // is searched for the three names and not compared as a whole.
    const QStringList gone = AlbumsWhere(ParseJson(deleted), QStringLiteral("deleted"));
    EXPECT_TRUE(gone.contains(QStringLiteral("One")) && gone.contains(QStringLiteral("Two")) &&
                !gone.contains(QStringLiteral("Three")))
        << gone.join(u',').toStdString();
    EXPECT_FALSE(ReadExisting(library_.Path).contains("<string>Two</string>"));

    const std::pair<QStringList, const char*> wrong[] = {
        {{QStringLiteral("--prefer=lossless"), QStringLiteral("--mark=bitrate:lower")},
         "two ways to mark"},
        {{QStringLiteral("--prefer=loud")}, "no keep rule 'loud'"},
        {{QStringLiteral("--prefer=bitrate:lower")}, "bitrate: wants highest or lowest"},
        {{QStringLiteral("--prefer")}, "--prefer wants keep rules"},
        {{QStringLiteral("--prefer"), QStringLiteral("lossless")}, "as in --prefer=lossless"},
        {{QStringLiteral("--prefer=lossless"), QStringLiteral("--undo")}, "--undo goes alone"},
    };
    // --prefer and --mark both choose what goes, so giving the two together is refused, as is
    // adding either kind of choice to --undo. The rest are rules that are unknown, incomplete or
    // in the wrong form.
    for (const auto& [arguments, says] : wrong) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const TScanResult result = Scan(arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_TRUE(result.Err.contains(QLatin1String(says))) << result.Err.toStdString();
    }
}

// An undo whose deletion removed a file for good brings the entry back without it: that
// part is listed and the status is 1; the JSON output says the same.
TEST(ScanCliDeletion, UndoOfAFileDeletedForGoodListsItAndEndsWithOne) {
    TFixtureDir dir;
    const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
    const QString poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
    const QString library =
        dir.WriteLibrary({TwoRateSong(100, 320, QStringLiteral("00000000000000A1"), good),
                          TwoRateSong(101, 128, QStringLiteral("00000000000000A2"), poor)});
    const QByteArray original = ReadExisting(library);
    // The deletion is only preparation, so a failure here stops the test before the undo is
    // judged.
    ASSERT_EQ(ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                           QStringLiteral("--yes"), QStringLiteral("--files=delete"), library})
                  .ExitCode,
              0);
    ASSERT_FALSE(QFileInfo::exists(poor));

    const TScanResult undone = ScanIn(dir, {QStringLiteral("--undo"), QStringLiteral("--yes"),
                                            QStringLiteral("--format=json"), library});
    // The undo did what it could, but one part stayed undone, which status 1 reports.
    EXPECT_EQ(undone.ExitCode, 1) << undone.Err.toStdString();
    EXPECT_TRUE(undone.Err.contains(QStringLiteral("poor.mp3")) &&
                undone.Err.contains(QStringLiteral("deleted for good")))
        << undone.Err.toStdString();
    const QJsonObject result = ParseJson(undone);
    // The counts and "exact" speak of different things: the entry is back and the library file
    // equals the original, yet no music file returned and the one problem lists it.
    EXPECT_EQ(result[QStringLiteral("tracksBack")], 1);
    EXPECT_EQ(result[QStringLiteral("filesBack")], 0);
    EXPECT_TRUE(result[QStringLiteral("exact")].toBool());
    EXPECT_EQ(result[QStringLiteral("problems")].toArray().size(), 1);
    EXPECT_EQ(ReadExisting(library), original);
}

// Ctrl-C at any moment of an undo: the library is either still as the deletion left it,
// with the deletion there to undo again, or wholly back as it was; never in between.
TEST(ScanCliDeletion, CtrlCDuringAnUndoLeavesTheLibraryWholeEitherWay) {
    TFixtureDir dir;
    TGenOptions generate;
    // No music files are created for these tracks, so the deletion and the undo work on the
    // library file alone.
    generate.TrackCount = 20000;
    generate.MusicFolder = dir.Path(QStringLiteral("Music"));
    const QString library = dir.Path(QStringLiteral("Big.xml"));
    ASSERT_TRUE(WriteLibraryXml(GenerateTracks(generate), generate, library));
    const QByteArray original = ReadExisting(library);
    // With --carry-over the deletion changes kept entries too, so the undo has to reverse changes
    // as well as put entries back.
    ASSERT_EQ(ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                           QStringLiteral("--yes"), QStringLiteral("--carry-over"), library})
                  .ExitCode,
              0);
    // The state after the deletion is one of the two that an interrupted undo may leave; the
    // original is the other.
    const QByteArray deleted = ReadExisting(library);
    QDirIterator found(dir.Path(QStringLiteral("data")), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    // The record that the undo works from is looked up as the first .json file below the data
    // folder, so its place and name are not fixed here.
    ASSERT_TRUE(found.hasNext());
    const QString journalPath = found.next();
    const QByteArray journal = ReadExisting(journalPath);
    // Returns false if the file cannot be opened or fully written, so that a round does not start
    // from a damaged state.
    const auto put = [](const QString& path, const QByteArray& bytes) {
        // Written anew, as another copy with the same bytes.
        QFile::remove(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QStringList undo = {QStringLiteral("--undo"), QStringLiteral("--yes"), library};

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(ScanIn(dir, undo).ExitCode, 0);
    ASSERT_EQ(ReadExisting(library), original);
    // Measured on a complete undo, so that the moments of interruption follow the speed of the
    // machine. The lower limit of 10 ms keeps the waits apart: with 500 ms, ten rounds wait 100,
    // 200 and so on up to 1000 ms.
    const qint64 whole = std::max<qint64>(clock.elapsed(), 10);
    int stopped = 0;
    int done = 0;
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // Library and journal are put back together, since a completed undo removes the journal
        // and rewrites the library.
        ASSERT_TRUE(put(library, deleted) && put(journalPath, journal));
        QProcess process;
        StartScanIn(dir, undo, process);
        // The process has to be running before its ID is used for the signal.
        ASSERT_TRUE(process.waitForStarted());
        // From early on to well after an undo would have ended.
        QThread::msleep(static_cast<unsigned long>(whole * i / 5));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(60000));
        const bool exited = process.exitStatus() == QProcess::NormalExit;
        const QByteArray after = ReadExisting(library);
        // Status 0 means that the undo was complete before the signal took effect: the original
        // bytes are back and the journal is gone, so it cannot be undone twice.
        if (exited && process.exitCode() == 0) {
            EXPECT_EQ(after, original);
            EXPECT_FALSE(QFileInfo::exists(journalPath));
            ++done;
        } else {
            // The signal may end the process outright or let it exit with 130, which is 128 plus 2
            // for SIGINT. Either way the library must still be as the deletion left it, and the
            // journal must be there for another try.
            EXPECT_TRUE(!exited || process.exitCode() == 130) << process.exitCode();
            EXPECT_EQ(after, deleted);
            EXPECT_TRUE(QFileInfo::exists(journalPath));
            ++stopped;
        }
    }
    // How many rounds fall on each side depends on the machine, so the split is printed for the
    // reader and not checked.
    std::printf("undo of %lld ms: %d stopped by Ctrl-C, %d done before it\n",
                static_cast<long long>(whole), stopped, done);
}
