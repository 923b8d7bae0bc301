#include "run/SearchRun.h"

#include "results/ResultsModel.h"

#include "genlibrary/LibraryGenerator.h"
#include "library/LocalLibraryServer.h"
#include "support/FakeITunes.h"
#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingSearchView.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

const QString kAccessFailed =
    QStringLiteral("AccessFailed: ") + QString::fromLatin1(kCannotAccessITunesMessage);

/// One song of a test library, known to both the fake player and the library file.
struct TSong {
    QString Name;
    QString Artist;
    bool FileExists = true;
};

/// A fake player and a library file holding the same songs, and a run over them.
class TRunFixture {
public:
    explicit TRunFixture(const std::vector<TSong>& songs,
                         const QString& version = QStringLiteral("12.0.0")) {
        App->VersionText = version;
        std::vector<TFixtureTrack> entries;
        int number = 0;
        for (const TSong& song : songs) {
            ++number;
            const QString path = Dir.Path(QStringLiteral("Music/%1.mp3").arg(number));
            if (song.FileExists)
                Dir.WriteFile(QStringLiteral("Music/%1.mp3").arg(number), "x");
            TFakeTrackData data;
            data.Name = song.Name;
            data.Artist = song.Artist;
            data.Album = QStringLiteral("Album");
            data.Location = song.FileExists ? path : QString();
            data.Duration = 185;
            data.Time = QStringLiteral("3:06");
            data.Size = 1000 + number;
            App->AddTrack(data);
            entries.push_back(
                {{QStringLiteral("Track ID"), QString::number(number), QStringLiteral("integer")},
                 {QStringLiteral("Name"), song.Name},
                 {QStringLiteral("Artist"), song.Artist},
                 {QStringLiteral("Album"), QStringLiteral("Album")},
                 {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                 {QStringLiteral("Size"), QString::number(1000 + number),
                  QStringLiteral("integer")},
                 {QStringLiteral("Total Time"), QStringLiteral("185600"),
                  QStringLiteral("integer")},
                 {QStringLiteral("Persistent ID"),
                  QStringLiteral("00000000000000%1").arg(number, 2, 10, QLatin1Char('0'))},
                 {QStringLiteral("Track Type"), QStringLiteral("File")},
                 {QStringLiteral("Location"), EncodeFileUrl(path)}});
        }
        Entries = entries;
        App->XmlPath = Dir.WriteLibrary(entries);
        Run = std::make_unique<TSearchRun>(View, Results, Criteria, Connect(), 0);
        Run->XmlReader().SleepMs = [](int) {};
    }

    TITunesConnection Connect() const {
        auto app = App;
        return ConnectToITunes([app] { return app; });
    }

    /// Rewrites the library file with these entries.
    void WriteLibrary(const std::vector<TFixtureTrack>& entries) { Dir.WriteLibrary(entries); }

    /// Each group as "group: name/artist, ..." in the order of the rows.
    QStringList Groups() const {
        QStringList groups;
        int current = 0;
        for (const TResultNodeRec& row : Results.Rows()) {
            if (row.GroupNo != current) {
                current = row.GroupNo;
                groups << QString::number(current) + QLatin1Char(':');
            }
            groups.back() += QLatin1Char(' ') + row.Name + QLatin1Char('/') + row.Artist;
        }
        return groups;
    }

    TFixtureDir Dir;
    std::shared_ptr<TFakeITunes> App = std::make_shared<TFakeITunes>();
    std::vector<TFixtureTrack> Entries;
    TRecordingSearchView View;
    TResultList Results;
    TDefaultCriteriaSource Criteria;
    std::unique_ptr<TSearchRun> Run;
};

const std::vector<TSong> kSongs = {{QStringLiteral("Song"), QStringLiteral("Band")},
                                   {QStringLiteral("Other"), QStringLiteral("Band")},
                                   {QStringLiteral("song"), QStringLiteral("BAND")},
                                   {QStringLiteral("Lost"), QStringLiteral("Band"), false},
                                   {QStringLiteral("Other"), QStringLiteral("band")},
                                   {QStringLiteral("Alone"), QStringLiteral("Band")}};

const QStringList kSongGroups = {QStringLiteral("1: Other/Band Other/band"),
                                 QStringLiteral("2: Song/Band song/BAND")};

const QStringList kFinishedWithResults = {QStringLiteral("RunningLook"), QStringLiteral("Results"),
                                          QStringLiteral("IdleLook results"),
                                          QStringLiteral("FinishedLook")};

} // namespace

TEST(SearchRun, XmlPathReadsTheFileAndShowsTheGroups) {
    TRunFixture fixture(kSongs);
    fixture.Run->SearchBtnClick();
    EXPECT_TRUE(fixture.Run->ReadFromLibraryXml());
    EXPECT_EQ(fixture.View.Calls, kFinishedWithResults);
    EXPECT_EQ(fixture.Groups(), kSongGroups);
    EXPECT_EQ(fixture.Results.Rows().front().PersistentID, 2);
    EXPECT_TRUE(fixture.Run->XmlFailureReason().isEmpty());
    EXPECT_EQ(fixture.Run->GroupedTrackCount(), 6);
    EXPECT_TRUE(fixture.Run->State().TrackList.empty());
    EXPECT_EQ(fixture.View.Progress.back(), 92); // round(5 / 6 * 50) + 50
}

