#pragma once

#include <QtGlobal>

#include <algorithm>

/// The highest rating, five stars of 20: a library's larger values read as it, negative
/// ones as no rating, so that nothing downstream meets a count of stars it cannot draw.
constexpr int kMaxRating = 100;

inline int RatingInRange(qint64 rating) {
    return static_cast<int>(std::clamp<qint64>(rating, 0, kMaxRating));
}
