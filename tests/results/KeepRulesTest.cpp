/*
 * Checks keep rules from their text form to the ticks they leave on grouped rows. Two tests cover
 * parsing, writing back and refusing text. The others go through MarkedBy, which loads rows into a
 * fresh model, runs MarkByPriority and spells the ticks as a string. Rules apply in the order
 * written: a later one decides among rows the earlier ones left tied.
 */
#include "results/KeepRules.h"

#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

TKeepRules Rules(const char* text) {
    TKeepRules rules;
    QString error;
    // A refused text counts as a test failure but does not stop the caller, so tests of bad text
    // call ParseKeepRules themselves.
    EXPECT_TRUE(ParseKeepRules(QString::fromUtf8(text), rules, error)) << error.toStdString();
    return rules;
}

/// One row of a group: every value a keep rule looks at.
struct TRow {
    // Tests fill this struct by position: {1, "", 0, 190} is group 1, no location, bit rate 0,
    // duration 190. A new field belongs at the end, or those lists shift. Fields left out share
    // one default and so tie.
    int Group = 1;
    const char* Location = "/m/a.mp3";
    int BitRate = 128;
    int Duration = 200;
    qint64 Size = 1000;
    double DateAdded = 40000;
    bool Artwork = false;
    int Rating = 0;
    int Plays = 0;
    bool Live = true;
    const char* Kind = "";
};

/// "x" for a ticked row, "." for an unticked one, "|" between groups.
QString MarkedBy(const char* rules, const std::vector<TRow>& rows, bool exceptOne = true) {
    TResultsModel model;
    model.BeginUpdate();
    for (const TRow& row : rows) {
        TNodeTagRec track;
        track.Location = QString::fromUtf8(row.Location);
        track.Kind = QString::fromUtf8(row.Kind);
        track.BitRate = row.BitRate;
        track.Duration = row.Duration;
        track.Size = row.Size;
        track.DateAdded = row.DateAdded;
        track.HasArtwork = row.Artwork;
        track.Rating = row.Rating;
        track.PlayedCount = row.Plays;
        track.IsDeadTrack = !row.Live;
        model.AddResultNode(track, row.Group);
    }
    model.EndUpdate();
    MarkByPriority(model, Rules(rules), exceptOne);
    QString text;
    for (int row = 0; row < model.rowCount(); ++row) {
        // The bar marks a change of group number from the row above, so rows of one group have to
        // lie next to each other.
        if (row > 0 && model.Row(row).GroupNo != model.Row(row - 1).GroupNo)
            text += u'|';
        text += model.IsChecked(row) ? u'x' : u'.';
    }
    return text;
}

} // namespace

TEST(KeepRules, ReadsTheWordsAndWritesThemBack) {
    // The text differs from the normal form: ".flac" is stored as "FLAC" and written as "flac",
    // and the folder gains a closing slash. The comma in "/music/a,b/c" belongs to the path and
    // starts no new rule.
    const TKeepRules rules = Rules("lossless,type:.flac,folder:/music/a,b/c,bitrate:highest,"
                                   "time:shortest,size:biggest,date-added:earliest,"
                                   "artwork:without,rating:lowest,play-count:most");
    // The flag is true for highest, biggest and most, false for shortest, earliest, without and
    // lowest; lossless, type and folder carry true.
    const TKeepRules expected = {{TKeepBy::Lossless, true, {}},
                                 {TKeepBy::Type, true, "FLAC"},
                                 {TKeepBy::Folder, true, "/music/a,b/c/"},
                                 {TKeepBy::BitRate, true, {}},
                                 {TKeepBy::Time, false, {}},
                                 {TKeepBy::Size, true, {}},
                                 {TKeepBy::DateAdded, false, {}},
                                 {TKeepBy::Artwork, false, {}},
                                 {TKeepBy::Rating, false, {}},
                                 {TKeepBy::PlayCount, true, {}}};
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(KeepRulesText(rules),
              "lossless,type:flac,folder:/music/a,b/c/,bitrate:highest,time:shortest,"
              "size:biggest,date-added:earliest,artwork:without,rating:lowest,play-count:most");
    TKeepRules again;
    QString error;
    ASSERT_TRUE(ParseKeepRules(KeepRulesText(rules), again, error));
    EXPECT_EQ(again, rules);
}

