/*
 * Exercises the results table model and the functions that make its cell texts. Rows are filled in
 * by group number, ticked, tidied and removed, and after each stage the whole table is compared as
 * a list of short strings. Signal spies count what views get to hear, and Qt's model tester
 * watches one such sequence, its complaints gathered in a global list through a message handler.
 * The remaining tests are tables of input and expected text, with the locale passed in so that the
 * machine's settings play no part.
 */
#include "results/ResultsModel.h"

#include "support/QtPrinting.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TNodeTagRec Track(const QString& name) {
    TNodeTagRec track;
    track.Name = name;
    return track;
}

/// Adds one row per group number, named after its position, inside one update.
void Fill(TResultsModel& model, const std::vector<int>& groups) {
    model.BeginUpdate();
    // The number is the position at filling time and stays in the name, so a row can still be
    // recognised after others are removed: "r3" may later sit in row 2.
    int number = 0;
    for (const int group : groups)
        model.AddResultNode(Track(QStringLiteral("r%1").arg(number++)), group);
    model.EndUpdate();
}

/// Each row as "name:group:shade" with "*" for a tick.
QStringList Describe(const TResultsModel& model) {
    // A ticked row r7 of group 5 with the shade flag set reads "r7:5:W*"; a cleared flag gives
    // "B".
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << QStringLiteral("%1:%2:%3%4")
                    .arg(model.Row(row).Name)
                    .arg(model.Row(row).GroupNo)
                    .arg(model.Row(row).GroupShade ? QStringLiteral("W") : QStringLiteral("B"))
                    .arg(model.IsChecked(row) ? QStringLiteral("*") : QString());
    return rows;
}

/// Collects what Qt's model tester reports, so a test can fail on it.
QStringList g_modelWarnings;

// Warnings and anything graver are kept. Debug and info messages are dropped, and nothing is
// passed on to the handler that was there before.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_modelWarnings << message;
}

} // namespace

TEST(ResultsModel, StaysConsistentThroughFillTicksTidyAndRemoval) {
    g_modelWarnings.clear();
    // The handler is global to the process, so the old one is kept and put back at the end. The
    // list is cleared first because it outlives a test.
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    {
        // The inner block destroys the tester and the model while the handler is still installed,
        // so a warning given during destruction is collected too.
        TResultsModel model(QLocale::c());
        // Attached before the first row goes in, so that it sees every later change. In this mode
        // it logs what it finds, and the handler turns that into a failure at the end.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        // Groups 2 and 4 have one row each, so tidying drops r2 and r6. The three groups left are
        // shaded in turn: W, B, W.
        Fill(model, {1, 1, 2, 3, 3, 3, 4, 5, 5});
        model.TidyGroups();
        EXPECT_EQ(Describe(model), QStringList({"r0:1:W", "r1:1:W", "r3:3:B", "r4:3:B", "r5:3:B",
                                                "r7:5:W", "r8:5:W"}));

        model.setData(model.index(1, ColCheck), Qt::Checked, Qt::CheckStateRole);
        // Row numbers are positions in the tidied table, so 3 and 4 are r4 and r5.
        model.SetChecked({3, 4}, true);
        // Replaces every tick rather than adding to them: r5 loses its tick, and r1, r3, r4 and r7
        // end up ticked, which makes the 4 expected next.
        model.SetAllChecks({false, true, true, true, false, true, false});
        EXPECT_EQ(model.CountMarked(), 4);

        model.RemoveRows({3, 4}); // one span
        // Positions count in the table as it stands after the first removal, r0 r1 r3 r7 r8, so
        // this takes r0 and r3.
        model.RemoveRows({0, 2}); // scattered
        // Ticks move with their rows. Removal leaves the shades alone, so groups 1 and 5 are both
        // "W" here although they now adjoin.
        EXPECT_EQ(Describe(model), QStringList({"r1:1:W*", "r7:5:W*", "r8:5:W"}));
        EXPECT_EQ(model.CountMarked(), 2);
        // Group 1 is down to r1 and goes with its tick, so the count falls from 2 to 1.
        model.TidyGroups();
        EXPECT_EQ(Describe(model), QStringList({"r7:5:W*", "r8:5:W"}));
        EXPECT_EQ(model.CountMarked(), 1);

        model.AddResultNode(Track(QStringLiteral("late")), 6); // outside an update
        model.UncheckAll();
        model.ClearResults();
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.CountMarked(), 0);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_modelWarnings.isEmpty()) << g_modelWarnings.join(u'\n').toStdString();
}

