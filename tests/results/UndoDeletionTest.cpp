/*
 * Deletes tracks from library files on disk, undoes the deletion and compares the library with its
 * earlier bytes. A deletion leaves a journal in a data folder; the newest usable journal for a
 * library's path is looked up there and handed to the undo, which needs the server that owns the
 * file and a deleter that can bring trashed files back. A fixture generates a library and runs
 * search, marking, deletion and undo in that order. Other tests change the library or the journal
 * in between, to see when an undo is exact, partial, refused or passed on to an earlier deletion.
 */
#include "results/UndoDeletion.h"

#include "genlibrary/LibraryGenerator.h"
#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"
#include "results/DeletionJob.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "run/SearchRun.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/RecordingSearchView.h"
#include "support/RichLibraryFixture.h"
#include "support/SearchedLibrary.h"
#include "support/SmallVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

#include <gtest/gtest.h>

// A deletion and its undo: the library file back byte for byte, the trashed files back
// in their places, and, after another program's change, what can still go back.

namespace {

/// A generated library with its files, searched and deleted from through the server.
class TUndoFixture {
public:
    explicit TUndoFixture(const TGenOptions& generate, const QString& folder = {}) {
        // A folder given by the caller holds the library and its music; otherwise both lie in the
        // fixture's temporary folder.
        root_ = folder.isEmpty() ? dir_.Path(QString()) : folder;
        TGenOptions options = generate;
        options.MusicFolder = root_ + QStringLiteral("/Music");
        tracks_ = GenerateTracks(options);
        Path = root_ + QStringLiteral("/Library.xml");
        EXPECT_TRUE(WriteLibraryXml(tracks_, options, Path));
        EXPECT_TRUE(CreateTrackFiles(tracks_, 0.0).Error.isEmpty());
        // Read before the server opens the file: the bytes that an exact undo has to bring back.
        Original = ReadAll(Path);
        // Stays in the temporary folder even when the library lies elsewhere, so journals can
        // still be read and written while the library's volume is read-only.
        DataFolder = dir_.Path(QStringLiteral("data"));
        TLibraryServerOptions server;
        server.LibraryPath = Path;
        Server = std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(server));
        // The lambda captures this and hands out the Server member, so the fixture has to stay
        // where it was built for as long as Run may connect.
        Run = std::make_unique<TSearchRun>(View, Model, Criteria,
                                           ConnectToITunes([this] { return Server; }), 0);
    }

    /// Searches, marks by the rule (or, with `groups`, the last row of that many groups
    /// only) and deletes.
    TDeletionOutcome Delete(quint8 rule, bool carryOver, int files, int groups = 0) {
        // Searches anew on each call, so the rows and their positions match the library as the
        // last deletion or undo left it.
        Run->SearchBtnClick();
        if (groups == 0) {
            MarkByCriterion(Model, rule, true);
        } else {
            std::vector<int> rows;
            // A row is the last of its group when the next row has another group number: groups 1
            // 1 2 2 3 3 with a count of 2 give rows 1 and 3. The loop stops one short of the end
            // because it reads the next row, so the table's final group is never picked. The rule
            // is not used in this branch.
            for (int row = 0; row + 1 < Model.rowCount() && groups > 0; ++row) {
                if (Model.Row(row + 1).GroupNo != Model.Row(row).GroupNo) {
                    rows.push_back(row);
                    --groups;
                }
            }
            Model.SetChecked(rows, true);
        }
        TDeletionOptions options;
        options.CarryOver = carryOver;
        // The files argument means 0 to keep the files, 1 to put them in the trash, 2 to delete
        // them for good.
        options.DeleteFiles = files != 0;
        options.UseRecycleBin = files == 1;
        options.DataFolder = DataFolder;
        TNoProgress progress;
        bool cancelled = false;
        bool pending = false;
        return DeleteMusic(Model, Server.get(), options, Files, progress, cancelled, pending);
    }