TEST(SearchRun, OlderPlayerIsReadThroughAutomationOnly) {
    TRunFixture fixture(kSongs, QStringLiteral("9.2.1"));
    QFile::remove(fixture.App->XmlPath); // never looked at
    fixture.Run->SearchBtnClick();
    EXPECT_FALSE(fixture.Run->ReadFromLibraryXml());
    EXPECT_EQ(fixture.View.Calls, kFinishedWithResults);
    EXPECT_EQ(fixture.Groups(), kSongGroups);
    EXPECT_EQ(fixture.Results.Rows().front().PersistentID, -1);
    // Reading fills 0 to 50 %, in sixths.
    EXPECT_EQ(std::vector<int>(fixture.View.Progress.begin(), fixture.View.Progress.begin() + 6),
              (std::vector<int>{8, 17, 25, 33, 42, 50}));
}

TEST(SearchRun, UnusableLibraryFileFallsBackSilentlyToAutomation) {
    const struct {
        const char* Label;
        void (*Spoil)(TRunFixture& fixture);
    } cases[] = {
        {"one entry fewer",
         [](TRunFixture& f) {
             auto entries = f.Entries;
             entries.pop_back();
             f.WriteLibrary(entries);
         }},
        {"one entry more",
         [](TRunFixture& f) {
             auto entries = f.Entries;
             entries.push_back(entries.front());
             entries.back()[0].Value = QStringLiteral("99");
             f.WriteLibrary(entries);
         }},
        {"truncated",
         [](TRunFixture& f) {
             QFile file(f.App->XmlPath);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray text = file.readAll();
             file.close();
             f.Dir.WriteFile(QStringLiteral("Library.xml"), text.left(text.size() / 2));
         }},
        {"missing", [](TRunFixture& f) { QFile::remove(f.App->XmlPath); }},
    };
    const char* const reasons[] = {"it lists 5 tracks, but the library holds 6",
                                   "it lists more tracks than the library's 6",
                                   "it is not well-formed XML", "it cannot be opened"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.Label);
        TRunFixture fixture(kSongs);
        c.Spoil(fixture);
        fixture.Run->SearchBtnClick();
        EXPECT_FALSE(fixture.Run->ReadFromLibraryXml());
        // Silent towards the window, which does not ask; kept for a front end that does.
        EXPECT_TRUE(fixture.Run->XmlFailureReason().startsWith(QLatin1String(reasons[i])))
            << fixture.Run->XmlFailureReason().toStdString();
        EXPECT_EQ(fixture.View.Calls, kFinishedWithResults);
        EXPECT_EQ(fixture.Groups(), kSongGroups);
        EXPECT_EQ(fixture.Results.Rows().front().PersistentID, -1);
        // The fallback's reading ends at 50 % before the grouping takes over.
        EXPECT_NE(std::find(fixture.View.Progress.begin(), fixture.View.Progress.end(), 50),
                  fixture.View.Progress.end());
        EXPECT_TRUE(fixture.Run->State().TrackList.empty());
    }
}

TEST(SearchRun, UnreachableLibraryShowsTheAccessMessageAndNothingElse) {
    for (const char* call : {"create", "LibraryPlaylist", "LibraryTracks", "LibraryCount"}) {
        SCOPED_TRACE(call);
        TRunFixture fixture(kSongs);
        fixture.Run->SearchBtnClick(); // results of an earlier run are cleared
        ASSERT_FALSE(fixture.Results.Rows().empty());
        fixture.View.Calls.clear();
        if (QLatin1String(call) == QLatin1String("create"))
            fixture.Run->SetConnection(ConnectToITunes([]() -> std::shared_ptr<IiTunes> {
                throw EAutomationError(QStringLiteral("gone"));
            }));
        else
            fixture.App->FailingCalls.insert(QString::fromLatin1(call));
        fixture.Run->SearchBtnClick();
        EXPECT_EQ(fixture.View.Calls, (QStringList{QStringLiteral("RunningLook"), kAccessFailed,
                                                   QStringLiteral("IdleLook empty")}));
        EXPECT_TRUE(fixture.Run->AccessFailed());
        EXPECT_FALSE(fixture.Run->AccessError().isEmpty());
        EXPECT_TRUE(fixture.Results.Rows().empty());
    }
}

TEST(SearchRun, EmptyOrSingleTrackLibraryReportsNoDuplicates) {
    for (const auto& songs :
         {std::vector<TSong>{}, std::vector<TSong>{{QStringLiteral("Only"), {}}}}) {
        for (const char* version : {"12.0", "9.0"}) {
            SCOPED_TRACE(std::string(version) + " " + std::to_string(songs.size()));
            TRunFixture fixture(songs, QString::fromLatin1(version));
            fixture.Run->SearchBtnClick();
            EXPECT_EQ(fixture.View.Calls,
                      (QStringList{QStringLiteral("RunningLook"), QStringLiteral("Results"),
                                   QStringLiteral("IdleLook empty"), QStringLiteral("FinishedLook"),
                                   QStringLiteral("NoDuplicatesFound")}));
            EXPECT_EQ(fixture.Run->GroupedTrackCount(), static_cast<int>(songs.size()));
        }
    }
}

