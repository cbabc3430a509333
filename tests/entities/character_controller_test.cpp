/*
 * Tests for CharacterController, which moves a box-shaped actor through a GridCollisionWorld of
 * solid and liquid cells in ticks of 1/60 s. Each test builds a small world, places the actor by
 * its box centre and checks one rule against numbers worked out by hand. The rules cover land
 * gravity and its fall cap, jumping, sinking and swimming with water drag, the submersion
 * threshold, and collision resolved X before Z. They also cover water currents and when they are
 * sampled, the crouch guard at ledges, climbing out onto a bank, height changes under a ceiling,
 * and asking the world about each cell at most once per call.
 */
#include "entities/character_controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "../support/grid_collision_world.hpp"

namespace voxmire {
namespace {

using testing::GridCollisionWorld;
using testing::LIQUID;
using testing::SOLID;

// The expected speeds and distances below are all worked out for this tick length.
constexpr double DT = 1.0 / 60.0;
// A width of 0.5 gives a half-width of 0.25, which the wall and edge distances below build on.
const Vec3 PLAYER_SIZE{0.5, 1.8, 0.5};

// A stone floor whose top is at y = 0 over x, z in -8..8.
GridCollisionWorld flat_floor() {
    GridCollisionWorld world;
    // Cells at y = -1 span -1 to 0, so the floor's top is y = 0.
    world.fill({-8, -1, -8}, {8, -1, 8}, SOLID);
    return world;
}

// A still pool of water filling x, z in -4..4 from y = -60 up to y = top.
GridCollisionWorld deep_water(std::int64_t top) {
    GridCollisionWorld world;
    world.fill({-4, -60, -4}, {4, top, 4}, LIQUID);
    return world;
}

CharacterController standing_at(double x, double feet, double z) {
    // The origin is the box centre, so adding half of the 1.8 height puts the bottom of the box at
    // the given feet height.
    return CharacterController({x, feet + 0.9, z}, PLAYER_SIZE);
}

TEST(CharacterControllerTest, IdleOnFlatGroundStaysGroundedWithoutVerticalSpeed) {
    GridCollisionWorld world = flat_floor();
    CharacterController actor = standing_at(0.5, 0.0, 0.5);
    for (int i = 0; i < 100; ++i) {
        // The arguments are the tick length, the world, the X and Z moves and whether jump is
        // held; later tests add a sixth argument for the crouch guard.
        actor.step(DT, world, 0.0, 0.0, false);
        ASSERT_TRUE(actor.is_grounded) << "step " << i;
        ASSERT_EQ(actor.velocity_y, 0.0) << "step " << i;
    }
    EXPECT_FLOAT_EQ(actor.feet_y(), 0.0);
}

TEST(CharacterControllerTest, JumpRisesAsTheLandRuleYieldsAndLandsOnABlockOneHigher) {
    // The land rule applied to a jump, step by step, gives the expected peak.
    double velocity = 6.0;
    // Starting at 6 under gravity -15, speed is updated before position each tick, and the
    // controller's highest point must match this loop to within 0.005.
    double rise = 0.0;
    double peak = 0.0;
    // The loop stops once speed is no longer positive, which is the top of the arc.
    while (velocity > 0.0) {
        velocity += -15.0 * DT;
        rise += velocity * DT;
        peak = std::max(peak, rise);
    }

    GridCollisionWorld world = flat_floor();
    CharacterController actor = standing_at(0.5, 0.0, 0.5);
    // The first step settles the actor on the floor. The jump then sets 6, and one tick of gravity
    // removes 15/60 = 0.25, leaving 5.75.
    actor.step(DT, world, 0.0, 0.0, false);
    actor.step(DT, world, 0.0, 0.0, true);
    EXPECT_DOUBLE_EQ(actor.velocity_y, 5.75);
    EXPECT_FALSE(actor.is_grounded);
    double highest = actor.feet_y();
    for (int i = 0; i < 120 && !actor.is_grounded; ++i) {
        actor.step(DT, world, 0.0, 0.0, false);
        highest = std::max(highest, actor.feet_y());
    }
    EXPECT_NEAR(highest, peak, 0.005);
    // The peak is about 6²/(2·15) = 1.2, more than the one-block step the second half must clear.
    EXPECT_GT(peak, 1.1);
    EXPECT_TRUE(actor.is_grounded);

    // Holding jump and walking toward a step one block high ends on top of it.
    world.fill({2, 0, -8}, {8, 0, 8}, SOLID);
    for (int i = 0; i < 120; ++i) {
        // 4·DT per tick is 4 blocks per second toward +X; jump is held for the first 60 ticks,
        // then the actor must be resting on the step whose top is y = 1.
        actor.step(DT, world, 4.0 * DT, 0.0, i < 60);
    }
    EXPECT_GT(actor.origin[0], 2.5F);
    EXPECT_TRUE(actor.is_grounded);
    EXPECT_NEAR(actor.feet_y(), 1.0, 1e-3);
}

TEST(CharacterControllerTest, FallSpeedIsCappedOnLandWhateverTheGravity) {
    // With no cells at all, 60 ticks of falling reach the cap of -15 whichever gravity is used,
    // and one more tick moves the actor exactly 15·DT = 0.25.
    for (const double gravity : {-15.0, -100.0}) {
        GridCollisionWorld world;
        CharacterController actor({0.5, 500.0, 0.5}, PLAYER_SIZE, gravity);
        for (int i = 0; i < 60; ++i) {
            actor.step(DT, world, 0.0, 0.0, false);
        }
        EXPECT_EQ(actor.velocity_y, -15.0) << gravity;
        actor.step(DT, world, 0.0, 0.0, false);
        EXPECT_EQ(actor.velocity_y, -15.0) << gravity;
        EXPECT_NEAR(actor.previous_origin[1] - actor.origin[1], 15.0 * DT, 1e-4) << gravity;
    }
}

TEST(CharacterControllerTest, SubmergedIdleSinksAtTheDragLimitAndSwimsUpAtTheSwimLimit) {
    // Fixed point of v -> (v + WATER_GRAVITY dt) e^(-drag dt) at full submersion.
    const double decay = std::exp(-2.0 * DT);
    // Solving v = (v - 3·DT)·decay for v gives -3·DT·decay / (1 - decay); with decay = e^(-1/30) ≈
    // 0.9672 that is 0.04836 / 0.03278 ≈ 1.475 downward.
    const double terminal = -3.0 * DT * decay / (1.0 - decay);
    ASSERT_NEAR(terminal, -1.475, 1e-3);

    GridCollisionWorld sinking = deep_water(10);
    CharacterController idle({0.5, 0.0, 0.5}, PLAYER_SIZE);
    // After 600 ticks the gap to the fixed point has shrunk by about e^-20, well inside the 1e-6
    // tolerance.
    for (int i = 0; i < 600; ++i) {
        idle.step(DT, sinking, 0.0, 0.0, false);
    }
    EXPECT_TRUE(idle.is_in_water);
    EXPECT_DOUBLE_EQ(idle.submerged_fraction, 1.0);
    EXPECT_NEAR(idle.velocity_y, terminal, 1e-6);
    EXPECT_NEAR(idle.velocity_y, -1.475, 1e-3);

    GridCollisionWorld rising = deep_water(40);
    CharacterController swimmer({0.5, 0.0, 0.5}, PLAYER_SIZE);
    for (int i = 0; i < 180; ++i) {
        swimmer.step(DT, rising, 0.0, 0.0, true);
    }
    // Holding jump in water deep enough never to reach the surface climbs until speed is capped at
    // exactly 3.0.
    EXPECT_EQ(swimmer.velocity_y, 3.0);
}

TEST(CharacterControllerTest, WaterContactNeedsMoreThanTwoHundredthsOfTheVolume) {
    // One liquid cell under a box 1 high and 1 deep: the width decides the submerged share.
    struct Case {
        double width;
        bool in_water;
    };
    // The single liquid cell lies under one unit of the box's width, so the submerged share is
    // 1/width: 1/50 = 0.02 is not enough, and 1/49.75 ≈ 0.0201 is.
    for (const Case& c : {Case{50.0, false}, Case{49.75, true}}) {
        GridCollisionWorld world;
        world.fill({-1, -1, -1}, {60, -1, 1}, SOLID);
        world.fill({0, 0, 0}, {0, 0, 0}, LIQUID);
        CharacterController actor({c.width / 2.0, 0.5, 0.5}, {c.width, 1.0, 1.0});
        actor.step(DT, world, 0.0, 0.0, false);
        EXPECT_DOUBLE_EQ(actor.submerged_fraction, 1.0 / c.width) << c.width;
        EXPECT_EQ(actor.is_in_water, c.in_water) << c.width;
    }
}

TEST(CharacterControllerTest, BlockedAxisStopsAtContactWhileTheOtherSlides) {
    struct Case {
        double start_x;
        double expected_x;  // distance allowed toward the wall face at x = 2
    };
    // With half-width 0.25 and the wall face at x = 2: from 1.5 the box may move 0.25 less a
    // 0.0001 gap, from just under 1.75 it has no room, and from 1.0 the whole 0.5 fits.
    for (const Case& c : {Case{1.5, 0.25 - 0.0001}, Case{1.75 - 0.0001, 0.0}, Case{1.0, 0.5}}) {
        GridCollisionWorld world = flat_floor();
        world.fill({2, 0, -8}, {2, 3, 8}, SOLID);
        CharacterController actor = standing_at(c.start_x, 0.0, 0.5);
        // move_horizontal returns the distances actually moved; Z slides its full 0.3 even when X
        // is stopped.
        const auto [dx, dz] = actor.move_horizontal(world, 0.5, 0.3);
        EXPECT_NEAR(dx, c.expected_x, 1e-6) << c.start_x;
        EXPECT_DOUBLE_EQ(dz, 0.3) << c.start_x;
        EXPECT_FLOAT_EQ(actor.origin[2], 0.8F) << c.start_x;
        EXPECT_LE(actor.origin[0] + 0.25F, 2.0F) << c.start_x;
        // An outside push leaves the step state alone.
        EXPECT_EQ(actor.previous_origin[0], static_cast<float>(c.start_x)) << c.start_x;
        EXPECT_EQ(actor.velocity_y, 0.0);
    }
}

TEST(CharacterControllerTest, XIsResolvedBeforeZSoAPostOnTheDiagonalStopsOnlyZ) {
    // A post diagonally ahead: moving X first leaves the box beside the post, so only Z meets it;
    // Z first would have stopped X instead.
    GridCollisionWorld world = flat_floor();
    world.fill({1, 0, 1}, {1, 1, 1}, SOLID);
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "step" : "move_horizontal");
        CharacterController actor = standing_at(0.5, 0.0, 0.5);
        if (stepped) {
            // step with the same moves must end where move_horizontal does, so step also resolves
            // X first.
            actor.step(DT, world, 0.5, 0.5, false);
        } else {
            const auto [dx, dz] = actor.move_horizontal(world, 0.5, 0.5);
            EXPECT_DOUBLE_EQ(dx, 0.5);
            // After X the box spans x 0.75 to 1.25 under the post's column, so Z stops with its
            // face 0.0001 short of z = 1, putting the centre at 0.75 - 0.0001.
            EXPECT_NEAR(dz, 0.25 - 0.0001, 1e-6);
        }
        EXPECT_FLOAT_EQ(actor.origin[0], 1.0F);
        EXPECT_NEAR(actor.origin[2], 0.75 - 0.0001, 1e-6);
    }
}

