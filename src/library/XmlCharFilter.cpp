#include "library/XmlCharFilter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

/// A reference longer than this is left to the parser: the filter holds back at
/// most two of them at the end of a chunk.
constexpr std::size_t MaxReferenceBytes = 32;
/// The first code point outside Unicode; larger references count as invalid.
constexpr quint32 BeyondUnicode = 0x110000;

bool IsForbiddenControl(quint32 c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool IsForbidden(quint32 c) {
    return IsForbiddenControl(c) || c == 0xFFFE || c == 0xFFFF;
}

bool IsHighSurrogate(quint32 c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(quint32 c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

/// A byte that may begin something to take out: a control, "&", or the first byte
/// of U+FFFE and U+FFFF.
bool IsCandidate(unsigned char c) {
    return IsForbiddenControl(c) || c == '&' || c == 0xEF;
}

/// The index of the first byte of a word whose bytes are 0x00 or 0xFF, in memory order.
int FirstSetByte(quint64 word) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(word) / 8;
    else
        return std::countl_zero(word) / 8;
}

/// The candidate bytes among the sixteen at `data`, each as 0xFF, the others 0.
auto CandidateLanes(const char* data) {
    using TBytes = unsigned char __attribute__((vector_size(16)));
    TBytes v;
    std::memcpy(&v, data, sizeof v);
    return ((v < 0x20) & (v != '\t') & (v != '\n') & (v != '\r')) | (v == '&') | (v == 0xEF);
}

/// The first candidate byte in data[from, end), or end. Sixty-four bytes at a time,
/// then sixteen: every byte of the file passes here before the parser sees it, and
/// most blocks hold no candidate.
std::size_t FindCandidate(const char* data, std::size_t from, std::size_t end) {
    std::size_t i = from;
    for (; i + 64 <= end; i += 64) {
        const auto any = CandidateLanes(data + i) | CandidateLanes(data + i + 16) |
                         CandidateLanes(data + i + 32) | CandidateLanes(data + i + 48);
        quint64 lanes[2];
        std::memcpy(lanes, &any, sizeof lanes);
        if ((lanes[0] | lanes[1]) != 0)
            break;
    }
    for (; i + 16 <= end; i += 16) {
        const auto hits = CandidateLanes(data + i);
        quint64 lanes[2];
        std::memcpy(lanes, &hits, sizeof lanes);
        if (lanes[0] != 0)
            return i + static_cast<std::size_t>(FirstSetByte(lanes[0]));
        if (lanes[1] != 0)
            return i + 8 + static_cast<std::size_t>(FirstSetByte(lanes[1]));
    }
    for (; i < end; ++i) {
        if (IsCandidate(static_cast<unsigned char>(data[i])))
            return i;
    }
    return end;
}

enum class TRefScan { NotReference, Incomplete, Reference };

/// Reads a character reference at the start of `text` ("&#N;" or "&#xH;").
TRefScan ScanReference(std::string_view text, std::size_t& length, quint32& code) {
    if (text.size() < 2)
        return text.empty() || text[0] == '&' ? TRefScan::Incomplete : TRefScan::NotReference;
    if (text[0] != '&' || text[1] != '#')
        return TRefScan::NotReference;
    std::size_t i = 2;
    if (i == text.size())
        return TRefScan::Incomplete;
    const bool hex = text[i] == 'x';
    if (hex)
        ++i;
    const std::size_t digitsBegin = i;
    quint32 value = 0;
    for (; i < text.size() && i < MaxReferenceBytes; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) {
            if (c != ';' || i == digitsBegin)
                return TRefScan::NotReference;
            length = i + 1;
            code = value;
            return TRefScan::Reference;
        }
        value =
            std::min<quint32>(value * (hex ? 16 : 10) + static_cast<quint32>(digit), BeyondUnicode);
    }
    return i >= MaxReferenceBytes ? TRefScan::NotReference : TRefScan::Incomplete;
}

std::size_t EncodeUtf8(quint32 c, char* out) {
    // Only supplementary characters are written here.
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

/// What to do with the bytes at a candidate.
struct TAction {
    enum TKind { Keep, Replace, Hold } Kind = Keep;
    std::size_t Length = 1; ///< input bytes it covers
    char Bytes[4] = {};     ///< Replace: what stands for them
    std::size_t ByteCount = 0;
};

TAction Examine(std::string_view text, bool last) {
    TAction action;
    const auto c = static_cast<unsigned char>(text[0]);
    const auto hold = [&] {
        if (!last)
            action.Kind = TAction::Hold;
        return action;
    };
    if (c == 0xEF) {
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (text.size() < 3 && (text.size() == 1 || static_cast<unsigned char>(text[1]) == 0xBF))
            return hold();
        if (text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0xBF &&
            (static_cast<unsigned char>(text[2]) & 0xFE) == 0xBE) {
            action.Kind = TAction::Replace;
            action.Length = 3;
        }
        return action;
    }
    if (c != '&') {
        action.Kind = TAction::Replace;
        return action;
    }
    std::size_t length = 0;
    quint32 code = 0;
    switch (ScanReference(text, length, code)) {
    case TRefScan::NotReference:
        return action;
    case TRefScan::Incomplete:
        return hold();
    case TRefScan::Reference:
        break;
    }
    action.Length = length;
    if (IsForbidden(code) || IsLowSurrogate(code)) {
        action.Kind = TAction::Replace;
    } else if (IsHighSurrogate(code)) {
        action.Kind = TAction::Replace;
        std::size_t lowLength = 0;
        quint32 low = 0;
        switch (ScanReference(text.substr(length), lowLength, low)) {
        case TRefScan::Incomplete:
            return hold();
        case TRefScan::Reference:
            if (IsLowSurrogate(low)) {
                action.Length = length + lowLength;
                action.ByteCount =
                    EncodeUtf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), action.Bytes);
            }
            break;
        case TRefScan::NotReference:
            break;
        }
    }
    return action;
}

} // namespace

