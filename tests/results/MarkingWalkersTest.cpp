/*
 * Checks the walkers that tick rows by a single rule. For each table case Fill stores the row
 * values in the field the rule compares, Mark picks the walker, and Ticks spells the result for
 * comparison with the expected string. The second test watches the model's change signal instead,
 * and checks that a walk replaces earlier ticks and that MarkNone clears them.
 */
#include "results/MarkingWalkers.h"

#include "results/ResultsModel.h"
#include "support/QtPrinting.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

/// One row: its group, the value of the field the rule compares, whether its file
/// exists, its location (folder and type rules) and whether it has artwork.
struct TRow {
    // Rows are also written by position, as in {2, 64} for group 2 with value 64, so the order of
    // the fields matters.
    int Group = 1;
    double Value = 0;
    bool Live = true;
    const char* Location = "";
    bool Artwork = false;
};

/// A dead row with a value.
TRow Dead(int group, double value = 0, const char* location = "") {
    return {group, value, false, location, false};
}

/// Puts the value into the field that the value rule compares.
void SetValue(TNodeTagRec& track, quint8 rule, double value) {
    // Rule numbers come in pairs that share a field: 2 and 3 both give 1, the duration.
    // Renumbering the rules would put values into the wrong field without any error here. Quotient
    // 4 has no case, so rules 8 and 9 leave the track as it is; artwork and location are set by
    // Fill.
    switch (rule / 2) {
    case 0:
        track.BitRate = static_cast<int>(value);
        break;
    case 1:
        track.Duration = static_cast<int>(value);
        break;
    case 2:
        track.Size = static_cast<qint64>(value);
        break;
    case 3:
        track.DateAdded = value;
        break;
    case 5:
        track.Rating = static_cast<int>(value);
        break;
    case 6:
        track.PlayedCount = static_cast<int>(value);
        break;
    default:
        break;
    }
}

void Fill(TResultsModel& model, quint8 rule, const std::vector<TRow>& rows) {
    model.BeginUpdate();
    for (const TRow& row : rows) {
        TNodeTagRec track;
        // The rule given here has to be the one marked with later, or the value sits in a field
        // that the walker does not compare.
        SetValue(track, rule, row.Value);
        track.IsDeadTrack = !row.Live;
        track.Location = QString::fromUtf8(row.Location);
        track.HasArtwork = row.Artwork;
        model.AddResultNode(track, row.Group);
    }
    model.EndUpdate();
}

/// "x" for a ticked row, "." for an unticked one, "|" between groups.
QString Ticks(const TResultsModel& model) {
    QString text;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (row > 0 && model.Row(row).GroupNo != model.Row(row - 1).GroupNo)
            text += u'|';
        text += model.IsChecked(row) ? u'x' : u'.';
    }
    return text;
}

// The folder and type rules need the text and have walkers of their own; for all other rules the
// text is ignored.
void Mark(TResultsModel& model, quint8 rule, const QString& text, bool exceptOne) {
    if (rule == kMarkInFolder)
        MarkByFolder(model, text, exceptOne);
    else if (rule == kMarkOfType)
        MarkByType(model, text, exceptOne);
    else
        MarkByCriterion(model, rule, exceptOne);
}

struct TCase {
    const char* What;
    // The rule names what is ticked, not what is kept: kMarkLowerBitrate ticks the lower rates and
    // keeps the highest.
    quint8 Rule;
    bool ExceptOne;
    std::vector<TRow> Rows;
    const char* Expected;
    const char* Text = ""; ///< the folder or the type
};

TRow V(double value) {
    return {1, value};
}

TRow At(const char* location) {
    return {1, 0, true, location};
}

TRow Art(bool artwork) {
    return {1, 0, true, "", artwork};
}

} // namespace

