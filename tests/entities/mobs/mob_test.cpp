/*
 * Exercises the Blob, Pig and Chicken mob kinds: their fixed constants, damage with its hit flash,
 * movement steps, stuck detection, the jump timer, the nameplate anchor and seeded randomness. The
 * fixture seeds the mob generators with 1234 and clears the seed afterwards. floor_world gives a
 * stone floor whose top is at y = 10. A blob has no part boxes, while a pig and a chicken each
 * carry part visuals of 25 and 15 boxes.
 */
#include "entities/mobs/mob.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "support/grid_collision_world.hpp"

namespace voxmire {
namespace {

using testing::GridCollisionWorld;
using testing::SOLID;

class MobTest : public ::testing::Test {
protected:
    void SetUp() override { seed_mob_generators_for_testing(1234); }
    void TearDown() override { seed_mob_generators_for_testing(std::nullopt); }

    // A floor of stone whose top is y = 10.
    GridCollisionWorld floor_world() {
        GridCollisionWorld world;
        world.fill({-20, 9, -20}, {20, 9, 20}, SOLID);
        return world;
    }
};

TEST_F(MobTest, KindsCarryTheirConstants) {
    // At y 10.45 the 0.9-tall blob rests its bottom on the floor top at 10.
    const Blob blob({0.0, 10.45, 0.0});
    EXPECT_EQ(blob.name, "Blob");
    EXPECT_EQ(blob.body_size, 0.9);
    EXPECT_EQ(blob.base_color, (Vec3f{0.8f, 0.25f, 0.25f}));
    EXPECT_EQ(blob.size(), (Mob::Float3{0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(blob.body.size, (Vec3f{0.9f, 0.9f, 0.9f}));
    EXPECT_EQ(blob.name_color, BLOB_NAME_COLOR);
    EXPECT_EQ(blob.drop_loot(), ItemType::STICK);
    EXPECT_TRUE(blob.oriented_boxes().empty());
    EXPECT_TRUE(blob.body.single_bounce_only);
    EXPECT_TRUE(blob.body.receives_block_light);
    EXPECT_FALSE(blob.body.is_local_player);

    const Pig pig({0.0, 10.55, 0.0});
    EXPECT_EQ(pig.size(), (Mob::Float3{0.8f, 1.1f, 1.65f}));
    EXPECT_EQ(pig.body.size, PIG_RENDER_BOUND_SIZE);
    EXPECT_EQ(pig.body.color, PIG_BODY_COLOR);
    EXPECT_EQ(pig.drop_loot(), ItemType::BACON);
    EXPECT_EQ(pig.mob_kind(), MobKind::PIG);
    EXPECT_EQ(pig.oriented_boxes().size(), 25u);
    // The first pig part's height is the float origin widened to double plus the local 0.1, then
    // rounded to float.
    EXPECT_EQ(pig.oriented_boxes()[0]->origin()[1], static_cast<float>(static_cast<double>(10.55f) + 0.1f));

    const Chicken chicken({0.0, 10.55, 0.0});
    EXPECT_EQ(chicken.body.size, CHICKEN_RENDER_BOUND_SIZE);
    EXPECT_EQ(chicken.drop_loot(), ItemType::POULTRY);
    EXPECT_EQ(chicken.oriented_boxes().size(), 15u);
    EXPECT_EQ(chicken.name_color, CHICKEN_NAME_COLOR);
}

TEST_F(MobTest, FourHitsKillAndFlashStartsAtHalfRed) {
    Pig pig({0.0, 10.55, 0.0});
    // Zero or negative damage changes neither health nor the flash.
    EXPECT_FALSE(pig.take_damage(0));
    EXPECT_FALSE(pig.take_damage(-3));
    EXPECT_EQ(pig.hit_flash_animation_remaining_seconds, 0.0);
    EXPECT_EQ(pig.health, Mob::MOB_MAX_HEALTH);

    // The flash starts halfway between the base colour and pure red, and the parts take the same
    // colour as the body.
    EXPECT_FALSE(pig.take_damage(25));
    const Vec3f base = pig.base_color;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const double red = channel == 0 ? 1.0 : 0.0;
        EXPECT_FLOAT_EQ(pig.body.color[channel], static_cast<float>(base[channel] * 0.5 + red * 0.5));
    }
    EXPECT_EQ(pig.oriented_boxes()[PIG_SNOUT]->color().values(), pig.body.color);
    EXPECT_FALSE(pig.take_damage(25));
    EXPECT_FALSE(pig.take_damage(25));
    // Only the killing hit returns true. Damage to a dead mob returns false and health stays at 0.
    EXPECT_TRUE(pig.take_damage(25));
    EXPECT_FALSE(pig.take_damage(25));
    EXPECT_EQ(pig.health, 0);
    EXPECT_FALSE(pig.is_alive());
}

TEST_F(MobTest, FlashEndsOnTheExactBaseColour) {
    GridCollisionWorld world = floor_world();
    // 10.5501 puts the chicken just above the floor.
    Chicken chicken({0.0, 10.5501, 0.0});
    chicken.take_damage(10);
    int steps = 0;
    while (chicken.hit_flash_animation_remaining_seconds > 0.0) {
        EXPECT_NE(chicken.body.color, chicken.base_color);
        chicken.update(1.0 / 60.0, world);
        ++steps;
    }
    // At 1/60 s per step, at most 13 steps means the flash lasts no longer than about 0.22 s. It
    // then snaps to the exact base colour, and every part returns to its layout colour.
    EXPECT_LE(steps, 13);
    EXPECT_EQ(chicken.body.color, chicken.base_color);
    for (std::size_t index = 0; index < chicken.oriented_boxes().size(); ++index) {
        EXPECT_EQ(chicken.visuals.part(index).color().values(), chicken_part_model_layout().parts[index].color);
    }
}

TEST_F(MobTest, LongStepFlashesFullyButMovesAsFiftyMilliseconds) {
    GridCollisionWorld world = floor_world();
    Blob blob({0.0, 10.4501, 0.0});
    blob.take_damage(10);
    // Walk straight along +x for the comparison.
    while (blob.movement_direction() == std::array<float, 2>{0.0f, 0.0f}) {
        blob._pick_new_xz_movement_direction();
    }
    // A large jump timer keeps the blob from jumping during the step.
    blob.jump_timer = 100.0;
    const float before_x = blob.origin()[0];
    const float before_z = blob.origin()[2];
    const auto direction = blob.movement_direction();
    // The 0.1 s step takes a full 0.1 off the flash, but the walk moves only 1.15 × 0.05, so
    // movement per update is capped at 50 ms.
    blob.update(0.1, world);
    EXPECT_NEAR(blob.hit_flash_animation_remaining_seconds, 0.1, 1e-12);
    EXPECT_NEAR(blob.origin()[0] - before_x, direction[0] * 1.15 * 0.05, 1e-5);
    EXPECT_NEAR(blob.origin()[2] - before_z, direction[1] * 1.15 * 0.05, 1e-5);
}

TEST_F(MobTest, BlockedWalkRedrawsInTheEighthStep) {
    GridCollisionWorld world = floor_world();
    // The wall fills x = 1, and a blob of half width 0.45 at x 0.55 touches it.
    world.fill({1, 10, -20}, {1, 12, 20}, SOLID);  // a wall right in front along +x
    Blob blob({0.55, 10.4501, 0.0});  // touching the wall
    blob.jump_timer = 100.0;
    do {
        blob._pick_new_xz_movement_direction();
    } while (blob.movement_direction()[0] < 0.99f);
    // For seven blocked steps the stuck count rises by one each time; the message shows the
    // decision timer to tell a stuck reset from a timed one. The eighth step redraws the direction
    // and resets the count.
    for (int step = 1; step <= 7; ++step) {
        const double timer = blob.decision_timer();
        blob.update(1.0 / 60.0, world);
        ASSERT_EQ(blob.stuck_frames(), step) << "timer was " << timer;
    }
    blob.update(1.0 / 60.0, world);
    EXPECT_EQ(blob.stuck_frames(), 0);
}

TEST_F(MobTest, PauseKeepsTheStuckCountAtZero) {
    GridCollisionWorld world = floor_world();
    Blob blob({0.5, 10.4501, 0.0});
    // A zero direction means a pause, and a pause is not counted as being stuck.
    do {
        blob._pick_new_xz_movement_direction();
    } while (blob.movement_direction() != std::array<float, 2>{0.0f, 0.0f});
    blob.update(1.0 / 60.0, world);
    EXPECT_EQ(blob.stuck_frames(), 0);
}

TEST_F(MobTest, AirborneJumpDecisionWaitsAFullInterval) {
    // With no blocks in the world, the blob hangs in the air.
    Blob blob({0.0, 50.0, 0.0});
    ASSERT_FALSE(blob.is_grounded());
    blob.jump_timer = 0.01;
    // The timer runs out while airborne, so no jump happens and the timer restarts somewhere
    // between 1.5 and 4.
    EXPECT_FALSE(blob._should_mob_jump(0.05));
    EXPECT_GE(blob.jump_timer, 1.5);
    EXPECT_LE(blob.jump_timer, 4.0);
}

TEST_F(MobTest, NameplateAnchorUsesTheHitboxHeight) {
    Pig pig({3.0, 10.0, -2.0});
    // For this pig the anchor sits 0.9 above the origin on y.
    EXPECT_EQ(pig.get_nameplate_anchor(), (Vec3f{3.0f, 10.9f, -2.0f}));
}

TEST_F(MobTest, SeededGeneratorsRepeatTheirDecisions) {
    // Reseeding with the same value gives the same first direction and decision timer.
    seed_mob_generators_for_testing(99);
    const Blob first({0.0, 20.0, 0.0});
    seed_mob_generators_for_testing(99);
    const Blob second({0.0, 20.0, 0.0});
    EXPECT_EQ(first.movement_direction(), second.movement_direction());
    EXPECT_EQ(first.decision_timer(), second.decision_timer());
}

}  // namespace
}  // namespace voxmire
