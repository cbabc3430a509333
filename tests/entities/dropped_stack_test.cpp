/*
 * Checks the dropped-stack manager's spawning, capacity eviction, falling, wall blocking, water
 * drift, current sampling, ageing, pickup and visibility rules. GridWorld implements the
 * collision-world interface over a set of solid cells and a map of water currents, and it records
 * which rows were queried and how many current reads were made. The run helper advances the
 * manager in fixed sixtieth-of-a-second steps, so a count of steps maps directly to seconds. Tests
 * that need no terrain call update without a world, and the stacks then move only by their
 * velocity.
 */
#include "entities/dropped_stack.hpp"

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::error_message_of;

// Sixty updates make one simulated second, so 60, 120 or 180 steps stand for 1, 2 or 3 seconds.
constexpr double STEP = 1.0 / 60.0;
constexpr double FLOOR_TOP = 65.0;  // the floor is the layer y = 64

// Solid cells and water currents by cell; everything else is air.
class GridWorld final : public DroppedStackCollisionWorld {
public:
    using Cell = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

    // Lays a 9 by 9 floor of solid cells at y = 64 for x and z from -4 to 4, so stacks spawned
    // near the origin land on it.
    GridWorld() {
        for (std::int64_t x = -4; x <= 4; ++x) {
            for (std::int64_t z = -4; z <= 4; ++z) {
                solid.insert({x, 64, z});
            }
        }
    }
    bool is_collidable_at(std::int64_t x, std::int64_t y, std::int64_t z) const override {
        // is_collidable_at is const, so this row log and current_reads are mutable to let the
        // tests see what the manager probed.
        queried_rows.insert(y);
        return solid.contains({x, y, z});
    }
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const override {
        // Every call is counted, even one that finds no water and returns nullopt.
        ++current_reads;
        const auto found = water.find({x, y, z});
        return found == water.end() ? std::nullopt : std::optional<Vec3>(found->second);
    }
    void flood(const Vec3& current) {
        for (std::int64_t x = -4; x <= 4; ++x) {
            for (std::int64_t z = -4; z <= 4; ++z) {
                // Row 65 is the air layer just above the floor, which is where a resting stack's
                // cell lies.
                water[{x, 65, z}] = current;
            }
        }
    }

    std::set<Cell> solid;
    std::map<Cell, Vec3> water;
    mutable int current_reads = 0;
    mutable std::set<std::int64_t> queried_rows;
};

void run(DroppedStackManager& manager, const GridWorld& world, int steps) {
    for (int i = 0; i < steps; ++i) {
        manager.update(STEP, &world);
    }
}

TEST(DroppedStackTest, SpawnRefusesEmptyStacksAndEvictsTheOldest) {
    DroppedStackManager manager;
    // spawn refuses a content id of 0 or a count of 0 by returning nullptr, while create throws
    // for a count of 0.
    EXPECT_EQ(manager.spawn({.content_id = 0}), nullptr);
    EXPECT_EQ(manager.spawn({.content_id = 3, .count = 0}), nullptr);
    EXPECT_TRUE(manager.dropped_stacks().empty());
    EXPECT_EQ(error_message_of<ArgumentError>([] { DroppedStack::create({.content_id = 3, .count = 0}); }),
              "dropped stack count must be greater than zero.");
    EXPECT_EQ(error_message_of<ArgumentError>([] { DroppedStackManager(0); }), "max_active must be greater than zero.");
    // A negative pickup delay is clamped to zero rather than rejected.
    EXPECT_EQ(DroppedStack::create({.content_id = 3, .pickup_delay_seconds = -1.0})->pickup_delay_seconds, 0.0);

    std::vector<DroppedStackPtr> spawned;
    // 257 spawns are one more than the default capacity of 256 that the assertion below expects.
    for (int i = 0; i < 257; ++i) {
        spawned.push_back(manager.spawn({.content_id = 3, .count = i + 1}));
    }
    ASSERT_EQ(manager.dropped_stacks().size(), 256u);
    // The oldest stack, spawned[0], is the one evicted, and the survivors stay in spawn order.
    EXPECT_EQ(manager.dropped_stacks().front(), spawned[1]);
    EXPECT_EQ(manager.dropped_stacks().back(), spawned[256]);
    EXPECT_NE(spawned[0]->identity, spawned[1]->identity);

    // A capacity of 1 keeps only the newest stack.
    DroppedStackManager single(1);
    single.spawn({.content_id = 3});
    const DroppedStackPtr newest = single.spawn({.content_id = 4});
    EXPECT_EQ(single.dropped_stacks(), std::vector<DroppedStackPtr>{newest});
}