TEST(MarkingWalkers, RulesTiesDeadRowsAndExceptOne) {
    // With except-one on, which row survives depends on the rule. Value rules keep the first best:
    // 128, 320, 320 gives "x.x", and "x.." with it off. Artwork keeps the last row that has it, or
    // the first live row if none has. Folder keeps the last live row outside, while type keeps the
    // first row when all match. The two undated cases hold the same values in opposite order and
    // expect different ticks, so row order matters there.
    const TCase cases[] = {
        {"tie: the first best is kept", kMarkLowerBitrate, true, {V(128), V(320), V(320)}, "x.x"},
        {"tie, off: only the strictly worse",
         kMarkLowerBitrate,
         false,
         {V(128), V(320), V(320)},
         "x.."},
        {"keep lowest", kMarkHigherBitrate, true, {V(320), V(128), V(128)}, "x.x"},
        {"recent keeps the earliest", kMarkRecentlyAdded, true, {V(3), V(1), V(2)}, "x.x"},
        {"older keeps the latest", kMarkOlderAdded, true, {V(3), V(1), V(2)}, ".xx"},
        {"all equal, off: no tick", kMarkHigherPlayCount, false, {V(5), V(5), V(5)}, "..."},
        {"all equal, on: all but the first", kMarkHigherPlayCount, true, {V(5), V(5), V(5)}, ".xx"},
        {"each group starts its own best",
         kMarkLowerBitrate,
         true,
         {V(320), V(128), {2, 64}, {2, 96}},
         ".x|x."},
        {"sizes compare in 64 bits", kMarkSmallerSize, true, {V(4e9), V(5e9)}, "x."},
        {"keep the smallest", kMarkBiggerSize, true, {V(4e9), V(5e9)}, ".x"},
        {"keep the shortest, off", kMarkLongerTime, false, {V(200), V(180), V(181)}, "x.x"},
        {"keep the longest", kMarkShorterTime, true, {V(180), V(200)}, "x."},
        {"a rating of 0 is a real lowest", kMarkHigherRating, true, {V(20), V(0), V(40)}, "x.x"},
        {"keep the highest rating, off", kMarkLowerRating, false, {V(100), V(80), V(100)}, ".x."},
        {"keep the most played", kMarkLowerPlayCount, true, {V(3), V(9)}, "x."},
        {"a dead row is ticked and never best",
         kMarkLowerBitrate,
         true,
         {Dead(1, 999), V(128), V(320)},
         "xx."},
        {"a dead row is ticked, off",
         kMarkLowerBitrate,
         false,
         {Dead(1, 999), V(320), V(320)},
         "x.."},
        {"no live row: the first stays",
         kMarkLowerBitrate,
         true,
         {Dead(1), Dead(1), Dead(1)},
         ".xx"},
        {"no live row, off: all ticked",
         kMarkLowerBitrate,
         false,
         {Dead(1), Dead(1), Dead(1)},
         "xxx"},
        {"undated then dated: neither ticked", kMarkRecentlyAdded, true, {V(-5), V(40000)}, ".."},
        {"dated then undated: the dated one", kMarkRecentlyAdded, true, {V(40000), V(-5)}, "x."},
        {"no artwork anywhere: the first live stays",
         kMarkNoArtwork,
         true,
         {Dead(1), Art(false), Art(false), Art(false)},
         "x.xx"},
        {"no artwork anywhere, off: all", kMarkNoArtwork, false, {Art(false), Art(false)}, "xx"},
        {"artwork: the last with it stays",
         kMarkNoArtwork,
         true,
         {Art(true), Art(false), Art(true)},
         "xx."},
        {"has artwork, off", kMarkHasArtwork, false, {Art(true), Art(false), Art(true)}, "x.x"},
        {"folder and below, same case only",
         kMarkInFolder,
         false,
         {At("/Music/a.mp3"), At("/Music/Rock/b.mp3"), At("/Musical/c.mp3"), At("/music/d.mp3")},
         "xx..",
         "/Music/"},
        {"folder, on: the last outside stays",
         kMarkInFolder,
         true,
         {At("/Music/a.mp3"), At("/x/b.mp3"), At("/Music/Rock/b.mp3"), At("/y/d.mp3")},
         "xxx.",
         "/Music/"},
        {"all outside, on: the last live stays",
         kMarkInFolder,
         true,
         {At("/x/a.mp3"), At("/y/b.mp3"), Dead(1, 0, "/z/c.mp3")},
         "x.x",
         "/Music/"},
        {"all outside, off: only the dead",
         kMarkInFolder,
         false,
         {At("/x/a.mp3"), Dead(1, 0, "/z/c.mp3")},
         ".x",
         "/Music/"},
        {"an empty folder names rows without one",
         kMarkInFolder,
         false,
         {At("a.mp3"), At("/x/b.mp3")},
         "x.",
         ""},
        {"type",
         kMarkOfType,
         false,
         {At("/a/x.mp3"), At("/a/y.MP3"), At("/a.mp3/z.m4a")},
         "xx.",
         "MP3"},
        {"type, on, none of another type",
         kMarkOfType,
         true,
         {At("/a/x.mp3"), At("/a/y.mp3")},
         ".x",
         "MP3"},
        {"an empty type names a name ending in a dot",
         kMarkOfType,
         false,
         {At("/a/x."), At("/a/y.mp3"), At("/a.b/noext")},
         "x..",
         ""},
    };
    for (const TCase& c : cases) {
        // A new model for each case keeps ticks from carrying over.
        TResultsModel model(QLocale::c());
        Fill(model, c.Rule, c.Rows);
        Mark(model, c.Rule, QString::fromUtf8(c.Text), c.ExceptOne);
        EXPECT_EQ(Ticks(model), QString(c.Expected)) << c.What;
    }
}

TEST(MarkingWalkers, OneChangePerWalkAndMarkNoneClearsEverything) {
    TResultsModel model(QLocale::c());
    Fill(model, kMarkLowerBitrate, {V(128), V(320), {2, 64}, {2, 96}, {2, 32}});
    // This row is the best of its group, so the walk below has to clear the tick as well as set
    // others.
    model.setData(model.index(1, ColCheck), Qt::Checked, Qt::CheckStateRole); // by hand
    // The spy is created after the tick by hand, so that change is not counted.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    MarkByCriterion(model, kMarkLowerBitrate, true);
    // Four rows in two groups change state (0, 2 and 4 are ticked, 1 is cleared), yet the model
    // reports them in one signal.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(Ticks(model), QStringLiteral("x.|x.x"));
    EXPECT_EQ(model.CountMarked(), 3);

    MarkByCriterion(model, 50, true); // no such rule: nothing changes
    // An unknown rule leaves the ticks of the previous walk standing rather than clearing them.
    EXPECT_EQ(Ticks(model), QStringLiteral("x.|x.x"));

    model.setData(model.index(1, ColCheck), Qt::Checked, Qt::CheckStateRole);
    // The count restarts here, because the tick just set by hand would otherwise be added to that
    // of MarkNone.
    changes.clear();
    MarkNone(model);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(Ticks(model), QStringLiteral("..|..."));
    EXPECT_EQ(model.CountMarked(), 0);
}
