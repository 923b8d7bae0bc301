/*
 * Runs DeleteMusic over ticked rows and checks which tracks, rows and files go, and what is left
 * when the run is cancelled or fails. Most tests use TDeletionFixture, which puts each track into
 * a fake player and a results model together, passes its own recorders and flags to the job, and
 * reads both sides back as lists of names. Cancelled and XmlRewritePending are shared with the
 * job: a pump callback sets the first in the middle of a run, and the job sets the second. Two
 * tests move real files to the trash, and the last one runs search, marking and deletion over a
 * real library file.
 */
#include "results/DeletionJob.h"

#include "genlibrary/LocationUrl.h"
#include "library/LocalLibraryServer.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "run/SearchRun.h"
#include "support/CurrentFolderGuard.h"
#include "support/FakeITunes.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingSearchView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <stdexcept>

namespace {

class TRecordingProgress : public IDeletionProgress {
public:
    std::vector<std::array<int, 3>> Reports; ///< position, done, total
    int Pumps = 0;
    // Runs inside the job, with the number of the pump counted from 1, so a test can change the
    // fixture between two rows of a run.
    std::function<void(int pumpNo)> OnPump;

    void onProcessingList(int position, int done, int total) override {
        Reports.push_back({position, done, total});
    }
    void PumpEvents() override {
        ++Pumps;
        if (OnPump)
            OnPump(Pumps);
    }
};

/// Records "trash <path>" and "remove <path>"; fails or throws on demand.
class TRecordingFiles : public IFileDeleter {
public:
    QStringList Calls;
    bool Succeed = true;
    bool Throw = false;

    TFileFate MoveToTrash(const QString& path) override {
        return Record(QStringLiteral("trash "), path, TFileFate::TKind::Trashed);
    }
    TFileFate Remove(const QString& path) override {
        return Record(QStringLiteral("remove "), path, TFileFate::TKind::Deleted);
    }
    TFileFate RestoreFromTrash(const QString&, const QString&, const QString& path) override {
        return Record(QStringLiteral("restore "), path, TFileFate::TKind::Kept);
    }

private:
    TFileFate Record(const QString& what, const QString& path, TFileFate::TKind done) {
        // Noted before the throw or the refusal, so Calls lists the attempts and not just the
        // successes.
        Calls << what + path;
        if (Throw)
            throw std::runtime_error("file system failure");
        TFileFate fate;
        fate.Kind = Succeed ? done : TFileFate::TKind::Failed;
        fate.Reason = Succeed ? QString() : QStringLiteral("refused");
        return fate;
    }
};

/// A fake player whose object lookup gives a playlist for one track ID.
class TPlayerWithAPlaylistAt : public TFakeITunes {
public:
    int PlaylistTrackID = -1;
    std::shared_ptr<IITObject> GetITObjectByID(int sourceID, int playlistID, int trackID,
                                               int databaseID) const override {
        if (trackID == PlaylistTrackID)
            return LibraryPlaylist();
        return TFakeITunes::GetITObjectByID(sourceID, playlistID, trackID, databaseID);
    }
};

/// Rows for tracks of a fake player, found by persistent ID or by their object IDs.
class TDeletionFixture {
public:
    /// Adds a track and its row, named "<letter><n>" after its group.
    void Add(int group, bool byPersistentID = true) {
        // Group numbers start at 1: group 1 gives A, group 2 gives B, and the counter makes the
        // second row of group 1 A2.
        const QString name =
            QStringLiteral("%1%2").arg(QChar(u'A' + group - 1)).arg(++inGroup_[group]);
        TFakeTrackData data;
        data.Name = name;
        data.Location = QStringLiteral("/music/%1.mp3").arg(name);
        const TFakeTrackData& added = App.AddTrack(data)->Data;
        TNodeTagRec track;
        track.Name = name;
        track.Location = added.Location;
        // Rows without a persistent ID carry -1, and the job then has to find the track by the
        // four object IDs set below.
        track.PersistentID = byPersistentID ? static_cast<qint64>(added.PersistentID) : -1;
        track.SourceID = added.SourceID;
        track.PlaylistID = added.PlaylistID;
        track.TrackID = added.TrackID;
        track.TrackDatabaseID = added.TrackDatabaseID;
        Model.AddResultNode(track, group);
    }

