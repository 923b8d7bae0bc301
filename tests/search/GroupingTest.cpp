/*
 * Holds the groupings to hand-worked outcomes on short lists, and the two sorts to reference
 * results on seeded random ones. A list is built with ids counting up from 1, put through a sort
 * where the test needs one, and run through a grouping whose nodes, progress, pumps and remaining
 * records are compared. Exact grouping compares neighbours only, so the order of the list decides
 * its groups; fuzzy grouping compares an anchor with the records still left and takes its matches
 * out of the list. Tests that need their own pump hook, view or stale counters build the search
 * state and run control by hand.
 */
#include "search/Grouping.h"

#include "search/MatchingRules.h"
#include "support/GroupingFixture.h"
#include "support/RecordingSearchView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace {

// Ids follow the order of `names` from 1, so an id in an expected node still tells the input
// position after a sort. A name without a duration gets 0, which leaves all durations equal when
// none are given. The artist is the same throughout and cannot keep two records apart.
TTrackList Tracks(const QStringList& names, const std::vector<int>& durations = {}) {
    TTrackList list;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        list.push_back(MakeTrack(static_cast<int>(i) + 1, names[i], QStringLiteral("Artist"), {},
                                 at < durations.size() ? durations[at] : 0));
    }
    return list;
}

/// A text of `least` to `most` code units drawn from `letters`.
QString RandomText(std::mt19937& random, const QString& letters, int least, int most) {
    // Both bounds are included, so `least` 0 can give an empty text. `letters` must not be empty
    // and `least` must not exceed `most`, as a distribution needs its lower bound at or below its
    // upper one. Units are drawn singly, so a combining accent can come first or follow any
    // letter.
    QString made;
    const int length = std::uniform_int_distribution<int>(least, most)(random);
    for (int i = 0; i < length; ++i)
        made += letters[std::uniform_int_distribution<qsizetype>(0, letters.size() - 1)(random)];
    return made;
}

// Only the name is compared. The threshold also picks the mode in these tests: 1.0 or more runs
// the exact grouping, less than 1.0 the fuzzy one.
TSearchCriteria NameAt(double threshold) {
    TSearchCriteria criteria;
    criteria.CompareName = true;
    criteria.NameThreshold = threshold;
    return criteria;
}

// Nodes are {track id, group number} in the order they are made, and that order is compared too.
// Empty Durations mean 0 for every record, and empty Nodes mean that no group may be found.
struct TGroupingCase {
    const char* Title;
    TSearchCriteria Criteria;
    QStringList Names;
    std::vector<int> Durations;
    std::vector<TGroupNode> Nodes;
};

TSearchCriteria OnlySameTime() {
    TSearchCriteria criteria;
    criteria.SameTime = true;
    return criteria;
}

/// SortTrackList orders a copy of the tracks as a stable sort with the search's
/// comparators does.
void ExpectSortedAsByAStableSort(const TTrackList& tracks, const TSearchCriteria& criteria,
                                 const TTextCollator& collator) {
    // Both sorts work on clones, so they start from the same order and the caller can pass the
    // same tracks again with other criteria.
    TTrackList expected = CloneTracks(tracks);
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        // A fuzzy search is ordered by name alone, an exact one by the keys its criteria compare.
        // The comparators are three-way; `< 0` makes them the strict order std::stable_sort needs,
        // with equal records left as they stood.
        return (IsFuzzySearch(criteria) ? CompareByName(collator, *a, *b)
                                        : CompareByKeys(criteria, collator, *a, *b)) < 0;
    });
    TTrackList sorted = CloneTracks(tracks);
    SortTrackList(sorted, criteria, collator);
    // Ids are compared rather than texts, because two records with equal keys that changed places
    // would show no difference in their texts.
    EXPECT_EQ(TrackIDs(sorted), TrackIDs(expected));
}

} // namespace

