/*
 * Runs the scan command in process, from an argument list to an exit status, and checks that
 * status together with the JSON output, the error text and what is left on disk. A test builds a
 * library in a temporary fixture, sets the hooks of a TScanEnvironment it needs, and passes both
 * to TScanCall::Run. The hooks steer the run: OpenLibrary supplies the library, Confirm answers
 * the deletion question and Interrupted reports a signal number or 0. Expected library contents
 * are compared byte for byte with text built by the same fixture, so a stray change to the file
 * fails a test.
 */
#include "cli/ScanCommand.h"

#include "library/LocalLibraryServer.h"
#include "library/PlistValues.h"
#include "support/FakeITunes.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/MarkingLibraryFixture.h"
#include "support/QtPrinting.h"
#include "support/StreamCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

/// One call of the command, with JSON output, and what it wrote.
struct TScanCall {
    // Both captures live as long as the call object, so a test reads them after Run has returned.
    // Each test makes a new object for a run, which keeps texts of different runs apart.
    TCapture Out;
    TCapture Err;

    // Appends the JSON format and the library path after the test's own arguments, then goes
    // through the real parser, so option spelling is tested too. The returned status is that of
    // RunScan.
    int Run(QStringList arguments, const QString& library, const TScanEnvironment& environment) {
        arguments << QStringLiteral("--format=json") << library;
        const TScanArguments parsed = ParseScanArguments(arguments);
        // This check does not end the call: after a parse error the run still goes on with the
        // parsed options, and the test is reported as failed.
        EXPECT_TRUE(parsed.Error.isEmpty()) << parsed.Error.toStdString();
        return RunScan(parsed.Options, Out.Stream(), Err.Stream(), environment);
    }
};

/// The names of the tracks whose `key` is true, in output order.
QStringList NamesWhere(const QString& json, const QString& key) {
    // Each entry is "name/album", such as "A/A1", because duplicates share a name and only the
    // album tells them apart. A track without the key counts as false, and text that is not a JSON
    // object gives an empty list.
    QStringList names;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    for (const QJsonValue group : object[QStringLiteral("groups")].toArray())
        for (const QJsonValue track : group[QStringLiteral("tracks")].toArray())
            if (track[key].toBool())
                names << track[QStringLiteral("name")].toString() + u'/' +
                             track[QStringLiteral("album")].toString();
    return names;
}

/// Opens the real library server on the file and keeps it for the test to look at.
class TServerOpener {
public:
    // The default delay of 0 means no debounce, so a rewrite that is asked for is not held back to
    // be merged with later ones.
    explicit TServerOpener(const QString& path, int rewriteDelayMs = 0) {
        options_.LibraryPath = path;
        options_.RewriteDelayMs = rewriteDelayMs;
    }
    // Null until the factory has been called; afterwards it shares ownership with the command, so
    // the server's counters can still be read when the run is over.
    std::shared_ptr<ILocalLibraryServer> Server;
    TITunesFactory Factory() {
        // The function captures this, so the opener must outlive the environment holding the
        // factory. The options are read when the library is opened, not when the factory is made.
        return [this] {
            // The cast gives access to the rewrite counters, which the tests need. It yields null
            // if the opened object is of another type, so a test must check Server before using
            // it.
            Server =
                std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(options_));
            return std::static_pointer_cast<IiTunes>(Server);
        };
    }

private:
    TLibraryServerOptions options_;
};

} // namespace

TEST(ScanCommand, ManyDeletionsRewriteTheLibraryFileOnce) {
    // With an event loop and no debounce, pumping events between tracks would write
    // the file after each of them.
    int argc = 1;
    // QCoreApplication keeps referring to argc and argv, so they are locals declared before it and
    // destroyed after it. The name is an array because argv needs writable characters.
    char name[] = "ScanCommandTest";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    TServerOpener opener(library.Path);
    TScanEnvironment environment;
    environment.OpenLibrary = opener.Factory();
    TScanCall call;
    const int status = call.Run({QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                                 QStringLiteral("--yes")},
                                library.Path, environment);
    EXPECT_EQ(status, 0) << call.Err.Text().toStdString();
    // Fatal, since the next lines dereference the pointer.
    ASSERT_TRUE(opener.Server);
    // Three tracks go, yet one write is expected. A count of 3 would mean the file was written
    // after each track.
    EXPECT_EQ(opener.Server->RewriteCount(), 1);
    // Nothing may be left to a timer: the write has to be finished when the command returns.
    EXPECT_FALSE(opener.Server->RewritePending());
    EXPECT_EQ(NamesWhere(call.Out.Text(), QStringLiteral("deleted")).size(), 3);
    EXPECT_EQ(ReadExisting(library.Path), library.TextWithout({0, 2, 3}));
}

