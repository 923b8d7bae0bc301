#include "search/StringComparison.h"

#include <gtest/gtest.h>

TEST(StringComparison, Smoke) { EXPECT_DOUBLE_EQ(StringSimilarity("Healed", "Sealed"), 0.8); }
