/*
 * Checks what a deletion does to the history of the copy that stays, by comparing the library file
 * on disk with one built from the entries expected. Entry builds the input tracks as well as the
 * expected ones, so a key's place inside its entry is checked along with its value.
 * DeleteLowerBitRates opens the file, ticks the copies of lower bit rate, deletes them and hands
 * back the outcome with the new file. The last test ticks its rows by number instead, as it needs
 * groups that keep no copy or two.
 */
#include "results/CarryOver.h"

#include "genlibrary/LocationUrl.h"
#include "library/LocalLibraryServer.h"
#include "results/DeletionJob.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "run/SearchRun.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/RecordingSearchView.h"
#include "support/SearchedLibrary.h"

#include <gtest/gtest.h>

#include <ctime>

// The history of deleted copies carried over to the copy kept: each key alone and
// together, missing on either side, computed ratings, playlists.

namespace {

using TProps = std::vector<TFixtureProperty>;

// The value is 64 bits wide because the play dates used below, such as 3700000000, are beyond the
// 2147483647 that a 32-bit signed int can hold.
TFixtureProperty Integer(const char* key, qint64 value) {
    return {QString::fromLatin1(key), QString::number(value), QStringLiteral("integer")};
}
TFixtureProperty Date(const char* key, const char* value) {
    return {QString::fromLatin1(key), QString::fromLatin1(value), QStringLiteral("date")};
}
TFixtureProperty True(const char* key) {
    return {QString::fromLatin1(key), {}, QStringLiteral("true")};
}
TFixtureProperty False(const char* key) {
    return {QString::fromLatin1(key), {}, QStringLiteral("false")};
}

/// A track entry: its ID, name and bit rate, then `history`, then its type and location.
TFixtureTrack Entry(TFixtureDir& dir, int id, const char* name, int bitRate,
                    const TProps& history) {
    // The path depends on the ID alone, so a second call for the same track and folder gives the
    // same Location. The tests rely on this when they build the expected entry after the run.
    const QString file = dir.WriteFile(QStringLiteral("Music/%1.mp3").arg(id), "audio");
    TFixtureTrack entry = {Integer("Track ID", id),
                           {QStringLiteral("Name"), QString::fromLatin1(name)},
                           {QStringLiteral("Artist"), QStringLiteral("Band")},
                           {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                           Integer("Bit Rate", bitRate)};
    // The history stands in the middle of the entry, so a value changed in place can be told from
    // a key added after Location.
    entry.insert(entry.end(), history.begin(), history.end());
    entry.push_back({QStringLiteral("Track Type"), QStringLiteral("File")});
    entry.push_back({QStringLiteral("Location"), EncodeFileUrl(file)});
    return entry;
}

/// The library after deleting the lower bit rates with carry-over on.
struct TRun {
    QByteArray File;
    TDeletionOutcome Outcome;
};

TRun DeleteLowerBitRates(const QString& path, bool carryOver = true) {
    TSearchedLibrary library(path);
    MarkByCriterion(library.Model, kMarkLowerBitrate, true);
    TDeletionOptions deletion;
    deletion.CarryOver = carryOver;
    TRun result;
    result.Outcome = library.Delete(deletion);
    // Read while the library is still open: the tests count on the file being written by the time
    // Delete returns.
    result.File = ReadAll(path);
    return result;
}

} // namespace

TEST(CarryOver, EachValueAlone) {
    struct TCase {
        const char* Name;
        TProps Kept;
        TProps Deleted;
        TProps InPlace; ///< the kept entry's history afterwards, where it stood
        TProps Added;   ///< keys added after the entry's last value
    };
    // The play dates keep copying and working out apart. Where the deleted copy has a Play Date,
    // its 3700000000 is taken over as it stands. Where it has none, the value comes from the UTC
    // date: 14:26:40 local time is 52000 seconds into the day, and 42825 days lie between the
    // start of 1904 and 1 April 2021, so 42825 * 86400 + 52000 = 3700132000.
    const TCase cases[] = {
        {"play counts add up",
         {Integer("Play Count", 3)},
         {Integer("Play Count", 5)},
         {Integer("Play Count", 8)},
         {}},
        {"a count the kept copy lacks is added",
         {},
         {Integer("Play Count", 5)},
         {},
         {Integer("Play Count", 5)}},
        {"a count the deleted copy lacks changes nothing",
         {Integer("Play Count", 3)},
         {},
         {Integer("Play Count", 3)},
         {}},
        {"skip counts add up",
         {Integer("Skip Count", 1)},
         {Integer("Skip Count", 2)},
         {Integer("Skip Count", 3)},
         {}},
        {"the later play date wins, with its local Play Date",
         {Integer("Play Date", 3670000000), Date("Play Date UTC", "2020-04-19T10:13:20Z")},
         {Integer("Play Date", 3700000000), Date("Play Date UTC", "2021-04-01T12:26:40Z")},
         {Integer("Play Date", 3700000000), Date("Play Date UTC", "2021-04-01T12:26:40Z")},
         {}},
        {"an earlier play date changes nothing",
         {Date("Play Date UTC", "2022-01-01T00:00:00Z")},
         {Date("Play Date UTC", "2021-01-01T00:00:00Z")},
         {Date("Play Date UTC", "2022-01-01T00:00:00Z")},
         {}},
        {"the later skip date wins",
         {Date("Skip Date", "2020-01-01T00:00:00Z")},
         {Date("Skip Date", "2021-01-01T00:00:00Z")},
         {Date("Skip Date", "2021-01-01T00:00:00Z")},
         {}},
        {"the earlier date added wins",
         {Date("Date Added", "2015-01-01T00:00:00Z")},
         {Date("Date Added", "2010-01-01T00:00:00Z")},
         {Date("Date Added", "2010-01-01T00:00:00Z")},
         {}},
        {"the higher rating wins",
         {Integer("Rating", 60)},
         {Integer("Rating", 80)},
         {Integer("Rating", 80)},
         {}},
        {"a lower rating changes nothing",
         {Integer("Rating", 80)},
         {Integer("Rating", 60)},
         {Integer("Rating", 80)},
         {}},
        {"a rating set by hand beats a computed one, whose flag goes",
         {Integer("Rating", 100), True("Rating Computed")},
         {Integer("Rating", 40)},
         {Integer("Rating", 40)},
         {}},
        {"a computed rating counts as none",
         {Integer("Rating", 20)},
         {Integer("Rating", 100), True("Rating Computed")},
         {Integer("Rating", 20)},
         {}},
        {"a date added the kept copy lacks is added",
         {},
         {Date("Date Added", "2010-01-01T00:00:00Z")},
         {},
         {Date("Date Added", "2010-01-01T00:00:00Z")}},
        {"a play date the kept copy lacks comes with its Play Date",
         {},
         {Integer("Play Date", 3700000000), Date("Play Date UTC", "2021-04-01T12:26:40Z")},
         {},
         {Date("Play Date UTC", "2021-04-01T12:26:40Z"), Integer("Play Date", 3700000000)}},
        {"a later play date without its Play Date: the local one is worked out",
         {Integer("Play Date", 3670000000), Date("Play Date UTC", "2020-04-19T10:13:20Z")},
         {Date("Play Date UTC", "2021-04-01T12:26:40Z")},
         // 12:26:40 UTC is 14:26:40 in Berlin in April.
         {Integer("Play Date", 3700132000), Date("Play Date UTC", "2021-04-01T12:26:40Z")},
         {}},
        {"a skip date the kept copy lacks is added",
         {},
         {Date("Skip Date", "2021-01-01T00:00:00Z")},
         {},
         {Date("Skip Date", "2021-01-01T00:00:00Z")}},
        {"a rating the kept copy lacks is added",
         {},
         {Integer("Rating", 60)},
         {},
         {Integer("Rating", 60)}},
        {"a rating the deleted copy lacks changes nothing",
         {Integer("Rating", 40)},
         {},
         {Integer("Rating", 40)},
         {}},
        {"loved when either is", {}, {True("Loved")}, {}, {True("Loved")}},
        {"a loved false turns true", {False("Loved")}, {True("Loved")}, {True("Loved")}, {}},
    };
    // The local Play Date worked out in a zone of its own, away from UTC.
    const QByteArray zone = qgetenv("TZ");
    // The expected local date holds for this zone, so the zone is fixed before any library is
    // opened, and tzset makes the C library take it up. Worked out in UTC the value would be 7200
    // less, 3700124800, and the case would fail.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixtureDir dir;
        const QString path = dir.WriteLibrary(
            {Entry(dir, 100, "Song", 320, c.Kept), Entry(dir, 101, "Song", 128, c.Deleted)});
        const TRun run = DeleteLowerBitRates(path);
        ASSERT_EQ(run.Outcome.CarryOver.size(), 1u);
        // The group counts as carried over even in the cases where nothing in the kept entry
        // changes, such as a lower rating.
        EXPECT_TRUE(run.Outcome.CarryOver[0].CarriedOver);
        // InPlace takes the spot of the old history and Added follows Location. For a kept copy
        // without a play count, InPlace is empty and Play Count 5 becomes the entry's last key.
        TFixtureTrack expected = Entry(dir, 100, "Song", 320, c.InPlace);
        expected.insert(expected.end(), c.Added.begin(), c.Added.end());
        EXPECT_EQ(run.File, BuildLibraryXml({expected})) << run.File.toStdString();
    }
    qputenv("TZ", zone);
    ::tzset();
}

