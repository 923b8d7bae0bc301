/*
 * Checks that a snapshot of a criteria source carries over its switches and turns its percents
 * into fractions, first for the defaults and then for changed values.
 */
#include "search/SearchCriteria.h"

#include "search/MatchingRules.h"

#include <gtest/gtest.h>

TEST(SearchCriteria, CriteriaSnapshotTakesPercentsAsFractions) {
    const TSearchCriteria defaults = TakeCriteriaSnapshot(TDefaultCriteriaSource());
    EXPECT_TRUE(defaults.CompareName);
    EXPECT_TRUE(defaults.CompareArtist);
    EXPECT_FALSE(defaults.CompareAlbum);
    EXPECT_FALSE(defaults.SameTime);
    EXPECT_FALSE(defaults.IgnoreDeadTracks);
    EXPECT_FALSE(defaults.EmptyFieldsDiffer);
    EXPECT_EQ(defaults.NameThreshold, 1.0); // exactly: 100 % asks for equality
    EXPECT_EQ(defaults.ArtistThreshold, 1.0);
    EXPECT_EQ(defaults.AlbumThreshold, 1.0);
    // Depends on the exact 1.0 above: a compared threshold even slightly below it would make the
    // default search fuzzy.
    EXPECT_FALSE(IsFuzzySearch(defaults));

    TDefaultCriteriaSource dialog;
    dialog.CompareName = false;
    dialog.CompareAlbum = true;
    dialog.SameTime = true;
    dialog.IgnoreDeadTracks = true;
    dialog.EmptyFieldsDiffer = true;
    dialog.NamePercent = 85; // taken although the name is not compared
    dialog.ArtistPercent = 10;
    // Out of the usual range on purpose: the value is passed on unclamped and arrives as 1.5.
    dialog.AlbumPercent = 150;
    const TSearchCriteria taken = TakeCriteriaSnapshot(dialog);
    EXPECT_FALSE(taken.CompareName);
    EXPECT_TRUE(taken.CompareAlbum);
    EXPECT_TRUE(taken.SameTime);
    EXPECT_TRUE(taken.IgnoreDeadTracks);
    EXPECT_TRUE(taken.EmptyFieldsDiffer);
    EXPECT_EQ(taken.NameThreshold, 85 / 100.0);
    EXPECT_EQ(taken.ArtistThreshold, 0.1);
    EXPECT_EQ(taken.AlbumThreshold, 1.5);
}