TEST(Grouping, GroupsAsTheSearchRunDoes) {
    // Scores are twice the shared letter pairs over the pairs of both texts. Healed and Sealed
    // share EA, AL, LE, ED: 2*4/(5+5) = 0.8, just a match. Healed and Sealer share three: 0.6, no
    // match, though Sealed and Sealer score 0.8. Sealer therefore stays for the second group.
    const QStringList healed = {"Healed", "Sealed", "Sealer", "sealer"};
    const std::vector<TGroupingCase> cases = {
        {"exact: a chain of equal neighbours is one group",
         NameAt(1.0),
         {"Song", "song", "SONG"},
         {},
         {{1, 1}, {2, 1}, {3, 1}}},
        {"exact: two runs are two groups",
         NameAt(1.0),
         {"A song", "a song", "B song", "b song"},
         {},
         {{1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"exact: a run broken by another record starts a new group",
         NameAt(1.0),
         {"x", "X", "y", "x", "X"},
         {},
         {{1, 1}, {2, 1}, {4, 2}, {5, 2}}},
        {"exact: no field compared makes one group",
         TSearchCriteria{},
         {"a", "b", "c"},
         {},
         {{1, 1}, {2, 1}, {3, 1}}},
        {"exact: only the same time groups runs of equal durations",
         OnlySameTime(),
         {"a", "b", "c", "d", "e", "f"},
         {180, 180, 181, 185, 185, 186},
         {{1, 1}, {2, 1}, {4, 2}, {5, 2}}},
        {"exact: a threshold above 100 % never matches", NameAt(1.5), {"a", "a"}, {}, {}},
        {"fuzzy: a group is the first record, then its matches from the end back",
         NameAt(0.8),
         {"Healed", "Sealed", "Other", "healed"},
         {},
         {{1, 1}, {4, 1}, {2, 1}}},
        {"fuzzy: a match of a match is compared again later as a first record",
         NameAt(0.8),
         healed,
         {},
         {{1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"fuzzy: one-letter words are invisible",
         NameAt(0.9),
         {"Track 1", "Track 2"},
         {},
         {{1, 1}, {2, 1}}},
        {"fuzzy: a threshold above 100 % on another field never matches",
         [] {
             // The names are equal and pass 0.5 easily, and the artists are equal too, which
             // scores 1.0. Only the artist threshold of 1.01, out of reach of any score, keeps the
             // two records apart.
             TSearchCriteria criteria = NameAt(0.5);
             criteria.CompareArtist = true;
             criteria.ArtistThreshold = 1.01;
             return criteria;
         }(),
         {"a b", "a b"},
         {},
         {}},
    };
    // These lists are grouped in the order written, without a sort. That is why the later "x", "X"
    // make group 2 in the broken run instead of joining the first two.
    for (const TGroupingCase& c : cases) {
        SCOPED_TRACE(c.Title);
        const TGroupingOutcome outcome =
            RunGrouping(GroupTracks, c.Criteria, Tracks(c.Names, c.Durations));
        EXPECT_EQ(outcome.Nodes, c.Nodes);
    }
}

// The two thresholds take the same inputs through the exact and the fuzzy grouping.
TEST(Grouping, EmptyListAndSingleRecordMakeNoNodes) {
    for (const double threshold : {1.0, 0.8}) {
        SCOPED_TRACE(threshold);
        const TGroupingOutcome empty = RunGrouping(GroupTracks, NameAt(threshold), {});
        // The whole outcome is compared, so an empty list must also cause no progress, no pump and
        // no remaining record.
        EXPECT_EQ(empty, TGroupingOutcome{});

        const TGroupingOutcome single =
            RunGrouping(GroupTracks, NameAt(threshold), Tracks({"alone"}));
        EXPECT_TRUE(single.Nodes.empty());
    }
}

TEST(Grouping, ExactProgressEndsOneComparisonShortOfFullAndRoundsTiesToEven) {
    // Four records: 12.5, 25 and 37.5 of the 50 steps, rounded to 12, 25 and 38.
    const TGroupingOutcome outcome =
        RunGrouping(GroupTracks, NameAt(1.0), Tracks({"a", "a", "b", "c"}));
    // The bar starts from 50 here: 50 + 12, 50 + 25 and 50 + 38. Four records have three
    // neighbouring pairs, so the last value is 88 and not 100.
    EXPECT_EQ(outcome.Progress, (std::vector<int>{62, 75, 88}));
    EXPECT_EQ(outcome.PumpCount, 3);
    // Exact grouping leaves its records in the list, grouped or not; the fuzzy one takes them out.
    EXPECT_EQ(outcome.Remaining, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Grouping, FuzzyProgressShowsRecordsConsumedBeforeEachPass) {
    // Pass 1 takes Healed and Sealed (1 match counted before the bar, 2 after);
    // pass 2 takes both Sealers (3 before, 4 after).
    const TGroupingOutcome outcome =
        RunGrouping(GroupTracks, NameAt(0.8), Tracks({"Healed", "Sealed", "Sealer", "sealer"}));
    // The first bar is drawn at 1 of 4 records, 12.5 rounded to 12, and the second at 3 of 4, 37.5
    // rounded to 38. The count reaches 4 only after the last bar, so no 100 is shown.
    EXPECT_EQ(outcome.Progress, (std::vector<int>{62, 88}));
    EXPECT_EQ(outcome.ProgressCount, 4);
    EXPECT_TRUE(outcome.Remaining.empty());
}

TEST(Grouping, GroupTracksCountsFromZeroOverTheWholeList) {
    TSearchState state;
    state.TrackList = Tracks({"a", "a", "b", "c", "d"});
    // Stale values from an earlier stage: kept, a count of 77 or a total of 2 would spoil every
    // bar. GroupTracks must set both anew from the list, giving four comparisons of five records
    // at 10 steps each.
    state.ProgressCount = 77;
    state.ProgressTotal = 2;
    TRecordingSearchView view;
    TRunControl run(state, view, 0);
    GroupTracks(NameAt(1.0), run, [](const TNodeTagRec&, int) {});
    EXPECT_EQ(state.ProgressTotal, 5);
    EXPECT_EQ(state.ProgressCount, 4);
    EXPECT_EQ(view.Progress, (std::vector<int>{60, 70, 80, 90}));
}

TEST(Grouping, CancelKeepsTheNodesMadeSoFar) {
    // Exact: the second comparison is the last; records stay in the list.
    const TGroupingOutcome exact =
        RunGrouping(GroupTracks, NameAt(1.0), Tracks({"a", "A", "a", "b", "b"}), 2);
    // The cancel comes during the second comparison, yet the match that comparison finds still
    // makes its node, record 3. The pair of "b" is not reached.
    EXPECT_EQ(exact.Nodes, (std::vector<TGroupNode>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(exact.PumpCount, 2);
    EXPECT_EQ(exact.Remaining.size(), 5u);

    // Fuzzy: the first pass ends the run; the records it did not take remain.
    const TGroupingOutcome fuzzy =
        RunGrouping(GroupTracks, NameAt(0.8), Tracks({"Healed", "Sealer", "Sealed", "sealer"}), 1);
    // The pass under way is finished: Sealed is still taken though the cancel came at its first
    // pump. Sealer and sealer would have made the next group and stay in their old order.
    EXPECT_EQ(fuzzy.Nodes, (std::vector<TGroupNode>{{1, 1}, {3, 1}}));
    EXPECT_EQ(fuzzy.Remaining, (std::vector<int>{2, 4}));
}

// The fuzzy grouping makes its nodes once its index is gone. Ended by a Cancel or by
// an error out of the window at any pump, across batches of two anchors, it still
// makes every group it found before, whole, and only their records leave the list.
TEST(Grouping, FuzzyRunEndedAtAnyPumpMakesTheWholeGroupsFoundBefore) {
    // Chosen to give several groups with a lone record between them. Brother takes brother, and
    // Other at 2*4/(6+4) = 0.8, but not Mother at 2*4/(6+5) = 0.73, which is left to anchor a
    // group of its own.
    const QStringList names = {"Healed",  "Sealed", "Lone",    "Sealer", "sealer",
                               "Brother", "Other",  "brother", "Mother", "mother"};
    // Runs the grouping on a fresh state and ends it at pump `endAt`, by an error if `fail` is
    // set, else by a cancel. Pumps count from 1, so `endAt` 0 lets the run go to its end. `fail`
    // needs a pump that is reached, as the error is expected.
    const auto group = [&names](int endAt, bool fail) {
        TSearchState state;
        state.TrackList = Tracks(names);
        state.ProgressTotal = static_cast<int>(names.size());
        TRecordingSearchView view;
        view.OnPump = [&](int pumpNo) {
            // The error leaves the view in the middle of the grouping and unwinds through it,
            // whereas a cancel only sets a flag that the grouping has to notice.
            if (pumpNo == endAt && fail)
                throw std::runtime_error("window failed");
            if (pumpNo == endAt)
                state.SearchCancelled = true;
        };
        TRunControl run(state, view, 0);
        TGroupingOutcome outcome;
        // The nodes go into an outcome declared outside the call, so those made before an error
        // leaves the grouping are kept for the comparison.
        const TGroupNodeFn addNode = [&outcome](const TNodeTagRec& track, int groupNo) {
            outcome.Nodes.push_back({track.TrackID, groupNo});
        };
        if (fail)
            EXPECT_THROW(GroupFuzzyAhead(NameAt(0.8), run, addNode, 2), std::runtime_error);
        else
            GroupFuzzyAhead(NameAt(0.8), run, addNode, 2);
        // Read after the run, also after a caught error, since state and view outlive the call.
        // Progress is not filled in here, so outcomes are compared field by field below.
        outcome.PumpCount = view.PumpCount;
        outcome.Remaining = TrackIDs(state.TrackList);
        return outcome;
    };
    const TGroupingOutcome whole = group(0, false);
    // Guards the loop below: with fewer nodes or groups there would be hardly a point at which a
    // run could be cut between two groups.
    ASSERT_GE(whole.Nodes.size(), 6u);
    ASSERT_GE(whole.Nodes.back().GroupNo, 3);
    EXPECT_TRUE(whole.Remaining.empty());
    int partial = 0;
    for (int endAt = 1; endAt <= whole.PumpCount; ++endAt) {
        SCOPED_TRACE(endAt);
        const TGroupingOutcome cancelled = group(endAt, false);
        const std::size_t made = cancelled.Nodes.size();
        // An assertion that ends the test, because std::equal below reads as many nodes from the
        // whole run as the cancelled one has.
        ASSERT_LE(made, whole.Nodes.size());
        EXPECT_TRUE(
            std::equal(cancelled.Nodes.begin(), cancelled.Nodes.end(), whole.Nodes.begin()));
        // No group is cut: the first node not made belongs to another group than the last one
        // made. The two sizes tested first keep both indexes inside the list.
        EXPECT_TRUE(made == 0 || made == whole.Nodes.size() ||
                    whole.Nodes[made].GroupNo != whole.Nodes[made - 1].GroupNo);
        for (const TGroupNode& node : cancelled.Nodes)
            EXPECT_EQ(
                std::count(cancelled.Remaining.begin(), cancelled.Remaining.end(), node.TrackID),
                0);
        // Ids rise in the input, so rising ids here mean that taking records out did not reorder
        // those left.
        EXPECT_TRUE(std::is_sorted(cancelled.Remaining.begin(), cancelled.Remaining.end()));
        // By the last pump there is nothing left to lose, so a cancel there must still give the
        // full result.
        if (endAt == whole.PumpCount) {
            EXPECT_EQ(cancelled.Nodes, whole.Nodes);
        }
        // Counts the runs ended between the first and the last group. The check after the loop
        // demands more than two, so that the test cannot pass on empty and complete results alone.
        partial += made > 0 && made < whole.Nodes.size() ? 1 : 0;
        // An error at the same pump ends the run at the same record.
        const TGroupingOutcome failed = group(endAt, true);
        EXPECT_EQ(failed.Nodes, cancelled.Nodes);
        EXPECT_EQ(failed.Remaining, cancelled.Remaining);
    }
    EXPECT_GT(partial, 2);
}

TEST(Grouping, SortEqualsAStableSortWithTheComparators) {
    // Names and albums that collate equal apart from case and accents, and many
    // records whose keys are all equal, so that the order among equals shows.
    const QStringList names = {"Zebra", "zebra", "Äpfel", "apfel", "Apfel", "b", "B", "", " a"};
    const QStringList artists = {"Queen", "queen", "ABBA", "Abba", "Ω"};
    std::mt19937 random(7);
    const auto pick = [&](const QStringList& from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    TTrackList tracks;
    // Nine names and five artists make only 45 pairs of keys for 300 records, so many records tie
    // on them. The reference is sorted from the same list, so the test relies on no particular
    // draw.
    for (int id = 1; id <= 300; ++id)
        tracks.push_back(MakeTrack(id, pick(names), pick(artists), pick(names),
                                   std::uniform_int_distribution<int>(180, 182)(random)));

    const TTextCollator collator;
    TSearchCriteria nameAndArtist = NameAt(1.0);
    nameAndArtist.CompareArtist = true;
    nameAndArtist.ArtistThreshold = 1.0;
    TSearchCriteria albumAndTime;
    albumAndTime.CompareAlbum = true;
    albumAndTime.AlbumThreshold = 1.0;
    albumAndTime.SameTime = true;
    // NameAt(0.8) goes through the fuzzy order by name, the others through the order by keys: two
    // texts, a text with the duration, the duration alone, and no field.
    for (const TSearchCriteria& criteria :
         {NameAt(0.8), nameAndArtist, albumAndTime, OnlySameTime(), TSearchCriteria{}}) {
        ExpectSortedAsByAStableSort(tracks, criteria, collator);
    }
}

TEST(Grouping, TextsThatCollateEqualNeverSplitAnExactGroup) {
    // "Beyoncé" composed and decomposed collate equal but are not the same text; in
    // any file order the two composed copies must still meet as neighbours.
    const QString composed = QStringLiteral("Beyonc\u00E9");
    const QString decomposed = QStringLiteral("Beyonce\u0301");
    // A soft hyphen is ignored in collation, so this third spelling can also land between the two
    // composed copies.
    const QString softHyphen = QStringLiteral("Beyon\u00ADc\u00E9");
    TSearchCriteria criteria = NameAt(1.0);
    criteria.CompareArtist = true;
    criteria.ArtistThreshold = 1.0;
    const TTextCollator collator;
    // In each order two composed copies are the only equal texts. If the sort left ties in file
    // order, the first and third lists would keep another spelling between them and the exact
    // grouping would miss the pair.
    for (const QStringList& artists :
         {QStringList{composed, decomposed, composed}, QStringList{decomposed, composed, composed},
          QStringList{composed, softHyphen, decomposed, composed}}) {
        TTrackList tracks;
        for (qsizetype i = 0; i < artists.size(); ++i)
            tracks.push_back(
                MakeTrack(static_cast<int>(i) + 1, QStringLiteral("Song"), artists[i]));
        SortTrackList(tracks, criteria, collator);
        const TGroupingOutcome outcome = RunGrouping(GroupExact, criteria, std::move(tracks));
        // Two nodes mean that the other spellings joined no group: grouping goes by equal text,
        // not by equal collation. The test must stop here on failure, since the next lines index
        // both nodes.
        ASSERT_EQ(outcome.Nodes.size(), 2u) << artists.join(u',').toStdString();
        EXPECT_EQ(outcome.Nodes[0].GroupNo, 1);
        EXPECT_EQ(outcome.Nodes[1].GroupNo, 1);
    }
}

TEST(Grouping, TimeToleranceMakesRunsOfNeighboursEachMatchingTheNext) {
    const auto within = [](int seconds, double nameThreshold) {
        TSearchCriteria criteria = NameAt(nameThreshold);
        criteria.SameTime = true;
        criteria.TimeTolerance = seconds;
        return criteria;
    };
    const QStringList same = {"Song", "song", "SONG", "Song", "song"};
    // The gaps are 1, 1, 2 and 6 seconds. Exact grouping measures from neighbour to neighbour, so
    // at 2 s the run reaches 184; fuzzy grouping measures from the anchor, and 184 is 4 s from
    // 180.
    const std::vector<int> chain = {180, 181, 182, 184, 190};
    const std::vector<TGroupingCase> cases = {
        {"exact, 0 s: only equal durations", within(0, 1.0), same, chain, {}},
        {"exact, 1 s: 180-181-182 chain, 184 and 190 apart",
         within(1, 1.0),
         same,
         chain,
         {{1, 1}, {2, 1}, {3, 1}}},
        {"exact, 2 s: the run spans 4 s end to end",
         within(2, 1.0),
         same,
         chain,
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"exact, 2 s: a gap of 3 s starts a new group",
         within(2, 1.0),
         {"a", "a", "a", "a"},
         {100, 102, 105, 107},
         {{1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"exact, 1 s: the names still decide first",
         within(1, 1.0),
         {"a", "b", "a"},
         {200, 200, 201},
         {{1, 1}, {3, 1}}},
        {"exact, only the time, 1 s: groups across names",
         [] {
             TSearchCriteria criteria = OnlySameTime();
             criteria.TimeTolerance = 1;
             return criteria;
         }(),
         {"x", "y", "z"},
         {60, 61, 62},
         {{1, 1}, {2, 1}, {3, 1}}},
        {"fuzzy, 0 s: only equal durations", within(0, 0.8), same, chain, {}},
        {"fuzzy, 1 s: the anchor is compared, so 182 does not join 180's group",
         within(1, 0.8),
         same,
         chain,
         {{1, 1}, {2, 1}}},
        {"fuzzy, 1 s: a record left out by the anchor starts its own group",
         within(1, 0.8),
         {"a", "a", "a", "a"},
         {100, 101, 102, 103},
         {{1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"fuzzy, 2 s: 180 takes 181 and 182; 184 and 190 stay alone",
         within(2, 0.8),
         same,
         chain,
         {{1, 1}, {3, 1}, {2, 1}}},
    };
    const TTextCollator collator;
    for (const TGroupingCase& c : cases) {
        SCOPED_TRACE(c.Title);
        TTrackList tracks = Tracks(c.Names, c.Durations);
        // Exact grouping needs the sort: in the case of "a", "b", "a" it brings records 1 and 3
        // together before their durations of 200 and 201 are compared.
        SortTrackList(tracks, c.Criteria, collator);
        EXPECT_EQ(RunGrouping(GroupTracks, c.Criteria, std::move(tracks)).Nodes, c.Nodes);
    }
}

TEST(Grouping, VersionNotesAreIgnoredInBothModesAndTheLibraryTextsComeBack) {
    // The live copy sorts between the two plain ones by its library name; once the
    // notes are gone the remaster must still be the plain copy's neighbour.
    const QStringList names = {"Hey Jude", "Hey Jude (Live)", "Hey Jude - 2015 Remaster",
                               "Hey Jude (Remastered 2009)", "Let It Be"};
    const QStringList artists = {"The Beatles", "The Beatles", "The Beatles feat. Billy Preston",
                                 "The Beatles", "The Beatles"};
    // Makes a new list on every call, because stripping changes the texts and grouping uses the
    // list up.
    const auto tracks = [&] {
        TTrackList list;
        for (qsizetype i = 0; i < names.size(); ++i)
            list.push_back(MakeTrack(static_cast<int>(i) + 1, names[i], artists[i]));
        return list;
    };
    const TTextCollator collator;
    for (const double threshold : {1.0, 0.8}) {
        SCOPED_TRACE(threshold);
        TSearchCriteria criteria = NameAt(threshold);
        criteria.CompareArtist = true;
        criteria.ArtistThreshold = threshold;
        criteria.IgnoreVersionNotes = true;
        TSearchState state;
        state.TrackList = tracks();
        // Must come before the sort, which has to order the stripped texts; sorted by library
        // names, the live copy would stand between equal records. The returned object holds the
        // way back to the library texts and is needed until the last node is made.
        const TLibraryTexts library = StripNotesForMatching(state.TrackList, criteria);
        SortTrackList(state.TrackList, criteria, collator);
        TRecordingSearchView view;
        TRunControl run(state, view, 0);
        std::vector<std::pair<int, QString>> shown;
        TNodeTagRec copy;
        GroupTracks(criteria, run, [&](const TNodeTagRec& track, int) {
            // `copy` is lent to every call, so the texts are taken from `original` at once and not
            // kept by reference.
            const TNodeTagRec& original = library.AsInLibrary(track, copy);
            shown.emplace_back(original.TrackID, original.Name + u'|' + original.Artist);
        });
        // The two modes make the nodes of a group in different orders, so sorting by id lets one
        // expectation serve both.
        std::sort(shown.begin(), shown.end());
        // The live copy is missing because its note is not stripped. At 0.8 it fails too: "Hey
        // Jude" has 5 pairs and "Live" adds at least 3, so the score is at most 2*5/(5+8) = 0.77.
        const std::vector<std::pair<int, QString>> expected = {
            {1, "Hey Jude|The Beatles"},
            {3, "Hey Jude - 2015 Remaster|The Beatles feat. Billy Preston"},
            {4, "Hey Jude (Remastered 2009)|The Beatles"}};
        EXPECT_EQ(shown, expected);

        // Off, the notes keep the copies apart as before, and nothing is changed.
        TSearchCriteria plain = criteria;
        plain.IgnoreVersionNotes = false;
        TTrackList again = tracks();
        StripNotesForMatching(again, plain);
        // Checked before the sort, while index 2 is still the remaster, whose note would have been
        // stripped with the option on.
        EXPECT_EQ(again[2]->Name, names[2]);
        SortTrackList(again, plain, collator);
        EXPECT_TRUE(RunGrouping(GroupTracks, plain, std::move(again)).Nodes.empty());
    }
}

TEST(Grouping, SortOfManyDistinctTextsEqualsAStableSortWithTheComparators) {
    // Thousands of distinct short texts in several cases, so that the table of
    // distinct texts grows many times and most keys are made after the buffer's
    // first estimate; neighbours sometimes share one text, sometimes hold equal
    // copies of their own.
    const QString letters = QStringLiteral("abcABCéÉ ");
    std::mt19937 random(11);
    const auto text = [&] { return RandomText(random, letters, 0, 5); };
    TTrackList tracks;
    for (int id = 1; id <= 6000; ++id) {
        // Every third record takes its neighbour's name, and QString's implicit sharing means both
        // then point at the same characters.
        const bool shareName = !tracks.empty() && id % 3 == 0;
        const QString name = shareName ? tracks.back()->Name : text();
        // Building from the raw characters forces a separate buffer. Record 15 is both a third and
        // a fifth one, so it equals its neighbour's name without sharing its memory; a sort that
        // told texts apart by address would fail on it.
        tracks.push_back(MakeTrack(id, id % 5 == 0 ? QString(name.constData(), name.size()) : name,
                                   text(), text()));
    }
    const TTextCollator collator;
    TSearchCriteria nameAndArtist = NameAt(1.0);
    nameAndArtist.CompareArtist = true;
    nameAndArtist.ArtistThreshold = 1.0;
    TSearchCriteria allThree = nameAndArtist;
    allThree.CompareAlbum = true;
    allThree.AlbumThreshold = 1.0;
    for (const TSearchCriteria& criteria : {nameAndArtist, allThree, NameAt(0.9)}) {
        ExpectSortedAsByAStableSort(tracks, criteria, collator);
    }
}

TEST(Grouping, SortForGroupingFindsTheGroupsOfTheWholeSort) {
    // Few letters, so that many records equal others in some fields; accents composed
    // and decomposed, which collate equal without being equal; neighbours that share
    // one text or hold equal copies. Thousands of distinct records, so that some of
    // them share a hash by chance and are sorted though they match nothing.
    const QString letters = QStringLiteral("abAB\u00E9\u0301 ");
    std::mt19937 random(5);
    const auto text = [&](int least, int most) { return RandomText(random, letters, least, most); };
    TTrackList tracks;
    for (int id = 1; id <= 5000; ++id) {
        // Every fourth record repeats its neighbour's name and artist, which assures matches among
        // thousands of random names. Album and duration are not copied.
        const bool share = !tracks.empty() && id % 4 == 0;
        const QString name = share ? tracks.back()->Name : text(3, 6);
        const QString artist = share ? tracks.back()->Artist : text(0, 1);
        tracks.push_back(MakeTrack(id, id % 7 == 0 ? QString(name.constData(), name.size()) : name,
                                   artist, text(0, 1), id % 3));
    }
    const auto with = [](bool name, bool artist, bool album) {
        TSearchCriteria criteria;
        criteria.CompareName = name;
        criteria.CompareArtist = artist;
        criteria.CompareAlbum = album;
        criteria.NameThreshold = criteria.ArtistThreshold = criteria.AlbumThreshold = 1.0;
        return criteria;
    };
    // Durations are id % 3, so two neighbouring ids differ in them. Records that repeat their
    // neighbour's name are thereby kept apart from it here, unlike with the name alone.
    TSearchCriteria sameTime = with(true, false, false);
    sameTime.SameTime = true;
    TSearchCriteria notEqual = with(true, true, false);
    // No score reaches 1.5, so both sorts must lead to no group at all, however many names and
    // artists are equal.
    notEqual.ArtistThreshold = 1.5;
    const TTextCollator collator;
    for (const TSearchCriteria& criteria :
         {with(true, true, false), with(true, false, false), with(false, true, true),
          with(true, true, true), with(false, false, false), sameTime, notEqual}) {
        TTrackList whole = CloneTracks(tracks);
        SortTrackList(whole, criteria, collator);
        const TGroupingOutcome expected = RunGrouping(GroupTracks, criteria, std::move(whole));
        TTrackList part = CloneTracks(tracks);
        SortForGrouping(part, criteria, collator);
        const TGroupingOutcome outcome = RunGrouping(GroupTracks, criteria, std::move(part));
        // Only the nodes are compared, in order and with their group numbers. Where the partial
        // sort puts records that match nothing is left open, so the remaining lists may differ.
        EXPECT_EQ(outcome.Nodes, expected.Nodes);
    }
}