    // Looks the journal up on disk each time rather than keeping the one Delete returned, so
    // repeated calls walk back through the deletions. Without a journal the test is marked failed
    // and an empty outcome comes back, so nothing is dereferenced.
    TUndoOutcome Undo(const std::function<bool()>& cancelled = {}) {
        const std::optional<TDeletionJournal> journal = LastDeletion(DataFolder, Path);
        EXPECT_TRUE(journal.has_value());
        if (!journal)
            return {};
        // Only the reports of the coming undo are kept, so a test can check their exact number.
        Steps.clear();
        return UndoDeletion(*Server, *journal, Files, cancelled,
                            [this](int done, int total) { Steps.emplace_back(done, total); });
    }

    /// The files of the tracks, with their content.
    std::map<QString, QByteArray> MusicFiles() const {
        // A file that is gone has no entry, so comparing two of these maps shows missing files as
        // well as changed content.
        std::map<QString, QByteArray> files;
        for (const TGenTrack& track : tracks_) {
            if (!track.FilePath.isEmpty() && QFileInfo::exists(track.FilePath))
                files[track.FilePath] = ReadAll(track.FilePath);
        }
        return files;
    }

    // The desktop trash keeps one info file for each trashed item. Comparing the list before a
    // deletion and after its undo shows whether an entry was left behind, whatever else the trash
    // holds.
    QStringList TrashEntries() const {
        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/info";
        return QDir(trash).entryList(QDir::Files);
    }

    QString Path;
    QByteArray Original;
    QString DataFolder;
    std::shared_ptr<ILocalLibraryServer> Server;
    TRecordingSearchView View;
    TResultsModel Model{QLocale::c()};
    TDefaultCriteriaSource Criteria;
    // Declared after View, Model and Criteria, from which it is built, and so destroyed before
    // them.
    std::unique_ptr<TSearchRun> Run;
    // The same deleter serves the deletion and its undo.
    TFileDeleter Files;
    std::vector<std::pair<int, int>> Steps; ///< the last undo's progress, in order

private:
    TFixtureDir dir_;
    QString root_;
    // The tracks as generated. Deletions do not shorten the list, so MusicFiles looks for every
    // original file each time.
    std::vector<TGenTrack> tracks_;
};

TGenOptions Generated(int tracks, bool crlf = false, bool nameFirst = false) {
    TGenOptions options;
    options.TrackCount = tracks;
    options.Crlf = crlf;
    options.NameFirstKeys = nameFirst;
    return options;
}

/// Where two files part, with the bytes around it, for a failure's message.
std::string FirstDifference(const QByteArray& a, const QByteArray& b) {
    // Stops at the end of the shorter text when one is the beginning of the other, so a missing
    // tail is reported at the point where it should start.
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    // Shows up to 200 bytes before the difference and 400 in all: a difference at byte 1000 prints
    // bytes 800 to 1199, one at byte 50 starts from 0. QByteArray::mid cuts the range at the end
    // of the data.
    const qsizetype from = std::max<qsizetype>(0, at - 200);
    return "differs at byte " + std::to_string(at) + ":\n" + a.mid(from, 400).toStdString() +
           "\n---- expected ----\n" + b.mid(from, 400).toStdString();
}

} // namespace

