#include "search/Collation.h"

#include "support/QtPrinting.h"
#include "util/TextCase.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

TEST(Collation, KeyBytesOrderAsQtsCollatorInEveryLocale) {
    // Awkward texts: case, composed and decomposed accents (marks in either
    // order, which only normalization makes equal), a soft hyphen (ignored
    // by the collation), letters some locales sort apart, digits, punctuation, CJK,
    // a character outside the BMP, a lone surrogate and texts whose keys outgrow a
    // first guess of their length.
    const QStringList texts = {U(""),
                               U(" "),
                               U("\u00AD"),
                               U("a"),
                               U("A"),
                               U("ab"),
                               U("aB"),
                               U("a b"),
                               U("a-b"),
                               U("a.b"),
                               U("a_b"),
                               U("(Live)"),
                               U("!"),
                               U("école"),
                               U("e\u0301cole"),
                               U("ÉCOLE"),
                               U("ecole"),
                               U("a\u0301\u0323"),
                               U("a\u0323\u0301"),
                               U("\u1EA1\u0301"),
                               U("Beyoncé"),
                               U("Beyonce\u0301"),
                               U("Beyon\u00ADcé"),
                               U("Straße"),
                               U("STRASSE"),
                               U("Äpfel"),
                               U("apfel"),
                               U("Ångström"),
                               U("Öl"),
                               U("oe"),
                               U("Zebra"),
                               U("zoo"),
                               U("İstanbul"),
                               U("istanbul"),
                               U("ı"),
                               U("Ωmega"),
                               U("ω"),
                               U("1"),
                               U("10"),
                               U("2"),
                               U("Track 2"),
                               U("Track 10"),
                               U("①"),
                               U("٣"),
                               U("東京"),
                               U("日本"),
                               U("にほん"),
                               U("ニホン"),
                               U("ﾆﾎﾝ"),
                               U("한국"),
                               U("𝄞 music"),
                               U("😀"),
                               QString(QChar(0xD800)),
                               U("東京").repeated(40),
                               U("ÀÉÎÕÜ").repeated(30)};
    std::vector<std::unique_ptr<TTextCollator>> collators;
    collators.push_back(std::make_unique<TTextCollator>());
    for (const char* name : {"C", "en_US", "de_DE", "sv_SE", "ja_JP", "tr_TR", "zh_TW"})
        collators.push_back(std::make_unique<TTextCollator>(QLocale(QString::fromLatin1(name))));
    for (const auto& collator : collators) {
        SCOPED_TRACE(collator->Locale().name().toStdString());
        // All keys in one buffer, as a sort holds them.
        std::vector<char> keys;
        std::vector<std::size_t> keyAt;
        for (const QString& text : texts) {
            const QString lower = LowerText(text);
            keyAt.push_back(keys.size());
            collator->AppendSortKeyOfLowerText(reinterpret_cast<const char16_t*>(lower.utf16()),
                                               lower.size(), keys);
        }
        const bool isC = collator->Locale().language() == QLocale::C;
        const auto sign = [](int value) { return (value > 0) - (value < 0); };
        for (std::size_t a = 0; a < keyAt.size(); ++a) {
            for (std::size_t b = 0; b < keyAt.size(); ++b) {
                const QString& textA = texts[static_cast<qsizetype>(a)];
                const QString& textB = texts[static_cast<qsizetype>(b)];
                const int byBytes = sign(
                    TTextCollator::CompareSortKeys(keys.data() + keyAt[a], keys.data() + keyAt[b]));
                const std::string pair = textA.toStdString() + " / " + textB.toStdString();
                EXPECT_EQ(byBytes, sign(collator->SortKey(textA).compare(collator->SortKey(textB))))
                    << pair;
                // QCollator itself: it puts an empty text first before asking ICU, and
                // under C its keys and its comparison differ (code points against
                // folded code units), so only its keys count there.
                if (!isC && !textA.isEmpty() && !textB.isEmpty()) {
                    EXPECT_EQ(byBytes, collator->Compare(textA, textB)) << pair;
                }
            }
        }
    }
}