    /// `count` pairs; the first row of each is ticked.
    void AddTickedPairs(int count, bool byPersistentID = true) {
        for (int group = 1; group <= count; ++group) {
            Add(group, byPersistentID);
            Add(group, byPersistentID);
        }
        Model.ShadeGroups();
        std::vector<int> firsts;
        for (int group = 0; group < count; ++group)
            firsts.push_back(2 * group);
        Model.SetChecked(firsts, true);
    }

    // A null app stands for the fixture's own player, so the test without any player has to call
    // DeleteMusic itself.
    TDeletionOutcome Run(const TDeletionOptions& options = {}, IiTunes* app = nullptr) {
        return DeleteMusic(Model, app ? app : &App, options, Files, Progress, Cancelled,
                           XmlRewritePending);
    }

    /// Each row's name, "*" when ticked, "~" when shaded blue.
    QStringList Rows() const {
        QStringList rows;
        for (int row = 0; row < Model.rowCount(); ++row)
            rows << Model.Row(row).Name + (Model.IsChecked(row) ? QStringLiteral("*") : QString()) +
                        (Model.Row(row).GroupShade ? QString() : QStringLiteral("~"));
        return rows;
    }

    QStringList LibraryNames() const {
        QStringList names;
        for (const auto& track : App.Tracks())
            names << track->Data.Name;
        return names;
    }

