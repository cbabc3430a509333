// Comparison of results that pass through cos, sin or pow: math libraries round those
// differently by a few units in the last place, so golden values of them hold only that far.
// Everything computed without them (generator draws, names, generated and saved data) is
// compared exactly instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace voxmire::testing {

inline constexpr int LIBRARY_ROUNDING_ULPS = 4;

// Whether `actual` lies within a few units in the last place of `expected`, counted at the
// quantity's scale: at least 1, the size of unit vectors and factors, so values near zero that
// come out of a cancellation are held to the precision of their inputs.
inline ::testing::AssertionResult near_in_ulps(double actual, double expected) {
    const double scale = std::max(std::fabs(expected), 1.0);
    const double unit = std::nextafter(scale, std::numeric_limits<double>::infinity()) - scale;
    if (std::fabs(actual - expected) <= LIBRARY_ROUNDING_ULPS * unit) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hexfloat << actual << " is not within " << LIBRARY_ROUNDING_ULPS
                                         << " units in the last place of " << expected << std::defaultfloat;
}

}  // namespace voxmire::testing
