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

// Durations of one rounded second share one text, the one FormatTrackTime gives.
TEST(TrackTime, TextsOfOneSecondAreHeldOnce) {
    TTrackTimeTexts texts;
    for (const int ms : {185400, 185600, 186000, 59500, 59501, 0})
        EXPECT_EQ(texts.Text(ms).Text(), FormatTrackTime(ms)) << ms;
    EXPECT_EQ(texts.Text(185499).Text().constData(), texts.Text(185000).Text().constData());
    EXPECT_NE(texts.Text(185499).Text().constData(), texts.Text(185501).Text().constData());
}

// A shared text reads as the QString it was made from, null and empty apart, and its
// copies share that one string.
TEST(SharedText, ReadsAsItsTextAndCopiesShareIt) {
    const TSharedText none;
    const TSharedText empty(QStringLiteral(""));
    const TSharedText kind(QStringLiteral("AAC audio file"));
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(none.Text().isNull());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(TSharedText(QString()).isNull());
    EXPECT_EQ(QString(kind), QStringLiteral("AAC audio file"));
    EXPECT_EQ(kind, u"AAC audio file");
    EXPECT_EQ(kind, TSharedText(QStringLiteral("AAC audio file")));
    EXPECT_FALSE(kind == none);
    EXPECT_TRUE(none == empty); // as QStrings do
    const TSharedText copy = kind;
    EXPECT_EQ(copy.Text().constData(), kind.Text().constData());
    EXPECT_EQ(kind.toStdString(), "AAC audio file");
}
