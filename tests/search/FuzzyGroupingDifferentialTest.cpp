#include "search/Grouping.h"

#include "search/MatchingRules.h"

#include "support/GroupingFixture.h"
#include "support/LiteralGrouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

// Words that make the similarity's corners: one-letter words, words sharing pairs,
// non-ASCII letters, and letters whose lower and upper case do not round-trip per
// code unit (KELVIN SIGN lower-cases to 'k', long s upper-cases to 'S', dotted
// capital I lower-cases to 'i', micro sign upper-cases to Greek capital mu).
const QStringList kWords = {
    QStringLiteral("love"),
    QStringLiteral("lover"),
    QStringLiteral("night"),
    QStringLiteral("nights"),
    QStringLiteral("heart"),
    QStringLiteral("hearts"),
    QStringLiteral("the"),
    QStringLiteral("a"),
    QStringLiteral("I"),
    QStringLiteral("1"),
    QStringLiteral("2"),
    QStringLiteral("live"),
    QStringLiteral("Live"),
    QStringLiteral("aa"),
    QStringLiteral("aaa"),
    QStringLiteral("rain"),
    QStringLiteral("Café"),
    QStringLiteral("cafe"),
    QStringLiteral("Straße"),
    QStringLiteral("STRASSE"),
    QStringLiteral("Любовь"),
    QStringLiteral("любовь"),
    QStringLiteral("Αγάπη"),
    QStringLiteral("\u212Aelvin"),
    QStringLiteral("kelvin"),
    QStringLiteral("\u212A"),
    QStringLiteral("k"),
    QStringLiteral("\u017Fun"),
    QStringLiteral("sun"),
    QStringLiteral("SUN"),
    QStringLiteral("\u0130stanbul"),
    QStringLiteral("istanbul"),
    QStringLiteral("\u00B5u"),
    QStringLiteral("\u039CU"),
    QStringLiteral("x"),
    QStringLiteral("X"),
    QStringLiteral("\U0001F3B5"),
    QStringLiteral("remastered"),
    QStringLiteral("hey"),
    QStringLiteral("jude"),
    QStringLiteral("France"),
    QStringLiteral("French"),
};
const QStringList kSeparators = {QStringLiteral(" "), QStringLiteral("  "),  QStringLiteral(" - "),
                                 QStringLiteral("/"), QStringLiteral(" & "), QStringLiteral(", ")};

/// Notes that the version-note rule takes out, and some it must keep.
const QStringList kNotes = {QStringLiteral(" (Remastered 2009)"),
                            QStringLiteral(" - 2015 Remaster"),
                            QStringLiteral(" [Bonus Track]"),
                            QStringLiteral(" (feat. Love)"),
                            QStringLiteral(" ft. the Night"),
                            QStringLiteral(" (Deluxe Edition)"),
                            QStringLiteral(" (Live)"),
                            QStringLiteral(" (Rain Remix)"),
                            QStringLiteral(" - Mono"),
                            QStringLiteral(" (1999)")};

class TRandomLibrary {
public:
    /// withNotes: names and artists get version notes, and durations spread wider,
    /// for the time tolerance.
    explicit TRandomLibrary(unsigned seed, bool withNotes = false)
        : random_(seed), withNotes_(withNotes) {}

    int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
    bool Chance(int percent) { return Below(100) < percent; }

