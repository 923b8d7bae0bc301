#include "results/DeletionJob.h"

#include "genlibrary/LocationUrl.h"
#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"
#include "results/ResultsModel.h"
#include "run/SearchRun.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingSearchView.h"
#include "support/SmallVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

// The deletion sequence against the real library server: which entries leave the
// file, when the files follow, and what is told when something does not go.

namespace {

class TNoProgress : public IDeletionProgress {
public:
    std::function<void(int)> OnPump;
    int Pumps = 0;
    void onProcessingList(int, int, int) override {}
    void PumpEvents() override {
        if (OnPump)
            OnPump(++Pumps);
    }
};

/// Songs of one artist in a library file with their music files, searched through
/// the library server as the window searches.
class TLibraryOnDisk {
public:
    explicit TLibraryOnDisk(const QString& folder = {}) : folder_(folder) {}

    /// A track "name" at `bitRate`; its file is created unless `location` names one.
    /// `persistentID` empty: the entry has none.
    void Add(const QString& name, int bitRate, const QString& persistentID,
             const QString& location = {}) {
        const int id = 100 + static_cast<int>(entries_.size());
        QString url = location;
        if (url.isEmpty()) {
            const QString file = WriteFile(QStringLiteral("Music/%1.mp3").arg(id), "audio");
            files_[id] = file;
            url = EncodeFileUrl(file);
        }
        TFixtureTrack entry = {
            {QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
            {QStringLiteral("Name"), name},
            {QStringLiteral("Artist"), QStringLiteral("Band")},
            {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
            {QStringLiteral("Bit Rate"), QString::number(bitRate), QStringLiteral("integer")}};
        if (!persistentID.isEmpty())
            entry.push_back({QStringLiteral("Persistent ID"), persistentID});
        entry.push_back({QStringLiteral("Track Type"), QStringLiteral("File")});
        entry.push_back({QStringLiteral("Location"), url});
        entries_.push_back(entry);
    }

    QString WriteFile(const QString& name, const QByteArray& content) {
        if (folder_.isEmpty())
            return dir_.WriteFile(name, content);
        const QString path = folder_ + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    /// Writes the library file and searches it by name and artist.
    void Open() {
        options_.Playlists = {{QStringLiteral("Mix"), {}}};
        for (const TFixtureTrack& entry : entries_)
            options_.Playlists[0].TrackIDs.push_back(entry[0].Value.toInt());
        Path = WriteFile(QStringLiteral("Library.xml"), BuildLibraryXml(entries_, options_));
        Original = ReadAll(Path);
        TLibraryServerOptions server;
        server.LibraryPath = Path;
        Server = std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(server));
        ASSERT_TRUE(Server);
        Run = std::make_unique<TSearchRun>(View, Model, Criteria,
                                           ConnectToITunes([this] { return Server; }), 0);
        Search();
    }

    void Search() {
        Run->SearchBtnClick();
        ASSERT_TRUE(Run->ReadFromLibraryXml());
    }

    /// Ticks the rows of these track IDs.
    void Tick(std::initializer_list<int> ids) {
        std::vector<int> rows;
        for (int row = 0; row < Model.rowCount(); ++row) {
            for (const int id : ids) {
                if (Model.Row(row).Location == files_[id] ||
                    Model.Row(row).Location == locations_[id])
                    rows.push_back(row);
            }
        }
        ASSERT_EQ(rows.size(), ids.size());
        Model.SetChecked(rows, true);
    }

    TDeletionOutcome Delete(bool deleteFiles = true, bool toTrash = false) {
        TDeletionOptions options;
        options.DeleteFiles = deleteFiles;
        options.UseRecycleBin = toTrash;
        return Delete(options);
    }
    TDeletionOutcome Delete(const TDeletionOptions& options) {
        TFileDeleter files;
        bool cancelled = false;
        bool pending = false;
        return DeleteMusic(Model, Server.get(), options, files, Progress, cancelled, pending);
    }

    /// The library file as the fixture writes it with these entries only.
    QByteArray Expected(std::initializer_list<int> keptIDs) const {
        std::vector<TFixtureTrack> kept;
        TLibraryFixtureOptions options = options_;
        options.Playlists[0].TrackIDs.clear();
        for (const TFixtureTrack& entry : entries_) {
            const int id = entry[0].Value.toInt();
            if (std::find(keptIDs.begin(), keptIDs.end(), id) != keptIDs.end()) {
                kept.push_back(entry);
                options.Playlists[0].TrackIDs.push_back(id);
            }
        }
        return BuildLibraryXml(kept, options);
    }

    bool FileExists(int id) const { return QFileInfo::exists(files_.at(id)); }
    /// A location that names the file of another track, as the library spells it.
    void SetLocation(int id, const QString& path) { locations_[id] = path; }

    QString Path;
    QByteArray Original;
    std::shared_ptr<ILocalLibraryServer> Server;
    TRecordingSearchView View;
    TResultsModel Model{QLocale::c()};
    TDefaultCriteriaSource Criteria;
    std::unique_ptr<TSearchRun> Run;
    TNoProgress Progress;

private:
    QString folder_;
    TFixtureDir dir_;
    TLibraryFixtureOptions options_;
    std::vector<TFixtureTrack> entries_;
    std::map<int, QString> files_;
    std::map<int, QString> locations_;
};

QStringList Problems(const TDeletionOutcome& outcome) {
    return DeletionProblems(outcome);
}

} // namespace

// Without a persistent ID (or with one another entry repeats) a track is still
// deleted exactly: by its own entry, never the copy that stays.
TEST(DeletionSequence, EntriesWithoutOrSharingAPersistentIDAreDeletedExactly) {
    struct TCase {
        const char* Name;
        const char* FirstID;
        const char* SecondID;
    };
    const TCase cases[] = {
        {"the ticked entry has no persistent ID", "00000000000000A1", ""},
        {"both entries share one persistent ID", "00000000000000A1", "00000000000000A1"}};
    for (const TCase& c : cases) {
        for (const bool toTrash : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (toTrash ? ", trashed" : ", deleted"));
            TLibraryOnDisk library;
            library.Add(QStringLiteral("Song"), 320, QString::fromLatin1(c.FirstID));
            library.Add(QStringLiteral("Song"), 128, QString::fromLatin1(c.SecondID));
            library.Open();
            library.Tick({101});
            const TDeletionOutcome outcome = library.Delete(true, toTrash);
            EXPECT_EQ(outcome.TracksDeleted, 1);
            EXPECT_EQ(outcome.FilesDeleted, 1);
            EXPECT_TRUE(Problems(outcome).isEmpty()) << Problems(outcome).join(u'\n').toStdString();
            EXPECT_EQ(ReadAll(library.Path), library.Expected({100}));
            EXPECT_TRUE(library.FileExists(100));
            EXPECT_FALSE(library.FileExists(101));
            EXPECT_EQ(library.Model.rowCount(), 0);
        }
    }
}

// Two deletions from one search: the second works on the file the first wrote, and
// both leave exactly their entries out.
TEST(DeletionSequence, ASecondDeletionFromTheSameResultsWorksOnTheFileTheFirstWrote) {
    TLibraryOnDisk library;
    for (int pair = 0; pair < 3; ++pair) {
        library.Add(QStringLiteral("Song %1").arg(pair), 320, {});
        library.Add(QStringLiteral("Song %1").arg(pair), 128, {});
    }
    library.Open();
    library.Tick({101});
    library.Delete(false);
    EXPECT_EQ(ReadAll(library.Path), library.Expected({100, 102, 103, 104, 105}));
    library.Tick({104, 105});
    const TDeletionOutcome second = library.Delete(false);
    EXPECT_EQ(second.TracksDeleted, 2);
    EXPECT_EQ(ReadAll(library.Path), library.Expected({100, 102, 103}));
    EXPECT_EQ(library.Server->RewriteCount(), 2);
    // The backup holds the file as first loaded.
    EXPECT_EQ(ReadAll(library.Path + QStringLiteral(".bak")), library.Original);

    // Both reading paths read the written file as any other.
    library.Search();
    EXPECT_EQ(library.Model.rowCount(), 2);
    TLibraryServerOptions fresh;
    fresh.LibraryPath = library.Path;
    EXPECT_EQ(OpenLocalLibraryServer(fresh)->LibraryPlaylist()->Tracks()->Count(), 3);
}

TEST(DeletionSequence, FilesThatMustNotGoStayAndTheOutcomeSaysWhy) {
    TLibraryOnDisk library;
    library.Add(QStringLiteral("Song"), 320, {});
    library.Add(QStringLiteral("Song"), 128, {});
    // A hostile location that climbs out of the music folder.
    const QString notes = library.WriteFile(QStringLiteral("notes.txt"), "mine");
    const QString climbing =
        QFileInfo(notes).absolutePath() + QStringLiteral("/Music/../notes.txt");
    library.Add(QStringLiteral("Other"), 320, {});
    library.Add(QStringLiteral("Other"), 128, {}, QStringLiteral("file://") + climbing);
    library.SetLocation(103, climbing);
    library.Open();
    library.Tick({101, 103});
    const TDeletionOutcome outcome = library.Delete();
    EXPECT_EQ(outcome.TracksDeleted, 2);
    EXPECT_EQ(outcome.FilesDeleted, 1);
    EXPECT_EQ(ReadExisting(notes), "mine");
    EXPECT_EQ(ReadAll(library.Path), library.Expected({100, 102}));
    const QStringList problems = Problems(outcome);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("\"..\""))) << problems[0].toStdString();
}