// Runs three library layouts, with and without carry-over, and three ways of treating the files:
// 18 cases, each with a fixture of its own so that no journal or trashed file of one case reaches
// the next.
TEST(UndoDeletion, EveryDeletionComesBackByteForByte) {
    struct TCase {
        const char* Name;
        TGenOptions Library;
    };
    const TCase libraries[] = {{"generated", Generated(600)},
                               {"CRLF, tabs, 12.2 key order", Generated(400, true)},
                               {"CRLF, older key order", Generated(400, true, true)}};
    for (const TCase& library : libraries) {
        for (const bool carryOver : {false, true}) {
            for (const int files : {0, 1, 2}) { // kept, trashed, deleted for good
                SCOPED_TRACE(testing::Message() << library.Name << ", carry-over " << carryOver
                                                << ", files " << files);
                TUndoFixture f(library.Library);
                const std::map<QString, QByteArray> before = f.MusicFiles();
                const QStringList trashBefore = f.TrashEntries();
                const TDeletionOutcome deleted = f.Delete(kMarkLowerBitrate, carryOver, files);
                // Guards against an empty success: without a real deletion, a changed library and
                // a journal, the comparisons after the undo would hold trivially.
                ASSERT_GT(deleted.TracksDeleted, 10);
                ASSERT_NE(ReadAll(f.Path), f.Original);
                ASSERT_FALSE(deleted.Journal.isEmpty());

                const TUndoOutcome undone = f.Undo();
                EXPECT_TRUE(undone.Failure.isEmpty()) << undone.Failure.toStdString();
                EXPECT_TRUE(undone.Exact);
                EXPECT_EQ(undone.Tracks, deleted.TracksDeleted);
                EXPECT_EQ(ReadAll(f.Path), f.Original);
                // The library's write, then each file back from the trash, counted up
                // to the whole.
                const int steps = 1 + (files == 1 ? deleted.FilesDeleted : 0);
                // There is one report more than there are steps, because progress starts at 0.
                // With 12 files trashed there are 13 steps and 14 reports, from (0, 13) to (13,
                // 13).
                ASSERT_EQ(f.Steps.size(), static_cast<size_t>(steps + 1));
                for (int step = 0; step <= steps; ++step)
                    EXPECT_EQ(f.Steps[static_cast<size_t>(step)], std::make_pair(step, steps));
                // Files deleted for good cannot return, so each is reported as a problem, while
                // the library itself is still restored exactly.
                if (files == 2) {
                    EXPECT_EQ(undone.Problems.size(), deleted.FilesDeleted);
                } else {
                    EXPECT_TRUE(undone.Problems.isEmpty())
                        << undone.Problems.join(u'\n').toStdString();
                    EXPECT_EQ(f.MusicFiles(), before);
                    EXPECT_EQ(f.TrashEntries(), trashBefore);
                }
                // Done with: nothing more to undo.
                EXPECT_FALSE(LastDeletion(f.DataFolder, f.Path).has_value());
            }
        }
    }
}

// Stacked deletions are undone newest first. Each undo returns the library to the state its own
// deletion started from, which is also the state the previous deletion left, so all three can be
// exact.
TEST(UndoDeletion, ThreeDeletionsThenThreeUndos) {
    TUndoFixture f(Generated(800));
    // states[n] holds the library after n deletions, with the original at 0. The undo numbered 3
    // must therefore arrive at states[2], and the last one at states[0].
    std::vector<QByteArray> states = {f.Original};
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(f.Delete(kMarkLowerBitrate, true, 1, 8).TracksDeleted, 8);
        states.push_back(ReadAll(f.Path));
    }
    ASSERT_EQ(JournalsOf(f.DataFolder, f.Path).size(), 3);
    for (int undo = 3; undo > 0; --undo) {
        const TUndoOutcome undone = f.Undo();
        EXPECT_TRUE(undone.Exact);
        EXPECT_EQ(ReadAll(f.Path), states[static_cast<size_t>(undo - 1)]) << undo;
    }
    EXPECT_EQ(ReadAll(f.Path), f.Original);
}

