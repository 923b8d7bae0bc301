#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Library files hold characters that XML forbids: control characters that came with
// the tags, written by the player unchanged, raw or as references such as "&#x4;".
// The parser refuses them, so they are taken out of what it is fed, and read as
// removed. Taken out, raw or as a reference: U+0000 to U+001F except tab, line feed
// and carriage return, and U+FFFE, U+FFFF; a surrogate written as a reference is
// removed too, unless a high one is followed at once by a low one, which together
// read as the character they encode. C1 controls are allowed XML and stay. The bytes
// of a reference inside a CDATA section or a comment are taken as a reference too;
// library files have neither.

/// Where the bytes of a filtered stream stand in the file it was read from.
class TStreamOffsets {
public:
    /// More shifts than this refuse the file: a shift is kept for every run of
    /// removed bytes, and a hostile file could otherwise make millions.
    static constexpr std::size_t MaxShifts = std::size_t(1) << 20;

    /// The file offset of the kept byte at filtered offset `at` (or of the end).
    qint64 FileOffset(qint64 at) const {
        // Most files have nothing taken out, and every element asks.
        return shifts_.empty() ? at : ShiftedOffset(at);
    }
    /// The file offset that ends a range whose last kept byte is at `end` - 1, so
    /// that bytes removed right after the range stay outside it.
    qint64 FileEnd(qint64 end) const { return end <= 0 ? 0 : FileOffset(end - 1) + 1; }

    /// From filtered offset `at` on, bytes stand `shift` further on in the file;
    /// false when there are too many shifts already.
    bool Note(qint64 at, qint64 shift);

private:
    qint64 ShiftedOffset(qint64 at) const;

    struct TShift {
        qint64 At = 0;
        qint64 Shift = 0;
    };
    std::vector<TShift> shifts_;
};

/// Takes the characters above out of UTF-8 XML read in chunks.
class TXmlCharFilter {
public:
    /// `offsets`: where to note the shifts; null when nobody needs them.
    explicit TXmlCharFilter(TStreamOffsets* offsets = nullptr) : offsets_(offsets) {}

    /// Filters buffer[0, size) in place and returns how many bytes at its start are
    /// ready. Unless `last`, a reference or UTF-8 sequence cut by the end of the
    /// buffer is held back: Held() then has its bytes, to go in front of the next chunk.
    std::size_t Filter(char* buffer, std::size_t size, bool last);
    const std::string& Held() const { return held_; }
    /// True once the offsets could not note a shift; the stream is then unusable.
    bool Overflowed() const { return overflowed_; }

private:
    TStreamOffsets* offsets_;
    std::string held_;
    qint64 in_ = 0;  ///< bytes of the input taken so far
    qint64 out_ = 0; ///< bytes given out so far
    bool overflowed_ = false;
};

/// The text filtered in one go: `text` itself when nothing in it is taken out,
/// otherwise a view of `storage`, which then holds the filtered text.
std::string_view FilterXmlText(std::string_view text, std::string& storage);

/// True when the bytes begin as UTF-16 text does (a byte order mark, or "<?" in
/// either byte order), which the filter must not touch.
bool LooksLikeUtf16(std::string_view head);
