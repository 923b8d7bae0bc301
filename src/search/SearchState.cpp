/*
 * Turns the counters of a phase into a whole progress position.
 */
#include "search/SearchState.h"

#include <cmath>

int RoundHalfEven(double value) {
    // Ties go to the even neighbour.
    const double floorValue = std::floor(value);
    const double diff = value - floorValue;
    double result = floorValue;
    // 2.5 stays 2 and 3.5 becomes 4.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floorValue, 2.0) != 0.0))
        result = floorValue + 1.0;
    return static_cast<int>(result);
}

int ProgressPosition(int count, int total, int span, int base) {
    if (total <= 0)
        return base;
    // The cast avoids integer division, which would give 0 until count reached total.
    return RoundHalfEven(static_cast<double>(count) / total * span + base);
}
