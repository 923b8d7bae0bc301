#include "support/LibraryFixture.h"
#include "support/MarkingLibraryFixture.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct TScanResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

/// Runs sorrelby-scan in the folder, with a home and data folder of its own there.
TScanResult ScanIn(const TFixtureDir& dir, const QStringList& arguments) {
    // A home that exists, on the volume of the music files: their trash is then the one
    // in the data folder, not one at the top of the volume.
    EXPECT_TRUE(QDir().mkpath(dir.Path(QStringLiteral("home"))));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The scan remembers the library it opened; keep that out of the user's data.
    environment.insert(QStringLiteral("HOME"), dir.Path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.Path(QStringLiteral("data")));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.Path(QString()));
    process.start(QStringLiteral(SORRELBY_SCAN), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    TScanResult result;
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QJsonObject ParseJson(const TScanResult& result) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.Out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.Out.toStdString();
    return document.object();
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

/// A small library: three takes of one song (one of them with a missing file and no
/// date added, one on another album and of another length) and one other song.
class ScanCli : public testing::Test {
protected:
    void SetUp() override {
        const QString song1 = dir_.WriteFile(QStringLiteral("Music/Song.mp3"), "x");
        const QString song3 = dir_.WriteFile(QStringLiteral("Music/Song (Live).mp3"), "x");
        const QString other = dir_.WriteFile(QStringLiteral("Music/Other.mp3"), "x");
        const QString missing = dir_.Path(QStringLiteral("Music/song, missing.mp3"));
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
                {QStringLiteral("Location"), FixtureFileUrl(location)}};
        };
        const QString sayHi = QStringLiteral("Say \"Hi\"");
        TFixtureTrack first = track(QStringLiteral("Song"), sayHi, QStringLiteral("185600"),
                                    QStringLiteral("00a1b2c3d4e5f607"), song1);
        first.push_back({QStringLiteral("Date Added"), QStringLiteral("2011-08-25T07:41:01Z"),
                         QStringLiteral("date")});
        first.push_back(
            {QStringLiteral("Rating"), QStringLiteral("80"), QStringLiteral("integer")});
        first.push_back(
            {QStringLiteral("Play Count"), QStringLiteral("3"), QStringLiteral("integer")});
        first.push_back(
            {QStringLiteral("Artwork Count"), QStringLiteral("1"), QStringLiteral("integer")});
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

    QJsonObject ScanJson(QStringList arguments) const {
        arguments << QStringLiteral("--format=json") << library_;
        const TScanResult result = Scan(arguments);
        EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        return ParseJson(result);
    }

    /// The groups as "G: name name ...".
    static QStringList GroupNames(const QJsonObject& json) {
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

    QByteArray LibraryBytes() const { return ReadAll(library_); }

    TFixtureDir dir_;
    QString library_;
};

} // namespace

TEST_F(ScanCli, JsonHoldsEveryFieldOfEachGroupedTrack) {
    const QByteArray before = LibraryBytes();
    const QJsonObject json = ScanJson({});
    EXPECT_EQ(json[QStringLiteral("tracks")].toInt(), 4);
    EXPECT_EQ(GroupNames(json), QStringList{QStringLiteral("1: Song song Song")});

    const QJsonArray tracks = json[QStringLiteral("groups")][0][QStringLiteral("tracks")].toArray();
    const QJsonObject first = tracks[0].toObject();
    EXPECT_EQ(first.keys().size(), 14);
    EXPECT_EQ(first[QStringLiteral("persistentId")], QStringLiteral("00A1B2C3D4E5F607"));
    EXPECT_EQ(first[QStringLiteral("artist")], QStringLiteral("Band, The"));
    EXPECT_EQ(first[QStringLiteral("album")], QStringLiteral("Say \"Hi\""));
    EXPECT_EQ(first[QStringLiteral("time")], QStringLiteral("3:06"));
    EXPECT_EQ(first[QStringLiteral("duration")], 185);
    EXPECT_EQ(first[QStringLiteral("bitRate")], 320);
    EXPECT_EQ(first[QStringLiteral("size")].toDouble(), 3000000000.0);
    EXPECT_EQ(first[QStringLiteral("dateAdded")], QStringLiteral("2011-08-25T09:41:01"));
    EXPECT_EQ(first[QStringLiteral("rating")], 80);
    EXPECT_EQ(first[QStringLiteral("playCount")], 3);
    EXPECT_EQ(first[QStringLiteral("hasArtwork")], true);
    EXPECT_EQ(first[QStringLiteral("location")], dir_.Path(QStringLiteral("Music/Song.mp3")));
    EXPECT_EQ(first[QStringLiteral("dead")], false);

    const QJsonObject dead = tracks[1].toObject();
    EXPECT_EQ(dead[QStringLiteral("persistentId")], QStringLiteral("FFEEDDCCBBAA9988"));
    EXPECT_TRUE(dead[QStringLiteral("dateAdded")].isNull());
    EXPECT_EQ(dead[QStringLiteral("dead")], true);
    EXPECT_EQ(dead[QStringLiteral("hasArtwork")], false);

    EXPECT_EQ(LibraryBytes(), before);
}