// A file laid out as iTunes 12.2 and later write it on Windows (BOM, CRLF, tabs, their
// key order, data blocks, a folder, a smart playlist, a dangling item): a second take
// of "Rock & Roll" deleted with carry-over and its file trashed, then undone.
TEST(UndoDeletion, ARealLayoutComesBackByteForByte) {
    TFixtureDir dir;
    const QString music = dir.Path(QStringLiteral("Music"));
    for (const QString& name : RichLibraryFiles())
        dir.WriteFile(QStringLiteral("Music/") + name, "audio");
    // Its content differs from the "audio" of the other files, so finding it again after the undo
    // shows that the right file came back.
    const QString copy = dir.WriteFile(QStringLiteral("Music/copy.mp3"), "second take");
    QByteArray original = RichLibraryXml(music, true, true);
    QByteArray take = RichTrackEntryText(101, music, true);
    // Turns a copy of track 101 into track 107, a second take with the lower bit rate, fewer plays
    // and an earlier date. The name and artist stay, which makes the two a pair, and the lower bit
    // rate decides which one gets marked.
    take.replace("<key>101</key>", "<key>107</key>")
        .replace("<integer>101</integer>", "<integer>107</integer>")
        .replace("<integer>320</integer>", "<integer>128</integer>")
        .replace("<integer>7</integer>", "<integer>3</integer>")
        .replace("2020-07-01T10:00:00Z", "2019-03-01T10:00:00Z")
        .replace("C7B8EDD04F93004D", "C705B80FB1ACF4F8")
        .replace("Caf%C3%A9%20&#38;%20Co.mp3", "copy.mp3");
    const QByteArray tracksEnd = "\t</dict>\r\n\t<key>Playlists</key>";
    // QByteArray::replace does nothing when the text is not found, so without this check the new
    // entry could be missing unnoticed.
    ASSERT_TRUE(original.contains(tracksEnd));
    original.replace(tracksEnd, take + tracksEnd);
    const QByteArray last = RichPlaylistItemText(106, true);
    const qsizetype at = original.indexOf(last);
    ASSERT_GE(at, 0);
    // The copy goes into the playlist right after the item for 106, so the deletion has a playlist
    // place to remove and the undo one to restore.
    original.insert(at + last.size(), RichPlaylistItemText(107, true));
    const QString path = dir.WriteFile(QStringLiteral("Rich.xml"), original);
    const QString data = dir.Path(QStringLiteral("data"));

    TSearchedLibrary library(path);
    // The two takes are the only duplicates in the library.
    ASSERT_EQ(library.Model.rowCount(), 2);
    MarkByCriterion(library.Model, kMarkLowerBitrate, true);
    TDeletionOptions deletion;
    deletion.CarryOver = true;
    deletion.DeleteFiles = true;
    deletion.DataFolder = data;
    const TDeletionOutcome deleted = library.Delete(deletion);
    ASSERT_EQ(deleted.TracksDeleted, 1);
    ASSERT_EQ(deleted.FilesDeleted, 1);
    // The size is tested first in the same condition, so the element is not read when the list is
    // empty.
    ASSERT_TRUE(deleted.CarryOver.size() == 1 && deleted.CarryOver[0].CarriedOver);
    const QByteArray carried = ReadAll(path);
    // The kept track gets the plays of both, 7 + 3 = 10, and the earlier date of the deleted one.
    // The tabs and CRLF in the expected text check that the edit keeps the file's layout.
    EXPECT_TRUE(carried.contains("\t\t\t<key>Play Count</key><integer>10</integer>\r\n"));
    EXPECT_TRUE(
        carried.contains("\t\t\t<key>Date Added</key><date>2019-03-01T10:00:00Z</date>\r\n"));
    EXPECT_FALSE(QFileInfo::exists(copy));

    TFileDeleter files;
    const TUndoOutcome undone = UndoDeletion(*library.Server, *LastDeletion(data, path), files);
    EXPECT_TRUE(undone.Exact);
    EXPECT_TRUE(undone.Problems.isEmpty()) << undone.Problems.join(u'\n').toStdString();
    const QByteArray after = ReadAll(path);
    // Covers the carried-over values as well: the play count must be back at 7 and the date at its
    // old value.
    EXPECT_EQ(after, original) << FirstDifference(after, original);
    EXPECT_EQ(ReadAll(copy), "second take");
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    // Both halves of the trash entry have to go, the file itself and its info file.
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/files/copy.mp3")));
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/copy.mp3.trashinfo")));
}

