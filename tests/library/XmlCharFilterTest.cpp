#include "library/XmlCharFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct TFilterCase {
    const char* Name;
    std::string_view In;
    std::string_view Out;
};

const TFilterCase kCases[] = {
    {"raw controls go, DEL stays", "<a>\x01T\x04i\x1Ft\x7Fle</a>"sv, "<a>Tit\x7Fle</a>"sv},
    {"NUL goes", "<a>x\0y</a>"sv, "<a>xy</a>"sv},
    {"tab, line feed and carriage return stay", "<a>\t\n\r</a>"sv, "<a>\t\n\r</a>"sv},
    {"references to controls go", "<a>A&#4;B&#x1f;C&#x00000005;D&#0;</a>"sv, "<a>ABCD</a>"sv},
    {"other references stay", "<a>&#38;&#x85;&#9;&amp;&#X4;</a>"sv,
     "<a>&#38;&#x85;&#9;&amp;&#X4;</a>"sv},
    {"C1 controls stay", "<a>\xC2\x85</a>"sv, "<a>\xC2\x85</a>"sv},
    {"U+FFFE and U+FFFF go", "<a>\xEF\xBF\xBEx\xEF\xBF\xBF&#xFFFE;&#65535;</a>"sv, "<a>x</a>"sv},
    {"other EF sequences stay", "<a>\xEF\xBD\xB1\xEF\xBF\xBD</a>"sv,
     "<a>\xEF\xBD\xB1\xEF\xBF\xBD</a>"sv},
    {"a surrogate pair is its character", "<a>&#xD83D;&#xDE0E;&#55357;&#56846;</a>"sv,
     "<a>\xF0\x9F\x98\x8E\xF0\x9F\x98\x8E</a>"sv},
    {"lone surrogates go", "<a>&#xD83D;x&#xDE0E;&#xD800;&#38;</a>"sv, "<a>x&#38;</a>"sv},
    {"a reference cut by the end stays for the parser", "<a>&#x4"sv, "<a>&#x4"sv},
    {"not a reference", "<a>&#;&#x;&#12a;&#</a>"sv, "<a>&#;&#x;&#12a;&#</a>"sv},
};

/// The filter fed in two chunks split at `split`, then an empty last one, as the
/// feeding loop feeds it.
std::string FilterInChunks(std::string_view in, std::size_t split, TStreamOffsets* offsets) {
    TXmlCharFilter filter(offsets);
    std::string out;
    for (const std::string_view chunk : {in.substr(0, split), in.substr(split), ""sv}) {
        std::string buffer = filter.Held() + std::string(chunk);
        const std::size_t ready = filter.Filter(buffer.data(), buffer.size(), chunk.empty());
        out.append(buffer, 0, ready);
    }
    EXPECT_TRUE(filter.Held().empty());
    return out;
}

TEST(XmlCharFilter, TakesOutWhatXmlForbidsAndKeepsTheRest) {
    for (const TFilterCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        std::string storage;
        EXPECT_EQ(FilterXmlText(c.In, storage), c.Out);
    }
}

// A reference, a surrogate pair or a UTF-8 sequence cut by a chunk border is held
// back until it is whole; the parser's offsets still find every tag in the file.
TEST(XmlCharFilter, ChunkBordersChangeNothingAndOffsetsLeadBackToTheFile) {
    for (const TFilterCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        for (std::size_t split = 0; split <= c.In.size(); ++split) {
            SCOPED_TRACE(split);
            TStreamOffsets offsets;
            const std::string out = FilterInChunks(c.In, split, &offsets);
            ASSERT_EQ(out, c.Out);
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (out[i] != '<' && out[i] != '>')
                    continue;
                const auto at = static_cast<qint64>(i);
                EXPECT_EQ(c.In[static_cast<std::size_t>(offsets.FileOffset(at))], out[i]) << i;
                // A range ending at this byte ends right after it in the file too.
                EXPECT_EQ(c.In[static_cast<std::size_t>(offsets.FileEnd(at + 1) - 1)], out[i]);
            }
        }
    }
}

// The filter looks for what to take out many bytes at a time: each kind is found
// wherever it stands in a long text, in a block of its own or across two.
TEST(XmlCharFilter, FindsWhatToTakeOutAtEveryPlaceOfALongText) {
    const std::pair<std::string_view, std::string_view> kinds[] = {
        {"\x01"sv, ""sv},
        {"&#4;"sv, ""sv},
        {"\xEF\xBF\xBE"sv, ""sv},
        {"&amp;"sv, "&amp;"sv},
        {"\xEF\xBD\xB1"sv, "\xEF\xBD\xB1"sv},
    };
    const std::string text(200, 'a');
    for (const auto& [in, out] : kinds) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            std::string storage;
            const std::string input = text.substr(0, at) + std::string(in) + text.substr(at);
            const std::string expected = text.substr(0, at) + std::string(out) + text.substr(at);
            ASSERT_EQ(FilterXmlText(input, storage), expected) << at;
        }
    }
}

TEST(XmlCharFilter, Utf16IsRecognisedByItsFirstBytes) {
    EXPECT_TRUE(LooksLikeUtf16("\xFF\xFE<\0"sv));
    EXPECT_TRUE(LooksLikeUtf16("\xFE\xFF\0<"sv));
    EXPECT_TRUE(LooksLikeUtf16("<\0?\0"sv));
    EXPECT_TRUE(LooksLikeUtf16("\0<\0?"sv));
    EXPECT_FALSE(LooksLikeUtf16("<?xm"sv));
    EXPECT_FALSE(LooksLikeUtf16("\xEF\xBB\xBF<"sv));
    EXPECT_FALSE(LooksLikeUtf16(""sv));
}

} // namespace