// Cancelling at every pump of a run covers each stage: the parse, the
// post-processing, the reading through automation (alone or as the fallback),
// the last pump before sorting, and the grouping.
TEST(SearchRun, CancelAtAnyPumpEndsQuietlyInTheIdleLook) {
    const struct {
        const char* Label;
        QString Version;
        bool StaleFile;
        bool Fuzzy;
    } paths[] = {{"xml exact", QStringLiteral("12.0"), false, false},
                 {"xml fuzzy", QStringLiteral("12.0"), false, true},
                 {"automation", QStringLiteral("9.0"), false, false},
                 {"fallback fuzzy", QStringLiteral("12.0"), true, true}};
    for (const auto& path : paths) {
        SCOPED_TRACE(path.Label);
        const auto prepare = [&path](TRunFixture& fixture) {
            if (path.StaleFile) {
                auto entries = fixture.Entries;
                entries.pop_back();
                fixture.WriteLibrary(entries);
            }
            if (path.Fuzzy)
                fixture.Criteria.NamePercent = 80;
        };
        TRunFixture uncancelled(kSongs, path.Version);
        prepare(uncancelled);
        uncancelled.Run->SearchBtnClick();
        const int pumps = uncancelled.View.PumpCount;
        ASSERT_GT(pumps, static_cast<int>(kSongs.size()));
        for (int cancelAt = 1; cancelAt <= pumps; ++cancelAt) {
            SCOPED_TRACE(cancelAt);
            TRecordingSearchView view;
            TResultList results;
            TSearchRun run(view, results, uncancelled.Criteria, uncancelled.Connect(), 0);
            bool grouping = false;
            view.OnPump = [&run, &view, &grouping, cancelAt](int pumpNo) {
                if (pumpNo != cancelAt)
                    return;
                run.CancelBtnClick();
                grouping = !view.Progress.empty() && view.Progress.back() > 50;
            };
            run.SearchBtnClick();
            // A cancel before the grouping leaves no rows.
            if (!grouping) {
                EXPECT_TRUE(results.Rows().empty());
            }
            ASSERT_EQ(view.Calls.size(), 2);
            EXPECT_EQ(view.Calls[0], QStringLiteral("RunningLook"));
            EXPECT_EQ(view.Calls[1], results.Rows().empty() ? QStringLiteral("IdleLook empty")
                                                            : QStringLiteral("IdleLook results"));
            EXPECT_TRUE(run.State().TrackList.empty());
        }
    }
}

TEST(SearchRun, CancelWhileWaitingForTheRewrite) {
    TRunFixture fixture(kSongs);
    fixture.Run->SearchBtnClick();
    fixture.View.Calls.clear();
    fixture.Run->XmlReader().XmlRewritePending = true; // a deletion, and the file is unchanged
    TSearchRun& run = *fixture.Run;
    const int pumpsBefore = fixture.View.PumpCount;
    fixture.View.OnPump = [&run, pumpsBefore](int pumpNo) {
        if (pumpNo == pumpsBefore + 1)
            run.CancelBtnClick();
    };
    run.SearchBtnClick();
    EXPECT_EQ(fixture.View.Calls,
              (QStringList{QStringLiteral("RunningLook"), QStringLiteral("IdleLook empty")}));
    EXPECT_EQ(fixture.View.PumpCount, pumpsBefore + 1);
    EXPECT_TRUE(run.XmlReader().XmlRewritePending);

    // Uncancelled, the wait runs out and the unchanged file is read.
    fixture.View.OnPump = nullptr;
    fixture.View.Calls.clear();
    run.SearchBtnClick();
    EXPECT_EQ(fixture.View.Calls, kFinishedWithResults);
    EXPECT_TRUE(run.ReadFromLibraryXml());
}

TEST(SearchRun, EscapingErrorRunsTheWrapUpThenPropagates) {
    // A library without a music playlist fails the reading set-up.
    TRunFixture noMusic(kSongs, QStringLiteral("9.0"));
    noMusic.App->ClearPlaylists();
    EXPECT_THROW(noMusic.Run->SearchBtnClick(), EAutomationError);
    EXPECT_EQ(noMusic.View.Calls,
              (QStringList{QStringLiteral("RunningLook"), QStringLiteral("IdleLook empty"),
                           QStringLiteral("FinishedLook")}));

    // An error out of the window's pump, with records already read and rows added.
    for (const int throwAt : {2, 10}) {
        SCOPED_TRACE(throwAt);
        TRunFixture fixture(kSongs, QStringLiteral("9.0"));
        fixture.View.OnPump = [throwAt](int pumpNo) {
            if (pumpNo == throwAt)
                throw std::runtime_error("window failed");
        };
        EXPECT_THROW(fixture.Run->SearchBtnClick(), std::runtime_error);
        ASSERT_EQ(fixture.View.Calls.size(), 3);
        EXPECT_TRUE(fixture.View.Calls[1].startsWith(QStringLiteral("IdleLook")));
        EXPECT_EQ(fixture.View.Calls[2], QStringLiteral("FinishedLook"));
        EXPECT_TRUE(fixture.Run->State().TrackList.empty());
    }
}