// Another program writes the file again with only its export date changed: the undo
// cannot take the file back byte for byte, but every entry, playlist place and value
// goes back where it was, so the file is the original with that one change.
TEST(UndoDeletion, AfterTheFileIsWrittenAgainEverythingGoesBackInItsPlace) {
    for (const bool carryOver : {false, true}) {
        SCOPED_TRACE(carryOver);
        TUndoFixture f(Generated(600));
        const TDeletionOutcome deleted = f.Delete(kMarkLowerBitrate, carryOver, 0);
        ASSERT_GT(deleted.TracksDeleted, 10);
        const QByteArray date = "<key>Date</key><date>2024-01-30T03:00:00Z</date>";
        // As long as the old date, so neither the file's size nor any position in it changes. Size
        // alone cannot tell that the file was written again.
        const QByteArray later = "<key>Date</key><date>2025-02-01T04:05:06Z</date>";
        QByteArray theirs = ReadAll(f.Path);
        // The date comes from the generator. If it were not found, the replacement would do
        // nothing and the test would run on an unchanged file.
        ASSERT_TRUE(theirs.contains(date));
        theirs.replace(date, later);
        const QString written = f.Path + QStringLiteral(".new");
        {
            // The block closes the file, and so flushes it, before it is renamed.
            QFile out(written);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(theirs);
        }
        // rename puts the finished file over the library in one step, as programs that save
        // through a temporary file do, so the path now leads to a different file.
        ASSERT_TRUE(
            std::rename(written.toLocal8Bit().constData(), f.Path.toLocal8Bit().constData()) == 0);

        const TUndoOutcome undone = f.Undo();
        EXPECT_TRUE(undone.Failure.isEmpty()) << undone.Failure.toStdString();
        // Not exact, yet without problems: the bytes differ from what the deletion left, but each
        // entry still found its place.
        EXPECT_FALSE(undone.Exact);
        EXPECT_TRUE(undone.Problems.isEmpty()) << undone.Problems.join(u'\n').toStdString();
        EXPECT_EQ(undone.Tracks, deleted.TracksDeleted);
        QByteArray expected = f.Original;
        expected.replace(date, later);
        const QByteArray after = ReadAll(f.Path);
        EXPECT_EQ(after, expected) << FirstDifference(after, expected);
    }
}

// The last 20 deletions of each library are kept: the oldest go, another library's stay.
TEST(UndoDeletion, TheLast20JournalsOfALibraryAreKept) {
    TUndoFixture other(Generated(200));
    TUndoFixture f(Generated(400));
    // Puts the journals of both libraries in one folder, so the limit has to be counted by library
    // and not by folder.
    other.DataFolder = f.DataFolder;
    const QString otherJournal = other.Delete(kMarkLowerBitrate, false, 0, 1).Journal;
    std::vector<QString> journals;
    // The 21st deletion is one over the limit and pushes out the first journal; those of deletions
    // 2 to 21 stay.
    for (int round = 0; round < 21; ++round) {
        const TDeletionOutcome deleted = f.Delete(kMarkLowerBitrate, false, 0, 1);
        ASSERT_EQ(deleted.TracksDeleted, 1) << round;
        journals.push_back(deleted.Journal);
    }
    const QStringList kept = JournalsOf(f.DataFolder, f.Path);
    ASSERT_EQ(kept.size(), 20);
    // The list runs from newest to oldest.
    EXPECT_EQ(kept.front(), journals.back());
    EXPECT_FALSE(QFileInfo::exists(journals.front()));
    // The journal of the second deletion is now the oldest one kept, so exactly one was removed.
    EXPECT_TRUE(QFileInfo::exists(journals[1]));
    EXPECT_EQ(JournalsOf(f.DataFolder, other.Path), QStringList{otherJournal});
}