    QString Text(int maxWords) {
        const int words = Below(maxWords + 1);
        QString text;
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                text += kSeparators[Below(static_cast<int>(kSeparators.size()))];
            text += kWords[Below(static_cast<int>(kWords.size()))];
        }
        return text;
    }

    /// Another spelling of the same text: case, punctuation, a live suffix, a word more.
    QString Variant(const QString& text) {
        switch (Below(6)) {
        case 0:
            return text.toUpper();
        case 1:
            return text.toLower();
        case 2:
            return text + QStringLiteral(" - Live");
        case 3:
            return QString(text).replace(QLatin1Char(' '), QStringLiteral(", "));
        case 4:
            return text + QLatin1Char(' ') + kWords[Below(static_cast<int>(kWords.size()))];
        default:
            return withNotes_ && Chance(60) ? text + kNotes[Below(static_cast<int>(kNotes.size()))]
                                            : text;
        }
    }

    TTrackList Tracks(int count) {
        std::vector<QString> artists;
        const int artistCount = 1 + Below(10);
        for (int i = 0; i < artistCount; ++i)
            artists.push_back(Text(2));
        TTrackList list;
        for (int id = 1; id <= count; ++id) {
            if (!list.empty() && Chance(40)) {
                // A duplicate of an earlier record in some respect.
                const TNodeTagRec& base = *list[static_cast<std::size_t>(Below(id - 1))];
                list.push_back(MakeTrack(
                    id, Variant(base.Name), Chance(70) ? base.Artist : Variant(base.Artist),
                    Chance(50) ? base.Album : Text(3), Chance(70) ? base.Duration : Duration()));
            } else {
                list.push_back(MakeTrack(id, Text(4),
                                         artists[static_cast<std::size_t>(Below(artistCount))],
                                         Text(3), Duration()));
            }
        }
        return list;
    }

    double Threshold() {
        // Mostly the dialog's range with its borderline values; now and then one
        // outside it.
        static const int kBorderline[] = {50, 60, 66, 67, 75, 80, 100};
        const int kind = Below(40);
        if (kind == 0)
            return 0.0;
        if (kind == 1)
            return 1.5;
        if (kind == 2)
            return std::numeric_limits<double>::quiet_NaN();
        if (kind < 20)
            return kBorderline[Below(7)] / 100.0;
        return (10 + Below(91)) / 100.0;
    }

    TSearchCriteria Criteria() {
        TSearchCriteria criteria;
        criteria.CompareArtist = Chance(60);
        criteria.CompareName = Chance(80);
        criteria.CompareAlbum = Chance(30);
        criteria.SameTime = Chance(30);
        criteria.ArtistThreshold = Threshold();
        criteria.NameThreshold = Threshold();
        criteria.AlbumThreshold = Threshold();
        return criteria;
    }

private:
    int Duration() { return 180 + Below(withNotes_ ? 8 : 3); }

    std::mt19937 random_;
    bool withNotes_ = false;
};

std::string Describe(unsigned seed, const TSearchCriteria& criteria) {
    std::ostringstream text;
    text << "seed " << seed << " artist " << criteria.CompareArtist << '@'
         << criteria.ArtistThreshold << " name " << criteria.CompareName << '@'
         << criteria.NameThreshold << " album " << criteria.CompareAlbum << '@'
         << criteria.AlbumThreshold << " same time " << criteria.SameTime;
    return text.str();
}

void GroupThreeAhead(const TSearchCriteria& criteria, TRunControl& run,
                     const TGroupNodeFn& addNode) {
    GroupFuzzyAhead(criteria, run, addNode, 3);
}
void GroupManyAhead(const TSearchCriteria& criteria, TRunControl& run,
                    const TGroupNodeFn& addNode) {
    GroupFuzzyAhead(criteria, run, addNode, 150);
}
constexpr TGroupingFn kThreeAhead = GroupThreeAhead;
constexpr TGroupingFn kManyAhead = GroupManyAhead;

/// The nodes of the grouping by name and artist, both at the threshold, once held to
/// the all-pairs grouping's.
std::vector<TGroupNode> NameAndArtistNodes(const TTrackList& tracks, double threshold) {
    TSearchCriteria criteria;
    criteria.CompareName = true;
    criteria.CompareArtist = true;
    criteria.NameThreshold = threshold;
    criteria.ArtistThreshold = threshold;
    const TGroupingOutcome outcome = RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks));
    EXPECT_EQ(outcome, RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks)));
    return outcome.Nodes;
}

} // namespace

TEST(FuzzyGroupingDifferential, MatchesTheAllPairsGroupingOnRandomLibraries) {
    for (unsigned seed = 1; seed <= 160; ++seed) {
        TRandomLibrary library(seed);
        // Mostly small libraries, some up to 400 records.
        const int count = library.Chance(80) ? 20 + library.Below(100) : 20 + library.Below(381);
        const TTrackList tracks = library.Tracks(count);
        const TSearchCriteria criteria = library.Criteria();
        SCOPED_TRACE(Describe(seed, criteria));

        const TGroupingOutcome expected =
            RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks));
        EXPECT_EQ(RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks)), expected);
        EXPECT_TRUE(expected.Remaining.empty());
        // Anchors sought a few at a time (one thread) and some hundred at a time
        // (several): many ends of a round, and anchors taken by a group of the same
        // round.
        EXPECT_EQ(RunGrouping(kThreeAhead, criteria, CloneTracks(tracks)), expected);
        EXPECT_EQ(RunGrouping(kManyAhead, criteria, CloneTracks(tracks)), expected);

        const int cancelAt = 1 + library.Below(expected.PumpCount);
        const TGroupingOutcome cancelled =
            RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks), cancelAt);
        EXPECT_EQ(RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks), cancelAt), cancelled)
            << "cancelled at pump " << cancelAt;
        EXPECT_EQ(RunGrouping(kThreeAhead, criteria, CloneTracks(tracks), cancelAt), cancelled)
            << "cancelled at pump " << cancelAt;
    }
}