TEST(SearchRun, SecondRunStartsFromAClearedResultList) {
    TRunFixture fixture(kSongs);
    fixture.Run->SearchBtnClick();
    const std::vector<TResultNodeRec> first = fixture.Results.Rows();
    fixture.Run->SearchBtnClick();
    EXPECT_EQ(fixture.Groups(), kSongGroups);
    EXPECT_EQ(fixture.Results.Rows().size(), first.size());

    // The second run takes its own snapshot of the criteria.
    fixture.Criteria.CompareArtist = false;
    fixture.Criteria.IgnoreDeadTracks = true;
    fixture.Run->SearchBtnClick();
    EXPECT_FALSE(fixture.Run->SearchCriteria().CompareArtist);
    EXPECT_EQ(fixture.Run->GroupedTrackCount(), 5);
}

/// Generated tracks that both reading paths take alike, written as a library.
std::vector<TGenTrack> WriteComparableLibrary(const TGenOptions& options, const QString& path) {
    std::vector<TGenTrack> tracks = GenerateTracks(options);
    // Tracks that one path takes and the other leaves out (videos, files without an
    // audio kind) do not belong in this comparison.
    std::erase_if(tracks, [](const TGenTrack& track) {
        return track.TrackType.compare(QLatin1String("File"), Qt::CaseInsensitive) == 0 &&
               (track.IsVideo || !track.Kind.contains(QLatin1String("audio"), Qt::CaseInsensitive));
    });
    EXPECT_TRUE(WriteLibraryXml(tracks, options, path));
    return tracks;
}

/// A generated library with its music files but every tenth, and the same library as
/// brought from Windows (its music folder is the first one's, once the server knows).
struct TComparableLibraries {
    TComparableLibraries(TFixtureDir& dir, int trackCount, quint32 seed) {
        Options.TrackCount = trackCount;
        Options.Seed = seed;
        Options.MusicFolder = dir.Path(QStringLiteral("Music"));
        Library = dir.Path(QStringLiteral("Library.xml"));
        for (const TGenTrack& track : WriteComparableLibrary(Options, Library))
            if (!track.FilePath.isEmpty() && track.TrackID % 10 != 0)
                dir.WriteFile(QDir(dir.Path(QString())).relativeFilePath(track.FilePath), "x");
        TGenOptions moved = Options;
        moved.LocationFolderUrl =
            QStringLiteral("file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/");
        Moved = dir.Path(QStringLiteral("Moved.xml"));
        WriteComparableLibrary(moved, Moved);
    }

    /// The server's options for one of them.
    TLibraryServerOptions ServerOptions(bool fromWindows) const {
        TLibraryServerOptions options;
        options.LibraryPath = fromWindows ? Moved : Library;
        if (fromWindows)
            options.MusicFolder = Options.MusicFolder;
        return options;
    }

    TGenOptions Options;
    QString Library;
    QString Moved;
};

// The two reading paths over the real library server give the same groups, in
// exact and in fuzzy mode; and so for the library brought from Windows, once the
// server knows where its music folder is now.
TEST(SearchRun, BothReadingPathsGiveTheSameGroupsFromTheLibraryServer) {
    TFixtureDir dir;
    const TComparableLibraries libraries(dir, 400, 7);

    const auto groupsOf = [&](int majorVersion, int namePercent, bool fromWindows = false) {
        TLibraryServerOptions serverOptions = libraries.ServerOptions(fromWindows);
        TITunesConnection connection =
            ConnectToITunes([&serverOptions] { return OpenLocalLibraryServer(serverOptions); });
        EXPECT_TRUE(connection.Connected()) << connection.ErrorMessage.toStdString();
        connection.ITunesMajorVersion = majorVersion;
        TRecordingSearchView view;
        TResultList results;
        TDefaultCriteriaSource criteria;
        criteria.NamePercent = namePercent;
        criteria.ArtistPercent = namePercent;
        TSearchRun run(view, results, criteria, connection);
        run.SearchBtnClick();
        EXPECT_EQ(run.ReadFromLibraryXml(), majorVersion >= 10);
        QStringList rows;
        for (const TResultNodeRec& row : results.Rows())
            rows << QStringLiteral("%1 %2/%3/%4 %5 %6 %7 %8 %9")
                        .arg(row.GroupNo)
                        .arg(row.Name, row.Artist, row.Album, row.Time)
                        .arg(row.Duration)
                        .arg(row.Size)
                        .arg(row.IsDeadTrack)
                        .arg(row.IsDeadTrack ? QString() : row.Location);
        return std::make_pair(rows, run.GroupedTrackCount());
    };
    for (const int percent : {100, 80}) {
        SCOPED_TRACE(percent);
        const auto fromFile = groupsOf(12, percent);
        const auto throughAutomation = groupsOf(9, percent);
        EXPECT_GT(fromFile.first.size(), 20);
        EXPECT_EQ(fromFile, throughAutomation);
        EXPECT_EQ(groupsOf(12, percent, true), fromFile);
        EXPECT_EQ(groupsOf(9, percent, true), fromFile);
    }
}

