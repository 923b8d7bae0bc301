/*
 * Checks the rules that decide whether two tag records count as the same track, how records are
 * ordered by the compared fields, and which records a search leaves out. Most tests are tables: a
 * row holds criteria, inputs and the expected result, and one loop runs the rows and prints enough
 * to find a failing one. Two small builders turn percents and UTF-8 literals into criteria and
 * records. Matching and ordering by keys run with the records in both orders, because a match must
 * not depend on which record comes first and a comparison must change its sign.
 */
#include "search/MatchingRules.h"

#include "genlibrary/LibraryGenerator.h"
#include "search/Collation.h"
#include "search/SearchCriteria.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

// Decodes explicitly as UTF-8, so that rows with Ö or a no-break space reach the rules as those
// characters.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Duration defaults to the same 200 for each record, so two records differ in time only where a
// row says so. A row that sets a duration has to pass the album too, hence the empty strings
// before 185 and 186.
TNodeTagRec Rec(const char* artist, const char* name, const char* album = "", int duration = 200) {
    TNodeTagRec rec;
    rec.Artist = U(artist);
    rec.Name = U(name);
    rec.Album = U(album);
    rec.Duration = duration;
    return rec;
}

/// Criteria with the fields compared at the given percent; 0 leaves a field out.
TSearchCriteria Criteria(int artistPercent, int namePercent, int albumPercent = 0,
                         bool sameTime = false) {
    // Members not assigned below, such as EmptyFieldsDiffer and TimeTolerance, keep the defaults
    // of TSearchCriteria; tests that need other values set them afterwards.
    TSearchCriteria criteria;
    criteria.CompareArtist = artistPercent > 0;
    criteria.CompareName = namePercent > 0;
    criteria.CompareAlbum = albumPercent > 0;
    criteria.SameTime = sameTime;
    // The divisor must be a double: 80 / 100.0 gives 0.8, while integer division would give 0.
    // Nothing is clamped, so 150 becomes 1.5, which a similarity of at most 1 can't reach.
    criteria.ArtistThreshold = artistPercent / 100.0;
    criteria.NameThreshold = namePercent / 100.0;
    criteria.AlbumThreshold = albumPercent / 100.0;
    return criteria;
}

} // namespace

