#pragma once

#include <span>

/// One of the program's pictures: its resource path and the size, in logical
/// pixels, at which the program draws it. Linking sorrelby_pictures makes the
/// paths resolve.
struct TPicture {
    const char* Path;
    int Width;
    int Height;
};

namespace Pictures {

// Toolbar pictures, in the order of the toolbar's picture list.
inline constexpr TPicture Search{":/toolbar/search.svg", 16, 16};
inline constexpr TPicture AutoMark{":/toolbar/automark.svg", 16, 16};
inline constexpr TPicture Cancel{":/toolbar/cancel.svg", 16, 16};
inline constexpr TPicture Delete{":/toolbar/delete.svg", 16, 16};
inline constexpr TPicture Help{":/toolbar/help.svg", 16, 16};
inline constexpr TPicture Undo{":/toolbar/undo.svg", 16, 16};

// Results tree: the rating star on a normal and on a selected row, the mark of a
// track whose file is missing.
inline constexpr TPicture Star{":/tree/star.svg", 12, 12};
inline constexpr TPicture StarSelected{":/tree/star-selected.svg", 12, 12};
inline constexpr TPicture DeadTrack{":/tree/dead-track.svg", 10, 10};

/// The product picture of the splash window and the about box; scale it keeping
/// its aspect ratio.
inline constexpr TPicture Product{":/product/sorrelby.svg", 134, 140};
/// The application icon, square; any size from 16 up.
inline constexpr TPicture AppIcon{":/icons/sorrelby.svg", 256, 256};

/// Every picture above.
std::span<const TPicture> All();

} // namespace Pictures