TEST(ResultsModel, BulkChangesReachViewsAsOneSignal) {
    TResultsModel model(QLocale::c());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy userChecks(&model, &TResultsModel::UserChecked);

    // A search's worth of rows becomes visible at the end of the update, in one reset.
    model.BeginUpdate();
    // Two rows per group: i = 0 and 1 give group 1, i = 4998 and 4999 give group 2500.
    for (int i = 0; i < 5000; ++i) {
        model.AddResultNode(Track(QStringLiteral("t")), i / 2 + 1);
        // During an update the rows are held back from views; only ResultCount knows of them.
        ASSERT_EQ(model.rowCount(), 0);
    }
    EXPECT_EQ(model.ResultCount(), 5000);
    model.EndUpdate();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(model.rowCount(), 5000);

    // Expects exactly one dataChanged signal over the given rows, confined to the tick column, and
    // clears the spy so that the next call counts from zero. A failed ASSERT leaves only the
    // lambda, not the test.
    const auto expectOneChange = [&changes](int top, int bottom) {
        ASSERT_EQ(changes.count(), 1);
        const QModelIndex topLeft = changes.at(0).at(0).toModelIndex();
        const QModelIndex bottomRight = changes.at(0).at(1).toModelIndex();
        EXPECT_EQ(topLeft.row(), top);
        EXPECT_EQ(bottomRight.row(), bottom);
        EXPECT_EQ(topLeft.column(), ColCheck);
        EXPECT_EQ(bottomRight.column(), ColCheck);
        changes.clear();
    };
    model.SetAllChecks(std::vector<bool>(5000, true));
    expectOneChange(0, 4999);
    EXPECT_EQ(model.CountMarked(), 5000);
    model.UncheckAll();
    expectOneChange(0, 4999);
    EXPECT_EQ(model.CountMarked(), 0);
    model.SetChecked({900, 5, 17}, true);
    // One signal spans the lowest to the highest row given, in whatever order they came; the
    // untouched rows between 5 and 900 are included.
    expectOneChange(5, 900);
    model.SetAllChecks(std::vector<bool>(5000, false)); // only rows 5..900 change
    expectOneChange(5, 900);
    model.UncheckAll(); // nothing to change, nothing to redraw
    EXPECT_EQ(changes.count(), 0);
    // Ticks set by the program's own calls must not raise the notice meant for the user's.
    EXPECT_EQ(userChecks.count(), 0);

    // A tick by the user: one row, then the notice; the same state again changes nothing.
    EXPECT_TRUE(model.setData(model.index(42, ColCheck), Qt::Checked, Qt::CheckStateRole));
    expectOneChange(42, 42);
    EXPECT_EQ(userChecks.count(), 1);
    EXPECT_TRUE(model.setData(model.index(42, ColCheck), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(userChecks.count(), 1);
    EXPECT_EQ(model.data(model.index(42, ColCheck), Qt::CheckStateRole).toInt(), Qt::Checked);
    // Only the tick column takes a check state, and only a full one: a partial state is refused
    // and row 43 stays unticked.
    EXPECT_FALSE(model.setData(model.index(42, ColName), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(
        model.setData(model.index(43, ColCheck), Qt::PartiallyChecked, Qt::CheckStateRole));
    EXPECT_EQ(model.CountMarked(), 1);
}

TEST(ResultsModel, CellTextsByColumnTag) {
    TResultNodeRec rec;
    rec.Location = QStringLiteral("/Music/Rock/Song.Mp3");
    rec.Name = QStringLiteral("Song");
    rec.Artist = QStringLiteral("Band");
    rec.Album = QStringLiteral("Album");
    rec.Time = QStringLiteral("3:06");
    rec.PlayedCount = 1234;
    rec.Rating = 80;
    const QLocale c = QLocale::c();
    // Listed in the order of the column tags. Fields left unset show their defaults: no bit rate
    // is "0 kbps" and date 0 is 30 Dec 1899. The rating has no text even at 80; its number is read
    // through RatingRole.
    const QString expected[ResultColumnCount] = {
        rec.Location, "MP3",         "Song", "Band", "Album", "3:06", "0 kbps",
        "0 Byte",     "30 Dec 1899", "",     "1234", "No",    ""};
    for (int tag = 0; tag < ResultColumnCount; ++tag)
        EXPECT_EQ(VSTGetText(rec, tag, c), expected[tag]) << "tag " << tag;
    // A tag beyond the last column gives an empty text instead of reading past the columns.
    EXPECT_EQ(VSTGetText(rec, 99, c), QString());

    rec.HasArtwork = true;
    rec.BitRate = 320;
    rec.Size = -1; // a file over 2 GiB read through automation
    EXPECT_EQ(VSTGetText(rec, ColHasArtwork, c), QStringLiteral("Yes"));
    EXPECT_EQ(VSTGetText(rec, ColBitrate, c), QStringLiteral("320 kbps"));
    EXPECT_EQ(VSTGetText(rec, ColSize, c), QString());

    const char* const headers[ResultColumnCount] = {
        "Location", "Type",       "Name",   "Artist",     "Album",         "Time", "Bitrate",
        "Size",     "Date Added", "Rating", "Play Count", "Has Artwork ?", ""};
    TResultsModel model(c);
    for (int tag = 0; tag < ResultColumnCount; ++tag)
        EXPECT_EQ(model.headerData(tag, Qt::Horizontal).toString(), QString(headers[tag]));
}

TEST(ResultsModel, FileSizeTexts) {
    struct TCase {
        qint64 Size;
        const char* Text;
    };
    // Units change at powers of 1024. Megabytes and gigabytes get two decimals unless they come
    // out whole: 1572864 / 1048576 = 1.50. Rounding up does not change the unit, so one byte under
    // a megabyte is still "1024 KB".
    const TCase cases[] = {
        {0, "0 Byte"},
        {1023, "1023 Byte"},
        {1024, "1 KB"},
        {1025, "2 KB"}, // kilobytes round up
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {1572864, "1.50 MB"},
        {3145728, "3 MB"},
        {1073741824, "1 GB"},
        {1610612736, "1.50 GB"},
        {1073741824000, "1,000 GB"}, // grouped even where the locale omits groups
        {-5, "-5 Byte"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatFileSize(c.Size, QLocale::c()), QString(c.Text)) << c.Size;
    EXPECT_EQ(FormatFileSize(1610612736, QLocale(QLocale::German)), QStringLiteral("1,50 GB"));
    // 1000 GB plus half a gigabyte, which shows the locale's group mark and decimal mark in one
    // text.
    EXPECT_EQ(FormatFileSize(1073741824000 + 536870912, QLocale(QLocale::German)),
              QStringLiteral("1.000,50 GB"));
}

TEST(ResultsModel, DateAddedTexts) {
    struct TCase {
        double Value;
        QLocale Locale;
        const char* Text;
    };
    const QLocale c = QLocale::c();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The whole part counts days from 30 Dec 1899 and the fraction is the time of day, so 1.0 /
    // 86400.0 is one second. Values of -1 and below stand for no date here, while -0.25 is still a
    // time on day 0.
    const TCase cases[] = {
        {-1.0, c, ""}, // no date
        {-3.5, c, ""},
        {0.0, c, "30 Dec 1899"}, // a real date, midnight: no time
        {0.5, c, "30 Dec 1899 12:00:00"},
        {-0.25, c, "30 Dec 1899 06:00:00"}, // the time of a negative day counts forward
        {45000.25, c, "15 Mar 2023 06:00:00"},
        {45000.0 + 1.0 / 86400.0, c, "15 Mar 2023 00:00:01"},
        {45000.0 + 0.4 / 86400000.0, c, "15 Mar 2023"}, // below a second is midnight
        {45000.75, us, "3/15/23 6:00:00 PM"},           // no time zone after the time
    };
    for (const TCase& tc : cases) {
        TResultNodeRec rec;
        rec.DateAdded = tc.Value;
        EXPECT_EQ(VSTGetText(rec, ColDateAdded, tc.Locale), QString(tc.Text)) << tc.Value;
    }
}

TEST(ResultsModel, FileTypesRatingsAndRowRoles) {
    struct TType {
        const char* Location;
        const char* Type;
    };
    // The type is what follows the last dot of the file name, in upper case. A dot in a folder
    // name does not count, and a trailing dot leaves nothing.
    const TType types[] = {{"/Music/song.mp3", "MP3"}, {"/Music/Song.Flac", "FLAC"},
                           {"/a.b/file", ""},          {"/Music/file", ""},
                           {"/Music/file.", ""},       {"", ""}};
    for (const TType& t : types)
        EXPECT_EQ(FileTypeOf(QString::fromUtf8(t.Location)), QString(t.Type)) << t.Location;

    // One star for each full 20 points, rounded down and held to 0 to 5: 99 gives 4 and 2000000000
    // gives 5.
    const std::pair<int, int> stars[] = {{0, 0},   {19, 0},  {20, 1},        {99, 4},
                                         {100, 5}, {-20, 0}, {2000000000, 5}};
    for (const auto& [rating, count] : stars)
        EXPECT_EQ(RatingStarCount(rating), count) << rating;

    TResultsModel model(QLocale::c());
    TNodeTagRec track;
    track.Rating = 60;
    track.IsDeadTrack = true;
    model.AddResultNode(track, 7);
    // Shades without tidying, so the only row of group 7 survives and, as the first group, gets
    // the set shade.
    model.ShadeGroups();
    const QModelIndex cell = model.index(0, ColRating);
    EXPECT_EQ(model.data(cell, RatingRole).toInt(), 60);
    EXPECT_TRUE(model.data(cell, DeadTrackRole).toBool());
    EXPECT_EQ(model.data(cell, GroupNoRole).toInt(), 7);
    EXPECT_TRUE(model.data(cell, GroupShadeRole).toBool());
    // Outside the tick column there is no check state at all, not an unticked one, so a view draws
    // no box there.
    EXPECT_FALSE(model.data(cell, Qt::CheckStateRole).isValid());
    EXPECT_EQ(model.flags(cell),
              Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    EXPECT_TRUE(model.flags(model.index(0, ColCheck)).testFlag(Qt::ItemIsUserCheckable));
}

TEST(ResultsModel, TidyRemovesSingleRowGroupsAndShadingStillAlternates) {
    TResultsModel model(QLocale::c());
    model.TidyGroups(); // nothing to tidy
    // Groups 1, 5 and 6 have one row each, so r0, r8 and r9 go, at the start and at the end of the
    // table.
    Fill(model, {1, 2, 2, 3, 3, 3, 4, 4, 5, 6});
    model.TidyGroups();
    EXPECT_EQ(Describe(model),
              QStringList({"r1:2:W", "r2:2:W", "r3:3:B", "r4:3:B", "r5:3:B", "r6:4:W", "r7:4:W"}));

    // Deleting all but one row of group 3 takes its last row too; group 4 turns blue.
    model.RemoveRows({3, 4});
    model.TidyGroups();
    EXPECT_EQ(Describe(model), QStringList({"r1:2:W", "r2:2:W", "r6:4:B", "r7:4:B"}));
}

// The first number is the marked rows, the second the total. With nothing marked only the total
// shows, and an empty table has no text.
TEST(ResultsModel, InfoLabelTexts) {
    EXPECT_EQ(InfoLabelText(0, 0), QString());
    EXPECT_EQ(InfoLabelText(0, 6), QStringLiteral("6 songs"));
    EXPECT_EQ(InfoLabelText(2, 6), QStringLiteral("2 of 6 marked"));
}