TEST_F(ScanCli, ViaAutomationGivesTheSameGroupsWithoutPersistentIds) {
    const QJsonObject json = ScanJson({QStringLiteral("--via-automation")});
    EXPECT_EQ(json[QStringLiteral("tracks")].toInt(), 4);
    EXPECT_EQ(GroupNames(json), QStringList{QStringLiteral("1: Song song Song")});
    const QJsonArray tracks = json[QStringLiteral("groups")][0][QStringLiteral("tracks")].toArray();
    for (const QJsonValue track : tracks)
        EXPECT_TRUE(track[QStringLiteral("persistentId")].isNull());
    EXPECT_EQ(tracks[0][QStringLiteral("dateAdded")], QStringLiteral("2011-08-25T09:41:01"));
    EXPECT_EQ(tracks[1][QStringLiteral("dead")], true);
    EXPECT_EQ(tracks[1][QStringLiteral("location")], QString());
}

TEST_F(ScanCli, OptionsReachTheSearch) {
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
    const TScanResult result =
        Scan({QStringLiteral("--format=csv"), QStringLiteral("--album"), library_});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    const QStringList lines = result.Out.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4); // header, two rows, and the end of the last line
    EXPECT_EQ(lines[0], QStringLiteral("group,persistentId,name,artist,album,time,duration,bitRate,"
                                       "size,dateAdded,rating,playCount,hasArtwork,location,dead"));
    EXPECT_EQ(lines[1],
              QStringLiteral("1,00A1B2C3D4E5F607,Song,\"Band, The\",\"Say \"\"Hi\"\"\",3:06,"
                             "185,320,3000000000,2011-08-25T09:41:01,80,3,true,%1,false")
                  .arg(dir_.Path(QStringLiteral("Music/Song.mp3"))));
    EXPECT_EQ(lines[2],
              QStringLiteral("1,FFEEDDCCBBAA9988,song,\"Band, The\",\"Say \"\"Hi\"\"\",3:05,"
                             "185,320,3000000000,,0,0,false,\"%1\",true")
                  .arg(dir_.Path(QStringLiteral("Music/song, missing.mp3"))));
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(ScanCli, TextListsGroupsOrSaysThereAreNone) {
    const TScanResult groups = Scan({library_});
    ASSERT_EQ(groups.ExitCode, 0) << groups.Err.toStdString();
    EXPECT_TRUE(groups.Out.startsWith(
        QStringLiteral("Group 1\n  Song | Band, The | Say \"Hi\" | 3:06 | ")));
    EXPECT_TRUE(groups.Out.contains(QStringLiteral("(file missing)")));
    EXPECT_TRUE(groups.Err.isEmpty()); // no progress when standard error is not a terminal

    const TScanResult none = Scan({QStringLiteral("--same-time"), QStringLiteral("--album"),
                                   QStringLiteral("--ignore-dead"), library_});
    ASSERT_EQ(none.ExitCode, 0);
    EXPECT_TRUE(none.Out.startsWith(QStringLiteral("No duplicates found\n")));
}

TEST_F(ScanCli, UsageErrorsExitWithTwo) {
    const QStringList cases[] = {{QStringLiteral("--name=5"), library_},
                                 {QStringLiteral("--artist=101"), library_},
                                 {QStringLiteral("--name=abc"), library_},
                                 {QStringLiteral("--name="), library_},
                                 {QStringLiteral("--bogus"), library_},
                                 {QStringLiteral("-x"), library_},
                                 {QStringLiteral("--same-time=1"), library_},
                                 {QStringLiteral("--format=xml"), library_},
                                 {},
                                 {library_, library_}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const TScanResult result = Scan(arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_TRUE(result.Out.isEmpty());
        EXPECT_TRUE(result.Err.startsWith(QStringLiteral("sorrelby-scan: ")))
            << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("--help")));
    }
    const TScanResult help = Scan({QStringLiteral("-h")});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(
        help.Out.startsWith(QStringLiteral("Usage: sorrelby-scan [OPTIONS] LIBRARY.xml\n")));
}