TEST(KeepRules, RefusesWhatIsNoRule) {
    // Among these are an empty rule after a closing comma, missing values, and a value of another
    // rule: "highest" fits bitrate but not play-count. Case counts, so "Lossless" is refused.
    for (const char* text : {"", "lossless,", "bitrate", "bitrate:lower",
                             "type:", "folder:", "loud", "play-count:highest", "Lossless"}) {
        // Starting with a rule in the list lets the emptiness check show that a refusal clears
        // what was there.
        TKeepRules rules = {{TKeepBy::Lossless, true, {}}};
        QString error;
        EXPECT_FALSE(ParseKeepRules(QString::fromUtf8(text), rules, error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        EXPECT_TRUE(rules.empty()) << text;
    }
}

TEST(KeepRules, EachRuleKeepsItsBestAndTiesGoToTheNextRule) {
    struct TCase {
        const char* Rules;
        std::vector<TRow> Rows;
        const char* Marked;
    };
    // MarkedBy runs with except-one on here, so one row per group stays unticked. In the first
    // best-quality case the mp3 falls at lossless, both flacs tie at 900, and size 7 beats 5:
    // "xx.". In the history case plays tie at 5, rating 60 drops out, and 40000 is earlier than
    // 41000: "x.x". The date 39000 no longer counts, because its row lost on rating.
    const TCase cases[] = {
        {"lossless",
         {{1, "/m/a.mp3"},
          {1, "/m/b.m4a", 128, 200, 1000, 1, false, 0, 0, true, "Apple Lossless audio file"}},
         "x."},
        {"lossless", {{1, "/m/a.mp3"}, {1, "/m/b.FLAC"}, {1, "/m/c.wav"}}, "x.x"},
        {"type:m4a", {{1, "/m/a.mp3"}, {1, "/m/b.M4A"}}, "x."},
        {"folder:/keep", {{1, "/m/a.mp3"}, {1, "/keep/x/b.mp3"}, {1, "/keeper/c.mp3"}}, "x.x"},
        {"bitrate:highest", {{1, "", 128}, {1, "", 320}, {1, "", 256}}, "x.x"},
        {"bitrate:lowest", {{1, "", 128}, {1, "", 320}}, ".x"},
        {"time:longest", {{1, "", 0, 190}, {1, "", 0, 200}}, "x."},
        {"time:shortest", {{1, "", 0, 190}, {1, "", 0, 200}}, ".x"},
        {"size:biggest", {{1, "", 0, 0, 5}, {1, "", 0, 0, 9}}, "x."},
        {"size:smallest", {{1, "", 0, 0, 5}, {1, "", 0, 0, 9}}, ".x"},
        // A track without a date added is never the earliest.
        {"date-added:earliest",
         {{1, "", 0, 0, 0, 0.0}, {1, "", 0, 0, 0, 42000}, {1, "", 0, 0, 0, 41000}},
         "xx."},
        {"date-added:latest", {{1, "", 0, 0, 0, 42000}, {1, "", 0, 0, 0, 41000}}, ".x"},
        {"artwork:with", {{1, "", 0, 0, 0, 1, false}, {1, "", 0, 0, 0, 1, true}}, "x."},
        {"artwork:without", {{1, "", 0, 0, 0, 1, false}, {1, "", 0, 0, 0, 1, true}}, ".x"},
        {"rating:highest", {{1, "", 0, 0, 0, 1, false, 60}, {1, "", 0, 0, 0, 1, false, 80}}, "x."},
        {"rating:lowest", {{1, "", 0, 0, 0, 1, false, 60}, {1, "", 0, 0, 0, 1, false, 80}}, ".x"},
        {"play-count:most",
         {{1, "", 0, 0, 0, 1, false, 0, 3}, {1, "", 0, 0, 0, 1, false, 0, 9}},
         "x."},
        {"play-count:least",
         {{1, "", 0, 0, 0, 1, false, 0, 3}, {1, "", 0, 0, 0, 1, false, 0, 9}},
         ".x"},
        // Best quality: lossless first, then the bit rate, then the size; all tied: the first.
        {"lossless,bitrate:highest,size:biggest",
         {{1, "/m/a.mp3", 320, 0, 9}, {1, "/m/b.flac", 900, 0, 5}, {1, "/m/c.flac", 900, 0, 7}},
         "xx."},
        {"lossless,bitrate:highest,size:biggest",
         {{1, "/m/a.mp3", 320, 0, 9}, {1, "/m/b.mp3", 320, 0, 9}, {1, "/m/c.mp3", 256, 0, 10}},
         ".xx"},
        // Most history: plays, then rating, then the earliest added.
        {"play-count:most,rating:highest,date-added:earliest",
         {{1, "", 0, 0, 0, 41000, false, 80, 5},
          {1, "", 0, 0, 0, 40000, false, 80, 5},
          {1, "", 0, 0, 0, 39000, false, 60, 5}},
         "x.x"},
        // Each group on its own.
        {"bitrate:highest", {{1, "", 128}, {1, "", 320}, {2, "", 320}, {2, "", 128}}, "x.|.x"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MarkedBy(c.Rules, c.Rows), QString::fromUtf8(c.Marked)) << c.Rules;
}

TEST(KeepRules, DeadTracksAreTickedAndExceptOneDecidesTies) {
    // The rate of 999 tops each live row below, so this row would win if dead rows competed.
    TRow dead;
    dead.BitRate = 999;
    dead.Live = false;
    // The best value on a dead track does not keep it.
    EXPECT_EQ(MarkedBy("bitrate:highest", {dead, {1, "", 128}, {1, "", 192}}), "xx.");
    // A group of dead tracks only keeps its first, as the other rules do.
    EXPECT_EQ(MarkedBy("bitrate:highest", {dead, dead}), ".x");
    EXPECT_EQ(MarkedBy("bitrate:highest", {dead, dead}, false), "xx");
    // Without except-one only the rows worse than the best are ticked: ties stay.
    EXPECT_EQ(MarkedBy("bitrate:highest,size:biggest",
                       {{1, "", 320, 0, 9}, {1, "", 320, 0, 9}, {1, "", 320, 0, 8}}, false),
              "..x");
    // The same rows with except-one on: size 8 still loses, and of the two tied at 9 the second is
    // now ticked too.
    EXPECT_EQ(MarkedBy("bitrate:highest,size:biggest",
                       {{1, "", 320, 0, 9}, {1, "", 320, 0, 9}, {1, "", 320, 0, 8}}),
              ".xx");
}