// At 100 percent a field must be equal apart from case, so punctuation and double spaces count.
// Below 100 punctuation is dropped and the similarity of the letter pairs must reach the
// threshold, equality included. Each compared field has to pass; with none compared, any two
// records match.
TEST(MatchingRules, IsSameTagCases) {
    struct TCase {
        const char* Label;
        TSearchCriteria Criteria;
        TNodeTagRec A;
        TNodeTagRec B;
        bool Expected;
    };
    // Similarity is twice the shared letter pairs over the pairs of both texts. Healed and Sealed
    // share 4 of 5 pairs each: 8 / 10 = 0.8, so 80 passes and 81 fails. Hey Jude has 5 pairs and
    // Hey Jude - Live has 8: 10 / 13 = 0.769, between 76 and 77. The no-break space is dropped,
    // which joins the words and adds the pair YJ: 10 / 11 = 0.909, still above 0.9.
    const TCase cases[] = {
        {"case ignored at 100", Criteria(100, 0), Rec("Queen", "x"), Rec("queen", "y"), true},
        {"non-ASCII case at 100", Criteria(100, 0), Rec("BJÖRK", ""), Rec("björk", ""), true},
        {"punctuation counts at 100", Criteria(100, 0), Rec("AC/DC", ""), Rec("ACDC", ""), false},
        {"punctuation dropped at 99", Criteria(99, 0), Rec("AC/DC", ""), Rec("acdc", ""), true},
        {"spaces count at 100", Criteria(0, 100), Rec("", "Hey Jude"), Rec("", "Hey  Jude"), false},
        {"one-char words below 100", Criteria(0, 50), Rec("", "Track 1"), Rec("", "Track 2"), true},
        {"one-char words at 100", Criteria(0, 100), Rec("", "Track 1"), Rec("", "Track 2"), false},
        {"empty artists at 100", Criteria(100, 0), Rec("", "a"), Rec("", "b"), true},
        {"empty artists below 100", Criteria(10, 0), Rec("", "a"), Rec("", "b"), true},
        {"empty against text", Criteria(10, 0), Rec("", "a"), Rec("Queen", "a"), false},
        {"A against B", Criteria(10, 0), Rec("A", ""), Rec("B", ""), false},
        {"similarity equal to threshold", Criteria(0, 80), Rec("", "Healed"), Rec("", "Sealed"),
         true},
        {"similarity below threshold", Criteria(0, 81), Rec("", "Healed"), Rec("", "Sealed"),
         false},
        {"France/French at 40", Criteria(0, 40), Rec("", "France"), Rec("", "French"), true},
        {"spaced dash at 76", Criteria(0, 76), Rec("", "Hey Jude"), Rec("", "Hey Jude - Live"),
         true},
        {"spaced dash at 77", Criteria(0, 77), Rec("", "Hey Jude"), Rec("", "Hey Jude - Live"),
         false},
        {"no-break space below 100", Criteria(0, 90), Rec("", "Hey\u00A0Jude"), Rec("", "Hey Jude"),
         true},
        {"artist fails first", Criteria(100, 100), Rec("Queen", "Song"), Rec("King", "Song"),
         false},
        {"album compared", Criteria(0, 100, 100), Rec("", "Song", "Abbey Road"),
         Rec("", "song", "ABBEY ROAD"), true},
        {"album differs", Criteria(0, 100, 100), Rec("", "Song", "Help"),
         Rec("", "Song", "Revolver"), false},
        {"album ignored when off", Criteria(0, 100), Rec("", "Song", "Help"),
         Rec("", "Song", "Revolver"), true},
        {"185 s against 186 s", Criteria(0, 100, 0, true), Rec("", "S", "", 185),
         Rec("", "S", "", 186), false},
        {"equal durations", Criteria(0, 100, 0, true), Rec("", "S", "", 185), Rec("", "s", "", 185),
         true},
        {"durations only", Criteria(0, 0, 0, true), Rec("A", "X", "", 185), Rec("B", "Y", "", 185),
         true},
        {"durations ignored when off", Criteria(0, 100), Rec("", "S", "", 185),
         Rec("", "S", "", 186), true},
        {"nothing compared", Criteria(0, 0), Rec("A", "X", "P", 1), Rec("B", "Y", "Q", 2), true},
        {"threshold above 1 never matches", Criteria(0, 150), Rec("", "Same"), Rec("", "Same"),
         false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsSameTag(c.Criteria, c.A, c.B), c.Expected) << c.Label;
        EXPECT_EQ(IsSameTag(c.Criteria, c.B, c.A), c.Expected) << c.Label << " (swapped)";
    }
}

// Runs the symmetry rule over many near matches, where counting shared pairs from one side only
// would be most likely to show a difference.
TEST(MatchingRules, IsSameTagIsSymmetricOnGeneratedLibraries) {
    TGenOptions options;
    options.TrackCount = 300;
    options.DuplicateShare = 0.4;
    options.StressVocabulary = true; // many near-identical names
    const TTrackList records = ToTrackRecords(GenerateTracks(options));
    // Mixes fuzzy fields with exact ones and with equal durations, so that both ways of comparing
    // a field meet in one decision.
    const TSearchCriteria criteria[] = {Criteria(60, 50), Criteria(0, 85, 30),
                                        Criteria(100, 70, 0, true), Criteria(25, 100, 100)};
    // Counts matches over all four criteria together. If each pair came out false, the symmetry
    // check would pass without ever having compared two matches.
    int matches = 0;
    for (const TSearchCriteria& c : criteria)
        for (std::size_t i = 0; i < records.size(); ++i)
            for (std::size_t j = i + 1; j < records.size(); j += 3) {
                const bool ab = IsSameTag(c, *records[i], *records[j]);
                // ASSERT ends the test at the first asymmetric pair; EXPECT could print thousands
                // of failures here.
                ASSERT_EQ(ab, IsSameTag(c, *records[j], *records[i]))
                    << records[i]->Name.toStdString() << " / " << records[j]->Name.toStdString();
                matches += ab ? 1 : 0;
            }
    EXPECT_GT(matches, 0); // the pairs exercised both outcomes
}