TEST(ScanCommand, TheQuestionSaysWhatWillHappenAndNoLeavesEverything) {
    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    const QByteArray before = ReadExisting(library.Path);
    QStringList questions;
    TScanEnvironment environment;
    // Without --yes the command asks first. The questions are collected so that both their number
    // and their wording can be checked.
    environment.Confirm = [&questions](const QString& question) {
        questions << question;
        return false;
    };
    TScanCall call;
    const int status = call.Run({QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                                 QStringLiteral("--files=trash")},
                                library.Path, environment);
    // Answering no is a normal end, not a failure, so the status stays 0.
    EXPECT_EQ(status, 0);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0],
              QStringLiteral("3 marked tracks will be deleted from the library %1; their files go "
                             "to the trash.\nDelete them? [y/N] ")
                  .arg(library.Path));
    EXPECT_EQ(call.Err.Text(), QStringLiteral("Nothing was deleted.\n"));
    // The marks are shown; nothing says deleted, as no deletion ran.
    EXPECT_EQ(NamesWhere(call.Out.Text(), QStringLiteral("marked")).size(), 3);
    // The search is case sensitive: it looks for the key of a single track, and a total such as
    // tracksDeleted would not match.
    EXPECT_FALSE(call.Out.Text().contains(QStringLiteral("deleted")));
    EXPECT_EQ(ReadExisting(library.Path), before);
    for (const QString& file : library.Files)
        EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(ScanCommand, ALibraryFileReplacedMeanwhileIsNotOverwrittenAndTheFilesStay) {
    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    // The player writes its own file while the question waits for an answer.
    const QByteArray theirs = library.TextWithout({5});
    TScanEnvironment environment;
    environment.Confirm = [&](const QString&) {
        const QString replacement = dir.WriteFile(QStringLiteral("theirs.xml"), theirs);
        // The rename puts a different file at the library's path in one step. It happens inside
        // Confirm, which is after the search has read the library and before anything is deleted.
        EXPECT_EQ(std::rename(QFile::encodeName(replacement).constData(),
                              QFile::encodeName(library.Path).constData()),
                  0);
        return true;
    };
    TScanCall call;
    const int status = call.Run({QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                                 QStringLiteral("--files=delete")},
                                library.Path, environment);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(call.Err.Text().startsWith(QStringLiteral("sorrelby-scan: nothing was deleted: ")))
        << call.Err.Text().toStdString();
    EXPECT_TRUE(
        call.Err.Text().contains(QStringLiteral("changed by another program since the search")))
        << call.Err.Text().toStdString();
    EXPECT_EQ(ReadExisting(library.Path), theirs);
    // The run was told to delete files, but they may go only once the library has really lost
    // their tracks. Otherwise the other program's library would list tracks whose files are gone.
    for (const QString& file : library.Files)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(call.Out.Text().toUtf8()).object();
    // Comparing the value itself also requires the key to be there: a missing one is undefined and
    // not equal to 0, while toInt() would turn it into 0.
    EXPECT_EQ(json[QStringLiteral("tracksDeleted")], 0);
    EXPECT_EQ(json[QStringLiteral("filesDeleted")], 0);
    EXPECT_TRUE(NamesWhere(call.Out.Text(), QStringLiteral("deleted")).isEmpty());
}

