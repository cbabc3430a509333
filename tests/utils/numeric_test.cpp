/*
 * Checks floor division and remainder for integers and doubles, where quotients round toward
 * negative infinity and remainders take the divisor's sign. It also checks that round_half_even
 * sends halves to the even neighbour under each of the four floating-point rounding modes.
 */
#include "utils/numeric.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace voxmire {

TEST(FloorDivModTest, RoundsTowardNegativeInfinity) {
    struct Case { long long a, b, div, mod; };
    const Case cases[] = {
        {17, 16, 1, 1},   {16, 16, 1, 0},   {15, 16, 0, 15}, {0, 16, 0, 0},
        {-1, 16, -1, 15}, {-16, 16, -1, 0}, {-17, 16, -2, 15}, {-33, 16, -3, 15},
        {7, -2, -4, -1},  {-7, -2, 3, -1},
    };
    // For -17 div 16, truncation would give -1 remainder -1, while flooring gives -2 remainder 15.
    // The identity check then confirms -2 * 16 + 15 == -17.
    for (const auto& c : cases) {
        EXPECT_EQ(floor_div(c.a, c.b), c.div) << c.a << " div " << c.b;
        EXPECT_EQ(floor_mod(c.a, c.b), c.mod) << c.a << " mod " << c.b;
        EXPECT_EQ(floor_div(c.a, c.b) * c.b + floor_mod(c.a, c.b), c.a);
    }
    // Both functions must be usable in constant expressions.
    static_assert(floor_div(-1, 16) == -1 && floor_mod(-1, 16) == 15);
}

TEST(FloorDivModTest, FloatingRemainderLiesInTheDivisorsRange) {
    struct Case { double a, b, mod; };
    const Case cases[] = {
        {725.0, 360.0, 5.0}, {-5.0, 360.0, 355.0}, {-365.0, 360.0, 355.0}, {-0.25, 1.0, 0.75},
        {-360.0, 360.0, 0.0}, {-1e-20, 360.0, 0.0}, {7.5, -2.0, -0.5},
    };
    for (const Case& c : cases) {
        // -1e-20 mod 360 is just under 360 in exact arithmetic, but that rounds to 360.0 as a
        // double, so it must come back as 0.0 to stay in [0, 360). 7.5 mod -2 is 7.5 - (-4 * -2) =
        // -0.5.
        const double mod = floor_mod(c.a, c.b);
        EXPECT_EQ(mod, c.mod) << c.a << " mod " << c.b;
        EXPECT_EQ(std::signbit(mod), std::signbit(c.b)) << c.a << " mod " << c.b;
    }
}

TEST(RoundHalfEvenTest, HalvesGoToEvenInEveryRoundingMode) {
    // 0.49999999999999994 + 0.5 rounds to 1.0 in double, so adding a half and flooring would fail
    // that case. Values at or above 2^52 are already whole and must pass through unchanged.
    const std::pair<double, double> cases[] = {
        {0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {3.5, 4.0}, {-0.5, -0.0}, {-1.5, -2.0},
        {-2.5, -2.0}, {72.5, 72.0}, {73.5, 74.0}, {1.4, 1.0}, {1.6, 2.0}, {-1.6, -2.0},
        {-0.3, -0.0}, {0.49999999999999994, 0.0}, {4503599627370495.5, 4503599627370496.0},
        {4503599627370497.0, 4503599627370497.0}, {-4503599627370497.0, -4503599627370497.0},
        {INFINITY, INFINITY},
    };
    // A library may leave the thread in another rounding mode; the results must not follow it.
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (const auto& [value, expected] : cases) {
            // Reading through volatile keeps the argument from being folded as a constant, so the
            // rounding runs after the mode change. The mode is restored before the assertions run.
            volatile double input = value;
            std::fesetround(mode);
            const double rounded = round_half_even(input);
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(rounded, expected) << value << " in mode " << mode;
            EXPECT_EQ(std::signbit(rounded), std::signbit(expected)) << value << " in mode " << mode;
        }
    }
    EXPECT_TRUE(std::isnan(round_half_even(NAN)));
}

}  // namespace voxmire
