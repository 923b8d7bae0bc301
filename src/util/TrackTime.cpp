#include "util/TrackTime.h"

#include <charconv>

namespace {

int RoundedSeconds(int ms) {
    return ms / 1000 + (ms % 1000 > 500 ? 1 : 0);
}

} // namespace

QString FormatTrackTime(int ms) {
    const int seconds = RoundedSeconds(ms);
    const int h = seconds / 3600;
    const int m = seconds / 60 - h * 60;
    const int s = seconds - h * 3600 - m * 60;
    if (seconds < 0) {
        if (h > 0)
            return QString::asprintf("%.1d:%.2d:%.2d", h, m, s);
        return QString::asprintf("%.1d:%.2d", m, s);
    }
    // Built by hand: this runs once per track, and formatting is most of its cost.
    char text[24];
    char* end = text;
    auto twoDigits = [&end](int value) {
        *end++ = static_cast<char>('0' + value / 10);
        *end++ = static_cast<char>('0' + value % 10);
    };
    // The leading number stops short of the room that ":mm:ss" needs after it.
    end = std::to_chars(end, text + sizeof text - 6, h > 0 ? h : m).ptr;
    *end++ = ':';
    if (h > 0) {
        twoDigits(m);
        *end++ = ':';
    }
    twoDigits(s);
    return QString::fromLatin1(text, end - text);
}

const TSharedText& TTrackTimeTexts::Text(int ms) {
    const auto [found, added] = bySeconds_.try_emplace(RoundedSeconds(ms));
    if (added)
        found->second = FormatTrackTime(ms);
    return found->second;
}