TEST(DroppedStackTest, FallsRestsAndFallsAgainWhenItsBlockGoes) {
    GridWorld world;
    DroppedStackManager manager;
    // The checks below treat origin as the cube's centre and 0.16 as its half-edge, so the bottom
    // starts two blocks above the floor top.
    const DroppedStackPtr stack =
        manager.spawn({.content_id = 3, .origin = {0.5, FLOOR_TOP + 2.0 + 0.16, 0.5}, .velocity = {0.6, 0.0, -0.4}});
    run(manager, world, 180);
    // The stack comes to rest 0.0001 above the floor top instead of touching it.
    EXPECT_NEAR(stack->origin[1] - 0.16, FLOOR_TOP + 0.0001, 1e-5);
    EXPECT_TRUE(stack->is_grounded);
    // On landing, the horizontal 0.6 and -0.4 are cleared along with the fall speed.
    EXPECT_EQ(stack->velocity, (Float3{0.0F, 0.0F, 0.0F}));

    const Float3 rest = stack->origin;
    world.queried_rows.clear();
    run(manager, world, 120);
    // A resting stack only checks its support; it runs no sweep that could make it jitter.
    EXPECT_EQ(world.queried_rows, std::set<std::int64_t>{64});
    EXPECT_EQ(stack->origin, rest);
    EXPECT_EQ(stack->previous_origin, rest);
    EXPECT_TRUE(stack->is_grounded);

    // The stack has drifted horizontally while falling, so the whole 3 by 3 block of floor around
    // its cell is removed to take away every cell its footprint could rest on.
    const auto x = static_cast<std::int64_t>(std::floor(rest[0]));
    const auto z = static_cast<std::int64_t>(std::floor(rest[2]));
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            world.solid.erase({x + dx, 64, z + dz});
        }
    }
    // A single step is enough for a resting stack to notice that its support is gone.
    run(manager, world, 1);
    EXPECT_LT(stack->origin[1], rest[1]);
    EXPECT_FALSE(stack->is_grounded);
}

TEST(DroppedStackTest, WallsStopTheLeadingFaceAndLetTheCubeMoveAway) {
    GridWorld world;
    // The wall cell spans x from 3 to 4 in the layer just above the floor.
    world.solid.insert({3, 65, 0});
    DroppedStackManager manager;
    // A bottom 0.0001 above the floor matches the resting gap, and at 30 blocks per second ten
    // steps would carry it 5 blocks, well past the wall.
    const DroppedStackPtr stack = manager.spawn({.content_id = 3, .origin = {1.5, FLOOR_TOP + 0.1601, 0.5},
                                                 .velocity = {30.0, 0.0, 0.0}});
    run(manager, world, 10);
    // The leading face, centre plus 0.16, stops 0.0001 short of the wall at x = 3.
    EXPECT_NEAR(stack->origin[0] + 0.16, 3.0 - 0.0001, 1e-5);
    // The blocked axis loses its velocity.
    EXPECT_EQ(stack->velocity[0], 0.0F);

    // A cube pushed into the wall's cell cannot go deeper but can leave it.
    stack->origin[0] = 3.1F;
    stack->velocity = {5.0F, 0.0F, 0.0F};
    run(manager, world, 1);
    // Moving further into the wall is refused outright, so the position stays bit-for-bit the
    // same.
    EXPECT_EQ(stack->origin[0], 3.1F);
    stack->velocity = {-5.0F, 0.0F, 0.0F};
    run(manager, world, 1);
    EXPECT_LT(stack->origin[0], 3.1F);
}

TEST(DroppedStackTest, StillWaterRestsAndFlowingWaterDrifts) {
    // The first pass uses still water and the second a current of one unit along x.
    for (const Vec3& current : {Vec3{0.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}}) {
        GridWorld world;
        world.flood(current);
        DroppedStackManager manager;
        // Starting at x = -3.5 leaves room for the 0.8 drift inside the flooded 9 by 9 area.
        const DroppedStackPtr stack = manager.spawn({.content_id = 3, .origin = {-3.5, FLOOR_TOP + 0.5, 0.5}});
        run(manager, world, 60);
        const Float3 settled = stack->origin;
        run(manager, world, 60);
        EXPECT_TRUE(stack->is_grounded) << current[0];
        EXPECT_NEAR(stack->origin[1], settled[1], 1e-6) << current[0];
        // Over the 60 steps of one second, the stack drifts 0.8 times the current's x component: 0
        // in still water and 0.8 blocks for a current of 1.
        EXPECT_NEAR(stack->origin[0] - settled[0], 0.8 * current[0], 1e-4) << current[0];
        EXPECT_EQ(stack->velocity[0], 0.0F) << "the drift never enters the velocity";
    }
}

TEST(DroppedStackTest, TheCurrentIsSampledOncePerWaterTick) {
    GridWorld world;
    DroppedStackManager manager;
    // This world has no water, yet each sample still counts as a read.
    manager.spawn({.content_id = 3, .origin = {0.5, FLOOR_TOP + 0.1601, 0.5}});
    run(manager, world, 1);
    // The first update samples at once.
    EXPECT_EQ(world.current_reads, 1);
    // Together with the first step these make 15 steps, at most 0.25 s, so no second read happens
    // yet.
    run(manager, world, 14);
    EXPECT_EQ(world.current_reads, 1);
    run(manager, world, 2);  // 0.25 s later, give or take the rounding of the countdown
    EXPECT_EQ(world.current_reads, 2);
}

