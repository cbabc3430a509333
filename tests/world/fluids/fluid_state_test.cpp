/*
 * Checks the fluid-state byte: a falling state is 128 plus a level clamped to 1..8, fluid_level
 * recovers that level, and a plain 8 counts as a source while 7 and falling 136 do not.
 */
#include "world/fluids/fluid_state.hpp"

#include <gtest/gtest.h>

namespace voxmire {

TEST(FluidStateTest, EncodingRules) {
    static_assert(make_falling_state() == 136);
    // Level 0 and -5 both clamp up to 1 (129), and 12 clamps down to 8 (136).
    EXPECT_EQ(make_falling_state(0), 129);
    EXPECT_EQ(make_falling_state(-5), 129);
    EXPECT_EQ(make_falling_state(3), 131);
    EXPECT_EQ(make_falling_state(12), 136);
    EXPECT_EQ(fluid_level(136), 8);
    EXPECT_EQ(fluid_level(131), 3);
    EXPECT_EQ(fluid_level(0), 0);
    EXPECT_TRUE(is_falling_state(129));
    EXPECT_FALSE(is_falling_state(8));
    EXPECT_FALSE(is_fluid_source(136));
    EXPECT_TRUE(is_fluid_source(8));
    EXPECT_FALSE(is_fluid_source(7));
}

}  // namespace voxmire
