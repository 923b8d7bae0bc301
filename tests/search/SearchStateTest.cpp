#include "search/SearchState.h"

#include <gtest/gtest.h>

TEST(SearchState, RoundHalfEvenSendsTiesToTheEvenNeighbour) {
    struct TCase {
        double Value;
        int Expected;
    };
    const TCase cases[] = {
        {0.0, 0},       {0.5, 0},
        {1.5, 2},       {2.5, 2},
        {3.5, 4},       {-0.5, 0},
        {-1.5, -2},     {-2.5, -2},
        {2.4999999, 2}, {2.5000001, 3},
        {-2.6, -3},     {99.5, 100},
        {100.5, 100},   {1e9 + 0.5, 1000000000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RoundHalfEven(c.Value), c.Expected) << c.Value;
}

TEST(SearchState, ProgressPositionScalesRoundsAndGuardsAZeroTotal) {
    struct TCase {
        int Count;
        int Total;
        int Span;
        int Base;
        int Expected;
    };
    const TCase cases[] = {
        {0, 0, 25, 25, 25},  // no total: the phase's start
        {5, -1, 25, 50, 50}, // nor a negative one
        {0, 10, 25, 0, 0},
        {10, 10, 25, 25, 50},
        {1, 3, 25, 0, 8},                // 8.33
        {1, 4, 10, 0, 2},                // 2.5 to even
        {3, 4, 10, 0, 8},                // 7.5 to even
        {1, 4, 50, 25, 38},              // 37.5 to even
        {3, 4, 50, 25, 62},              // 62.5 to even
        {2000000, 2000000, 50, 50, 100}, // no overflow with large counts
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProgressPosition(c.Count, c.Total, c.Span, c.Base), c.Expected)
            << c.Count << "/" << c.Total << " of " << c.Span << " from " << c.Base;
}
