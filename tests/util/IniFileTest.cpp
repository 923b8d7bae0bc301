/*
 * Checks the parsing of INI integers and a full round trip through an INI file. The round trip
 * reads a hand-written file with mixed case, stray spaces and CRLF line ends, changes one key and
 * adds a section, then compares the whole file byte for byte, so damage to unrelated lines would
 * show.
 */
#include "util/IniFile.h"

#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(IniFile, ProfileIntegersAreDecimalOrHexadecimal) {
    // A sign goes before the prefix, so "-$10" is -16, and blanks are allowed only around the
    // number. A prefix without digits, two prefixes, two signs or trailing text make the whole
    // text invalid; no leading part is accepted.
    const struct {
        const char* Text;
        bool Ok;
        qint64 Value;
    } cases[] = {
        {"0", true, 0},     {"1", true, 1},     {"2", true, 2},      {" 12 ", true, 12},
        {"-3", true, -3},   {"+4", true, 4},    {"0x0", true, 0},    {"0x1F", true, 31},
        {"0X1f", true, 31}, {"$10", true, 16},  {"-$10", true, -16}, {"", false, 0},
        {"yes", false, 0},  {"true", false, 0}, {"0x", false, 0},    {"$", false, 0},
        {"1.5", false, 0},  {"12a", false, 0},  {"0x 1", false, 0},  {"--1", false, 0},
        {"$0x1", false, 0},
    };
    for (const auto& c : cases) {
        // Matches no expected value, so a parser that reports success without storing a result is
        // caught.
        qint64 value = -99;
        EXPECT_EQ(ParseProfileInteger(QString::fromLatin1(c.Text), value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCaseAndKeepsOtherLinesOnWrite) {
    TFixtureDir dir;
    const QString path =
        dir.WriteFile(QStringLiteral("a.ini"), "; kept\r\n[Other]\r\nisShowGuide=0\r\n\r\n"
                                               "[preferences]\r\n ISSHOWGUIDE = 0 \r\nextra=x\r\n");
    TIniFile ini(path);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Preferences"), QStringLiteral("isShowGuide"), true));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Preferences"), QStringLiteral("extra"), {}),
              QStringLiteral("x"));
    // A missing key returns the default passed in, which is why the existing key above is read
    // with the opposite default.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Preferences"), QStringLiteral("missing"), true));

    ASSERT_TRUE(ini.WriteBool(QStringLiteral("Preferences"), QStringLiteral("isShowGuide"), true));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The changed line takes the caller's spelling of the key and loses its blanks, while the
    // section header keeps its own case. A new section goes to the end, and the line ends are
    // written as plain line feeds.
    EXPECT_EQ(file.readAll(), QByteArray("; kept\n[Other]\nisShowGuide=0\n\n[preferences]\n"
                                         "isShowGuide=1\nextra=x\n[New]\nk=v\n"));
}
