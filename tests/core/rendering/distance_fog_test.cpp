/*
 * Checks that distance fog ends at a distance set by the render window, starts at 0.65 of that
 * end, and is zero on both bounds for a non-positive window.
 */
#include "core/rendering/distance_fog.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

TEST(DistanceFogTest, RangeFollowsRenderDistance) {
    const DistanceFogParameters normal = distance_fog_parameters_for_render_window(20, 16);
    EXPECT_EQ(normal.end, 288.0);
    // Exact equality with 288 * 0.65 pins the start to that product; the EXPECT_NEAR below shows
    // it is about 187.2.
    EXPECT_EQ(normal.start, 288.0 * 0.65);
    EXPECT_NEAR(normal.start, 187.2, 1e-9);
    EXPECT_EQ(distance_fog_parameters_for_render_window(0, 16), (DistanceFogParameters{0.0, 0.0}));
    EXPECT_EQ(distance_fog_parameters_for_render_window(-3, 16), (DistanceFogParameters{0.0, 0.0}));
}

}  // namespace
}  // namespace voxmire
