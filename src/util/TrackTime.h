#pragma once

#include "util/SharedText.h"

#include <QString>

#include <unordered_map>

/// A duration in milliseconds as display text, rounded to the nearest second
/// (exactly half a second rounds down): "m:ss", or "h:mm:ss" from one hour on.
QString FormatTrackTime(int ms);

/// FormatTrackTime for many tracks: each distinct text is made once and shared,
/// since a library's durations repeat.
class TTrackTimeTexts {
public:
    const TSharedText& Text(int ms);

private:
    /// By the rounded seconds, which alone decide the text.
    std::unordered_map<int, TSharedText> bySeconds_;
};
