#pragma once

#include "library/XmlCharFilter.h"
#include "util/TextCase.h"

#include <QString>
#include <QtGlobal>

#include <expat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Keys and values of an iTunes-format library file, read one way by every parser
// of it (the library server's loader and track decoder, the search's reading path,
// the library generator's records), so that they cannot disagree.

// ---- Keys -------------------------------------------------------------------

/// A name of a key table: lower-case ASCII, and what it stands for.
template <typename T> struct TPlistName {
    std::string_view Name;
    T Value;
};

/// A key table, its names in order of length, with where the names of each length
/// begin (names are shorter than 64 bytes), which rules out most other keys at once
/// and leaves one to four names to compare; each name also as eight-byte words.
template <typename T, std::size_t N> struct TPlistNames {
    static constexpr std::size_t MaxLength = 63;
    static constexpr std::size_t MaxWords = (MaxLength + 7) / 8;
    TPlistName<T> Names[N];
    /// The names of length n are Names[From[n]] up to Names[From[n + 1]].
    std::size_t From[MaxLength + 2] = {};
    /// Byte k of a name is byte k % 8 of word k / 8 (counted from the lowest), the
    /// rest zero.
    quint64 Words[N][MaxWords] = {};
};

template <typename T, std::size_t N>
constexpr TPlistNames<T, N> PlistNames(const TPlistName<T> (&names)[N]) {
    TPlistNames<T, N> table{};
    std::size_t placed = 0;
    for (std::size_t length = 0; length <= table.MaxLength; ++length) {
        table.From[length] = placed;
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].Name.size() == length)
                table.Names[placed++] = names[i];
        }
    }
    table.From[table.MaxLength + 1] = placed;
    // A longer name would not be in the table: no key could match it.
    if (placed != N)
        throw "a key name is longer than TPlistNames::MaxLength";
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view name = table.Names[i].Name;
        for (std::size_t k = 0; k < name.size(); ++k) {
            const auto c = static_cast<unsigned char>(name[k]);
            if (c >= 0x80 || (c >= 'A' && c <= 'Z'))
                throw "a key name is not lower-case ASCII";
            table.Words[i][k / 8] |= quint64(c) << (8 * (k % 8));
        }
    }
    return table;
}

namespace PlistKeyWords {

/// The `count` (1 to 8) bytes at `bytes` as a word laid out as TPlistNames::Words,
/// read without touching a byte beyond them. Little-endian machines only.
inline quint64 Load(const char* bytes, std::size_t count) {
    const auto byte = [&](std::size_t k) {
        return quint64(static_cast<unsigned char>(bytes[k])) << (8 * k);
    };
    if (count == 8) {
        quint64 word = 0;
        std::memcpy(&word, bytes, 8);
        return word;
    }
    if (count >= 4) {
        // Two four-byte reads that overlap in the middle.
        quint32 low = 0;
        quint32 high = 0;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + count - 4, 4);
        return quint64(low) | (quint64(high) << (8 * (count - 4)));
    }
    return byte(0) | byte(count / 2) | byte(count - 1);
}

/// An ASCII word with its capitals made small, all eight bytes at once.
inline quint64 Lower(quint64 word) {
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 high = ones * 0x80;
    // No byte is above 0x7F, so no sum carries into the next byte.
    const quint64 fromA = (word + ones * (0x80 - 'A')) & high;
    const quint64 beyondZ = (word + ones * (0x80 - 'Z' - 1)) & high;
    return word | ((fromA & ~beyondZ) >> 2);
}

} // namespace PlistKeyWords

/// Lower-cases text per UTF-16 code unit, as keys are compared.
std::string LowerPlistText(std::string_view text);