TEST(FuzzyGroupingDifferential, MatchesTheAllPairsGroupingWithToleranceAndVersionNotes) {
    for (unsigned seed = 1; seed <= 160; ++seed) {
        TRandomLibrary library(seed, true);
        const int count = library.Chance(80) ? 20 + library.Below(100) : 20 + library.Below(381);
        TTrackList tracks = library.Tracks(count);
        for (auto& track : tracks)
            if (library.Chance(20))
                track->Artist += kNotes[library.Below(static_cast<int>(kNotes.size()))];
        TSearchCriteria criteria = library.Criteria();
        criteria.SameTime = library.Chance(70);
        criteria.TimeTolerance = library.Below(4);
        criteria.IgnoreVersionNotes = library.Chance(70);
        StripNotesForMatching(tracks, criteria);
        SCOPED_TRACE(Describe(seed, criteria) + " tolerance " +
                     std::to_string(criteria.TimeTolerance) + " notes " +
                     std::to_string(criteria.IgnoreVersionNotes));

        const TGroupingOutcome expected =
            RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks));
        EXPECT_EQ(RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks)), expected);
    }
}

TEST(FuzzyGroupingDifferential, FindsTextsEqualApartFromCaseWithoutLetterPairs) {
    // Equal apart from case scores 1.0 though neither text has a pair, and KELVIN
    // SIGN equals 'k' once lower-cased though their upper cases differ.
    TTrackList tracks;
    tracks.push_back(MakeTrack(1, QStringLiteral("A"), QStringLiteral("x y")));
    tracks.push_back(MakeTrack(2, QStringLiteral("b"), QStringLiteral("X Y")));
    tracks.push_back(MakeTrack(3, QStringLiteral("a"), QStringLiteral("X Y")));
    tracks.push_back(MakeTrack(4, QStringLiteral("\u212Aa"), QStringLiteral("Q")));
    tracks.push_back(MakeTrack(5, QStringLiteral("KA"), QStringLiteral("q")));
    EXPECT_EQ(NameAndArtistNodes(tracks, 0.9),
              (std::vector<TGroupNode>{{1, 1}, {3, 1}, {4, 2}, {5, 2}}));
}

TEST(FuzzyGroupingDifferential, FindsTextsEqualApartFromCaseThatShareTheirPairsLate) {
    // KELVIN SIGN and 'k' lower-case alike and upper-case apart: the two names are
    // equal apart from case but share only 6 of their 8 pairs by letters, 75 %. The
    // others' names make the first name's own pairs common and leave "XY" its
    // rarest; the second's rare "KK" and "KX" come before it, too many for 80 %.
    TTrackList tracks;
    tracks.push_back(
        MakeTrack(1, QStringLiteral("\u212A\u212Axyzabcd"), QStringLiteral("The Band")));
    tracks.push_back(MakeTrack(2, QStringLiteral("kkxyzabcd"), QStringLiteral("The Band")));
    // More names than artists, so that the artists make the blocks.
    int id = 2;
    for (const char* artist : {"Ax", "By", "Cz", "Dw", "Ev", "Fu"})
        tracks.push_back(MakeTrack(++id, QStringLiteral("\u212A\u212Ax yzabcd ") + artist,
                                   QString::fromLatin1(artist)));
    EXPECT_EQ(NameAndArtistNodes(tracks, 0.8), (std::vector<TGroupNode>{{1, 1}, {2, 1}}));
}

