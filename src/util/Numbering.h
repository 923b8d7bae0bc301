#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/// Numbers distinct items in the order they are first met: a table of their
/// numbers, open addressing, at most half full. The caller keeps the items and tells
/// whether the item of a number is the one looked for; each number's hash is kept,
/// so that the table grows without asking for them again.
class TNumbering {
public:
    /// The number of the item that `isItem` recognises, or, when there is none yet,
    /// the next number, which it now has.
    template <typename TIsItem> std::uint32_t NumberOf(std::size_t hash, const TIsItem& isItem) {
        if (2 * (hashes_.size() + 1) > slots_.size())
            Grow();
        const auto shortHash = static_cast<std::uint32_t>(hash);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = shortHash & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) {
                // Appended with emplace_back: with push_back (const&) left to the fuzzy
                // index's search loops, the compiler keeps it inline there.
                hashes_.emplace_back(shortHash);
                slots_[at] = static_cast<std::uint32_t>(hashes_.size());
                return slots_[at] - 1;
            }
            if (hashes_[slot - 1] == shortHash && isItem(slot - 1))
                return slot - 1;
        }
    }

private:
    void Grow() {
        slots_.assign(std::max<std::size_t>(64, 2 * slots_.size()), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t number = 0; number < hashes_.size(); ++number) {
            std::size_t at = hashes_[number] & mask;
            while (slots_[at] != 0)
                at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(number + 1);
        }
    }

    std::vector<std::uint32_t> slots_; ///< 0: empty, else a number plus one
    std::vector<std::uint32_t> hashes_;
};