TEST(CharacterControllerTest, AClipCausedOnlyByTheCurrentKeepsTheSwimmersSpeed) {
    // Submerged on the pool floor (top y = -3) under a ceiling (bottom y = 1) in a current that
    // pulls down or up at 0.8 blocks per second, stronger than the swimmer's own slow motion.
    struct Case {
        const char* name;
        double feet;
        double velocity;
        double current_y;
        bool keeps_speed;
        bool grounded;
    };
    // Speed is kept where the swimmer's own motion points away from the surface the current pushes
    // it into, and zeroed where its own motion heads into that surface; grounded follows contact
    // with the floor only.
    for (const Case& c : {Case{"rising, pulled onto the floor", -3.0, 0.5, -1.0, true, true},
                          Case{"sinking onto the floor", -3.0, -0.5, -1.0, false, true},
                          Case{"sinking, pushed into the ceiling", 1.0 - 1.8, -0.5, 1.0, true, false},
                          Case{"rising into the ceiling", 1.0 - 1.8, 0.5, 1.0, false, false}}) {
        SCOPED_TRACE(c.name);
        GridCollisionWorld world;
        world.fill({-4, -4, -4}, {4, -4, 4}, SOLID);
        world.fill({-4, 1, -4}, {4, 1, 4}, SOLID);
        world.fill({-4, -3, -4}, {4, 0, 4}, LIQUID);
        for (std::int64_t y = -3; y <= 0; ++y) {
            world.set_flow({0, y, 0}, {0.0, c.current_y, 0.0});
        }
        // The box starts 0.00005 clear of the surface the current pushes toward, so the contact in
        // this step comes from the current, not from where the box started.
        CharacterController actor({0.5, c.feet + 0.9 + (c.current_y < 0.0 ? 0.00005 : -0.00005), 0.5}, PLAYER_SIZE);
        actor.velocity_y = c.velocity;
        actor.step(DT, world, 0.0, 0.0, false);
        ASSERT_TRUE(actor.is_in_water);
        EXPECT_EQ(actor.is_grounded, c.grounded);
        if (c.keeps_speed) {
            // One step of water gravity and drag on the swimmer's own speed.
            const double expected = (c.velocity - 3.0 * DT) * std::exp(-2.0 * DT);
            EXPECT_NEAR(actor.velocity_y, expected, 1e-9);
        } else {
            EXPECT_EQ(actor.velocity_y, 0.0);
        }
    }
}