TEST(ScanCommand, ATrackThatCannotBeDeletedStopsTheRunAfterWhatWasDone) {
    TFixtureDir dir;
    const auto player = std::make_shared<TFakeITunes>();
    std::vector<QString> files;
    // "A1" becomes a track named A on album A1. The four tracks thus form two groups, A and B, and
    // in each the copy ending in 1 has 128 against 320, so A1 and B1 are marked.
    for (const char* name : {"A1", "A2", "B1", "B2"}) {
        TFakeTrackData data;
        data.Name = QString::fromLatin1(name).left(1);
        data.Album = QString::fromLatin1(name);
        data.Artist = QStringLiteral("Band");
        data.BitRate = name[1] == '1' ? 128 : 320;
        data.Location = dir.WriteFile(QString::fromLatin1(name) + QStringLiteral(".mp3"), "audio");
        files.push_back(data.Location);
        player->AddTrack(data);
    }
    // Index 2 is B1, the second marked track. A1 is deleted before it, so the run has something
    // done when the failure comes.
    player->Tracks()[2]->Data.FailingCalls.insert(QStringLiteral("Delete"));
    TScanEnvironment environment;
    // Returns the test's own player, so its remaining tracks can be counted afterwards.
    environment.OpenLibrary = [player] { return player; };
    TScanCall call;
    const int status = call.Run({QStringLiteral("--via-automation"),
                                 QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                                 QStringLiteral("--yes"), QStringLiteral("--files=delete")},
                                dir.Path(QStringLiteral("unused.xml")), environment);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(call.Err.Text().startsWith(
        QStringLiteral("sorrelby-scan: deletion stopped after 1 of 2 marked tracks: ")))
        << call.Err.Text().toStdString();
    EXPECT_EQ(NamesWhere(call.Out.Text(), QStringLiteral("marked")),
              QStringList({QStringLiteral("A/A1"), QStringLiteral("B/B1")}));
    EXPECT_EQ(NamesWhere(call.Out.Text(), QStringLiteral("deleted")),
              QStringList({QStringLiteral("A/A1")}));
    const QJsonObject json = QJsonDocument::fromJson(call.Out.Text().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("tracksDeleted")], 1);
    EXPECT_EQ(json[QStringLiteral("filesDeleted")], 1);
    // Of four tracks only A1 has gone; B1 failed and the other two were never marked.
    EXPECT_EQ(player->Tracks().size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    // The file of B1 stays because its track is still in the library.
    EXPECT_TRUE(QFileInfo::exists(files[2]));
}

// An interrupt during the search stops it as Cancel would: nothing is printed, the
// library file is left alone, and the status says which signal it was.
TEST(ScanCommand, AnInterruptedSearchPrintsNothing) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TFixtureDir dir;
        const TMarkingLibrary library = WriteMarkingLibrary(dir);
        const QByteArray before = ReadExisting(library.Path);
        TScanEnvironment environment;
        // Reports the signal from the first look on, so the search itself is what gets stopped. As
        // --yes is given, no question would hold back a deletion if the run went on.
        environment.Interrupted = [signal] { return signal; };
        TScanCall call;
        const int status = call.Run({QStringLiteral("--mark=bitrate:lower"),
                                     QStringLiteral("--delete"), QStringLiteral("--yes")},
                                    library.Path, environment);
        // The shell convention for a process ended by a signal: SIGINT is 2 and gives 130, SIGTERM
        // is 15 and gives 143.
        EXPECT_EQ(status, 128 + signal);
        EXPECT_TRUE(call.Out.Text().isEmpty()) << call.Out.Text().toStdString();
        EXPECT_EQ(call.Err.Text(), QStringLiteral("sorrelby-scan: interrupted; the search was "
                                                  "stopped\n"));
        EXPECT_EQ(ReadExisting(library.Path), before);
    }
}