// A file added twice, or spelled "file://localhost/" in one entry and "file:///" in
// the other: the ticked entry goes, the file stays for the entry that stays.
TEST(DeletionSequence, AFileThatAStayingEntryNamesStays) {
    for (const bool localhost : {false, true}) {
        SCOPED_TRACE(localhost ? "spelled with localhost" : "the same spelling");
        TLibraryOnDisk twice;
        const QString file = twice.WriteFile(QStringLiteral("Music/one.mp3"), "audio");
        twice.Add(QStringLiteral("Song"), 320, {}, EncodeFileUrl(file));
        twice.Add(QStringLiteral("Song"), 128, {}, EncodeFileUrl(file, localhost));
        twice.SetLocation(100, file);
        twice.Open();
        // Both rows name the one file; tick the second.
        ASSERT_EQ(twice.Model.rowCount(), 2);
        twice.Model.SetChecked({1}, true);
        const TDeletionOutcome outcome = twice.Delete(true, true);
        EXPECT_EQ(outcome.TracksDeleted, 1);
        EXPECT_EQ(outcome.FilesDeleted, 0);
        EXPECT_EQ(ReadExisting(file), "audio");
        ASSERT_EQ(outcome.Rows.size(), 1u);
        EXPECT_EQ(outcome.Rows[0].File.Kind, TFileFate::TKind::Kept);
        EXPECT_TRUE(Problems(outcome).join(u'\n').contains(QStringLiteral("stays in the library")));
    }
}