TEST(DroppedStackTest, UpdateAgesExpiresAndIgnoresEmptySteps) {
    DroppedStackManager manager;
    const DroppedStackPtr old = manager.spawn({.content_id = 3, .velocity = {1.0, 2.0, 0.0}});
    const DroppedStackPtr young = manager.spawn({.content_id = 4});
    old->origin = {5.0F, 5.0F, 5.0F};
    // Zero and negative steps return before anything is recorded: previous_origin keeps its spawn
    // value although origin was just set to 5.
    for (const double dt : {0.0, -1.0}) {
        manager.update(dt);
        EXPECT_EQ(old->previous_origin, (Float3{0.0F, 0.0F, 0.0F}));
        EXPECT_EQ(old->age_seconds, 0.0);
    }
    // Without a world a stack only moves by its velocity.
    manager.update(0.5);
    EXPECT_EQ(old->previous_origin, (Float3{5.0F, 5.0F, 5.0F}));
    // With no world there is no gravity either: 5 + 1 × 0.5 = 5.5 and 5 + 2 × 0.5 = 6.
    EXPECT_EQ(old->origin, (Float3{5.5F, 6.0F, 5.0F}));
    // The rotation phase advances by dt.
    EXPECT_EQ(old->rotation_phase, 0.5);

    old->age_seconds = 299.5;
    manager.update(0.5);
    // An age of exactly 300 s still counts as alive.
    EXPECT_EQ(old->age_seconds, 300.0);
    EXPECT_EQ(manager.dropped_stacks().size(), 2u);
    // Going past 300 s removes the stack and leaves the younger one.
    manager.update(0.001);
    EXPECT_EQ(manager.dropped_stacks(), std::vector<DroppedStackPtr>{young});
}

TEST(DroppedStackTest, PickupHonoursDelayReachAndPartialAcceptance) {
    DroppedStackManager manager;
    const Vec3 player{0.0, 0.0, 0.0};
    // 1.25 from the player is inside the pickup reach, while 1.26 is outside it.
    const DroppedStackPtr near = manager.spawn({.content_id = 3, .count = 30, .origin = {1.25, 0.0, 0.0}});
    const DroppedStackPtr far = manager.spawn({.content_id = 4, .origin = {1.26, 0.0, 0.0}});
    // Without a player position, nothing is collected.
    EXPECT_TRUE(manager.collect_near_player(std::nullopt).empty());
    // 0.39 s is still short of the default pickup delay, and the next 0.01 s brings the age to the
    // point where pickup is allowed.
    manager.update(0.39);
    EXPECT_TRUE(manager.collect_near_player(player).empty());
    manager.update(0.01);

    int asked = 0;
    std::int64_t room = 10;
    // The callback returns how many items it takes, capped by the room left.
    const auto accept = [&](const DroppedStack& stack) {
        ++asked;
        const std::int64_t taken = std::min(room, stack.count);
        room -= taken;
        return taken;
    };
    const std::vector<DroppedStackPtr> picked = manager.collect_near_player(player, accept);
    ASSERT_EQ(picked.size(), 1u);
    // A partial take returns a new split stack carrying the taken count, the content, the position
    // and the age, while the original stays on the ground with the rest.
    EXPECT_NE(picked[0], near);
    EXPECT_EQ(picked[0]->count, 10);
    EXPECT_EQ(picked[0]->content_id, 3);
    EXPECT_EQ(picked[0]->origin, near->origin);
    EXPECT_EQ(picked[0]->age_seconds, near->age_seconds);
    EXPECT_EQ(near->count, 20);
    // The stack that was taken from keeps its place in the order.
    EXPECT_EQ((std::vector<DroppedStackPtr>{near, far}), manager.dropped_stacks());

    // A full inventory takes nothing, but is asked again in every call.
    for (int call = 0; call < 3; ++call) {
        EXPECT_TRUE(manager.collect_near_player(player, accept).empty());
    }
    // One earlier call plus three here: far is out of reach and is never asked.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(near->count, 20);

    // Without an acceptance the whole stack goes, itself.
    EXPECT_EQ(manager.collect_near_player(player), std::vector<DroppedStackPtr>{near});
    EXPECT_EQ(manager.dropped_stacks(), std::vector<DroppedStackPtr>{far});
}

TEST(DroppedStackTest, VisibleStacksLieWithinTheRenderRadius) {
    DroppedStackManager manager;
    // A stack exactly 32 away is visible, while 32.01 away on another axis is not, and the result
    // keeps spawn order.
    const DroppedStackPtr edge = manager.spawn({.content_id = 3, .origin = {32.0, 0.0, 0.0}});
    const DroppedStackPtr beyond = manager.spawn({.content_id = 3, .origin = {0.0, -32.01, 0.0}});
    const DroppedStackPtr near = manager.spawn({.content_id = 3, .origin = {1.0, 2.0, 3.0}});
    EXPECT_EQ(manager.visible_stacks_near(Vec3{0.0, 0.0, 0.0}), (std::vector<DroppedStackPtr>{edge, near}));
    // With no viewer, every stack is returned.
    EXPECT_EQ(manager.visible_stacks_near(std::nullopt), (std::vector<DroppedStackPtr>{edge, beyond, near}));
}

}  // namespace
}  // namespace voxmire