// A search that holds the server's reading alone (sorrelby-scan's) frees the loaded
// values as its records take them, and makes a path only for the rows it shows: the
// rows are those of the automation path and of a server that keeps its reading, also
// for a library brought from Windows.
TEST(SearchRun, ASearchThatFreesTheServersReadingShowsTheSameRows) {
    TFixtureDir dir;
    // The loaded values are freed in blocks of 2,048 entries.
    const TComparableLibraries libraries(dir, 2500, 11);

    enum class TReading { Freed, Kept, Automation };
    const auto rowsOf = [&](TReading reading, bool fromWindows) {
        TLibraryServerOptions serverOptions = libraries.ServerOptions(fromWindows);
        serverOptions.KeepLoadedTracks = reading != TReading::Freed;
        TITunesConnection connection =
            ConnectToITunes([&serverOptions] { return OpenLocalLibraryServer(serverOptions); });
        EXPECT_TRUE(connection.Connected()) << connection.ErrorMessage.toStdString();
        if (reading == TReading::Automation)
            connection.ITunesMajorVersion = 9;
        TRecordingSearchView view;
        TResultList results;
        TDefaultCriteriaSource criteria;
        TSearchRun run(view, results, criteria, connection);
        run.SearchBtnClick();
        EXPECT_EQ(run.XmlReader().TookLoadedTracks(), reading != TReading::Automation);
        QStringList rows;
        for (const TResultNodeRec& row : results.Rows()) {
            // The automation path serves no location for a missing file; the XML
            // path keeps the library's.
            QString where = row.Location;
            if (row.IsDeadTrack)
                where = reading == TReading::Automation || !where.isEmpty()
                            ? QStringLiteral("dead")
                            : QStringLiteral("none");
            rows << QStringLiteral("%1 %2/%3 %4").arg(row.GroupNo).arg(row.Name, row.Artist, where);
        }
        return rows;
    };
    for (const bool fromWindows : {false, true}) {
        SCOPED_TRACE(fromWindows);
        const QStringList freed = rowsOf(TReading::Freed, fromWindows);
        EXPECT_GT(freed.size(), 100);
        EXPECT_FALSE(freed.join(QLatin1Char('\n')).contains(QStringLiteral(" none")));
        // The first row that differs, if any: the lists are long.
        const auto firstDifference = [&freed](const QStringList& other) {
            for (qsizetype i = 0; i < std::min(freed.size(), other.size()); ++i)
                if (freed[i] != other[i])
                    return freed[i] + QStringLiteral(" | ") + other[i];
            return QString::number(freed.size() - other.size());
        };
        EXPECT_EQ(firstDifference(rowsOf(TReading::Kept, fromWindows)), QStringLiteral("0"));
        EXPECT_EQ(firstDifference(rowsOf(TReading::Automation, fromWindows)), QStringLiteral("0"));
    }
}

// The rows of the server's reading get their paths once the records are gone: a
// search cancelled at any pump of its grouping leaves rows with the paths (and the
// lossless flags) of the uncancelled search, and the window's model shows them too.
TEST(SearchRun, RowsGetTheirPathsWhateverEndsTheSearch) {
    TFixtureDir dir;
    const TComparableLibraries libraries(dir, 400, 7);
    const TLibraryServerOptions options = libraries.ServerOptions(false);
    const auto rowText = [](const TResultNodeRec& row) {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(row.PersistentID)
            .arg(row.Location)
            .arg(row.IsLossless)
            .arg(row.LocationDeferred);
    };
    std::map<qint64, QString> uncancelled;
    std::vector<int> groupingPumps;
    {
        TRecordingSearchView view;
        TResultList results;
        TDefaultCriteriaSource criteria;
        TSearchRun run(view, results, criteria,
                       ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }), 0);
        view.OnPump = [&view, &groupingPumps](int pumpNo) {
            if (!view.Progress.empty() && view.Progress.back() > 50)
                groupingPumps.push_back(pumpNo);
        };
        run.SearchBtnClick();
        ASSERT_TRUE(run.XmlReader().TookLoadedTracks());
        for (const TResultNodeRec& row : results.Rows()) {
            EXPECT_FALSE(row.Location.isEmpty());
            uncancelled[row.PersistentID] = rowText(row);
        }
    }
    ASSERT_GT(uncancelled.size(), 20u);
    int cancelledWithRows = 0;
    ASSERT_FALSE(groupingPumps.empty());
    const std::size_t stride = std::max<std::size_t>(groupingPumps.size() / 16, 1);
    for (std::size_t i = 0; i < groupingPumps.size(); i += stride) {
        const int cancelAt = groupingPumps[i];
        SCOPED_TRACE(cancelAt);
        TRecordingSearchView view;
        TResultList results;
        TDefaultCriteriaSource criteria;
        TSearchRun run(view, results, criteria,
                       ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }), 0);
        view.OnPump = [&run, cancelAt](int pumpNo) {
            if (pumpNo == cancelAt)
                run.CancelBtnClick();
        };
        run.SearchBtnClick();
        cancelledWithRows += results.Rows().empty() ? 0 : 1;
        for (const TResultNodeRec& row : results.Rows())
            EXPECT_EQ(rowText(row), uncancelled[row.PersistentID]);
    }
    EXPECT_GT(cancelledWithRows, 1);

    TResultsModel model;
    TRecordingSearchView view;
    TDefaultCriteriaSource criteria;
    TSearchRun run(view, model, criteria,
                   ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }), 0);
    run.SearchBtnClick();
    ASSERT_EQ(model.Rows().size(), uncancelled.size());
    for (const TResultNodeRec& row : model.Rows())
        EXPECT_EQ(rowText(row), uncancelled[row.PersistentID]);
}

