/*
 * Checks the text functions used for fuzzy comparison: a similarity from 0 to 1 based on shared
 * letter pairs, a filter that keeps word characters and spaces, a splitter and the extraction of
 * the pairs. Tables pin worked values and edge cases. Random texts then check symmetry and range,
 * and a pass over all 16-bit code units checks the filter against a plain per-unit rule.
 */
#include "search/StringComparison.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The unnamed namespace keeps this helper local, so the function of the same name in another test
// file does not clash at link time.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(StringComparison, SimilarityOfWorkedValuesAndEdgeCases) {
    struct TCase {
        const char* A;
        const char* B;
        double Expected;
    };
    // The value is 2 * shared / (pairs of A + pairs of B), ignoring case. France gives FR RA AN NC
    // CE and French gives FR RE EN NC CH; FR and NC are shared, so 4 / 10 = 0.4. With no pairs on
    // either side this would be 0 / 0, so the rows fix the outcome: 1.0 for two empty texts, 0.0
    // for A against B.
    const TCase cases[] = {
        {"France", "French", 0.4},
        {"Healed", "Sealed", 0.8},
        {"Hey Jude", "Hey Jude  Live", 10.0 / 13.0},
        {"aa", "aaa", 2.0 / 3.0},
        {"Yesterday", "yesterday", 1.0},
        {"A", "B", 0.0},
        {"John Lennon", "Lennon John", 1.0}, // word order does not matter
        {"Track 1", "Track 2", 1.0},         // one-character words give no pairs
        {"Part A", "Part B", 1.0},
        {"x y", "z", 0.0},
        {"", "Help", 0.0},
        {"", "", 1.0},
        {"  Hey   Jude ", "Hey Jude", 1.0},      // empty words and trimmed ends add nothing
        {"ÉCOLE", "école", 1.0},                 // case of non-ASCII letters
        {"Straße", "STRASSE", 2.0 * 3.0 / 11.0}, // ß stays ß upper-cased: ST TR RA Aß ßE
        {"東京タワー", "東京", 2.0 / 5.0},
        {"abab", "baba", 2.0 * 2.0 / 6.0}, // AB BA AB vs BA AB BA: each pair used once
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " / " << c.B);
        EXPECT_NEAR(StringSimilarity(U(c.A), U(c.B)), c.Expected, 1e-12);
        EXPECT_NEAR(StringSimilarity(U(c.B), U(c.A)), c.Expected, 1e-12);
    }
    // The thresholds meet these exactly: 0.8 and 0.4 must not come out a hair below.
    EXPECT_GE(StringSimilarity(QStringLiteral("Healed"), QStringLiteral("Sealed")), 80 / 100.0);
    // 4 / 10.0 and 40 / 100.0 round the same exact quotient and so give the same double. A formula
    // with more rounding steps could land just below and lose the match.
    EXPECT_GE(StringSimilarity(QStringLiteral("France"), QStringLiteral("French")), 40 / 100.0);
}

TEST(StringComparison, SimilarityIsSymmetricAndWithinZeroAndOne) {
    // A small alphabet with both cases makes shared and repeated pairs frequent; the spaces, the
    // dot and short lengths also bring in empty texts and one-character words.
    const QString alphabet = U("abAB cC.é1 ");
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may draw differently in another one.
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> length(0, 9);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    auto text = [&] {
        QString t;
        for (int n = length(random); n > 0; --n)
            t += alphabet[pick(random)];
        return t;
    };
    for (int i = 0; i < 3000; ++i) {
        const QString a = text();
        const QString b = text();
        const double ab = StringSimilarity(a, b);
        // Compares doubles exactly, without a tolerance, so swapping the arguments may not change
        // even the last bit.
        ASSERT_EQ(ab, StringSimilarity(b, a)) << a.toStdString() << " / " << b.toStdString();
        ASSERT_GE(ab, 0.0);
        ASSERT_LE(ab, 1.0);
    }
}