TEST(FuzzyGroupingDifferential, MatchesTheAllPairsGroupingAtEachThresholdOfTheDialog) {
    // Candidates are read only from the token counts a match can have, and blocks
    // are searched key after key: the edges of both must keep every match, with one,
    // two or three fields, at every threshold, also once many records are consumed.
    for (int percent = 10; percent < 100; percent += 3) {
        for (int fields = 1; fields <= 3; ++fields) {
            const auto seed = static_cast<unsigned>(1000 + percent * 3 + fields);
            TRandomLibrary library(seed);
            const TTrackList tracks = library.Tracks(300);
            TSearchCriteria criteria;
            criteria.CompareName = true;
            criteria.CompareArtist = fields >= 2;
            criteria.CompareAlbum = fields == 3;
            criteria.SameTime = percent % 2 == 0;
            criteria.NameThreshold = percent / 100.0;
            criteria.ArtistThreshold = fields == 2 && percent % 3 == 0 ? 1.0 : percent / 100.0;
            criteria.AlbumThreshold = percent / 100.0;
            SCOPED_TRACE(Describe(seed, criteria));
            EXPECT_EQ(RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks)),
                      RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks)));
        }
    }
}

TEST(FuzzyGroupingDifferential, MatchesTheAllPairsGroupingOnNamesOfFewLetters) {
    // Over a few letters every letter pair is common: the groups of pairs that sign
    // a text and the token counts that rule candidates out must still keep every
    // match, with names all of one length or of many, longer than the signed texts,
    // and around and beyond the most tokens whose counts are compared. In artist
    // blocks, the first token a name shares with the anchor's comes late in either,
    // and names pass the most tokens and places an entry can say.
    struct TCase {
        const char16_t* Letters;
        int Shortest;
        int Longest;
        int Percent;
        int Tracks;
        bool InBlocks = false;
    };
    const TCase cases[] = {
        {u"ACGT", 30, 30, 90, 250},        {u"acgt", 20, 40, 85, 250},
        {u"ab", 8, 25, 80, 250},           {u"aC t", 15, 35, 90, 250},
        {u"acgt", 60, 90, 93, 200},        {u"acgt", 120, 140, 90, 120},
        {u"acgt", 254, 258, 96, 80},       {u"ACGT", 30, 30, 90, 250, true},
        {u"acgt", 20, 40, 80, 250, true},  {u"ab", 8, 25, 80, 250, true},
        {u"acgt", 250, 262, 96, 80, true}, {u"acgt", 500, 520, 98, 40, true},
    };
    const QStringList artists = {QStringLiteral("The Band"), QStringLiteral("The Bands"),
                                 QStringLiteral("Band"), QStringLiteral("Other")};
    unsigned seed = 7000;
    for (const TCase& c : cases) {
        std::mt19937 random(++seed);
        const QString letters = QString::fromUtf16(c.Letters);
        const auto below = [&](int bound) {
            return std::uniform_int_distribution<int>(0, bound - 1)(random);
        };
        const auto letter = [&] { return letters[below(static_cast<int>(letters.size()))]; };
        TTrackList tracks;
        std::vector<QString> names;
        for (int id = 1; id <= c.Tracks; ++id) {
            QString name;
            if (!names.empty() && below(100) < 40) {
                // A copy of an earlier name with a letter or three changed, added or
                // taken out.
                name = names[static_cast<std::size_t>(below(static_cast<int>(names.size())))];
                for (int edits = 1 + below(3); edits > 0 && !name.isEmpty(); --edits) {
                    const int at = below(static_cast<int>(name.size()));
                    if (const int kind = below(3); kind == 0)
                        name[at] = letter();
                    else if (kind == 1)
                        name.insert(at, letter());
                    else
                        name.remove(at, 1);
                }
            } else {
                const int length = c.Shortest + below(c.Longest - c.Shortest + 1);
                for (int i = 0; i < length; ++i)
                    name += letter();
            }
            names.push_back(name);
            tracks.push_back(MakeTrack(id, name,
                                       c.InBlocks ? artists[below(static_cast<int>(artists.size()))]
                                                  : QString()));
        }
        TSearchCriteria criteria;
        criteria.CompareName = true;
        criteria.CompareArtist = c.InBlocks;
        criteria.NameThreshold = c.Percent / 100.0;
        criteria.ArtistThreshold = 0.8;
        SCOPED_TRACE(Describe(seed, criteria));
        const TGroupingOutcome expected =
            RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks));
        EXPECT_FALSE(expected.Nodes.empty());
        EXPECT_EQ(RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks)), expected);
        EXPECT_EQ(RunGrouping(kManyAhead, criteria, CloneTracks(tracks)), expected);
    }
}