// A fuzzy search makes its rows once its index is gone. Ended by a Cancel or by an
// error out of the window at any pump of its grouping, it keeps the whole groups it
// found before, each row as the finished search has it (path and shading included);
// the window's model gets the finished search's rows.
TEST(SearchRun, FuzzyRowsAreTheWholeGroupsFoundWhateverEndsTheSearch) {
    TFixtureDir dir;
    const TComparableLibraries libraries(dir, 400, 7);
    const TLibraryServerOptions options = libraries.ServerOptions(false);
    TDefaultCriteriaSource criteria;
    criteria.NamePercent = 90;
    criteria.CompareArtist = false;
    const auto rowsOf = [](const std::vector<TResultNodeRec>& rows) {
        QStringList texts;
        for (const TResultNodeRec& row : rows)
            texts << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                         .arg(row.GroupNo)
                         .arg(row.GroupShade)
                         .arg(row.PersistentID)
                         .arg(row.Name, row.Location)
                         .arg(row.IsLossless)
                         .arg(row.LocationDeferred);
        return texts;
    };
    std::vector<int> groupingPumps;
    const auto search = [&](IResultSink& results, int endAt, bool fail) {
        TRecordingSearchView view;
        TSearchRun run(view, results, criteria,
                       ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }), 0);
        view.OnPump = [&](int pumpNo) {
            if (endAt == 0 && !view.Progress.empty() && view.Progress.back() > 50)
                groupingPumps.push_back(pumpNo);
            if (pumpNo == endAt && fail)
                throw std::runtime_error("window failed");
            if (pumpNo == endAt)
                run.CancelBtnClick();
        };
        if (fail)
            EXPECT_THROW(run.SearchBtnClick(), std::runtime_error);
        else
            run.SearchBtnClick();
    };
    TResultList finished;
    search(finished, 0, false);
    const QStringList whole = rowsOf(finished.Rows());
    ASSERT_GT(whole.size(), 40);
    ASSERT_FALSE(groupingPumps.empty());
    int partial = 0;
    const std::size_t stride = std::max<std::size_t>(groupingPumps.size() / 12, 1);
    for (std::size_t i = 0; i < groupingPumps.size(); i += stride) {
        SCOPED_TRACE(groupingPumps[i]);
        TResultList cancelled;
        search(cancelled, groupingPumps[i], false);
        const std::vector<TResultNodeRec>& rows = cancelled.Rows();
        ASSERT_LE(rows.size(), finished.Rows().size());
        EXPECT_EQ(rowsOf(rows), whole.mid(0, static_cast<qsizetype>(rows.size())));
        EXPECT_TRUE(rows.empty() || rows.size() == finished.Rows().size() ||
                    finished.Rows()[rows.size()].GroupNo != rows.back().GroupNo);
        partial += !rows.empty() && rows.size() < finished.Rows().size() ? 1 : 0;
        // An error at the same pump ends the search at the same record.
        TResultList failed;
        search(failed, groupingPumps[i], true);
        EXPECT_EQ(rowsOf(failed.Rows()), rowsOf(rows));
    }
    EXPECT_GT(partial, 4);

    TResultsModel model;
    search(model, 0, false);
    EXPECT_EQ(rowsOf(model.Rows()), whole);
}

TEST(SearchRun, DeferredLocationsAreMadeOnceAndSayWhetherTheExtensionIsLossless) {
    TResultList results;
    TNodeTagRec track;
    track.Kind = TSharedText(QStringLiteral("MPEG audio file"));
    track.LocationDeferred = true;
    for (const int ordinal : {0, 1}) {
        track.EntryOrdinal = ordinal;
        results.AddResultNode(track, 1);
    }
    track.LocationDeferred = false;
    track.Location = QStringLiteral("/music/kept.mp3");
    results.AddResultNode(track, 1);
    int asked = 0;
    const auto locationOf = [&asked](const TResultNodeRec& row) {
        ++asked;
        return row.EntryOrdinal == 0 ? QStringLiteral("/music/a.FLAC")
                                     : QStringLiteral("/music/b.mp3");
    };
    results.MakeDeferredLocations(locationOf);
    results.MakeDeferredLocations(locationOf);
    EXPECT_EQ(asked, 2);
    const std::vector<TResultNodeRec>& rows = results.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Location, QStringLiteral("/music/a.FLAC"));
    EXPECT_TRUE(rows[0].IsLossless);
    EXPECT_EQ(rows[1].Location, QStringLiteral("/music/b.mp3"));
    EXPECT_FALSE(rows[1].IsLossless);
    EXPECT_EQ(rows[2].Location, QStringLiteral("/music/kept.mp3"));
    for (const TResultNodeRec& row : rows)
        EXPECT_FALSE(row.LocationDeferred);
}