// Dropped characters are not replaced by a space: AC/DC becomes one word, while both spaces around
// a dropped & stay and leave an empty word between them.
TEST(StringComparison, WordCharsOnlyKeepsLettersDigitsAndSpacesInTheirCase) {
    struct TCase {
        QString Text;
        QString Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("AC/DC"), QStringLiteral("ACDC")},
        {QStringLiteral("Rock & Roll"), QStringLiteral("Rock  Roll")},
        {QStringLiteral("Hey Jude - Live"), QStringLiteral("Hey Jude  Live")},
        {QStringLiteral("Don't Stop!"), QStringLiteral("Dont Stop")},
        {QStringLiteral("a\u00A0b\tc\u2003d\ne"),
         QStringLiteral("abcde")}, // only U+0020 is a space
        {QStringLiteral("a\U0001F600b\U00020000c"), QStringLiteral("abc")}, // surrogate halves go
        {U("Привет 123 東京 ٣ Ωmega"), U("Привет 123 東京 ٣ Ωmega")}, // any script, any digits
        {U("Café ❦ “Noir”"), U("Café  Noir")},
        {QString(), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WordCharsOnly(c.Text), c.Expected) << c.Text.toStdString();
}

// The ASCII shortcut must keep exactly the units whose lower case is a word
// character or a space.
TEST(StringComparison, WordCharsOnlyDecidesEveryCodeUnitByItsLowerCase) {
    QString units;
    QString expected;
    // The counter is wider than a code unit on purpose: a char16_t would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const auto ch = static_cast<char16_t>(unit);
        units += QChar(ch);
        const auto lower = static_cast<char16_t>(QChar::toLower(unit));
        if (lower == u' ' || IsWordChar(lower))
            expected += QChar(ch);
    }
    // Filtering all units as one string also puts 0xDBFF directly before 0xDC00, a valid surrogate
    // pair, and still each unit must be judged alone.
    EXPECT_EQ(WordCharsOnly(units), expected);
}

// A text with n delimiters gives n + 1 pieces, empty ones included, so " a " gives three and an
// empty text gives one. A longer delimiter such as -- is consumed as a whole.
TEST(StringComparison, SplitTextEndsAPieceAtEveryDelimiter) {
    struct TCase {
        const char* Text;
        const char* Delimiter;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"", " ", {QString()}},
        {"one", " ", {QStringLiteral("one")}},
        {"a b", " ", {QStringLiteral("a"), QStringLiteral("b")}},
        {"a  b", " ", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {" a ", " ", {QString(), QStringLiteral("a"), QString()}},
        {"a--b--", "--", {QStringLiteral("a"), QStringLiteral("b"), QString()}},
    };
    for (const TCase& c : cases) {
        // The old entry must be gone afterwards: SplitText replaces the contents of the list,
        // whereas LetterPairs appends to it.
        QStringList list = {QStringLiteral("left over")};
        SplitText(list, U(c.Text), U(c.Delimiter));
        EXPECT_EQ(list, c.Expected) << '"' << c.Text << '"';
    }
}

TEST(StringComparison, LetterPairsAppendPairsOfEachWordWithinIt) {
    QStringList pairs = {QStringLiteral("kept")};
    // The trailing control character has to be trimmed, or A with it would count as a
    // two-character word and add a pair. No pair spans a space, so YJ does not appear.
    LetterPairs(QStringLiteral("\t HEY  JUDE A\x01"), pairs);
    EXPECT_EQ(pairs,
              (QStringList{QStringLiteral("kept"), QStringLiteral("HE"), QStringLiteral("EY"),
                           QStringLiteral("JU"), QStringLiteral("UD"), QStringLiteral("DE")}));
    pairs.clear();
    LetterPairs(QStringLiteral("A B C"), pairs);
    EXPECT_TRUE(pairs.isEmpty());
}
