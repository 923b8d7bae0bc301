#pragma once

#include <QtGlobal>

#include <span>

/// A small pseudo-random generator (SplitMix64) whose sequence depends on the seed
/// alone, so that a generated library is the same on every machine and compiler.
class TGenRandom {
public:
    explicit TGenRandom(quint64 seed) : state_(seed) {}

    /// The next 64 random bits.
    quint64 Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        quint64 z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    /// A number from 0 to n - 1; 0 when n is 0 or less.
    int Below(int n) {
        if (n <= 0)
            return 0;
        return static_cast<int>(Next() % static_cast<quint64>(n));
    }

    /// A number from low to high, both included.
    int Between(int low, int high) { return low + Below(high - low + 1); }

    /// A number in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    /// True with the given probability.
    bool Chance(double probability) { return Unit() < probability; }

    template <typename T> const T& Pick(std::span<const T> items) {
        return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
    }

private:
    quint64 state_;
};
