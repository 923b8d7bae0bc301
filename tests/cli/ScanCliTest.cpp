#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"

#include <QFile>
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
                {QStringLiteral("Location"), EncodeFileUrl(location)}};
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

    TScanResult Scan(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keep whatever the scan might write out of the user's data.
        environment.insert(QStringLiteral("HOME"), dir_.Path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir_.Path(QStringLiteral("data")));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SORRELBY_SCAN), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        TScanResult result;
        result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.Out = QString::fromUtf8(process.readAllStandardOutput());
        result.Err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QJsonObject ScanJson(QStringList arguments) const {
        arguments << QStringLiteral("--format=json") << library_;
        const TScanResult result = Scan(arguments);
        EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(result.Out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << result.Out.toStdString();
        return document.object();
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

    QByteArray LibraryBytes() const {
        QFile file(library_);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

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
    // What the program remembers as its library is not the scan's to change.
    EXPECT_FALSE(QFile::exists(dir_.Path(QStringLiteral("data/Marrowick/Sorrelby"))));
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