    TPlayerWithAPlaylistAt App;
    TResultsModel Model{QLocale::c()};
    TRecordingFiles Files;
    TRecordingProgress Progress;
    bool Cancelled = false;
    bool XmlRewritePending = false;

private:
    std::map<int, int> inGroup_;
};

/// Sets an environment variable for the life of the guard.
class TEnvironmentGuard {
public:
    // The member list reads the old value before the body replaces it. had_ tells a variable that
    // was unset from one that was empty, as qgetenv gives an empty array for both.
    TEnvironmentGuard(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~TEnvironmentGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    TEnvironmentGuard(const TEnvironmentGuard&) = delete;
    TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

/// A folder in the home folder, so that its files share the volume of the user's trash.
class THomeDir {
public:
    THomeDir() : dir_(QDir::home().filePath(QStringLiteral("deletion-XXXXXX"))) {}
    QString Path(const QString& name) const { return dir_.filePath(name); }
    /// A file with a name no other run has used, so that the trash keeps it under that name.
    QString NewFile(const QString& stem) const {
        // Leaving out the nine characters of "deletion-" gives the random part of the folder's
        // name: in deletion-Ab12Cd, the stem song becomes songAb12Cd.mp3. An empty string means
        // that the file could not be written.
        const QString path =
            Path(stem + QFileInfo(dir_.path()).fileName().mid(9) + QStringLiteral(".mp3"));
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("audio") == 5 ? path : QString();
    }

private:
    // Its destructor removes the folder with all that is left in it; files already moved to the
    // trash are not covered.
    QTemporaryDir dir_;
};

} // namespace

TEST(DeletionJob, DeletesTheTickedTracksAndTheirGroupsLeftWithOneRow) {
    for (const bool byPersistentID : {false, true}) {
        SCOPED_TRACE(byPersistentID ? "by persistent ID" : "by object IDs");
        TDeletionFixture f;
        f.AddTickedPairs(5, byPersistentID);
        const TDeletionOutcome outcome = f.Run();
        // A2 to E2 stay in the player while the list ends empty: a group left with one row has no
        // duplicate to show, so that row goes without its track.
        EXPECT_EQ(f.LibraryNames(), QStringList({"A2", "B2", "C2", "D2", "E2"}));
        EXPECT_EQ(f.Rows(), QStringList());
        EXPECT_EQ(outcome.Done, 5);
        EXPECT_EQ(outcome.Total, 5);
        EXPECT_EQ(outcome.TracksDeleted, 5);
        EXPECT_FALSE(outcome.Cancelled);
        // Only tracks read from the library file make the next read wait for its rewrite.
        EXPECT_EQ(f.XmlRewritePending, byPersistentID);
        EXPECT_TRUE(f.Files.Calls.isEmpty());
    }
}

// The library file may give a track the persistent ID of all bits set, which is -1
// as a number: it is found by it all the same, as every track read from the file
// is, and not by the object IDs that such a track lacks.
TEST(DeletionJob, ATrackFromTheFileWithThePersistentIDMinusOneIsFoundByIt) {
    TDeletionFixture f;
    TFakeTrackData data;
    data.Name = QStringLiteral("X");
    data.PersistentID = ~quint64(0);
    f.App.AddTrack(data);
    // Rows without an ID carry -1 as well, so HasPersistentID is what sets this one apart.
    TNodeTagRec track;
    track.Name = data.Name;
    track.PersistentID = -1;
    track.HasPersistentID = true;
    f.Model.AddResultNode(track, 1);
    f.Add(1);
    f.Model.SetChecked({0}, true);
    const TDeletionOutcome outcome = f.Run();
    EXPECT_EQ(outcome.TracksDeleted, 1);
    EXPECT_TRUE(f.XmlRewritePending);
    EXPECT_EQ(f.LibraryNames(), QStringList({"A1"}));
}

TEST(DeletionJob, ProgressPositionsRoundHalfToEven) {
    TDeletionFixture f;
    f.AddTickedPairs(8);
    f.Run();
    // Row i of 8 stands at 100 * i / 8 percent. The halves go to the even neighbour: 12.5 gives 12
    // and 62.5 gives 62, while 37.5 gives 38 and 87.5 gives 88.
    const int positions[] = {12, 25, 38, 50, 62, 75, 88, 100};
    ASSERT_EQ(f.Progress.Reports.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.Progress.Reports[static_cast<std::size_t>(i)],
                  (std::array<int, 3>{positions[i], i + 1, 8}));
    EXPECT_EQ(f.Progress.Pumps, 8);
}

TEST(DeletionJob, CancelAtAPumpStopsAfterThatRow) {
    TDeletionFixture f;
    f.AddTickedPairs(10);
    // Cancelled is set at the fourth pump. The job has to look at it before the next pump, which
    // would set it back to false.
    f.Progress.OnPump = [&f](int pump) { f.Cancelled = pump == 4; };
    const TDeletionOutcome outcome = f.Run();
    EXPECT_EQ(outcome.Done, 4);
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_EQ(f.App.Tracks().size(), 16u);
    EXPECT_EQ(f.Model.CountMarked(), 6);
    EXPECT_EQ(f.Model.rowCount(), 12); // the partners of the four deleted rows are gone
    EXPECT_EQ(f.Rows().first(), QStringLiteral("E1*"));
}

TEST(DeletionJob, AFailingPlayerCallStopsAtItsRowAndPropagates) {
    struct TCase {
        const char* What;
        bool ByPersistentID;
        std::function<void(TDeletionFixture&)> Arrange;
        /// The player cannot list its tracks any more, so no file can be told unused.
        bool FilesStay = false;
    };
    // Every case breaks at C1, the fifth track (index 4) and third ticked row, so the A and B
    // pairs are done and the C and D pairs are not. That is why one set of expectations serves the
    // whole table.
    const TCase cases[] = {
        {"the delete fails", true,
         [](TDeletionFixture& f) {
             f.App.Tracks()[4]->Data.FailingCalls.insert(QStringLiteral("Delete"));
         }},
        {"the lookup by object IDs fails", false,
         [](TDeletionFixture& f) { f.App.Tracks()[4]->Data.TrackDatabaseID = -7; }},
        {"the object is not a track", false,
         [](TDeletionFixture& f) { f.App.PlaylistTrackID = f.App.Tracks()[4]->Data.TrackID; }},
        {"the library playlist cannot be reached", true,
         [](TDeletionFixture& f) {
             // The failure starts with the second pump, when A1 and B1 are already deleted; set
             // from the start, it would stop the run before them.
             f.Progress.OnPump = [&f](int pump) {
                 if (pump == 2)
                     f.App.FailingCalls.insert(QStringLiteral("LibraryPlaylist"));
             };
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDeletionFixture f;
        f.AddTickedPairs(4, c.ByPersistentID);
        c.Arrange(f);
        TDeletionOptions options;
        options.DeleteFiles = true;
        // This overload fills in the caller's outcome, as a return value would be lost when the
        // call throws.
        TDeletionOutcome outcome;
        EXPECT_THROW(DeleteMusic(f.Model, &f.App, options, f.Files, f.Progress, f.Cancelled,
                                 f.XmlRewritePending, outcome),
                     EAutomationError);
        // The counts tell what the run did before the error.
        EXPECT_EQ(outcome.Done, 2);
        EXPECT_EQ(outcome.TracksDeleted, 2);
        // Files are dealt with after the rows, even when the run ends in an error. When the player
        // can no longer list its tracks, the files of A1 and B1 stay as well, although their
        // tracks went before the failure.
        EXPECT_EQ(outcome.FilesDeleted, c.FilesStay ? 0 : 2);
        EXPECT_EQ(outcome.Total, 4);
        EXPECT_EQ(f.LibraryNames(), QStringList({"A2", "B2", "C1", "C2", "D1", "D2"}));
        // C1 keeps its row and its tick because its deletion failed; A2 and B2 lost their rows
        // along with their partners.
        EXPECT_EQ(f.Rows(), QStringList({"C1*", "C2", "D1*~", "D2~"}));
        EXPECT_EQ(f.Model.CountMarked(), 2);
        EXPECT_EQ(f.Files.Calls, c.FilesStay
                                     ? QStringList()
                                     : QStringList({"trash /music/A1.mp3", "trash /music/B1.mp3"}));
    }
}

TEST(DeletionJob, WithoutAPlayerNothingIsDeleted) {
    TDeletionFixture f;
    f.AddTickedPairs(2);
    try {
        DeleteMusic(f.Model, nullptr, {}, f.Files, f.Progress, f.Cancelled, f.XmlRewritePending);
        ADD_FAILURE() << "no error";
    } catch (const EAutomationError& error) {
        EXPECT_FALSE(error.Message().isEmpty());
    }
    // The missing player is noticed before any row is touched: all rows and ticks stand as they
    // were.
    EXPECT_EQ(f.Rows(), QStringList({"A1*", "A2", "B1*~", "B2~"}));
    EXPECT_EQ(f.App.Tracks().size(), 4u);
}

TEST(DeletionJob, ATrackThePlayerNoLongerHasStillLosesItsRowAndFile) {
    TDeletionFixture f;
    f.AddTickedPairs(2);
    f.App.Remove(*f.App.Tracks()[0]); // A1 went meanwhile
    TDeletionOptions options;
    options.DeleteFiles = true;
    const TDeletionOutcome outcome = f.Run(options);
    EXPECT_EQ(outcome.Done, 2);
    // Done counts the rows worked through and TracksDeleted what the player really removed, so a
    // track that went earlier makes them differ by one. Its file is counted and trashed all the
    // same.
    EXPECT_EQ(outcome.TracksDeleted, 1);
    EXPECT_EQ(outcome.FilesDeleted, 2);
    EXPECT_EQ(f.Files.Calls, QStringList({"trash /music/A1.mp3", "trash /music/B1.mp3"}));
    EXPECT_EQ(f.LibraryNames(), QStringList({"A2", "B2"}));
    EXPECT_EQ(f.Rows(), QStringList());

    // A row found by persistent ID but gone from the player does not call for a rewrite.
    TDeletionFixture gone;
    gone.AddTickedPairs(1);
    gone.App.Remove(*gone.App.Tracks()[0]);
    gone.Run();
    EXPECT_FALSE(gone.XmlRewritePending);
}

TEST(DeletionJob, FilesGoAsTheOptionsSayAndTheirFailuresAreSwallowed) {
    struct TCase {
        bool DeleteFiles;
        bool UseRecycleBin;
        bool Succeed;
        bool Throw;
        QStringList Calls;
        int FilesDeleted;
    };
    const QStringList trash = {"trash /music/A1.mp3", "trash /music/B1.mp3"};
    const QStringList remove = {"remove /music/A1.mp3", "remove /music/B1.mp3"};
    // Without DeleteFiles the deleter is not called, whatever UseRecycleBin says. In the last two
    // cases the first file is refused or throws, yet the second is still tried, and the count
    // stays at 0.
    const TCase cases[] = {
        {false, true, true, false, {}, 0},    {false, false, true, false, {}, 0},
        {true, true, true, false, trash, 2},  {true, false, true, false, remove, 2},
        {true, true, false, false, trash, 0}, {true, false, true, true, remove, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.DeleteFiles << c.UseRecycleBin << c.Succeed << c.Throw);
        TDeletionFixture f;
        f.AddTickedPairs(2);
        f.Files.Succeed = c.Succeed;
        f.Files.Throw = c.Throw;
        TDeletionOptions options;
        options.DeleteFiles = c.DeleteFiles;
        options.UseRecycleBin = c.UseRecycleBin;
        const TDeletionOutcome outcome = f.Run(options);
        EXPECT_EQ(f.Files.Calls, c.Calls);
        EXPECT_EQ(outcome.FilesDeleted, c.FilesDeleted);
        EXPECT_EQ(outcome.Done, 2);
        EXPECT_EQ(f.Rows(), QStringList());
    }

    TRecordingFiles files;
    files.Throw = true;
    EXPECT_EQ(DeleteFileWithMethod(files, QStringLiteral("/a.mp3"), DeleteToTrash).Kind,
              TFileFate::TKind::Failed);
    // An unknown method fails without reaching the deleter, so Calls holds a.mp3 alone.
    EXPECT_EQ(DeleteFileWithMethod(files, QStringLiteral("/b.mp3"), 2).Kind, // no such method
              TFileFate::TKind::Failed);
    EXPECT_EQ(files.Calls, QStringList({"trash /a.mp3"}));
}

TEST(DeletionJob, TheRealTrashIsTheOneInTheUsersDataFolder) {
    THomeDir home;
    const QString path = home.NewFile(QStringLiteral("song"));
    ASSERT_FALSE(path.isEmpty());
    const QString name = QFileInfo(path).fileName();
    // GenericDataLocation follows XDG_DATA_HOME, or ~/.local/share when that is unset, so the test
    // looks where the desktop keeps the user's trash.
    const QDir trash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/Trash"));

    TFileDeleter files;
    EXPECT_EQ(files.MoveToTrash(path).Kind, TFileFate::TKind::Trashed);
    EXPECT_FALSE(QFileInfo::exists(path));
    // A trashed file has two parts, both under its own name: the content in files, and in info a
    // note whose Path tells where it came from.
    EXPECT_EQ(ReadAll(trash.filePath(QStringLiteral("files/") + name)), QByteArray("audio"));
    const QByteArray info =
        ReadAll(trash.filePath(QStringLiteral("info/") + name + QStringLiteral(".trashinfo")));
    EXPECT_TRUE(info.contains("Path=")) << info.toStdString();
    // This is the user's own trash, which the removal of the temporary folder does not reach, so
    // the test clears up its two files itself.
    QFile::remove(trash.filePath(QStringLiteral("files/") + name));
    QFile::remove(trash.filePath(QStringLiteral("info/") + name + QStringLiteral(".trashinfo")));

    // Only files go: a folder named as a track stays where it is.
    const QString folder = home.Path(QStringLiteral("album.mp3"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(files.MoveToTrash(folder).Kind, TFileFate::TKind::Failed);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(files.MoveToTrash(QString()).Kind, TFileFate::TKind::Failed);

    const QString other = home.NewFile(QStringLiteral("other"));
    EXPECT_EQ(files.Remove(other).Kind, TFileFate::TKind::Deleted);
    EXPECT_FALSE(QFileInfo::exists(other));
    // The second removal finds no file, which is reported as Missing and kept apart from Failed.
    EXPECT_EQ(files.Remove(other).Kind, TFileFate::TKind::Missing);
}

TEST(DeletionJob, TheRealTrashMakesAMissingDataFolderFirst) {
    THomeDir home;
    // With the temporary folder as the current one, a trash made at a relative path would show up
    // there as a folder named files, which is looked for twice below. Declared after home, the
    // guard is destroyed before the folder it points to.
    const TCurrentFolderGuard current(home.Path(QString()));
    TFileDeleter files;

    // Without a data folder, the trash would otherwise land in the current folder.
    const QString data = home.Path(QStringLiteral("new/share"));
    {
        // QStandardPaths reads the variable on each call, so the change has effect at once, and
        // the guard ends with the block. Neither new nor new/share exists yet, so more than one
        // level has to be made.
        const TEnvironmentGuard env("XDG_DATA_HOME", data.toUtf8());
        const QString path = home.NewFile(QStringLiteral("song"));
        EXPECT_EQ(files.MoveToTrash(path).Kind, TFileFate::TKind::Trashed);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(
            QFileInfo::exists(data + QStringLiteral("/Trash/files/") + QFileInfo(path).fileName()));
    }
    EXPECT_FALSE(QFileInfo::exists(home.Path(QStringLiteral("files"))));

    // A data folder that cannot be made: the file stays.
    const QString blocker = home.NewFile(QStringLiteral("plain"));
    {
        // The parent named here is a plain file, so no folder can be made beneath it, whatever
        // rights the user has.
        const TEnvironmentGuard env("XDG_DATA_HOME", (blocker + QStringLiteral("/share")).toUtf8());
        const QString path = home.NewFile(QStringLiteral("kept"));
        EXPECT_EQ(files.MoveToTrash(path).Kind, TFileFate::TKind::Failed);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(home.Path(QStringLiteral("files"))));
}

// A search over the real library server fills the model, the walker ticks the worse
// copies, the job deletes them, and the library file loses exactly their entries.
TEST(DeletionJob, EndToEndTheLibraryFileLosesExactlyTheDeletedTracks) {
    TFixtureDir dir;
    std::vector<TFixtureTrack> entries;
    std::vector<QString> files;
    // Tracks 0 to 7 form four pairs, as i / 2 gives both of a pair the same name; the even one has
    // 320 kbps and the odd one 128. Track 8, Alone, has no partner.
    for (int i = 0; i < 9; ++i) {
        const QString path = dir.WriteFile(QStringLiteral("Music/%1.mp3").arg(i), "audio");
        files.push_back(path);
        entries.push_back(
            {{QStringLiteral("Track ID"), QString::number(200 + i), QStringLiteral("integer")},
             {QStringLiteral("Name"),
              i < 8 ? QStringLiteral("Song %1").arg(i / 2) : QStringLiteral("Alone")},
             {QStringLiteral("Artist"), QStringLiteral("Band")},
             {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
             {QStringLiteral("Size"), QString::number(3000000 + i), QStringLiteral("integer")},
             {QStringLiteral("Total Time"), QStringLiteral("185600"), QStringLiteral("integer")},
             {QStringLiteral("Bit Rate"), i % 2 ? QStringLiteral("128") : QStringLiteral("320"),
              QStringLiteral("integer")},
             {QStringLiteral("Persistent ID"),
              QStringLiteral("00000000000001%1").arg(i, 2, 10, QLatin1Char('0'))},
             {QStringLiteral("Track Type"), QStringLiteral("File")},
             {QStringLiteral("Location"), EncodeFileUrl(path)},
             {QStringLiteral("Unknown Key"), QStringLiteral("kept")}});
    }
    TLibraryFixtureOptions options;
    options.Playlists = {{QStringLiteral("Faves"), {201, 202, 208}}};
    const QString libraryPath = dir.WriteLibrary(entries, options);

    TLibraryServerOptions serverOptions;
    serverOptions.LibraryPath = libraryPath;
    // A minute is far longer than the test should take, so the one rewrite counted below is not a
    // delayed one.
    serverOptions.RewriteDelayMs = 60000;
    const auto server =
        std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
    ASSERT_TRUE(server);
    TRecordingSearchView view;
    TResultsModel model(QLocale::c());
    TDefaultCriteriaSource criteria;
    TSearchRun run(view, model, criteria, ConnectToITunes([server] { return server; }), 0);
    run.XmlReader().SleepMs = [](int) {};
    run.SearchBtnClick();
    ASSERT_TRUE(run.ReadFromLibraryXml());
    // Four pairs make eight rows; Alone is no duplicate and is not listed.
    ASSERT_EQ(model.rowCount(), 8);

    MarkByCriterion(model, kMarkLowerBitrate, true);
    ASSERT_EQ(model.CountMarked(), 4);
    TFileDeleter fileDeleter;
    TRecordingProgress progress;
    bool cancelled = false;
    TDeletionOptions deletion;
    deletion.DeleteFiles = true;
    deletion.UseRecycleBin = false;
    // The job gets the reader's own flag, so what it sets there is seen by the second search of
    // the same run.
    const TDeletionOutcome outcome =
        DeleteMusic(model, server.get(), deletion, fileDeleter, progress, cancelled,
                    run.XmlReader().XmlRewritePending);
    EXPECT_EQ(outcome.TracksDeleted, 4);
    EXPECT_EQ(model.rowCount(), 0);
    // Written at once: nothing waits for a rewrite.
    EXPECT_FALSE(server->RewritePending());
    // Four deletions make one rewrite: the file is written once for the run and not once for each
    // track.
    EXPECT_EQ(server->RewriteCount(), 1);

    std::vector<TFixtureTrack> kept;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(QFileInfo::exists(files[static_cast<std::size_t>(i)]), i % 2 == 0 || i == 8) << i;
        if (i % 2 == 0 || i == 8)
            kept.push_back(entries[static_cast<std::size_t>(i)]);
    }
    // CarryOver is not set here, so 201 just drops out; with it on, its place would have gone to
    // 200.
    options.Playlists = {{QStringLiteral("Faves"), {202, 208}}};
    EXPECT_EQ(ReadAll(libraryPath), BuildLibraryXml(kept, options));

    // The next search reads the rewritten file and finds nothing left to remove.
    view.Calls.clear();
    run.SearchBtnClick();
    EXPECT_TRUE(run.ReadFromLibraryXml());
    EXPECT_TRUE(view.Calls.contains(QStringLiteral("NoDuplicatesFound")))
        << view.Calls.join(u',').toStdString();
}
