#include "library/LibraryUrl.h"

#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

namespace {

struct TUrlCase {
    const char* Url;
    TUrlPathResult Result;
    const char* Path;
};

class FileUrlToPathTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(FileUrlToPathTest, DecodesLocation) {
    const TUrlCase& c = GetParam();
    const TUrlPath path = FileUrlToPath(QString::fromUtf8(c.Url));
    EXPECT_EQ(path.Result, c.Result) << c.Url;
    EXPECT_EQ(path.Path, QString::fromUtf8(c.Path)) << c.Url;
}

constexpr auto Path = TUrlPathResult::Path;
constexpr auto NoPath = TUrlPathResult::NoPath;
constexpr auto Malformed = TUrlPathResult::MalformedEscape;

INSTANTIATE_TEST_SUITE_P(
    Locations, FileUrlToPathTest,
    ::testing::Values(TUrlCase{"file:///Music/a.mp3", Path, "/Music/a.mp3"},
                      TUrlCase{"file://localhost/Music/a.mp3", Path, "/Music/a.mp3"},
                      // "localhost" is only the host right after the scheme.
                      TUrlCase{"file:///srv/localhost/a.mp3", Path, "/srv/localhost/a.mp3"},
                      TUrlCase{"file://localhost/srv/localhost%20files/a.mp3", Path,
                               "/srv/localhost files/a.mp3"},
                      TUrlCase{"file:///My%20Music/Caf%C3%A9.mp3", Path, "/My Music/Café.mp3"},
                      TUrlCase{"file:///Ole%CC%81%20ELO/%E2%9D%A6.m4a", Path,
                               "/Ole\xCC\x81 ELO/❦.m4a"},
                      TUrlCase{"file:///a+b.mp3", Path, "/a+b.mp3"},
                      TUrlCase{"file:///800%25%20Length.mp3", Path, "/800% Length.mp3"},
                      TUrlCase{"file:///100%%.mp3", Path, "/100%.mp3"},
                      TUrlCase{"file:////server/share/a.mp3", Path, "//server/share/a.mp3"},
                      TUrlCase{"file:///a%2", Malformed, ""},
                      TUrlCase{"file:///a%zz.mp3", Malformed, ""},
                      TUrlCase{"http://example.com/a%", Malformed, ""},
                      TUrlCase{"file:///a%FF.mp3", NoPath, ""},       // not UTF-8
                      TUrlCase{"file:///a%ED%A0%80.mp3", NoPath, ""}, // an encoded surrogate
                      TUrlCase{"file:///a%00b.mp3", NoPath, ""}, // a NUL would shorten the name
                      TUrlCase{"http://example.com/a.mp3", NoPath, ""},
                      TUrlCase{"FILE:///a.mp3", NoPath, ""}, TUrlCase{"", NoPath, ""},
                      TUrlCase{"file://", NoPath, ""}, TUrlCase{"file://localhost", NoPath, ""},
                      // Another host, or a relative path, names no local file.
                      TUrlCase{"file://server/share/a.mp3", NoPath, ""},
                      TUrlCase{"file://localhostMusic/a.mp3", NoPath, ""}));

TEST_P(FileUrlToPathTest, MalformedEscapesAreToldWithoutDecoding) {
    const TUrlCase& c = GetParam();
    EXPECT_EQ(HasMalformedEscape(c.Url), c.Result == Malformed) << c.Url;
}

// The check without decoding pairs the "%" signs as the decoding does.
TEST(MalformedEscapeTest, PercentSignsPairAsInTheDecoding) {
    for (const char* url : {"file:///%%%41.mp3", "file:///a%%%", "file:///%%%%", "%%%4"}) {
        const bool malformed = FileUrlToPath(QString::fromUtf8(url)).Result == Malformed;
        EXPECT_EQ(HasMalformedEscape(url), malformed) << url;
    }
    EXPECT_FALSE(HasMalformedEscape("file:///%%%41.mp3"));
    EXPECT_TRUE(HasMalformedEscape("file:///a%%%"));
}

TEST(RegularFileExistsTest, OnlyRegularFilesCount) {
    TFixtureDir dir;
    const QString file = dir.WriteFile(QStringLiteral("Music/a b.mp3"), "x");
    EXPECT_TRUE(RegularFileExists(file));
    EXPECT_FALSE(RegularFileExists(dir.Path(QStringLiteral("Music"))));
    EXPECT_FALSE(RegularFileExists(dir.Path(QStringLiteral("Music/missing.mp3"))));
    EXPECT_FALSE(RegularFileExists(QString()));
    EXPECT_FALSE(RegularFileExists(file + QChar(u'\0') + QStringLiteral("x")));
}

// The probe keeps the last few folders open; moving between folders must not confuse it.
TEST(RegularFileExistsTest, ProbeAgreesAcrossFolders) {
    TFixtureDir dir;
    const QString a = dir.WriteFile(QStringLiteral("A/one.mp3"), "x");
    const QString b = dir.WriteFile(QStringLiteral("B/one.mp3"), "x");
    dir.WriteFile(QStringLiteral("A/sub/x"), "x");
    const QString c = dir.WriteFile(QStringLiteral("C/one.mp3"), "x");
    dir.WriteFile(QStringLiteral("D/other.mp3"), "x");
    const QString e = dir.WriteFile(QStringLiteral("E/one.mp3"), "x");
    const QString album = dir.WriteFile(QStringLiteral("Artist/Album/one.mp3"), "x");
    const std::pair<QString, bool> sequence[] = {
        {a, true},
        {dir.Path(QStringLiteral("A/two.mp3")), false},
        {b, true},
        {dir.Path(QStringLiteral("B/two.mp3")), false},
        {dir.Path(QStringLiteral("A/sub")), false},
        {a, true},
        {dir.Path(QStringLiteral("Gone/one.mp3")), false},
        {dir.Path(QStringLiteral("Gone/two.mp3")), false},
        {b, true},
        // A file where a folder should be, then an existing folder again.
        {a + QStringLiteral("/x"), false},
        {a, true},
        // More folders than the probe keeps open, then the first ones again.
        {c, true},
        {dir.Path(QStringLiteral("D/one.mp3")), false},
        {e, true},
        {dir.Path(QStringLiteral("Gone/one.mp3")), false},
        {b, true},
        {a, true},
        {dir.Path(QStringLiteral("E/two.mp3")), false},
        {e, true},
        // Below a missing folder, whose name begins an existing one's; each missing
        // folder looked at again once the last few have changed.
        {dir.Path(QStringLiteral("Art/Album/one.mp3")), false},
        {dir.Path(QStringLiteral("Artist/Gone/one.mp3")), false},
        {dir.Path(QStringLiteral("Artist/Gone/Deeper/one.mp3")), false},
        {a, true},
        {b, true},
        {c, true},
        {e, true},
        {dir.Path(QStringLiteral("Art/Other/one.mp3")), false},
        {album, true},
        {dir.Path(QStringLiteral("Artist/Gone/two.mp3")), false},
        {dir.Path(QStringLiteral("Artist/Album/two.mp3")), false},
        {album, true},
        {dir.Path(QStringLiteral("Artist/Album")), false},
        {QStringLiteral("/"), false},
        {QString(), false},
    };
    TRegularFileProbe probe;
    for (const auto& [path, exists] : sequence)
        EXPECT_EQ(probe.Exists(path), exists) << path.toStdString();
}

// A probe that keeps no path text checks the bytes without the decoder: it must tell
// Path from NoPath exactly as the decoder does. Every path of up to two bytes, of
// three whose last is drawn from the bytes at the edges of UTF-8's ranges, and of four
// drawn from those alone; each also with a byte after it.
TEST(FileUrlToPathBytesTest, WithoutTextAgreesWithTheDecoder) {
    const auto agree = [](const std::string& bytes) {
        for (const std::string& path : {bytes, bytes + 'x'}) {
            const std::string url = "file:///" + path;
            std::string withText;
            std::string withoutText;
            QString text;
            const TUrlPathResult decoded = FileUrlToPathBytes(url, withText, text);
            const TUrlPathResult checked = FileUrlToPathBytes(url, withoutText);
            if (decoded != checked ||
                (decoded == TUrlPathResult::Path && withText != withoutText)) {
                ADD_FAILURE() << "differ on " << QByteArray::fromStdString(path).toHex(' ').data();
                return false;
            }
        }
        return true;
    };
    const unsigned char edges[] = {0x00, 0x25, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                   0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                                   0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string bytes;
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            bytes.assign(1, static_cast<char>(a));
            if (b >= 0)
                bytes += static_cast<char>(b);
            if (!agree(bytes))
                return;
            if (b < 0)
                continue;
            for (const unsigned char c : edges) {
                if (!agree(bytes + static_cast<char>(c)))
                    return;
            }
        }
    }
    for (const unsigned char a : edges) {
        for (const unsigned char b : edges) {
            for (const unsigned char c : edges) {
                for (const unsigned char d : edges) {
                    if (!agree({char(a), char(b), char(c), char(d)}))
                        return;
                }
            }
        }
    }
}

} // namespace
