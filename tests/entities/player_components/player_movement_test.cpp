/*
 * Checks the player's movement component: the horizontal step it computes from held keys and view,
 * and the walking, running, crouching and fast-swimming flags it keeps. Each test holds keys on a
 * PlayerHarness with a floor, then either asks for one step's displacement or runs whole steps and
 * reads the flags. The expected numbers assume a 1/60 s step: walking gives 2 units per second,
 * sprinting 5, crouching 0.9 and sprinting in liquid 3.
 */
#include "entities/player_components/player_movement.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/player_harness.hpp"

namespace voxmire {
namespace {

using testing::FIXED_STEP;
using testing::LIQUID;
using testing::PlayerHarness;
using testing::SOLID;

class PlayerMovementTest : public ::testing::Test {
protected:
    PlayerMovementTest() { harness.add_floor(); }

    // Calls the calculation directly with the harness input, so it reflects the held keys and
    // current flags without advancing the player or the world.
    std::pair<double, double> displacement() {
        return harness.player->movement.calculate_horizontal_displacement(FIXED_STEP, harness.input);
    }
    // Turns one step's displacement into units per second: W and D give (2/60, -2/60), a length of
    // 2√2/60, so 2√2 ≈ 2.83.
    double speed() {
        const auto [dx, dz] = displacement();
        return std::hypot(dx, dz) / FIXED_STEP;
    }
    PlayerMovementState& state() { return harness.player->movement.state; }