TEST(CarryOver, TwoDeletedCopiesAddUpWithTheKeptOne) {
    TFixtureDir dir;
    // The counts of all three copies are summed, 1 + 2 + 4 = 7. The highest rating, 80, sits on
    // the first deleted copy, so letting the last one overwrite it would give 60 and fail.
    const QString path = dir.WriteLibrary(
        {Entry(dir, 100, "Song", 320, {Integer("Play Count", 1), Integer("Rating", 20)}),
         Entry(dir, 101, "Song", 128, {Integer("Play Count", 2), Integer("Rating", 80)}),
         Entry(dir, 102, "Song", 192, {Integer("Play Count", 4), Integer("Rating", 60)})});
    const TRun run = DeleteLowerBitRates(path);
    ASSERT_EQ(run.Outcome.TracksDeleted, 2);
    EXPECT_EQ(run.File, BuildLibraryXml({Entry(dir, 100, "Song", 320,
                                               {Integer("Play Count", 7), Integer("Rating", 80)})}))
        << run.File.toStdString();
}

TEST(CarryOver, AllTogetherInACrlfFile) {
    TFixtureDir dir;
    const TProps kept = {Integer("Play Count", 2), Date("Date Added", "2019-05-01T08:00:00Z"),
                         Integer("Rating", 40)};
    const TProps deleted = {Integer("Play Count", 7),
                            Integer("Skip Count", 1),
                            Date("Play Date UTC", "2023-01-02T03:04:05Z"),
                            Date("Date Added", "2012-01-01T00:00:00Z"),
                            Integer("Rating", 100),
                            True("Loved")};
    // The same options build the input and the expected file, so the keys that the carry-over adds
    // must end in CRLF like the lines around them.
    TLibraryFixtureOptions options;
    options.Crlf = true;
    const QString path = dir.WriteLibrary(
        {Entry(dir, 100, "Song", 320, kept), Entry(dir, 101, "Song", 128, deleted)}, options);
    const TRun run = DeleteLowerBitRates(path);
    // Keys that the kept entry already has change where they stand: 2 + 7 = 9 plays, the earlier
    // of the two dates added, and the higher rating, 100.
    TFixtureTrack expected =
        Entry(dir, 100, "Song", 320,
              {Integer("Play Count", 9), Date("Date Added", "2012-01-01T00:00:00Z"),
               Integer("Rating", 100)});
    // The order of added keys is not simply the deleted entry's: in the table above, Play Date UTC
    // comes before Play Date although the deleted copy has them the other way round. No Play Date
    // is expected here, as neither copy has one.
    expected.push_back(Integer("Skip Count", 1));
    expected.push_back(Date("Play Date UTC", "2023-01-02T03:04:05Z"));
    expected.push_back(True("Loved"));
    EXPECT_EQ(run.File, BuildLibraryXml({expected}, options)) << run.File.toStdString();
}