// The library file cannot be written: nothing is deleted, no file is touched, the
// rows stay ticked, and nothing is written later either.
TEST(DeletionSequence, AFailedWriteChangesNothingNowOrLater) {
    TSmallVolume volume(1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << "mounting a small volume needs root";
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only folder" : "full disk");
        ASSERT_TRUE(volume.SetReadOnly(false));
        const QString folder =
            volume.Path(readOnly ? QStringLiteral("ro") : QStringLiteral("full"));
        {
            TLibraryOnDisk library(folder);
            library.Add(QStringLiteral("Song"), 320, QStringLiteral("00000000000000A1"));
            library.Add(QStringLiteral("Song"), 128, {});
            library.Open();
            library.Tick({101});
            if (readOnly) {
                ASSERT_TRUE(volume.SetReadOnly(true));
            } else {
                ASSERT_TRUE(volume.Fill());
            }
            const TDeletionOutcome outcome = library.Delete(true, false);
            EXPECT_FALSE(outcome.Failure.isEmpty());
            EXPECT_TRUE(outcome.Failure.contains(readOnly ? QStringLiteral("Read-only file system")
                                                          : QStringLiteral("No space left")))
                << outcome.Failure.toStdString();
            EXPECT_EQ(outcome.TracksDeleted, 0);
            EXPECT_TRUE(library.FileExists(101));
            EXPECT_EQ(ReadAll(library.Path), library.Original);
            EXPECT_EQ(library.Model.CountMarked(), 1);
            EXPECT_EQ(library.Model.rowCount(), 2);
            EXPECT_FALSE(library.Server->RewritePending());
            // The server goes, and writes nothing on its way out.
            library.Run.reset();
            library.Server.reset();
            EXPECT_EQ(ReadAll(library.Path), library.Original);
        }
        ASSERT_TRUE(volume.SetReadOnly(false));
        QFile::remove(volume.Path(QStringLiteral("filler")));
    }
}