// During a deletion an interrupt acts as Abort: the track in hand is finished, the
// library file is rewritten with what went, files follow their tracks, and the
// output says what was done.
TEST(ScanCommand, AnInterruptedDeletionStopsAfterTheTrackInHand) {
    TFixtureDir dir;
    const TMarkingLibrary library = WriteMarkingLibrary(dir);
    bool asked = false;
    int looks = 0;
    TScanEnvironment environment;
    // Assigns and returns true: the answer is yes, and from here on the looks are counted.
    environment.Confirm = [&asked](const QString&) { return asked = true; };
    // Looked at once after the answer, then at the pump after each deleted track.
    environment.Interrupted = [&] { return asked && ++looks > 1 ? SIGTERM : 0; };
    TScanCall call;
    const int status = call.Run({QStringLiteral("--mark=bitrate:lower"), QStringLiteral("--delete"),
                                 QStringLiteral("--files=delete")},
                                library.Path, environment);
    EXPECT_EQ(status, 128 + SIGTERM);
    // The groups come as sorted: "Other" first, its "X" the first marked track.
    EXPECT_EQ(ReadExisting(library.Path), library.TextWithout({3}));
    EXPECT_FALSE(QFileInfo::exists(library.Files[3]));
    EXPECT_TRUE(QFileInfo::exists(library.Files[0]));
    EXPECT_EQ(NamesWhere(call.Out.Text(), QStringLiteral("marked")).size(), 3);
    EXPECT_EQ(NamesWhere(call.Out.Text(), QStringLiteral("deleted")),
              QStringList({QStringLiteral("Other/X")}));
    const QJsonObject json = QJsonDocument::fromJson(call.Out.Text().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("tracksDeleted")], 1);
    EXPECT_EQ(json[QStringLiteral("filesDeleted")], 1);
}

// A value longer than the reading takes makes the file unreadable as a whole, and
// the track holding it is read through the server: it stays in the search, compared
// by its first megabyte (cut at a whole character), and the scan says so.
TEST(ScanCommand, TracksWithOverlongValuesAreSearchedByTheirFirstMegabyte) {
    // Cast to the signed type that QString uses for lengths. The letter n is one byte in UTF-8, so
    // a string of this many is exactly at the limit.
    const auto limit = static_cast<qsizetype>(MaxPlistValueBytes);
    const QString full(limit, QLatin1Char('n'));
    // 'é' is two bytes in UTF-8: here it would be cut in half.
    const QString straddling = QString(limit - 1, QLatin1Char('n')) + QStringLiteral("\u00e9");
    const auto song = [](const QString& name, const QString& location = {}) {
        TFixtureTrack track{{QStringLiteral("Name"), name},
                            {QStringLiteral("Artist"), QStringLiteral("A")},
                            {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                            {QStringLiteral("Track Type"), QStringLiteral("File")}};
        // The key is left out altogether when no location is given, so such a track has no
        // location value to be counted as overlong.
        if (!location.isEmpty())
            track.push_back({QStringLiteral("Location"), location});
        return track;
    };
    TFixtureDir dir;
    // Three pairs that differ only past the cut or in the location. Four names and one location
    // exceed the limit, which gives the 5 values in the message.
    const QString path = dir.WriteLibrary(
        {song(full + u'a'), song(full + u'b'), song(straddling + u'x'), song(straddling + u'y'),
         song(QStringLiteral("Short")),
         song(QStringLiteral("Short"), QStringLiteral("file://localhost/") + full)});
    TScanCall call;
    EXPECT_EQ(call.Run({}, path, TScanEnvironment()), 0);
    const QJsonObject output = QJsonDocument::fromJson(call.Out.Text().toUtf8()).object();
    // All six must be counted: a track with an overlong value is kept, not dropped.
    EXPECT_EQ(output[QStringLiteral("tracks")].toInt(), 6);
    QStringList names;
    for (const QJsonValue group : output[QStringLiteral("groups")].toArray()) {
        const QJsonArray tracks = group[QStringLiteral("tracks")].toArray();
        // Fatal, because the following lines read the first track of the group.
        ASSERT_EQ(tracks.size(), 2);
        for (const QJsonValue track : tracks)
            EXPECT_EQ(track[QStringLiteral("name")], tracks[0][QStringLiteral("name")]);
        names << tracks[0][QStringLiteral("name")].toString();
    }
    // Sorting makes the check independent of group order. Capital S comes before n, and the string
    // of limit - 1 letters comes before the longer one it begins.
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Short"), QString(limit - 1, QLatin1Char('n')), full}));
    EXPECT_TRUE(call.Err.Text().contains(
        QStringLiteral("5 values of tracks are longer than 1048576 bytes: a name, artist or album "
                       "is compared by its first 1048576 bytes, a location that long names no "
                       "file")))
        << call.Err.Text().toStdString();
}
