/*
 * Tests RenderDistances::from_chunks, which turns double chunk counts into ints. It truncates
 * toward zero, takes the horizontal value when the vertical is absent, and refuses values no int
 * can hold with an ArgumentError. error_of returns the refusal message, or "no error" so that an
 * unexpected success shows up as a string mismatch.
 */
#include "core/render_distances.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const std::string NEGATIVE = "render distances must be zero or greater.";
const std::string TOO_LARGE = "render distances must be finite and below 2147483648 chunks.";

std::string error_of(double horizontal, std::optional<double> vertical) {
    try {
        RenderDistances::from_chunks(horizontal, vertical);
    } catch (const ArgumentError& error) {
        return error.what();
    }
    return "no error";
}

TEST(RenderDistancesTest, TruncatesAndTakesTheHorizontalForAnAbsentVertical) {
    struct Case {
        double horizontal;
        std::optional<double> vertical;
        int expected_horizontal;
        int expected_vertical;
    };
    const Case cases[] = {
        {8.9, std::nullopt, 8, 8}, {8.0, 3.0, 8, 3},       {0.0, std::nullopt, 0, 0},
        {-0.5, 2.99, 0, 2},        {20.0, -0.9, 20, 0},     {2147483647.9, 1.0, 2147483647, 1},
    };
    for (const Case& c : cases) {
        const RenderDistances distances = RenderDistances::from_chunks(c.horizontal, c.vertical);
        EXPECT_EQ(distances.horizontal(), c.expected_horizontal) << c.horizontal;
        EXPECT_EQ(distances.vertical(), c.expected_vertical) << c.horizontal;
    }
    // The default equals a horizontal of 1.0 with the vertical taken from it.
    EXPECT_EQ(RenderDistances(), RenderDistances::from_chunks(1.0, std::nullopt));
}

// Values a settings file or a caller can hold that no int can: refused, never cast.
TEST(RenderDistancesTest, RefusesNegativeNonFiniteAndOversizedDistances) {
    // -INF and -1e300 get the negative message, not the too-large one.
    const std::pair<double, std::optional<double>> negative[] = {{-1.0, std::nullopt}, {4.0, -1.0}, {-INF, 1.0},
                                                                 {-1e300, std::nullopt}};
    for (const auto& [horizontal, vertical] : negative) {
        EXPECT_EQ(error_of(horizontal, vertical), NEGATIVE) << horizontal;
    }
    // NaN is refused with the too-large message. 2147483648.0 is 2^31, the first whole value past
    // INT_MAX.
    const std::pair<double, std::optional<double>> too_large[] = {
        {std::nan(""), std::nullopt}, {INF, 1.0},        {1e300, std::nullopt},
        {2147483648.0, 1.0},          {4.0, std::nan("")}, {4.0, 1e300}};
    for (const auto& [horizontal, vertical] : too_large) {
        EXPECT_EQ(error_of(horizontal, vertical), TOO_LARGE) << horizontal;
    }
}

}  // namespace
}  // namespace voxmire