TEST(MatchingRules, IsFuzzySearchWhenAComparedThresholdIsBelowOne) {
    struct TCase {
        const char* Label;
        TSearchCriteria Criteria;
        bool Expected;
    };
    TSearchCriteria unticked = Criteria(0, 100);
    unticked.ArtistThreshold = 0.5; // a low threshold of a field not compared
    // A percent of 0 also leaves a threshold of 0.0, which is below one. The rows with fields left
    // out therefore come out false only if the compare flags are respected along with the
    // thresholds.
    const TCase cases[] = {
        {"nothing compared", Criteria(0, 0), false},
        {"all at 100", Criteria(100, 100, 100), false},
        {"name at 99", Criteria(100, 99), true},
        {"artist at 10", Criteria(10, 100), true},
        {"album at 50", Criteria(0, 100, 50), true},
        {"threshold above 1", Criteria(150, 100), false},
        {"same time only", Criteria(0, 0, 0, true), false},
        {"low threshold not compared", unticked, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsFuzzySearch(c.Criteria), c.Expected) << c.Label;
}

// A field is a key only when its compare flag is set, and the first key that differs decides.
// Zed/apple against Abba/APPLE ties on the name, ignoring case, so the artist decides and the
// result is positive. Thresholds play no part: the same records give the same sign at 10 percent.
TEST(MatchingRules, CompareByKeysUsesNameArtistAlbumDurationInThatOrder) {
    const TTextCollator collator;
    struct TCase {
        const char* Label;
        TSearchCriteria Criteria;
        TNodeTagRec A;
        TNodeTagRec B;
        int Expected; ///< sign
    };
    const TCase cases[] = {
        {"name before artist", Criteria(100, 100), Rec("Zed", "Apple"), Rec("Abba", "Banana"), -1},
        {"artist when names equal", Criteria(100, 100), Rec("Zed", "apple"), Rec("Abba", "APPLE"),
         1},
        {"artist alone", Criteria(100, 0), Rec("Zed", "Apple"), Rec("Abba", "Banana"), 1},
        {"only album", Criteria(0, 0, 100), Rec("A", "Z", "Help"), Rec("Z", "A", "Abbey Road"), 1},
        {"case ignored", Criteria(100, 100, 100), Rec("queen", "so", "ok"),
         Rec("QUEEN", "SO", "OK"), 0},
        {"not case-sensitive order", Criteria(0, 100), Rec("", "apple"), Rec("", "Banana"), -1},
        {"duration last", Criteria(0, 100, 0, true), Rec("", "S", "", 185), Rec("", "s", "", 186),
         -1},
        {"duration when asked only", Criteria(0, 100), Rec("", "S", "", 185), Rec("", "s", "", 186),
         0},
        {"duration alone", Criteria(0, 0, 0, true), Rec("", "B", "", 300), Rec("", "A", "", 20), 1},
        {"no key", Criteria(0, 0), Rec("A", "A", "A", 1), Rec("B", "B", "B", 2), 0},
        {"thresholds do not matter", Criteria(10, 10), Rec("Zed", "apple"), Rec("Abba", "APPLE"),
         1},
    };
    for (const TCase& c : cases) {
        const int ab = CompareByKeys(c.Criteria, collator, c.A, c.B);
        const int ba = CompareByKeys(c.Criteria, collator, c.B, c.A);
        // Reduces the result to -1, 0 or 1, so that only its sign is tested: 5 gives 1 - 0 = 1 and
        // -3 gives 0 - 1 = -1.
        EXPECT_EQ((ab > 0) - (ab < 0), c.Expected) << c.Label;
        // Sorting relies on this: if swapping two records did not flip the sign, the order would
        // be inconsistent.
        EXPECT_EQ((ba > 0) - (ba < 0), -c.Expected) << c.Label << " (swapped)";
    }
}

TEST(MatchingRules, CompareByNameIgnoresEverythingButTheName) {
    const TTextCollator collator;
    // Artist, album and duration all point the other way, so a negative result can come only from
    // the name. By character code "a" (97) would follow "B" (66); the collator puts apple first.
    EXPECT_LT(CompareByName(collator, Rec("Zed", "apple", "Z", 9), Rec("Abba", "Banana", "A", 1)),
              0);
    EXPECT_EQ(CompareByName(collator, Rec("Zed", "HELP", "Z", 9), Rec("Abba", "help", "A", 1)), 0);
    EXPECT_GT(CompareByName(collator, Rec("", "b"), Rec("", "A")), 0);
}

TEST(MatchingRules, AdmissionRules) {
    struct TEmptyCase {
        const char* Label;
        TSearchCriteria Criteria;
        bool EmptyFieldsDiffer;
        const char* Artist;
        const char* Name;
        const char* Album;
        bool LeftOut;
    };
    // One empty field is enough to leave a record out, but only if that field is compared and the
    // rule is on. The threshold does not matter, and a field holding a single space counts as
    // filled.
    const TEmptyCase cases[] = {
        {"rule off", Criteria(100, 100, 100), false, "", "", "", false},
        {"compared artist empty", Criteria(100, 100), true, "", "Song", "", true},
        {"compared name empty", Criteria(0, 50), true, "A", "", "B", true},
        {"compared album empty", Criteria(0, 0, 100), true, "A", "B", "", true},
        {"empty album not compared", Criteria(100, 100), true, "A", "B", "", false},
        {"spaces are not empty", Criteria(100, 100, 100), true, " ", " ", " ", false},
        {"nothing compared", Criteria(0, 0), true, "", "", "", false},
    };
    // Copies each row, because the array is const and the builder has no parameter for
    // EmptyFieldsDiffer.
    for (TEmptyCase c : cases) {
        c.Criteria.EmptyFieldsDiffer = c.EmptyFieldsDiffer;
        EXPECT_EQ(IsLeftOutForEmptyField(c.Criteria, U(c.Artist), U(c.Name), U(c.Album)), c.LeftOut)
            << c.Label;
    }

    TSearchCriteria criteria;
    // Goes through all four combinations; a missing track is left out only when dead tracks are to
    // be ignored.
    for (const bool ignore : {false, true})
        for (const bool missing : {false, true}) {
            criteria.IgnoreDeadTracks = ignore;
            EXPECT_EQ(IsLeftOutAsDead(criteria, missing), ignore && missing) << ignore << missing;
        }
}

// The tolerance is inclusive and works in both directions: 1 accepts 185 against 186 either way
// round but rejects 187, and 0 asks for equal durations.
TEST(MatchingRules, TimeToleranceAllowsDurationsUpToNSecondsApart) {
    TSearchCriteria criteria;
    struct TCase {
        int Tolerance;
        int A;
        int B;
        bool Expected;
    };
    // The largest int minus the smallest is 4294967295, too big for a 32-bit int. Wrapped round it
    // would be -1, which looks like one second apart and would pass a tolerance of 10. The last
    // row lies exactly 10 apart at the lower end and must still match.
    const TCase cases[] = {
        {0, 185, 185, true},
        {0, 185, 186, false},
        {1, 185, 186, true},
        {1, 186, 185, true},
        {1, 185, 187, false},
        {2, 185, 187, true},
        {10, 100, 111, false},
        // No overflow at the ends of the range.
        {10, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), false},
        {10, std::numeric_limits<int>::min(), std::numeric_limits<int>::min() + 10, true},
    };
    for (const TCase& c : cases) {
        criteria.TimeTolerance = c.Tolerance;
        EXPECT_EQ(IsSameDuration(criteria, c.A, c.B), c.Expected)
            << c.Tolerance << ' ' << c.A << ' ' << c.B;
    }
}
