#include "utils/numeric.hpp"

#include <gtest/gtest.h>

namespace voxmire {

TEST(FloorDivModTest, RoundsTowardNegativeInfinity) {
    struct Case { long long a, b, div, mod; };
    const Case cases[] = {
        {17, 16, 1, 1},   {16, 16, 1, 0},   {15, 16, 0, 15}, {0, 16, 0, 0},
        {-1, 16, -1, 15}, {-16, 16, -1, 0}, {-17, 16, -2, 15}, {-33, 16, -3, 15},
        {7, -2, -4, -1},  {-7, -2, 3, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floor_div(c.a, c.b), c.div) << c.a << " div " << c.b;
        EXPECT_EQ(floor_mod(c.a, c.b), c.mod) << c.a << " mod " << c.b;
        EXPECT_EQ(floor_div(c.a, c.b) * c.b + floor_mod(c.a, c.b), c.a);
    }
    static_assert(floor_div(-1, 16) == -1 && floor_mod(-1, 16) == 15);
}

TEST(RoundHalfEvenTest, HalvesGoToEven) {
    const std::pair<double, double> cases[] = {
        {0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {3.5, 4.0}, {-0.5, -0.0}, {-1.5, -2.0},
        {-2.5, -2.0}, {72.5, 72.0}, {73.5, 74.0}, {1.4, 1.0}, {1.6, 2.0}, {-1.6, -2.0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(round_half_even(value), expected) << value;
    }
}

}  // namespace voxmire