// After tracks were deleted and the file written, a search takes the server's reading
// with those entries marked: the rows' paths, made from the entries' locations as the
// rows are added, are those of the file loaded afresh.
TEST(SearchRun, ASearchAfterADeletionShowsThePathsOfTheFileAsWritten) {
    TFixtureDir dir;
    const TComparableLibraries libraries(dir, 400, 5);
    const auto rowsOf = [](TSearchRun& run, const TResultList& results) {
        run.SearchBtnClick();
        EXPECT_TRUE(run.XmlReader().TookLoadedTracks());
        QStringList rows;
        for (const TResultNodeRec& row : results.Rows())
            rows << QStringLiteral("%1 %2 %3").arg(row.GroupNo).arg(row.Name, row.Location);
        return rows;
    };
    const TLibraryServerOptions options = libraries.ServerOptions(false);
    TITunesConnection connection =
        ConnectToITunes([&options] { return OpenLocalLibraryServer(options); });
    ASSERT_TRUE(connection.Connected());
    TRecordingSearchView view;
    TResultList results;
    TDefaultCriteriaSource criteria;
    TSearchRun run(view, results, criteria, connection);
    const QStringList before = rowsOf(run, results);
    // The first entries go: every later one stands one place further up.
    const auto tracks = connection.iTunesApp->LibraryPlaylist()->Tracks();
    for (int i = 0; i < 3; ++i)
        tracks->Item(1)->Delete();
    const QStringList after = rowsOf(run, results);
    TSearchRun fresh(view, results, criteria,
                     ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }));
    EXPECT_EQ(after, rowsOf(fresh, results));
    EXPECT_GT(after.size(), 20);
    EXPECT_NE(after, before);
}

// A run for a program that only reads lets go of the library server once the records
// are read from the file, before grouping them; the groups are the same. A run that
// read through automation keeps it.
TEST(SearchRun, ARunThatOnlyReadsLetsGoOfTheLibraryOnceTheFileIsRead) {
    TFixtureDir dir;
    const TComparableLibraries libraries(dir, 400, 7);
    std::vector<QStringList> found;
    for (const int majorVersion : {12, 9}) {
        SCOPED_TRACE(majorVersion);
        const TLibraryServerOptions options = libraries.ServerOptions(false);
        TITunesConnection connection =
            ConnectToITunes([&options] { return OpenLocalLibraryServer(options); });
        ASSERT_TRUE(connection.Connected());
        connection.ITunesMajorVersion = majorVersion;
        const std::weak_ptr<IiTunes> server = connection.iTunesApp;
        TRecordingSearchView view;
        TResultList results;
        TDefaultCriteriaSource criteria;
        TSearchRun run(view, results, criteria, std::move(connection));
        run.LetGoOfTheLibraryAfterReading(true);
        run.SearchBtnClick();
        EXPECT_EQ(server.expired(), majorVersion >= 10);
        EXPECT_EQ(run.Connection().Connected(), majorVersion < 10);
        QStringList rows;
        for (const TResultNodeRec& row : results.Rows())
            rows << QStringLiteral("%1 %2/%3").arg(row.GroupNo).arg(row.Name, row.Artist);
        found.push_back(rows);
    }
    EXPECT_GT(found[0].size(), 20);
    EXPECT_EQ(found[0], found[1]);
}

