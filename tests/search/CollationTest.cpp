#include "search/Collation.h"

#include "support/QtPrinting.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(Collation, CollationIgnoresCaseAndFollowsTheLocale) {
    const TTextCollator collator;
    EXPECT_EQ(collator.Compare(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    EXPECT_EQ(collator.Compare(U("ÉCOLE"), U("école")), 0);
    EXPECT_EQ(collator.Compare(QStringLiteral("apple"), QStringLiteral("Banana")), -1);
    EXPECT_EQ(collator.Compare(QStringLiteral("Zebra"), QStringLiteral("apple")), 1);
    // Accented letters sort beside their base letter, not after "z" (as raw code
    // points would put them, e.g. under the C locale).
    QStringList words = {U("zoo"), U("école"), U("ear"), U("fig"), U("Eve")};
    std::sort(words.begin(), words.end(),
              [&](const QString& a, const QString& b) { return collator.Compare(a, b) < 0; });
    EXPECT_EQ(words, (QStringList{U("ear"), U("école"), U("Eve"), U("fig"), U("zoo")}));

    // Sort keys order as Compare does.
    for (const QString& a : words)
        for (const QString& b : words) {
            const int byKey = collator.SortKey(a).compare(collator.SortKey(b));
            EXPECT_EQ((byKey > 0) - (byKey < 0), collator.Compare(a, b))
                << a.toStdString() << " / " << b.toStdString();
        }
}