TEST(CharacterControllerTest, CrouchGuardKeepsTheTrailingTenthOverTheEdgeOnlyWhenGroundedOnLand) {
    // A platform of x <= 0 blocks; the actor walks toward +X in steps of 0.05.
    struct Case {
        const char* name;
        double start_feet;
        bool water;
        bool guarded;
    };
    for (const Case& c : {Case{"grounded", 0.0, false, true}, Case{"airborne", 3.0, false, false},
                          Case{"in liquid", 0.0, true, false}}) {
        GridCollisionWorld world;
        world.fill({-8, -1, -8}, {0, -1, 8}, SOLID);
        if (c.water) {
            world.fill({-8, 0, -8}, {8, 3, 8}, LIQUID);
        }
        CharacterController actor = standing_at(0.5, c.start_feet, 0.5);
        // Grounded is set by hand, so the airborne case at feet 3 starts in the air and the others
        // start on the floor.
        actor.is_grounded = c.start_feet == 0.0;
        actor.step(DT, world, 0.0, 0.0, false);
        for (int i = 0; i < 60; ++i) {
            // 60 ticks of 0.1 would carry the box 6 blocks; true as the sixth argument turns the
            // crouch guard on.
            actor.step(DT, world, 0.1, 0.0, false, true);
        }
        // The trailing face is the box's -X side, the centre less the 0.25 half-width. The
        // platform's last cell x = 0 spans to x = 1, so a face at 0.9 leaves the trailing tenth of
        // a block over support.
        const double trailing_face = static_cast<double>(actor.origin[0]) - 0.25;
        if (c.guarded) {
            // The probe's skin lets the face pass the limit by at most 0.00001.
            EXPECT_LE(trailing_face, 0.9 + 0.00002) << c.name;
            // The face ends within 0.1/512 of the limit, not a whole 0.1 tick short of it.
            EXPECT_NEAR(trailing_face, 0.9, 0.1 / 512.0) << c.name;
            EXPECT_TRUE(actor.is_grounded) << c.name;
        } else {
            // Airborne or in liquid the guard does not act, and the actor walks past the edge at x
            // = 1.
            EXPECT_GT(trailing_face, 1.0) << c.name;
        }
    }
}