/// True when every byte is ASCII. Eight bytes at a time: every key is looked at.
inline bool IsAsciiText(std::string_view text) {
    quint64 bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        quint64 word = 0;
        std::memcpy(&word, text.data() + i, 8);
        bits |= word;
    }
    for (; i < text.size(); ++i)
        bits |= static_cast<unsigned char>(text[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

/// Looks a key up in a table: the text trimmed of codes of 32 or less at both
/// ends, then lower-cased per UTF-16 code unit, must equal a name. Also used for
/// values compared the same way (a track type).
template <typename T, std::size_t N>
bool FindPlistName(std::string_view text, const TPlistNames<T, N>& table, T& found) {
    text = TrimControl(text);
    // Keys come by the million: an ASCII key is compared in place, eight bytes at a
    // time, and lower-casing keeps its length.
    if constexpr (std::endian::native == std::endian::little) {
        if (!text.empty() && text.size() <= table.MaxLength) {
            quint64 words[table.MaxWords];
            const std::size_t count = (text.size() + 7) / 8;
            quint64 bits = 0;
            for (std::size_t w = 0; w < count; ++w) {
                words[w] = PlistKeyWords::Load(text.data() + 8 * w,
                                               std::min<std::size_t>(8, text.size() - 8 * w));
                bits |= words[w];
            }
            if ((bits & 0x8080808080808080ull) == 0) {
                for (std::size_t w = 0; w < count; ++w)
                    words[w] = PlistKeyWords::Lower(words[w]);
                for (std::size_t i = table.From[text.size()]; i < table.From[text.size() + 1];
                     ++i) {
                    std::size_t w = 0;
                    while (w < count && words[w] == table.Words[i][w])
                        ++w;
                    if (w == count) {
                        found = table.Names[i].Value;
                        return true;
                    }
                }
                return false;
            }
        }
    }
    if (IsAsciiText(text)) {
        if (text.size() > table.MaxLength)
            return false;
        for (std::size_t i = table.From[text.size()]; i < table.From[text.size() + 1]; ++i) {
            if (EqualsIgnoringAsciiCase(text, table.Names[i].Name)) {
                found = table.Names[i].Value;
                return true;
            }
        }
        return false;
    }
    // Any other may still lower-case to a name ("Trac\u212A Type" is "track type").
    const std::string lowered = LowerPlistText(text);
    for (const TPlistName<T>& name : table.Names) {
        if (lowered == name.Name) {
            found = name.Value;
            return true;
        }
    }
    return false;
}

/// The track keys whose values the readers take; every other key is ignored.
enum class TTrackKey : quint8 {
    None,
    Name,
    Artist,
    Album,
    Kind,
    Location,
    Size,
    BitRate,
    TotalTime,
    DateAdded,
    PersistentID,
    Rating,
    PlayCount,
    ArtworkCount,
    TrackType
};

/// The track key a key text names; None for any other.
TTrackKey TrackKeyOf(std::string_view key);

// ---- Values -----------------------------------------------------------------

/// A value longer than this is not a track property; refusing it bounds memory.
constexpr std::size_t MaxPlistValueBytes = 1 << 20;

/// Decimal text, trimmed, with an optional sign, that fits the type entirely.
template <typename T> bool ParsePlistDecimal(std::string_view text, T& value) {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
    text = TrimControl(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" is not a number.
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return false;
    }
    const char* end = text.data() + text.size();
    T parsed = 0;
    const auto [ptr, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

/// One to sixteen hexadecimal digits, trimmed; sixteen may set the top bit.
bool ParsePlistPersistentID(std::string_view text, quint64& value);

/// How a track's Track Type reads, compared as keys are.
enum class TTrackType : quint8 { None, File, URL, Remote, Other };

/// None when the text trims to nothing.
TTrackType TrackTypeOf(std::string_view text);

/// Days since 1899-12-30 on the local wall clock of a moment in seconds since
/// 1970 (UTC), with the UTC offset in force at that moment (not today's), so that
/// summer dates stay right in winter. Call PrepareLocalTimeZone first.
double LocalDaysSince1899(double utcSeconds);

/// An XML Schema date-time (the usual "YYYY-MM-DDThh:mm:ssZ" read without building
/// texts; another offset, or none for local time, also goes), trimmed, as
/// LocalDaysSince1899; false when it is not a date.
bool ParsePlistDate(std::string_view text, double& days);
/// The same date-time as seconds since 1970 (UTC), for LocalDaysSince1899 later.
bool ParsePlistUtcSeconds(std::string_view text, double& seconds);

/// Reads the local time zone as it is now; dates converted after it use it.
void PrepareLocalTimeZone();

// ---- Files ------------------------------------------------------------------

/// What a file looks like on disk: its size and its modification time in
/// nanoseconds. Only compared for equality.
struct TFileStamp {
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

/// A half-open range of bytes of a file.
struct TByteRange {
    qint64 Begin = 0;
    qint64 End = 0;
};

/// The path in double quotes, as messages name a file.
QString QuotedPath(const QString& path);

/// The stamp of the file at the path; nothing when it cannot be found.
std::optional<TFileStamp> FileStampOf(const QString& path);
/// The stamp of an open file; nothing when it cannot be examined.
std::optional<TFileStamp> FileStampOf(int fd);

/// What a file is on disk: which file, how large, when last written. A file
/// replaced or written since has another identity.
struct TFileIdentity {
    quint64 Device = 0;
    quint64 Inode = 0;
    TFileStamp Stamp;
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

/// The identity of the file at the path, or of an open file; nothing when it
/// cannot be examined.
std::optional<TFileIdentity> FileIdentityOf(const QString& path);
std::optional<TFileIdentity> FileIdentityOf(int fd);

// ---- The parser -------------------------------------------------------------

struct TExpatParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
/// An expat parser, freed with its owner.
using TExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, TExpatParserFree>;

/// A parser that never reads the document type's external subset. `encoding`
/// null: the file's declaration (or byte order mark) decides. Null when out of memory.
TExpatParser MakePlistParser(const char* encoding);

enum class TFeedResult { Parsed, OutOfMemory, ReadFailed, ParseFailed, TooManyRemovals };

struct TFeedOutcome {
    TFeedResult Result = TFeedResult::Parsed;
    qint64 Bytes = 0; ///< how many bytes of the file were read
    int Error = 0;    ///< errno when the read failed
};

/// Feeds the first `limit` bytes of an open file (fewer when it is shorter) to the
/// parser in chunks read straight into its buffer, then ends the document. The
/// characters XML forbids are taken out of what the parser sees (TXmlCharFilter;
/// not from UTF-16 text); `offsets`, when given, learns where the parser's byte
/// offsets stand in the file. TooManyRemovals: `offsets` could not keep up.
TFeedOutcome FeedPlistParser(XML_Parser parser, int fd,
                             qint64 limit = std::numeric_limits<qint64>::max(),
                             TStreamOffsets* offsets = nullptr);