qint64 TStreamOffsets::ShiftedOffset(qint64 at) const {
    // The last shift at or before `at`; none means nothing was removed before it.
    const auto after = std::upper_bound(shifts_.begin(), shifts_.end(), at,
                                        [](qint64 value, const TShift& s) { return value < s.At; });
    return after == shifts_.begin() ? at : at + std::prev(after)->Shift;
}

bool TStreamOffsets::Note(qint64 at, qint64 shift) {
    if (!shifts_.empty() && shifts_.back().At == at) {
        shifts_.back().Shift = shift;
        return true;
    }
    if (shifts_.size() >= MaxShifts)
        return false;
    shifts_.push_back({at, shift});
    return true;
}

std::size_t TXmlCharFilter::Filter(char* buffer, std::size_t size, bool last) {
    held_.clear();
    std::size_t read = 0;
    std::size_t write = 0;
    std::size_t end = size;
    for (;;) {
        const std::size_t at = FindCandidate(buffer, read, end);
        // Until something is taken out, kept bytes are already in place.
        if (write != read)
            std::memmove(buffer + write, buffer + read, at - read);
        write += at - read;
        read = at;
        if (at == end)
            break;
        const TAction action = Examine(std::string_view(buffer + at, end - at), last);
        if (action.Kind == TAction::Hold) {
            held_.assign(buffer + at, end - at);
            end = at;
            break;
        }
        if (action.Kind == TAction::Keep) {
            if (write != read)
                std::memmove(buffer + write, buffer + read, action.Length);
            write += action.Length;
            read += action.Length;
            continue;
        }
        // What replaces a reference is never longer than the reference.
        std::memcpy(buffer + write, action.Bytes, action.ByteCount);
        write += action.ByteCount;
        read += action.Length;
        if (offsets_ != nullptr && !overflowed_) {
            const auto filtered = out_ + static_cast<qint64>(write);
            overflowed_ = !offsets_->Note(filtered, in_ + static_cast<qint64>(read) - filtered);
        }
    }
    in_ += static_cast<qint64>(end);
    out_ += static_cast<qint64>(write);
    return write;
}

std::string_view FilterXmlText(std::string_view text, std::string& storage) {
    if (FindCandidate(text.data(), 0, text.size()) == text.size())
        return text;
    storage.assign(text);
    TXmlCharFilter filter;
    storage.resize(filter.Filter(storage.data(), storage.size(), true));
    return storage;
}

bool LooksLikeUtf16(std::string_view head) {
    const auto starts = [&head](std::string_view prefix) { return head.starts_with(prefix); };
    using namespace std::string_view_literals;
    return starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv) || starts("\0<\0?"sv) || starts("<\0?\0"sv);
}