TEST(CharacterControllerTest, CrouchGuardLetsGoAnActorWhoseTrailingSideHasNoSupport) {
    // Ground only ahead (x >= 1); the trailing probe line at x = 0.8 is over the gap.
    GridCollisionWorld world;
    world.fill({1, -1, -8}, {8, -1, 8}, SOLID);
    // Centred at 0.95, the box spans 0.7 to 1.2, so its leading part already stands on the ground
    // that starts at x = 1.
    CharacterController actor = standing_at(0.95, 0.0, 0.5);
    actor.step(DT, world, 0.0, 0.0, false);
    ASSERT_TRUE(actor.is_grounded);
    // With the guard on, the full 0.05 comes back, because there is no trailing support for it to
    // protect.
    const auto [dx, dz] = actor.move_horizontal(world, 0.05, 0.0, true);
    EXPECT_DOUBLE_EQ(dx, 0.05);
    EXPECT_EQ(dz, 0.0);
}

TEST(CharacterControllerTest, SwimmerHoldingJumpClimbsALowBankOnly) {
    struct Case {
        double feet;  // the bank's top is at y = 1
        bool lifted;
    };
    for (const Case& c : {Case{0.6, true}, Case{0.5, false}}) {
        GridCollisionWorld world;
        world.fill({-4, -2, -4}, {0, 4, 4}, LIQUID);
        world.fill({-4, -3, -4}, {0, -3, 4}, SOLID);
        world.fill({1, -3, -4}, {4, 0, 4}, SOLID);
        // The box spans x 0.49 to 0.99, and the bank starts at x = 1 with its top at y = 1. From
        // feet 0.6 the bank is 0.4 higher and the swimmer is lifted onto it; from feet 0.5 it is
        // 0.5 higher and is not.
        CharacterController actor({0.74, c.feet + 0.9, 0.5}, PLAYER_SIZE);
        actor.velocity_y = -0.5;
        actor.is_grounded = true;
        actor.step(DT, world, 0.1, 0.0, true);
        if (c.lifted) {
            // When lifted, X advances by 0.1 · 0.45 rather than stopping at the bank face.
            EXPECT_NEAR(actor.origin[0], 0.74 + 0.1 * 0.45, 1e-6) << c.feet;
            EXPECT_GT(actor.feet_y(), 1.0) << c.feet;
            EXPECT_GE(actor.velocity_y, 0.0) << c.feet;
            EXPECT_FALSE(actor.is_grounded) << c.feet;
        } else {
            // 0.75 - 0.0001 puts the face 0.0001 short of the bank at x = 1, and the swimmer keeps
            // sinking.
            EXPECT_NEAR(actor.origin[0], 0.75 - 0.0001, 1e-6) << c.feet;
            EXPECT_LT(actor.velocity_y, 0.0) << c.feet;
            EXPECT_LT(actor.feet_y(), 0.5) << c.feet;
        }
    }
}