// Another program writes the library after the deletion: its change stays, the entries
// and playlist places come back where they still can, and one whose track ID is taken
// meanwhile stays out with its reason.
TEST(UndoDeletion, AfterAnotherProgramsChangeWhatCanComeBackDoes) {
    TFixtureDir dir;
    // Writes the audio file as a side effect and builds the entry that points to it. The
    // persistent ID is the track number less 50 after a row of zeros, so track 103 ends in 53; the
    // numbers must stay between 60 and 149 to keep it at two digits.
    const auto song = [&](int id, const char* name, int bitRate) {
        const QString file = dir.WriteFile(QStringLiteral("Music/%1.mp3").arg(id), "audio");
        return TFixtureTrack{
            {QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
            {QStringLiteral("Name"), QString::fromLatin1(name)},
            {QStringLiteral("Artist"), QStringLiteral("Band")},
            {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
            {QStringLiteral("Bit Rate"), QString::number(bitRate), QStringLiteral("integer")},
            {QStringLiteral("Persistent ID"), QStringLiteral("00000000000000%1").arg(id - 50)},
            {QStringLiteral("Track Type"), QStringLiteral("File")},
            {QStringLiteral("Location"), EncodeFileUrl(file)}};
    };
    // Two pairs by name and artist. The lower bit rates, 101 and 103, are the ones marked and
    // deleted.
    const std::vector<TFixtureTrack> tracks = {song(100, "One", 320), song(101, "One", 128),
                                               song(102, "Two", 320), song(103, "Two", 128)};
    TLibraryFixtureOptions options;
    // The playlist order differs from the track order, so a place restored by track number would
    // show.
    options.Playlists = {
        {QStringLiteral("Mix"), {101, 103, 102}, false, QStringLiteral("00000000000000AA")}};
    const QString path = dir.WriteLibrary(tracks, options);
    const QString data = dir.Path(QStringLiteral("data"));
    {
        // The block ends the search and its server before the library is written again from
        // outside.
        TSearchedLibrary library(path);
        MarkByCriterion(library.Model, kMarkLowerBitrate, true);
        TDeletionOptions deletion;
        deletion.DataFolder = data;
        ASSERT_EQ(library.Delete(deletion).TracksDeleted, 2);
    }
    // The player writes the file again: a new track takes the key 103, "Two" is renamed.
    std::vector<TFixtureTrack> theirs = {tracks[0], tracks[2], song(103, "New", 256)};
    // The second track of the new list is 102 and its second field is the name. The undo has to
    // leave this rename alone.
    theirs[1][1].Value = QStringLiteral("Two (renamed)");
    TLibraryFixtureOptions theirOptions;
    theirOptions.Playlists = {
        {QStringLiteral("Mix"), {102}, false, QStringLiteral("00000000000000AA")}};
    dir.WriteLibrary(theirs, theirOptions);

    TLibraryServerOptions serverOptions;
    // A fresh server reads the library as it is now, as when the program is started again after
    // the change.
    serverOptions.LibraryPath = path;
    const auto server =
        std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(serverOptions));
    TFileDeleter files;
    const TUndoOutcome undone = UndoDeletion(*server, *LastDeletion(data, path), files);
    EXPECT_TRUE(undone.Failure.isEmpty()) << undone.Failure.toStdString();
    EXPECT_FALSE(undone.Exact);
    // Only 101 returns. Number 103 belongs to the new track, and putting the old entry back would
    // give two tracks the same ID.
    EXPECT_EQ(undone.Tracks, 1);
    ASSERT_EQ(undone.Problems.size(), 1);
    EXPECT_TRUE(undone.Problems[0].contains(QStringLiteral("track 103")) &&
                undone.Problems[0].contains(QStringLiteral("track ID is now used")))
        << undone.Problems[0].toStdString();
    // 101 is back after 100, in its place in "Mix"; their change stays.
    std::vector<TFixtureTrack> expected = {theirs[0], tracks[1], theirs[1], theirs[2]};
    // 101 is again ahead of 102. The place that the old 103 had between them is not restored,
    // since it would now point to the new track.
    theirOptions.Playlists[0].TrackIDs = {101, 102};
    // Compares the whole file with one built from the expected tracks and playlist, so any stray
    // change fails as well.
    EXPECT_EQ(ReadAll(path), BuildLibraryXml(expected, theirOptions))
        << ReadAll(path).toStdString();
}

// A write that fails, or an undo stopped before its write, leaves the library as it
// was and the deletion still there to undo.
TEST(UndoDeletion, AFailedOrStoppedUndoChangesNothing) {
    TSmallVolume volume(4096);
    const bool mounted = volume.IsMounted();
    TFixtureDir elsewhere;
    // Falls back to an ordinary folder when the volume cannot be mounted, so the part about the
    // stopped undo still runs.
    TUndoFixture f(Generated(300), mounted ? volume.Path(QString()) : elsewhere.Path(QString()));
    f.Delete(kMarkLowerBitrate, true, 1);
    const QByteArray deleted = ReadAll(f.Path);

    // The callback asks to stop at the first question, which has to come before the library is
    // written. The outcome then carries a failure text.
    const TUndoOutcome stopped = f.Undo([] { return true; });
    EXPECT_FALSE(stopped.Failure.isEmpty());
    EXPECT_EQ(ReadAll(f.Path), deleted);
    // The journal has to survive, or the deletion could not be undone later.
    EXPECT_TRUE(LastDeletion(f.DataFolder, f.Path).has_value());

    if (!mounted)
        GTEST_SKIP() << "mounting a small volume needs root";
    // Makes the write of the library itself fail. The journals lie outside this volume, so the
    // undo gets as far as the write.
    ASSERT_TRUE(volume.SetReadOnly(true));
    const TUndoOutcome failed = f.Undo();
    EXPECT_TRUE(failed.Failure.contains(QStringLiteral("Read-only file system")))
        << failed.Failure.toStdString();
    EXPECT_EQ(ReadAll(f.Path), deleted);
    EXPECT_TRUE(LastDeletion(f.DataFolder, f.Path).has_value());
    ASSERT_TRUE(volume.SetReadOnly(false));
    // The same journal still works after one stopped and one failed attempt, and the result is
    // exact, so neither of them left a partial change.
    EXPECT_TRUE(f.Undo().Exact);
    EXPECT_EQ(ReadAll(f.Path), f.Original);
}

// A deletion stopped after its journal and before its write changed nothing: there is
// nothing of it to undo, and the one before it is next.
TEST(UndoDeletion, AJournalOfADeletionNeverWrittenIsPassedOver) {
    TUndoFixture f(Generated(400));
    f.Delete(kMarkLowerBitrate, false, 0, 1);
    // The library between the two deletions: what the first one left and the second one found.
    const QByteArray first = ReadAll(f.Path);
    const QString journal = f.Delete(kMarkLowerBitrate, false, 0, 1).Journal;
    // The second deletion as it stood just before its write: no stamp after it, the file
    // as before it.
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // These two parts go because a deletion that stopped before its write has no stamp of the
    // result and no files dealt with.
    json.remove(QStringLiteral("after"));
    json.remove(QStringLiteral("files"));
    const QString written = f.Path + QStringLiteral(".new");
    {
        QFile out(written);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(first);
    }
    // Puts the bytes from before the second deletion back under the library's name, but as a new
    // file with its own inode and time.
    ASSERT_EQ(std::rename(written.toLocal8Bit().constData(), f.Path.toLocal8Bit().constData()), 0);
    // Has to be read after the rename, since the rename decides which file the path stands for.
    // Read earlier, the journal's "before" would not match the library.
    const std::optional<TFileIdentity> now = FileIdentityOf(f.Path);
    ASSERT_TRUE(now.has_value());
    // The numbers are stored as text because JSON numbers are usually read as doubles, which are
    // exact only up to 2^53. A time in nanoseconds since 1970 is far beyond that.
    json[QStringLiteral("before")] =
        QJsonObject{{QStringLiteral("device"), QString::number(now->Device)},
                    {QStringLiteral("inode"), QString::number(now->Inode)},
                    {QStringLiteral("size"), QString::number(now->Stamp.Size)},
                    {QStringLiteral("modifiedNs"), QString::number(now->Stamp.ModifiedNs)}};
    // The shortened JSON must not be followed by the tail of the old text, hence the truncation.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();

    const std::optional<TDeletionJournal> next = LastDeletion(f.DataFolder, f.Path);
    ASSERT_TRUE(next.has_value());
    // The lookup skips the second deletion, whose "before" matches the library as it stands, and
    // returns the first. It also removes the skipped journal from disk.
    EXPECT_NE(next->FilePath, journal);
    EXPECT_FALSE(QFileInfo::exists(journal));
    const TUndoOutcome undone = UndoDeletion(*f.Server, *next, f.Files);
    // The library was written anew since the first deletion but holds the same bytes, and that is
    // enough for an exact undo.
    EXPECT_TRUE(undone.Exact);
    EXPECT_TRUE(undone.Problems.isEmpty()) << undone.Problems.join(u'\n').toStdString();
    EXPECT_EQ(ReadAll(f.Path), f.Original);
}

// The journal is a JSON document that tools other than ours read.
TEST(UndoDeletion, TheJournalIsPlainJson) {
    TUndoFixture f(Generated(200));
    const TDeletionOutcome deleted = f.Delete(kMarkLowerBitrate, true, 1);
    QProcess python;
    // The script recomputes size, BLAKE2b hash and inode of the library from the file and compares
    // them with the journal's "after", then checks that each trashed file and its info file exist
    // and the old path is free. A failed assert ends Python with a non-zero exit code and its text
    // on standard error. The last expression decodes each edit's old bytes, which fails on
    // malformed base64.
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys,base64,hashlib,os; j=json.load(open(sys.argv[1])); "
                        "lib=open(j['library'],'rb').read(); a=j['after']; "
                        "assert int(a['size'])==len(lib), 'size after'; "
                        "assert a['blake2b256']==hashlib.blake2b(lib,digest_size=32).hexdigest(), "
                        "'hash after'; "
                        "assert int(a['inode'])==os.stat(j['library']).st_ino, 'inode after'; "
                        "t=[f for f in j['files'] if f['fate']=='trashed']; "
                        "assert all(os.path.exists(f['trashedPath']) and "
                        "os.path.exists(f['infoPath']) and not os.path.exists(f['path']) "
                        "for f in t), 'trashed files'; "
                        "print(j['library'], j['tracks'], len(j['edits']), len(t)); "
                        "[base64.b64decode(e['old']) for e in j['edits']]"),
         deleted.Journal});
    ASSERT_TRUE(python.waitForFinished(30000));
    if (python.error() == QProcess::FailedToStart)
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList printed = QString::fromUtf8(python.readAllStandardOutput()).split(u' ');
    // The four values are the library's path, the tracks, the edits and the trashed files. They
    // are split at spaces, so the path must not contain one.
    ASSERT_EQ(printed.size(), 4);
    EXPECT_EQ(printed[0], f.Path);
    EXPECT_EQ(printed[1].toInt(), deleted.TracksDeleted);
    // Trimmed because the last value carries the line break that print adds.
    EXPECT_EQ(printed[3].trimmed().toInt(), deleted.FilesDeleted);
    // The journal holds parts of the user's library, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(deleted.Journal).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// A journal of megabytes is written a megabyte at a time with the window's events
