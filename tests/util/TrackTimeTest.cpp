#include "util/TrackTime.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

TEST(TrackTime, RoundsToTheNearestSecondHalfDown) {
    const std::pair<int, const char*> cases[] = {
        {0, "0:00"},        {59500, "0:59"},      {59501, "1:00"},        {185600, "3:06"},
        {3599499, "59:59"}, {3600000, "1:00:00"}, {36061000, "10:01:01"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatTrackTime(ms), QString::fromLatin1(text)) << ms;
}