TEST(CharacterControllerTest, HeightChangesKeepTheFeetAndRefuseToEnterACeiling) {
    GridCollisionWorld open;
    CharacterController actor = standing_at(0.5, 0.8, 0.5);
    const float centre = actor.origin[1];
    // Going from 1.8 to 0.9 keeps the feet at 0.8, so the centre drops by half the difference,
    // 0.45, and previous_origin is moved to the new origin as well.
    EXPECT_TRUE(actor.try_set_height(open, 0.9));
    EXPECT_NEAR(centre - actor.origin[1], 0.45, 1e-6);
    EXPECT_EQ(actor.previous_origin, actor.origin);
    EXPECT_NEAR(actor.feet_y(), 0.8, 1e-6);
    EXPECT_EQ(actor.size[1], 0.9F);

    // A ceiling 1.2 above the feet refuses the standing height and changes nothing.
    GridCollisionWorld low_ceiling;
    low_ceiling.fill({-8, 2, -8}, {8, 2, 8}, SOLID);
    const auto crouched = actor.origin;
    EXPECT_FALSE(actor.can_resize_height(low_ceiling, 1.8));
    EXPECT_FALSE(actor.try_set_height(low_ceiling, 1.8));
    EXPECT_EQ(actor.size[1], 0.9F);
    EXPECT_EQ(actor.origin, crouched);
    // Headroom just under 1.2 is accepted, and a request within 1e-7 of the current height
    // succeeds while leaving size[1] at 0.9F.
    EXPECT_TRUE(actor.can_resize_height(low_ceiling, 1.2 - 0.0001));
    EXPECT_TRUE(actor.try_set_height(low_ceiling, 0.9 + 1e-7));
    EXPECT_EQ(actor.size[1], 0.9F);
}

TEST(CharacterControllerTest, EveryCellIsAskedOfTheWorldAtMostOncePerCall) {
    struct Case {
        const char* name;
        double feet;
        bool water;
    };
    for (const Case& c : {Case{"land", 0.0, false}, Case{"water", 0.3, true}}) {
        GridCollisionWorld world = flat_floor();
        if (c.water) {
            world.fill({-8, 0, -8}, {8, 1, 8}, LIQUID);
        }
        world.fill({1, 0, -8}, {1, 3, 8}, SOLID);
        CharacterController actor = standing_at(0.5, c.feet, 0.5);
        for (int i = 0; i < 30; ++i) {
            world.flag_queries.clear();
            // Jump alternates each tick and the guard stays on, so jumping, swimming and edge
            // probing all run; flag_queries records every lookup in the step, and any cell seen
            // twice fails.
            actor.step(DT, world, 0.1, 0.07, i % 2 == 0, true);
            std::map<GridCollisionWorld::Cell, int> seen;
            for (const auto& cell : world.flag_queries) {
                ASSERT_EQ(++seen[cell], 1) << c.name << " step " << i;
            }
        }
    }
}

