/*
 * Gathers the picture constants into one static array, so the returned span never dangles.
 */
#include "resources/Pictures.h"

namespace Pictures {

std::span<const TPicture> All() {
    static constexpr TPicture kAll[] = {Search, AutoMark,     Cancel,    Delete,  Help,   Undo,
                                        Star,   StarSelected, DeadTrack, Product, AppIcon};
    return kAll;
}

} // namespace Pictures
