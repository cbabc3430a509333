/*
 * Exercises MobDeathAnimation, which takes a dead mob and lets its oriented boxes fall for two
 * seconds. A Blob's single body is cut into eight octant boxes, while a Pig's own part boxes are
 * reused directly. Each update advances the age and moves the parts against a GridCollisionWorld,
 * where solid cells stop a part and liquid cells do not. sync_visuals must keep the body's bound
 * record around every piece. The fixture seeds the mob generators so that random spread repeats.
 */
#include "entities/mobs/mob_death_animation.hpp"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "support/grid_collision_world.hpp"

namespace voxmire {
namespace {

using testing::GridCollisionWorld;
using testing::LIQUID;
using testing::SOLID;

class MobDeathAnimationTest : public ::testing::Test {
protected:
    // TearDown passes nullopt so the fixed seed does not leak into later tests.
    void SetUp() override { seed_mob_generators_for_testing(5); }
    void TearDown() override { seed_mob_generators_for_testing(std::nullopt); }
};

// Up to the rounding of the 32-bit body record.
void expect_body_encloses_pieces(const MobDeathAnimation& animation) {
    constexpr float tolerance = 1e-5f;
    // The body record holds the minimum corner in floats 0..2 and the maximum corner in floats
    // 4..6.
    const Box& body = animation.body();
    const auto data = body.get_data();
    for (const auto& box : animation.oriented_boxes()) {
        const Vec3f half = box->half_size().values();
        for (std::size_t axis = 0; axis < 3; ++axis) {
            EXPECT_LE(data[axis], box->origin()[axis] - half[axis] + tolerance);
            EXPECT_GE(data[4 + axis], box->origin()[axis] + half[axis] - tolerance);
        }
    }
}

TEST_F(MobDeathAnimationTest, BlobSplitsIntoOctantsThatDriftApart) {
    GridCollisionWorld world;  // empty: nothing stops the fall
    // A blob of size 2 has half size 1, so each octant has half size 0.5 and sits 0.5 from the
    // centre on each axis. Octants are ordered with x varying slowest and z fastest.
    auto blob = std::make_shared<Blob>(Vec3{0.0, 20.0, 0.0}, 2.0, Vec3f{0.2f, 0.4f, 0.6f});
    blob->take_damage(100);
    MobDeathAnimation animation(blob);
    ASSERT_EQ(animation.oriented_boxes().size(), 8u);
    std::size_t index = 0;
    for (const float sx : {-1.0f, 1.0f}) {
        for (const float sy : {-1.0f, 1.0f}) {
            for (const float sz : {-1.0f, 1.0f}) {
                const OrientedBox& box = *animation.oriented_boxes()[index++];
                EXPECT_EQ(box.half_size().values(), (Vec3f{0.5f, 0.5f, 0.5f}));
                EXPECT_EQ(box.origin().values(), (Vec3f{sx * 0.5f, 20.0f + sy * 0.5f, sz * 0.5f}));
            }
        }
    }
    const auto& first = animation.falling_parts()[0];
    // Octant 0 is on the -x, -z side, so its outward spread is negative on both axes.
    EXPECT_DOUBLE_EQ(first.spread_velocity_x, -0.125);
    EXPECT_DOUBLE_EQ(first.spread_velocity_z, -0.125);

    // A zero-length update leaves the age at 0.
    animation.update(0.0, world);
    EXPECT_EQ(animation.age_seconds, 0.0);
    // At 0.1 s the hit flash is still running and every fragment carries the flashing body colour.
    animation.update(0.1, world);
    for (const auto& box : animation.oriented_boxes()) {
        EXPECT_EQ(box->color().values(), blob->body.color) << "fragments flash with the body";
    }
    EXPECT_NE(blob->body.color, blob->base_color);
    // By age 0.5 the flash is over. Part 7, on the +x+y+z side, has moved 0.125 × 0.5 outward. Its
    // height is the start of 20.5 less 0.15 from the 0.1 s update and 3.0 from the 0.4 s update.
    animation.update(0.4, world);
    EXPECT_DOUBLE_EQ(animation.age_seconds, 0.5);
    EXPECT_DOUBLE_EQ(animation.falling_parts()[7].origin[0], 0.5 + 0.125 * 0.5);
    EXPECT_DOUBLE_EQ(animation.falling_parts()[7].origin[1], 20.5 - 1.5 * 0.1 - 7.5 * 0.4);
    EXPECT_EQ(blob->body.color, blob->base_color) << "the flash is over";
    // Checks both ends of the interpolation range.
    for (const double alpha : {0.0, 1.0}) {
        animation.sync_visuals(alpha);
        expect_body_encloses_pieces(animation);
    }
    // The box holds the float rounding of the part's double origin.
    EXPECT_EQ(animation.oriented_boxes()[7]->origin()[0], static_cast<float>(0.5 + 0.125 * 0.5));
}

TEST_F(MobDeathAnimationTest, PartsLandOnCollidableBlocksAndFallThroughWater) {
    GridCollisionWorld world;
    // The solid row occupies y 9..10, so its top surface is at y = 10.
    world.fill({-5, 9, -5}, {5, 9, 5}, SOLID);     // top at y = 10
    world.fill({20, 9, -5}, {30, 9, 5}, LIQUID);   // water does not stop a part
    struct Case {
        const char* name;
        double bottom;
        double x;
        bool lands_in_first_step;
        double rest_bottom;
    };
    // "resting" starts on the floor and is grounded by the first step. "0.3 above" lands later on
    // the same floor. "over water" never lands, and -1 marks it as sinking below 0.
    for (const Case& c : {Case{"resting", 10.0, 0.0, true, 10.0}, Case{"0.3 above", 10.3, 0.0, false, 10.0},
                          Case{"over water", 10.3, 25.0, false, -1.0}}) {
        SCOPED_TRACE(c.name);
        // A blob of size 1 gives octants of half size 0.25, which is why 0.25 is subtracted to get
        // the part's bottom.
        auto blob = std::make_shared<Blob>(Vec3{c.x, c.bottom + 0.5, 0.0}, 1.0);
        blob->health = 0;
        MobDeathAnimation animation(blob);
        animation.update(1.0 / 60.0, world);
        const auto& part = animation.falling_parts()[0];  // a lower octant, half size 0.25
        EXPECT_EQ(part.is_grounded, c.lands_in_first_step);
        // 120 steps of 1/60 s, and a last sliver when their sum falls short of 2.0.
        for (int step = 0; step < 120 && !animation.is_finished(); ++step) {
            animation.update(1.0 / 60.0, world);
        }
        EXPECT_TRUE(animation.is_finished());
        if (c.rest_bottom > 0.0) {
            EXPECT_TRUE(part.is_grounded);
            EXPECT_DOUBLE_EQ(part.vertical_velocity, 0.0);
            EXPECT_NEAR(part.origin[1] - 0.25, c.rest_bottom, 1e-9);
        } else {
            EXPECT_FALSE(part.is_grounded);
            EXPECT_LT(part.origin[1], 0.0);
        }
    }
}

TEST_F(MobDeathAnimationTest, PigPartsFallAndTheChildRangeIsClearedWhenFinished) {
    GridCollisionWorld world;
    world.fill({-5, 9, -5}, {5, 9, 5}, SOLID);
    // 10.5501 places the pig just above the floor top at 10. The child range is set by hand so the
    // test can see it cleared when the animation ends.
    auto pig = std::make_shared<Pig>(Vec3{0.0, 10.5501, 0.0});
    pig->take_damage(100);
    pig->body.child_oriented_box_start = 4;
    pig->body.child_oriented_box_count = 25;
    MobDeathAnimation animation(pig);
    // Pointer equality: the animation moves the pig's own boxes rather than copies.
    EXPECT_EQ(animation.oriented_boxes(), pig->oriented_boxes()) << "the very part boxes";
    // 119 more steps of 1/60 s bring the age to 2.0 − 1/60, which is still short of the end, so
    // the child range is untouched.
    for (int step = 0; step < 119; ++step) {
        animation.update(1.0 / 60.0, world);
        animation.sync_visuals(0.5);
        expect_body_encloses_pieces(animation);
    }
    EXPECT_FALSE(animation.is_finished());
    EXPECT_EQ(pig->body.child_oriented_box_count, 25);
    // A 1 s step jumps past the end, but the age is capped at exactly 2.0. Finishing clears the
    // child range and restores the base colour.
    animation.update(1.0, world);
    EXPECT_DOUBLE_EQ(animation.age_seconds, 2.0);
    EXPECT_TRUE(animation.is_finished());
    EXPECT_EQ(pig->body.child_oriented_box_start, 0);
    EXPECT_EQ(pig->body.child_oriented_box_count, 0);
    EXPECT_EQ(pig->body.color, pig->base_color);
}

}  // namespace
}  // namespace voxmire