TEST(CharacterControllerTest, CurrentComesFromTheLargestOverlapCellAtMostEveryWaterTick) {
    // The actor overlaps x = 0 by 0.35 and x = 1 by 0.15 of its width; their currents differ.
    GridCollisionWorld world;
    world.fill({-4, -3, -4}, {4, -3, 4}, SOLID);
    world.fill({-4, -2, -4}, {4, 4, 4}, LIQUID);
    for (std::int64_t y = -2; y <= 4; ++y) {
        for (std::int64_t z = -4; z <= 4; ++z) {
            world.set_flow({0, y, z}, {0.0, 0.0, 1.0});
            world.set_flow({1, y, z}, {0.0, 0.0, -1.0});
        }
    }
    // Half-width 0.25 around x = 0.9 spans 0.65 to 1.15: 0.35 in cell x = 0 and 0.15 in cell x =
    // 1.
    CharacterController actor({0.9, 0.0, 0.5}, PLAYER_SIZE);
    std::vector<int> sample_steps;
    for (int i = 0; i < 61; ++i) {
        world.flow_queries.clear();
        actor.step(DT, world, 0.0, 0.0, false);
        if (!world.flow_queries.empty()) {
            // A sampling step reads the flow of exactly one cell, always in column x = 0, the one
            // with the larger overlap.
            ASSERT_EQ(world.flow_queries.size(), 1U) << i;
            EXPECT_EQ(world.flow_queries[0][0], 0) << i;
            sample_steps.push_back(i);
        }
    }
    ASSERT_GE(sample_steps.size(), 4U);
    for (std::size_t k = 1; k < sample_steps.size(); ++k) {
        // Samples come 15 or 16 ticks apart, about a quarter second. The +Z drift of 61 · 0.8 · DT
        // checked next means the current moves the swimmer at 0.8 per second from the first tick
        // on.
        EXPECT_GE(sample_steps[k] - sample_steps[k - 1], 15);
        EXPECT_LE(sample_steps[k] - sample_steps[k - 1], 16);
    }
    // The current of the x = 0 cells carries the swimmer toward +Z.
    EXPECT_NEAR(actor.origin[2] - 0.5F, 61 * 0.8 * DT, 1e-3);
}

TEST(CharacterControllerTest, LeavingLiquidDropsTheCurrentAtOnce) {
    // Two water cells a dry cell apart, with opposite currents.
    GridCollisionWorld world = flat_floor();
    world.fill({0, 0, 0}, {0, 1, 0}, LIQUID);
    world.fill({0, 0, 2}, {0, 1, 2}, LIQUID);
    for (std::int64_t y = 0; y <= 1; ++y) {
        world.set_flow({0, y, 0}, {1.0, 0.0, 0.0});
        world.set_flow({0, y, 2}, {-1.0, 0.0, 0.0});
    }
    CharacterController actor = standing_at(0.5, 0.0, 0.5);
    // Standing in the water column at x = 0, z = 0, the +X current moves the actor forward in the
    // first step.
    float before = actor.origin[0];
    actor.step(DT, world, 0.0, 0.0, false);
    ASSERT_TRUE(actor.is_in_water);
    EXPECT_GT(actor.origin[0], before);

    // A push of 1 in Z moves the box to z 1.25 to 1.75, over the dry cell z = 1 with only floor
    // beneath.
    actor.move_horizontal(world, 0.0, 1.0);
    before = actor.origin[0];
    actor.step(DT, world, 0.0, 0.0, false);
    ASSERT_FALSE(actor.is_in_water);
    // Out of liquid, the earlier +X current no longer moves the actor in the very next step.
    EXPECT_EQ(actor.origin[0], before);

    // Back in water within the refresh interval, the new cell's current is sampled at once.
    actor.move_horizontal(world, 0.0, 1.0);
    before = actor.origin[0];
    // The push to z = 2.5 reaches the second column, whose -X current takes effect in this step.
    actor.step(DT, world, 0.0, 0.0, false);
    ASSERT_TRUE(actor.is_in_water);
    EXPECT_LT(actor.origin[0], before);
}

}  // namespace
}  // namespace voxmire