    PlayerHarness harness;
};

// A yaw of -90 looks along -z and any pitch, even ±89, leaves the full 2/60 on z; a yaw of 0 looks
// along +x.
TEST_F(PlayerMovementTest, ForwardFollowsTheViewAndIgnoresPitch) {
    harness.hold({SDLK_w});
    for (const double pitch : {0.0, -89.0, 89.0}) {
        harness.player->camera().set_orientation(-90.0, pitch);
        const auto [dx, dz] = displacement();
        EXPECT_NEAR(dx, 0.0, 1e-12) << pitch;
        EXPECT_NEAR(dz, -2.0 / 60.0, 1e-12) << pitch;
    }
    harness.player->camera().set_orientation(0.0, 0.0);
    EXPECT_NEAR(displacement().first, 2.0 / 60.0, 1e-12);
}

// Each key adds its own axis at full speed, so a diagonal is faster than a straight walk and
// opposite keys cancel to zero.
TEST_F(PlayerMovementTest, KeysAddUpWithoutNormalising) {
    harness.hold({SDLK_w, SDLK_d});
    EXPECT_NEAR(speed(), 2.0 * std::sqrt(2.0), 1e-9);
    const auto [dx, dz] = displacement();
    EXPECT_NEAR(dx, 2.0 / 60.0, 1e-12);
    EXPECT_NEAR(dz, -2.0 / 60.0, 1e-12);
    harness.hold({SDLK_w, SDLK_s});
    EXPECT_NEAR(speed(), 0.0, 1e-12);
    harness.hold({SDLK_a});
    EXPECT_NEAR(displacement().first, -2.0 / 60.0, 1e-12);
}

// Sprint falls back to walking speed at zero endurance; with crouch held on land the sprint key is
// ignored for 30 steps, no endurance is spent and neither walking nor running is reported.
TEST_F(PlayerMovementTest, SprintNeedsEnduranceAndNeverWhileCrouchedOnLand) {
    harness.hold({SDLK_w, SDLK_LSHIFT});
    EXPECT_NEAR(speed(), 5.0, 1e-9);
    harness.player->lifecycle.endurance = 0.0;
    EXPECT_NEAR(speed(), 2.0, 1e-9);

    harness.player->lifecycle.endurance = 100.0;
    harness.hold({SDLK_w, SDLK_LSHIFT, SDLK_LCTRL});
    for (int step = 0; step < 30; ++step) {
        harness.step();
        EXPECT_TRUE(state().is_crouching);
        EXPECT_FALSE(state().is_running);
        EXPECT_FALSE(state().is_walking);
        EXPECT_DOUBLE_EQ(harness.player->endurance(), 100.0);
    }
    EXPECT_NEAR(speed(), 0.9, 1e-9);
}

TEST_F(PlayerMovementTest, WalkingAndRunningDescribeWhatHappened) {
    harness.hold({SDLK_w, SDLK_LSHIFT});
    harness.step(5);
    EXPECT_TRUE(state().is_walking);
    EXPECT_TRUE(state().is_running);
    EXPECT_TRUE(harness.player->is_running());

    // Standing still with W pushed against a wall (the wall face is at z = -1).
    harness.world.grid.fill({-8, 0, -2}, {8, 3, -2}, SOLID);
    harness.step(60);
    EXPECT_NEAR(harness.player->origin()[2], -1.0 + 0.25, 2e-4);
    EXPECT_FALSE(state().is_walking);
    EXPECT_FALSE(state().is_running);
}

TEST_F(PlayerMovementTest, MovingInMidAirIsNeitherWalkingNorRunning) {
    // Dropped two blocks above the floor while sprinting forward: no footsteps and no sprint cost
    // until the feet touch the floor.
    PlayerHarness falling({0.5, 2.9, 0.5});
    falling.add_floor();
    falling.hold({SDLK_w, SDLK_LSHIFT});
    const PlayerLifecycle& lifecycle = falling.player->lifecycle;
    // Airborne, the player still moves over 0.05 per step, yet neither flag is set, endurance
    // stays full and hunger_drain_seconds grows by exactly one step per step; after landing both
    // flags return and endurance falls.
    for (int step = 1; step <= 20; ++step) {
        const auto before = falling.player->origin();
        falling.step();
        const auto after = falling.player->origin();
        ASSERT_FALSE(falling.player->is_grounded()) << step;
        ASSERT_GT(std::hypot(after[0] - before[0], after[2] - before[2]), 0.05) << "it moves " << step;
        EXPECT_FALSE(falling.player->movement.state.is_walking) << step;
        EXPECT_FALSE(falling.player->movement.state.is_running) << step;
        EXPECT_EQ(lifecycle.endurance, PLAYER_MAX_ENDURANCE) << step;
        EXPECT_NEAR(lifecycle.hunger_drain_seconds, step * FIXED_STEP, 1e-12) << "drained at the walking pace";
    }
    falling.step(20);
    ASSERT_TRUE(falling.player->is_grounded());
    EXPECT_TRUE(falling.player->movement.state.is_walking);
    EXPECT_TRUE(falling.player->movement.state.is_running);
    EXPECT_LT(lifecycle.endurance, PLAYER_MAX_ENDURANCE);
}

TEST_F(PlayerMovementTest, MovedMeansMoreThanTheDistanceEpsilon) {
    harness.step();
    ASSERT_TRUE(harness.player->is_grounded());
    const auto origin = harness.player->origin();
    auto& movement = harness.player->movement;
    // The given previous position is compared with the current origin: 0.00005 away counts as
    // standing still and 0.001 away as moving, so the distance epsilon lies between them.
    movement.update_walk_run_state({origin[0] - 0.00005, origin[2]}, harness.input);
    EXPECT_FALSE(state().is_walking);
    movement.update_walk_run_state({origin[0], origin[2] + 0.001}, harness.input);
    EXPECT_TRUE(state().is_walking);
}

TEST_F(PlayerMovementTest, LiquidStandsThePlayerUpAndFastSwimmingNeedsMotion) {
    harness.world.grid.fill({-8, 0, -8}, {8, 3, 8}, LIQUID);
    harness.step();
    ASSERT_TRUE(harness.player->is_in_water());
    // In liquid the crouch key neither sets the flag nor shrinks the 1.8 hitbox; fast swimming
    // needs a few steps of actual motion and leaves walking false.
    harness.hold({SDLK_LCTRL});
    harness.step(10);
    EXPECT_FALSE(state().is_crouching);
    EXPECT_FLOAT_EQ(harness.player->size()[1], 1.8F);
    EXPECT_FALSE(state().is_fast_swimming);

    harness.hold({SDLK_w, SDLK_LSHIFT});
    EXPECT_NEAR(speed(), 3.0, 1e-9);
    harness.step(3);
    EXPECT_TRUE(state().is_fast_swimming);
    EXPECT_FALSE(state().is_walking);
}

TEST_F(PlayerMovementTest, ACeilingKeepsTheCrouchUntilThereIsRoom) {
    harness.hold({SDLK_LCTRL});
    harness.step();
    ASSERT_TRUE(state().is_crouching);
    // A ceiling 1.0 above the feet: too low to stand.
    harness.world.grid.fill({-8, 1, -8}, {8, 1, 8}, SOLID);
    harness.hold({SDLK_w});
    harness.step(3);
    EXPECT_TRUE(state().is_crouching);
    EXPECT_NEAR(speed(), 0.9, 1e-9);

    harness.step(1, false);
    EXPECT_TRUE(state().is_crouching);
    harness.world.grid.fill({-8, 1, -8}, {8, 1, 8}, 0);
    harness.step(1, false);
    EXPECT_FALSE(state().is_crouching);
    EXPECT_FLOAT_EQ(harness.player->size()[1], 1.8F);
}

TEST_F(PlayerMovementTest, StopAndResetClearTheirFlags) {
    auto& movement = harness.player->movement;
    // The four flags are set in aggregate order: stopping clears the first three and keeps the
    // fourth, while resetting returns to the default state.
    movement.state = {true, true, true, true};
    movement.stop_horizontal_movement();
    EXPECT_EQ(movement.state, (PlayerMovementState{false, false, false, true}));
    movement.reset_movement_state();
    EXPECT_EQ(movement.state, PlayerMovementState{});
}

}  // namespace
}  // namespace voxmire