// pumped in between, and reads back as it was.
TEST(UndoDeletion, ALargeJournalIsWrittenWithTheWindowPumped) {
    TFixtureDir dir;
    TDeletionJournal journal;
    journal.FilePath = dir.Path(QStringLiteral("journal.json"));
    journal.Library = dir.Path(QStringLiteral("Library.xml"));
    journal.Date = QDateTime::currentDateTime();
    // 3000 edits of 1000 bytes are 3 million bytes, and base64 makes 4 characters of every 3
    // bytes, hence about 4 million in the file.
    for (int i = 0; i < 3000; ++i) {
        TJournalEdit edit;
        // The ranges follow one another without gap or overlap: edit 2 covers 2000 to 3000, with
        // the end not included.
        edit.Begin = i * 1000;
        edit.End = edit.Begin + 1000;
        // The letter changes from edit to edit and repeats only after 26, so neighbouring edits
        // that were swapped or mixed at a piece's border would show.
        edit.Old = std::string(1000, static_cast<char>('a' + i % 26));
        edit.TrackID = i;
        journal.Edits.push_back(std::move(edit));
    }
    int pumps = 0;
    // The callback runs between the pieces. Counting its calls shows that the journal was not
    // written in one go.
    journal.Save([&pumps] { ++pumps; });
    EXPECT_GE(pumps, 3); // 4 MB of base64
    const std::optional<TDeletionJournal> back = TDeletionJournal::Load(journal.FilePath);
    ASSERT_TRUE(back.has_value());
    // Has to hold before the loop, which reads both lists by the same index.
    ASSERT_EQ(back->Edits.size(), journal.Edits.size());
    for (size_t i = 0; i < journal.Edits.size(); ++i) {
        EXPECT_EQ(back->Edits[i].Old, journal.Edits[i].Old) << i;
        EXPECT_EQ(back->Edits[i].TrackID, journal.Edits[i].TrackID) << i;
    }
}