TEST(FuzzyGroupingDifferential, MatchesTheAllPairsGroupingWithArtistAndAlbumBlocks) {
    // With three fields the records are blocked by artist and album together. Each
    // of the two may be equal or similar; at 10 % nearly every block passes against
    // every other, too many pairs to keep, so that each search works out its own.
    const struct {
        double Artist;
        double Album;
    } kCases[] = {{0.6, 0.6}, {1.0, 0.6}, {0.6, 1.0}, {1.0, 1.0}, {0.1, 0.1}, {0.8, 0.3}};
    for (const auto& thresholds : kCases) {
        TRandomLibrary library(77);
        TTrackList tracks = library.Tracks(300);
        // Albums shared by several tracks and artists, as real ones are.
        for (auto& track : tracks)
            if (library.Chance(60))
                track->Album = QStringLiteral("heart ") + kWords[library.Below(12)];
        TSearchCriteria criteria;
        criteria.CompareName = true;
        criteria.CompareArtist = true;
        criteria.CompareAlbum = true;
        criteria.SameTime = library.Chance(50);
        criteria.NameThreshold = 0.5;
        criteria.ArtistThreshold = thresholds.Artist;
        criteria.AlbumThreshold = thresholds.Album;
        SCOPED_TRACE(Describe(77, criteria));
        const TGroupingOutcome expected =
            RunGrouping(LiteralGroupFuzzy, criteria, CloneTracks(tracks));
        EXPECT_EQ(RunGrouping(GroupFuzzy, criteria, CloneTracks(tracks)), expected);
        EXPECT_EQ(RunGrouping(kManyAhead, criteria, CloneTracks(tracks)), expected);
    }
}

TEST(FuzzyGroupingDifferential, MatchesTheAllPairsGroupingWhenBatchesConsumeHundreds) {
    // A batch that consumes some hundred records or more has the lists cleared of them
    // on several threads, one shard of the lists each, before the batch after the next
    // is sought: names alone (signatures and postings), artist blocks, artist and
    // album blocks. With some thousands of records, what the searches keep for the
    // records before a batch is handed back page by page as the batches go on.
    const struct {
        bool Artist;
        bool Album;
        double Threshold;
        bool SameTime;
        int Tracks;
    } kCases[] = {{false, false, 0.9, false, 1200}, {true, false, 0.8, false, 1200},
                  {true, true, 0.6, true, 1200},    {false, false, 0.9, true, 9000},
                  {true, false, 0.8, false, 6000},  {true, true, 0.6, false, 6000}};
    const auto groupInBatches = [](const TSearchCriteria& criteria, TRunControl& run,
                                   const TGroupNodeFn& addNode) {
        GroupFuzzyAhead(criteria, run, addNode, 300);
    };
    unsigned seed = 9000;
    for (const auto& c : kCases) {
        TRandomLibrary library(++seed);
        const TTrackList tracks = library.Tracks(c.Tracks);
        TSearchCriteria criteria;
        criteria.CompareName = true;
        criteria.CompareArtist = c.Artist;
        criteria.CompareAlbum = c.Album;
        criteria.SameTime = c.SameTime;
        criteria.NameThreshold = c.Threshold;
        criteria.ArtistThreshold = c.Threshold;
        criteria.AlbumThreshold = c.Threshold;
        SCOPED_TRACE(Describe(seed, criteria));
        // The all-pairs grouping of thousands of records takes seconds: there the
        // measure is the grouping in one batch, which the tests above hold to it.
        const TGroupingFn reference = c.Tracks <= 1200 ? LiteralGroupFuzzy : GroupFuzzy;
        const TGroupingOutcome expected = RunGrouping(reference, criteria, CloneTracks(tracks));
        EXPECT_EQ(RunGrouping(groupInBatches, criteria, CloneTracks(tracks)), expected);
        // Cancelled while the next batch is being sought.
        const int cancelAt = 1 + library.Below(expected.PumpCount);
        EXPECT_EQ(RunGrouping(groupInBatches, criteria, CloneTracks(tracks), cancelAt),
                  RunGrouping(reference, criteria, CloneTracks(tracks), cancelAt))
            << "cancelled at pump " << cancelAt;
    }
}