// A run that only reads lets go of the library before it makes the records, unless
// the file's values make the reading fall back to automation: the server stays for
// that, and the rows are those of a run that keeps it.
TEST(SearchRun, ARunThatOnlyReadsKeepsTheLibraryForAFallback) {
    TFixtureDir dir;
    const QString song = EncodeFileUrl(dir.WriteFile(QStringLiteral("Music/a.mp3"), "x"));
    const auto track = [](const char* name, const QString& location,
                          const char* type = "File") -> TFixtureTrack {
        return {{QStringLiteral("Name"), QString::fromUtf8(name)},
                {QStringLiteral("Artist"), QStringLiteral("Band")},
                {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                {QStringLiteral("Track Type"), QString::fromUtf8(type)},
                {QStringLiteral("Location"), location}};
    };
    TFixtureTrack notANumber = track("Song", song);
    notANumber.push_back(
        {QStringLiteral("Rating"), QStringLiteral("3 stars"), QStringLiteral("integer")});
    const QString malformed = QStringLiteral("file:///a%2");
    const struct {
        const char* Name;
        std::vector<TFixtureTrack> Tracks;
        bool FallsBack;
    } cases[] = {
        {"plain", {track("Song", song), track("Song", song), track("Other", song)}, false},
        {"a value that is not a number",
         {track("Song", song), notANumber, track("Song", song)},
         true},
        {"a malformed escape",
         {track("Song", song), track("Song", song), track("Song", malformed)},
         true},
        // Only a file track's location is decoded.
        {"a malformed escape in a stream",
         {track("Song", song), track("Song", malformed, "URL"), track("Song", song)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TLibraryServerOptions options;
        options.LibraryPath = dir.WriteLibrary(c.Tracks);
        options.KeepLoadedTracks = false;
        QStringList found[2];
        for (const bool letGo : {false, true}) {
            TITunesConnection connection =
                ConnectToITunes([&options] { return OpenLocalLibraryServer(options); });
            ASSERT_TRUE(connection.Connected());
            const std::weak_ptr<IiTunes> server = connection.iTunesApp;
            TRecordingSearchView view;
            TResultList results;
            TDefaultCriteriaSource criteria;
            TSearchRun run(view, results, criteria, std::move(connection), 0);
            run.LetGoOfTheLibraryAfterReading(letGo);
            // Whether the server was gone by the time the first record was made.
            std::optional<bool> goneAtFirstRecord;
            view.OnPump = [&](int) {
                if (!goneAtFirstRecord && !run.State().TrackList.empty())
                    goneAtFirstRecord = server.expired();
            };
            run.SearchBtnClick();
            EXPECT_EQ(run.XmlFailureReason().isEmpty(), !c.FallsBack);
            EXPECT_EQ(goneAtFirstRecord.value_or(false), letGo && !c.FallsBack);
            EXPECT_EQ(server.expired(), letGo && !c.FallsBack);
            for (const TResultNodeRec& row : results.Rows())
                found[letGo]
                    << QStringLiteral("%1 %2 %3").arg(row.GroupNo).arg(row.Name, row.Location);
        }
        EXPECT_EQ(found[1], found[0]);
        EXPECT_FALSE(found[0].isEmpty());
    }
}

// The library server has read the file when it opened it: searches take that reading
// while the file is unchanged; a file another program changed is loaded afresh first,
// and the window is told.
TEST(SearchRun, SearchesTakeTheServersReadingUntilTheFileChanges) {
    TFixtureDir dir;
    const QString music = dir.WriteFile(QStringLiteral("Music/a.mp3"), "x");
    const auto track = [&](const QString& name) {
        return TFixtureTrack{{QStringLiteral("Name"), name},
                             {QStringLiteral("Artist"), QStringLiteral("Band")},
                             {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                             {QStringLiteral("Track Type"), QStringLiteral("File")},
                             {QStringLiteral("Location"), EncodeFileUrl(music)}};
    };
    const QString path =
        dir.WriteLibrary({track(QStringLiteral("Song")), track(QStringLiteral("Song"))});
    TLibraryServerOptions options;
    options.LibraryPath = path;
    const TITunesConnection connection =
        ConnectToITunes([&options] { return OpenLocalLibraryServer(options); });
    ASSERT_TRUE(connection.Connected());
    TRecordingSearchView view;
    TResultList results;
    TDefaultCriteriaSource criteria;
    TSearchRun run(view, results, criteria, connection, 0);
    const auto names = [&] {
        QStringList rows;
        for (const TResultNodeRec& row : results.Rows())
            rows << row.Name;
        return rows;
    };
    for (int search = 1; search <= 2; ++search) {
        run.SearchBtnClick();
        EXPECT_TRUE(run.ReadFromLibraryXml());
        EXPECT_TRUE(run.XmlReader().TookLoadedTracks()) << "search " << search;
        EXPECT_EQ(names(), QStringList({QStringLiteral("Song"), QStringLiteral("Song")}));
    }
    EXPECT_FALSE(view.Calls.contains(QStringLiteral("LibraryReloaded")));
    // Another program writes the file: one track more, one of them renamed.
    dir.WriteLibrary({track(QStringLiteral("Song")), track(QStringLiteral("song")),
                      track(QStringLiteral("Other"))});
    run.SearchBtnClick();
    EXPECT_TRUE(run.ReadFromLibraryXml());
    EXPECT_TRUE(run.XmlReader().TookLoadedTracks());
    EXPECT_TRUE(view.Calls.contains(QStringLiteral("LibraryReloaded")));
    EXPECT_EQ(names(), QStringList({QStringLiteral("Song"), QStringLiteral("song")}));

    // A server that hands its reading to one search only (sorrelby-scan's): the
    // next search parses the file, and finds the same.
    options.KeepLoadedTracks = false;
    TSearchRun once(view, results, criteria,
                    ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }), 0);
    for (const bool took : {true, false}) {
        once.SearchBtnClick();
        EXPECT_EQ(once.XmlReader().TookLoadedTracks(), took);
        EXPECT_EQ(names(), QStringList({QStringLiteral("Song"), QStringLiteral("song")}));
    }
}