// Another program changes the file between the search and the deletion: the deletion
// is refused and touches nothing; the next search reads the file as it is now.
TEST(DeletionSequence, AFileChangedSinceTheSearchIsRefusedUntilTheNextSearch) {
    TLibraryOnDisk library;
    library.Add(QStringLiteral("Song"), 320, QStringLiteral("00000000000000A1"));
    library.Add(QStringLiteral("Song"), 128, QStringLiteral("00000000000000A2"));
    library.Add(QStringLiteral("Else"), 128, QStringLiteral("00000000000000A3"));
    library.Open();
    const quint64 firstLoad = library.Server->LoadID();
    library.Tick({101});
    // Another program drops "Else".
    const QByteArray theirs = library.Expected({100, 101});
    {
        QFile file(library.Path + QStringLiteral(".new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }
    ASSERT_EQ(::rename(QFile::encodeName(library.Path + QStringLiteral(".new")).constData(),
                       QFile::encodeName(library.Path).constData()),
              0);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const TDeletionOutcome outcome = library.Delete(true, false);
        EXPECT_EQ(outcome.Failure, QString::fromLatin1(kLibraryChangedSinceSearch));
        EXPECT_EQ(ReadAll(library.Path), theirs);
        EXPECT_TRUE(library.FileExists(101));
        EXPECT_EQ(library.Model.CountMarked(), 1);
    }
    EXPECT_NE(library.Server->LoadID(), firstLoad);

    library.Search();
    library.Tick({101});
    const TDeletionOutcome outcome = library.Delete(true, false);
    EXPECT_TRUE(outcome.Failure.isEmpty()) << outcome.Failure.toStdString();
    EXPECT_EQ(ReadAll(library.Path), library.Expected({100}));
    EXPECT_FALSE(library.FileExists(101));
}

// Abort after some rows: those rows are written and their files follow; the rest stay
// ticked and untouched.
TEST(DeletionSequence, AbortWritesTheRowsDoneAndTheirFilesFollow) {
    TLibraryOnDisk library;
    for (int pair = 0; pair < 4; ++pair) {
        library.Add(QStringLiteral("Song %1").arg(pair), 320, {});
        library.Add(QStringLiteral("Song %1").arg(pair), 128, {});
    }
    library.Open();
    library.Tick({101, 103, 105, 107});
    bool cancelled = false;
    bool pending = false;
    library.Progress.OnPump = [&](int pump) { cancelled = pump == 2; };
    TFileDeleter files;
    TDeletionOptions options;
    options.DeleteFiles = true;
    options.UseRecycleBin = false;
    const TDeletionOutcome outcome = DeleteMusic(library.Model, library.Server.get(), options,
                                                 files, library.Progress, cancelled, pending);
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_EQ(outcome.TracksDeleted, 2);
    EXPECT_EQ(ReadAll(library.Path), library.Expected({100, 102, 104, 105, 106, 107}));
    EXPECT_FALSE(library.FileExists(101));
    EXPECT_FALSE(library.FileExists(103));
    for (const int id : {105, 107})
        EXPECT_TRUE(library.FileExists(id)) << id;
    EXPECT_EQ(library.Model.CountMarked(), 2);
}
