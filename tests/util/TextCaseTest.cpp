/*
 * Checks the text helpers for case mapping, trimming and comparison. The common rule is that a
 * case change maps one UTF-16 unit to one unit, so positions in the original and the mapped text
 * stay interchangeable. The byte-based helpers are held to ASCII and must leave other bytes alone.
 */
#include "util/TextCase.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(TextCase, CaseMappingNeverChangesTheLength) {
    struct TCase {
        QString Text;
        QString Lower;
        QString Upper;
    };
    // Characters whose full upper-case form is longer, such as ß and the ﬁ ligature, stay
    // unchanged. The emoji takes two units, and neither half may be altered while the letters
    // around it are mapped.
    const TCase cases[] = {
        {U("Straße"), U("straße"), U("STRAßE")}, // no "SS": one unit in, one unit out
        {U("ﬁne"), U("ﬁne"), U("ﬁNE")},
        {U("ÀÉÎõü Ωω"), U("àéîõü ωω"), U("ÀÉÎÕÜ ΩΩ")},
        {QStringLiteral("a\U0001F600B"), QStringLiteral("a\U0001F600b"),
         QStringLiteral("A\U0001F600B")},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(LowerText(c.Text), c.Lower) << c.Text.toStdString();
        EXPECT_EQ(UpperText(c.Text), c.Upper) << c.Text.toStdString();
    }
    EXPECT_TRUE(SameTextIgnoringCase(U("BJÖRK"), U("björk")));
    EXPECT_FALSE(SameTextIgnoringCase(U("Straße"), U("STRASSE")));
    EXPECT_FALSE(SameTextIgnoringCase(QStringLiteral("a"), QStringLiteral("a ")));
}

// The ASCII shortcut must agree with Qt's simple case mapping on every code unit.
TEST(TextCase, EveryCodeUnitLowerCasesAsQtMapsIt) {
    QString units;
    QString expected;
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop; a char16_t
    // would wrap to 0. Lone surrogates are included, as the mapping works on single units.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        units += QChar(static_cast<char16_t>(unit));
        expected += QChar(static_cast<char16_t>(QChar::toLower(unit)));
    }
    EXPECT_EQ(LowerText(units), expected);
    EXPECT_EQ(LowerText(QStringLiteral("already lower 1")), QStringLiteral("already lower 1"));
}

TEST(TextCase, TrimControlRemovesCodesUpToSpaceAtBothEnds) {
    EXPECT_EQ(TrimControl(QStringLiteral("\x01\t a b \r\n\x1F")), QStringLiteral("a b"));
    // A no-break space lies above the plain space in code order, so it is kept. Blanks inside the
    // text stay too, and text made up only of trimmed characters becomes empty.
    EXPECT_EQ(TrimControl(QStringLiteral("\u00A0a\u00A0")), QStringLiteral("\u00A0a\u00A0"));
    EXPECT_EQ(TrimControl(QStringLiteral(" \t ")), QString());
    EXPECT_EQ(TrimControl(std::string_view("\x01\t a b \r\n")), std::string_view("a b"));
    EXPECT_EQ(TrimControl(std::string_view(" \t ")), std::string_view());
}

TEST(TextCase, EqualsIgnoringAsciiCaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Track Type", "track type"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Track Type", "track type "));
    // The second bytes, 0x89 and 0xA9, differ by 0x20, just as ASCII letters of either case do.
    // Folding that bit without first checking for a letter would wrongly make them equal.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xc3\x89", "\xc3\xa9")); // É and é are not ASCII
}
