#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

// Text case and trimming. "Character" means one UTF-16 code unit: case mapping
// never changes a length.

/// Lower-cases one UTF-16 code unit (simple case mapping), as LowerText does.
inline char16_t LowerUnit(char16_t unit) {
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
    return static_cast<char16_t>(QChar::toLower(unit));
}
/// Lower-cases each UTF-16 code unit on its own (simple case mapping).
QString LowerText(const QString& text);
/// Upper-cases each UTF-16 code unit on its own (simple case mapping).
QString UpperText(const QString& text);
/// Equal after lower-casing both texts, compared code unit by code unit.
bool SameTextIgnoringCase(const QString& a, const QString& b);

/// Whether both are one shared text, and so equal without a comparison.
inline bool IsSharedText(const QString& a, const QString& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

/// Removes every character with a code of 32 or less from both ends.
QString TrimControl(const QString& text);
/// The same for UTF-8 bytes: such characters are single bytes in UTF-8, so
/// trimming bytes trims characters. Inline, as EqualsIgnoringAsciiCase.
inline std::string_view TrimControl(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

/// Equal apart from the case of ASCII letters, byte by byte. Inline: keys of a
/// library file are compared by the million.
inline bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view name) {
    if (text.size() != name.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char a = text[i];
        char b = name[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}