// An item for the deleted copy becomes one for the kept copy in the same place, so {101, 102, 101}
// turns into {100, 102, 100}. If the playlist already holds 100, the item of 101 is dropped
// instead. A smart playlist gets no replacement and just loses 101.
TEST(CarryOver, PlaylistPlacesGoToTheKeptCopy) {
    struct TCase {
        const char* Name;
        TFixturePlaylist Before;
        std::vector<int> After; ///< the playlist's items afterwards
    };
    // 100 is kept, 101 deleted, 102 another song.
    const TCase cases[] = {
        {"only the deleted copy", {QStringLiteral("Mix"), {101}}, {100}},
        {"both copies: the deleted one's items just go",
         {QStringLiteral("Mix"), {100, 101}},
         {100}},
        {"the deleted copy twice", {QStringLiteral("Mix"), {101, 102, 101}}, {100, 102, 100}},
        {"a smart playlist is the player's to work out",
         {QStringLiteral("Smart"), {101, 102}, true},
         {102}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixtureDir dir;
        // Track 102 shares the bit rate of the deleted copy but not its name, so it belongs to no
        // group and has to stay, along with its place in the playlist.
        const std::vector<TFixtureTrack> tracks = {Entry(dir, 100, "Song", 320, {}),
                                                   Entry(dir, 101, "Song", 128, {}),
                                                   Entry(dir, 102, "Other", 128, {})};
        TLibraryFixtureOptions options;
        options.Playlists = {c.Before};
        const TRun run = DeleteLowerBitRates(dir.WriteLibrary(tracks, options));
        TFixturePlaylist after = c.Before;
        after.TrackIDs = c.After;
        options.Playlists = {after};
        EXPECT_EQ(run.File, BuildLibraryXml({tracks[0], tracks[2]}, options))
            << run.File.toStdString();
    }
}

TEST(CarryOver, GroupsWithoutExactlyOneKeptCopyCarryNothing) {
    for (const int kept : {0, 2}) {
        SCOPED_TRACE(kept);
        TFixtureDir dir;
        std::vector<TFixtureTrack> tracks = {
            Entry(dir, 100, "Song", 320, {Integer("Play Count", 1)}),
            Entry(dir, 101, "Song", 320, {Integer("Play Count", 2)}),
            Entry(dir, 102, "Song", 128, {Integer("Play Count", 4)})};
        const QString path = dir.WriteLibrary(tracks);
        TSearchedLibrary library(path);
        // The rows are ticked by number below, which is right only while all three copies are
        // listed and the 128 kbps one comes last.
        ASSERT_EQ(library.Model.rowCount(), 3);
        // Marked: the 128 kbps copy, and with no copy kept also the two others.
        library.Model.SetChecked(kept == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{2}, true);
        TDeletionOptions deletion;
        deletion.CarryOver = true;
        const TDeletionOutcome outcome = library.Delete(deletion);
        ASSERT_EQ(outcome.CarryOver.size(), 1u);
        EXPECT_FALSE(outcome.CarryOver[0].CarriedOver);
        EXPECT_FALSE(outcome.CarryOver[0].Reason.isEmpty());
        // With two copies kept, each stays exactly as written, with play counts 1 and 2: the 4 of
        // the deleted copy is added to neither.
        const std::vector<TFixtureTrack> left =
            kept == 0 ? std::vector<TFixtureTrack>{}
                      : std::vector<TFixtureTrack>{tracks[0], tracks[1]};
        EXPECT_EQ(ReadAll(path), BuildLibraryXml(left));
    }
}
