/*
 * Checks the readers that turn plist text into typed values, the stamp that shows whether a file
 * has changed, and the loop that feeds a file to the XML parser. Key names and numbers are run
 * through tables of accepted and refused spellings. The stamp and feeding tests each write a real
 * file into a fixture folder of their own, because they depend on file times and an open
 * descriptor.
 */
#include "library/PlistValues.h"

#include "support/LibraryFixture.h"
#include "util/FileDescriptor.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Spaces, tabs and line feeds at the ends are dropped before the comparison, but those inside a
// name count: "Bit  Rate" with two spaces and "BitRate" with none are both unknown.
TEST(PlistValues, KeysAreTrimmedAndLowerCasedPerUtf16Unit) {
    const std::pair<const char*, TTrackKey> cases[] = {
        {"Track Type", TTrackKey::TrackType},
        {"trac\u212A type", TTrackKey::TrackType}, // the Kelvin sign lower-cases to "k"
        {"\t PERSISTENT ID\n", TTrackKey::PersistentID},
        {"Bit Rate ", TTrackKey::BitRate},
        {"Bit  Rate", TTrackKey::None},
        {"BitRate", TTrackKey::None},
        {"Name\u00A0", TTrackKey::None}, // a no-break space is not trimmed
        {"N\u00E4me", TTrackKey::None},
        {"", TTrackKey::None},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(TrackKeyOf(key), expected) << key;
}

// Keys are compared eight bytes at a time: every byte of every name counts, in any
// case, and the codes next to the letters are no letters.
TEST(PlistValues, EveryKeyByteCountsInAnyCase) {
    // A key added here must not become another key by losing its last letter or gaining an "s",
    // since the loop below expects None for both.
    const std::pair<std::string, TTrackKey> keys[] = {
        {"Name", TTrackKey::Name},
        {"Artist", TTrackKey::Artist},
        {"Album", TTrackKey::Album},
        {"Kind", TTrackKey::Kind},
        {"Location", TTrackKey::Location},
        {"Size", TTrackKey::Size},
        {"Bit Rate", TTrackKey::BitRate},
        {"Total Time", TTrackKey::TotalTime},
        {"Date Added", TTrackKey::DateAdded},
        {"Persistent ID", TTrackKey::PersistentID},
        {"Rating", TTrackKey::Rating},
        {"Play Count", TTrackKey::PlayCount},
        {"Artwork Count", TTrackKey::ArtworkCount},
        {"Track Type", TTrackKey::TrackType},
    };
    for (const auto& [key, expected] : keys) {
        std::string upper = key;
        std::string lower = key;
        for (std::size_t i = 0; i < key.size(); ++i) {
            // The cast matters because toupper and tolower take only EOF or values that fit an
            // unsigned char, and a plain char may be negative.
            upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        }
        EXPECT_EQ(TrackKeyOf(upper), expected) << upper;
        EXPECT_EQ(TrackKeyOf(lower), expected) << lower;
        EXPECT_EQ(TrackKeyOf(key.substr(0, key.size() - 1)), TTrackKey::None) << key;
        EXPECT_EQ(TrackKeyOf(key + "s"), TTrackKey::None) << key;
        for (std::size_t i = 0; i < key.size(); ++i) {
            // '@' and '[' are the neighbours of 'A' and 'Z', '`' and '{' those of 'a' and 'z'.
            // Each pair differs by 0x20 like the two cases of a letter, so folding case by that
            // bit alone could confuse them. No name contains any of the five, so every replacement
            // has to miss.
            for (const char next : {'@', '[', '`', '{', '\x7F'}) {
                std::string changed = key;
                changed[i] = next;
                EXPECT_EQ(TrackKeyOf(changed), TTrackKey::None) << changed;
            }
        }
    }
}

TEST(PlistValues, NumbersFitTheirFieldOrAreRefused) {
    struct TCase {
        const char* Text;
        bool Fits32;
        int Value;
    };
    // The least int, -2147483648, still fits, while 2147483648 is one above the greatest and is
    // refused. One sign may stand before the digits, but two signs, or a sign alone, are no
    // number.
    const TCase cases[] = {
        {"05", true, 5},          {" +7\t", true, 7}, {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0}, {"+-5", false, 0},  {"+", false, 0},
        {"-", false, 0},          {"1.5", false, 0},  {"0x10", false, 0},
        {"", false, 0},
    };
    for (const TCase& c : cases) {
        // Refused rows expect 0, which is also the starting value, so they show that no partial
        // number is left behind: "1.5" must not leave 1.
        int value = 0;
        EXPECT_EQ(ParsePlistDecimal(c.Text, value), c.Fits32) << c.Text;
        EXPECT_EQ(value, c.Value) << c.Text;
    }
    qint64 wide = 0;
    // The type of the second argument sets the range: the text refused for an int above is
    // accepted for 64 bits.
    EXPECT_TRUE(ParsePlistDecimal("2147483648", wide));
    EXPECT_EQ(wide, 2147483648);

    quint64 id = 0;
    // Sixteen hexadecimal digits of four bits each fill the 64-bit id exactly, so this is the
    // greatest one. A seventeenth digit does not fit and is refused, as is a sign.
    EXPECT_TRUE(ParsePlistPersistentID("FFFFFFFFFFFFFFFF", id));
    EXPECT_EQ(id, ~quint64(0));
    EXPECT_FALSE(ParsePlistPersistentID("1FFFFFFFFFFFFFFFF", id));
    EXPECT_FALSE(ParsePlistPersistentID("-1", id));
}

TEST(PlistValues, FileStampSeesAChangeOfSizeAlone) {
    TFixtureDir dir;
    const QString path = dir.WriteFile(QStringLiteral("a.xml"), "<plist/>");
    const std::optional<TFileStamp> before = FileStampOf(path);
    ASSERT_TRUE(before);
    struct stat info {};
    // The times must be read before the file is rewritten, because writing changes the
    // modification time that is put back below.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    dir.WriteFile(QStringLiteral("a.xml"), "<plist></plist>");
    // The same modification time, to the nanosecond, and another size.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const std::optional<TFileStamp> after = FileStampOf(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ModifiedNs, before->ModifiedNs);
    // The times are equal again, so the difference has to come from the size: 8 bytes before, 15
    // after.
    EXPECT_NE(after, before);
    EXPECT_FALSE(FileStampOf(dir.Path(QStringLiteral("missing.xml"))));
}

TEST(PlistValues, FeedingStopsAtTheLimit) {
    TFixtureDir dir;
    // The first 8 bytes, "<plist/>", are a complete document. The text behind them is an error in
    // XML, so the outcome shows whether the parser was given more than the limit allows.
    const QString path = dir.WriteFile(QStringLiteral("a.xml"), "<plist/>not XML");
    const TFileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY));
    ASSERT_TRUE(fd.IsOpen());
    const TExpatParser limited = MakePlistParser("UTF-8");
    const TFeedOutcome parsed = FeedPlistParser(limited.get(), fd.Get(), 8);
    EXPECT_EQ(parsed.Result, TFeedResult::Parsed);
    EXPECT_EQ(parsed.Bytes, 8);
    // An expat parser that has finished a document takes no further one without a reset, so the
    // run without a limit gets its own.
    const TExpatParser whole = MakePlistParser("UTF-8");
    EXPECT_EQ(FeedPlistParser(whole.get(), fd.Get()).Result, TFeedResult::ParseFailed);
}

} // namespace