TEST_F(ScanCli, UnreadableLibraryExitsWithOneAndSaysWhy) {
    const QString missing = dir_.Path(QStringLiteral("nowhere.xml"));
    const QString broken = dir_.WriteFile(QStringLiteral("broken.xml"), "<plist><dict><key>Tra");
    const QString folder = dir_.Path(QStringLiteral("Music"));
    for (const QString& path : {missing, broken, folder}) {
        SCOPED_TRACE(path.toStdString());
        const TScanResult result = Scan({path});
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_TRUE(result.Out.isEmpty());
        EXPECT_TRUE(result.Err.startsWith(QStringLiteral("sorrelby-scan: ")));
        EXPECT_GT(result.Err.size(), 20) << result.Err.toStdString();
    }
}

namespace {

/// Scans of the marking library, which the scan may change.
class ScanCliActions : public testing::Test {
protected:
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
    const QStringList marked = AlbumsWhere(json, QStringLiteral("marked"));
    QString marks;
    for (const char* album : {"One", "Two", "Three"})
        marks += marked.contains(QLatin1String(album)) ? u'x' : u'.';
    return marks;
}

} // namespace

TEST_F(ScanCliActions, EachRuleMarksAsTheWalkerDoes) {
    const struct {
        QString Rule;
        const char* ExceptOne; ///< marks of One, Two, Three
        const char* All;       ///< the same with --mark-all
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
    };
    for (const auto& c : cases) {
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
            EXPECT_FALSE(json.contains(QStringLiteral("tracksDeleted")));
        }
    }
}

TEST_F(ScanCliActions, UsageErrorsOfMarkingAndDeletingExitWithTwoAndChangeNothing) {
    const QByteArray before = ReadAll(library_.Path);
    const QString mark = QStringLiteral("--mark=bitrate:lower");
    const QString del = QStringLiteral("--delete");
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
    EXPECT_EQ(ReadAll(library_.Path), before);
}

TEST_F(ScanCliActions, DeleteTakesTheMarkedTracksOutOfTheLibraryFileAndDealsWithTheirFiles) {
    // bitrate:lower marks the entries of One, Three and X.
    const std::vector<int> deleted = {0, 2, 3};
    for (const QString& files :
         {QStringLiteral("keep"), QStringLiteral("trash"), QStringLiteral("delete")}) {
        SCOPED_TRACE(files.toStdString());
        TFixtureDir dir;
        const TMarkingLibrary library = WriteMarkingLibrary(dir);
        const TScanResult result =
            ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                         QStringLiteral("--yes"), QStringLiteral("--files=") + files,
                         QStringLiteral("--format=json"), library.Path});
        ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        const QJsonObject json = ParseJson(result);
        const bool filesGo = files != QLatin1String("keep");
        EXPECT_EQ(json[QStringLiteral("tracksDeleted")], 3);
        EXPECT_EQ(json[QStringLiteral("filesDeleted")], filesGo ? 3 : 0);
        // The groups as found, each track saying what became of it.
        EXPECT_EQ(json[QStringLiteral("groups")].toArray().size(), 2);
        EXPECT_EQ(
            AlbumsWhere(json, QStringLiteral("deleted")),
            QStringList({QStringLiteral("One"), QStringLiteral("Three"), QStringLiteral("X")}));
        EXPECT_EQ(AlbumsWhere(json, QStringLiteral("marked")),
                  AlbumsWhere(json, QStringLiteral("deleted")));

        EXPECT_EQ(ReadAll(library.Path), library.TextWithout(deleted));
        const QString trash = dir.Path(QStringLiteral("data/Trash/"));
        for (int i = 0; i < static_cast<int>(library.Files.size()); ++i) {
            const QString& path = library.Files[static_cast<std::size_t>(i)];
            const QString name = QFileInfo(path).fileName();
            const bool gone = filesGo && std::count(deleted.begin(), deleted.end(), i) == 1;
            const bool trashed = gone && files == QLatin1String("trash");
            EXPECT_EQ(QFileInfo::exists(path), !gone) << i;
            EXPECT_EQ(QFileInfo::exists(trash + QStringLiteral("files/") + name), trashed) << i;
            if (trashed) {
                EXPECT_TRUE(
                    ReadAll(trash + QStringLiteral("info/") + name + QStringLiteral(".trashinfo"))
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

    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    const TScanResult csv =
        ScanIn(dir, {QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                     QStringLiteral("--yes"), QStringLiteral("--format=csv"), library.Path});
    ASSERT_EQ(csv.ExitCode, 0) << csv.Err.toStdString();
    const QStringList lines = csv.Out.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",location,dead,marked,deleted")));
    const auto lineOf = [&lines](const char* album) {
        for (const QString& line : lines)
            if (line.contains(QStringLiteral(",%1,").arg(QLatin1String(album))))
                return line;
        return QString();
    };
    EXPECT_TRUE(lineOf("One").endsWith(QStringLiteral(",false,true,true")))
        << csv.Out.toStdString();
    EXPECT_TRUE(lineOf("Two").endsWith(QStringLiteral(",false,false,false")));
}
