/*
 * Checks the ray queries. raycast_voxel_grid walks the grid cells a ray crosses, in order, and
 * asks a block lookup about each one. It returns the first cell whose block the predicate accepts,
 * with the normal of the face it entered through. The distance functions return how far along a
 * ray it first meets an axis-aligned box, an actor's hitbox or a turned box, within a limit.
 */
#include "core/physics.hpp"

#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "entities/geometry.hpp"

namespace voxmire {
namespace {

constexpr std::int64_t STONE_ID = 3;
constexpr std::int64_t WATER_ID = 5;

// Stone at the given cells, air elsewhere; records the visited cells in order.
struct BlockGrid {
    std::set<GridCell> stone;
    std::vector<GridCell> visited;

    std::int64_t operator()(std::int64_t x, std::int64_t y, std::int64_t z) {
        visited.push_back({x, y, z});
        return stone.contains({x, y, z}) ? STONE_ID : 0;
    }
};

struct WalkCase {
    const char* name;
    Vec3 origin;
    Vec3 direction;
    std::set<GridCell> stone;
    double max_distance;
    std::optional<VoxelRayHit> expected;
    std::vector<GridCell> expected_visits;
};

TEST(RaycastVoxelGridTest, EdgeCases) {
    // A unit diagonal that, from a cell's centre, reaches all three next faces at the same
    // distance, giving a three-way tie.
    const double s = 1.0 / std::sqrt(3.0);
    // A cell counts only if the ray enters it before the limit. With limit 2.5 from x = 0.5, cell
    // 3 is entered at exactly 2.5 and is never looked up. Along +Y with limit 3.0, cell 3 (entered
    // at 2.5) is tested but cell 4 (at 3.5) is not. The normal points back against the step into
    // the hit cell, and a hit in the start cell has a zero normal.
    const std::vector<WalkCase> cases = {
        {"start cell inside a block", {0.5, 0.5, 0.5}, {1, 0, 0}, {{0, 0, 0}}, 5.0, VoxelRayHit{{0, 0, 0}, {0, 0, 0}},
         {{0, 0, 0}}},
        {"along +X to a block", {0.5, 0.5, 0.5}, {1, 0, 0}, {{3, 0, 0}}, 5.0, VoxelRayHit{{3, 0, 0}, {-1, 0, 0}},
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
        {"block entered exactly at the limit", {0.5, 0.5, 0.5}, {1, 0, 0}, {{3, 0, 0}}, 2.5, std::nullopt,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"limit 0 tests nothing", {0.5, 0.5, 0.5}, {1, 0, 0}, {{0, 0, 0}}, 0.0, std::nullopt, {}},
        {"corner ties step Z, then Y, then X", {0.5, 0.5, 0.5}, {s, s, s}, {{1, 1, 1}}, 5.0,
         VoxelRayHit{{1, 1, 1}, {-1, 0, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}}},
        {"origin on a face moving -X", {3.0, 0.5, 0.5}, {-1, 0, 0}, {{2, 0, 0}}, 5.0,
         VoxelRayHit{{2, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {2, 0, 0}}},
        {"negative coordinates floor down", {-0.2, 0.5, 0.5}, {0, 0, -1}, {{-1, 0, -2}}, 5.0,
         VoxelRayHit{{-1, 0, -2}, {0, 0, 1}}, {{-1, 0, 0}, {-1, 0, -1}, {-1, 0, -2}}},
        {"zero direction tests the start cell only", {0.5, 0.5, 0.5}, {0, 0, 0}, {{0, 0, 1}}, 5.0, std::nullopt,
         {{0, 0, 0}}},
        {"nothing within reach", {0.5, 0.5, 0.5}, {0, 1, 0}, {}, 3.0, std::nullopt,
         {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockGrid grid{c.stone, {}};
        // Both the hit and the exact sequence of lookups are compared, so a walk that skips or
        // repeats a cell fails even when it finds the same block.
        EXPECT_EQ(raycast_voxel_grid(c.origin, c.direction, grid, c.max_distance), c.expected);
        EXPECT_EQ(grid.visited, c.expected_visits);
    }
}

TEST(RaycastVoxelGridTest, ZeroComponentNeverStepsOnItsAxisAndPredicateIsTheCallers) {
    BlockGrid grid{{}, {}};
    const auto is_water = [](std::int64_t id) { return id == WATER_ID; };
    // With a zero Y component the walk never steps in Y. With no water to find, it runs past four
    // cells until the limit.
    EXPECT_EQ(raycast_voxel_grid(Vec3{0.5, 0.5, 0.5}, Vec3{0.6, 0.0, 0.8}, grid, 4.0, is_water), std::nullopt);
    for (const GridCell& cell : grid.visited) {
        EXPECT_EQ(cell[1], 0);
    }
    EXPECT_GT(grid.visited.size(), 4u);

    std::int64_t calls = 0;
    const auto water_at_two = [&calls](std::int64_t x, std::int64_t, std::int64_t) {
        ++calls;
        return x == 2 ? WATER_ID : STONE_ID;
    };
    const auto hit = raycast_voxel_grid(Vec3{0.5, 0.5, 0.5}, Vec3{1.0, 0.0, 0.0}, water_at_two, 5.0, is_water);
    EXPECT_EQ(hit, (VoxelRayHit{{2, 0, 0}, {-1, 0, 0}}));
    // The stone at x = 0 and 1 is passed over because the caller's predicate accepts only water,
    // so the hit is x = 2 after three lookups.
    EXPECT_EQ(calls, 3);
}

TEST(RaycastAabbDistanceTest, SlabCases) {
    const Vec3 lo{0, 0, 0};
    const Vec3 hi{1, 1, 1};
    struct Case {
        const char* name;
        Vec3 origin;
        Vec3 direction;
        double max_distance;
        std::optional<double> expected;
    };
    // A ray lying on a slab's boundary counts as inside that slab. A box first reached at 2.0 is
    // out of reach with limit 1.5, and limit 0 refuses even a ray that starts inside. The grazing
    // ray touches the edge at (0, 1, 0), sqrt(2) from its origin.
    const std::vector<Case> cases = {
        {"inside", {0.5, 0.5, 0.5}, {1, 0, 0}, 5.0, 0.0},
        {"ahead", {-2.0, 0.5, 0.5}, {1, 0, 0}, 5.0, 2.0},
        {"behind", {2.0, 0.5, 0.5}, {1, 0, 0}, 5.0, std::nullopt},
        {"parallel outside its slab", {-2.0, 3.0, 0.5}, {1, 0, 0}, 5.0, std::nullopt},
        {"parallel on the slab boundary", {-2.0, 1.0, 0.5}, {1, 0, 0}, 5.0, 2.0},
        {"begins beyond the limit", {-2.0, 0.5, 0.5}, {1, 0, 0}, 1.5, std::nullopt},
        {"limit 0", {0.5, 0.5, 0.5}, {1, 0, 0}, 0.0, std::nullopt},
        {"grazing an edge", {-1.0, 1.0, -1.0}, {std::sqrt(0.5), 0.0, std::sqrt(0.5)}, 5.0, std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = raycast_aabb_distance(c.origin, c.direction, lo, hi, c.max_distance);
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_DOUBLE_EQ(*result, *c.expected);
        }
    }
}

struct TestActor {
    std::array<float, 3> origin_value;
    std::array<float, 3> size_value;
    const std::array<float, 3>& origin() const { return origin_value; }
    const std::array<float, 3>& size() const { return size_value; }
};

TEST(RaycastActorAabbDistanceTest, HitboxAroundTheOrigin) {
    const TestActor actor{{0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 1.0f}};
    // The box spans half its size on either side of the origin in z, so a ray from z = -5 meets
    // its face at z = -0.5, distance 4.5, which is beyond a limit of 4.
    EXPECT_EQ(raycast_actor_aabb_distance(Vec3{0, 1, -5}, Vec3{0, 0, 1}, actor, 10.0), 4.5);
    EXPECT_EQ(raycast_actor_aabb_distance(Vec3{0, 1, -5}, Vec3{0, 0, 1}, actor, 4.0), std::nullopt);
}

TEST(RaycastOrientedBoxDistanceTest, TurnedFacesNotTheUnturnedBox) {
    const float c = std::sqrt(0.5f);
    // A unit box turned 45 degrees about Y: its corner points along +X, sqrt(0.5) from the centre.
    const OrientedBox turned({0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {c, 0.0f, -c}, {0.0f, 1.0f, 0.0f}, {c, 0.0f, c});
    const auto along_x = raycast_oriented_box_distance(Vec3{-5.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}, turned, 10.0);
    ASSERT_TRUE(along_x.has_value());
    EXPECT_NEAR(*along_x, 5.0 - std::sqrt(0.5), 1e-6);
    // Upward rays: the unturned box's corner column (0.45, 0.45) is empty after the turn, and
    // (0.6, 0) outside the unturned box lies inside the turned one.
    EXPECT_EQ(raycast_oriented_box_distance(Vec3{0.45, -5.0, 0.45}, Vec3{0.0, 1.0, 0.0}, turned, 10.0), std::nullopt);
    // At (0.6, 0), both turned axes give 0.6 × sqrt(0.5) ≈ 0.42 < 0.5, so the ray lies within the
    // box's footprint. It meets the bottom face at y = -0.5, which is 4.5 from y = -5.
    const auto inside_turn = raycast_oriented_box_distance(Vec3{0.6, -5.0, 0.0}, Vec3{0.0, 1.0, 0.0}, turned, 10.0);
    ASSERT_TRUE(inside_turn.has_value());
    EXPECT_NEAR(*inside_turn, 4.5, 1e-6);
    // The corner is 5 - sqrt(0.5) ≈ 4.29 away, beyond a limit of 4.
    EXPECT_EQ(raycast_oriented_box_distance(Vec3{-5.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}, turned, 4.0), std::nullopt);
}

}  // namespace
}  // namespace voxmire
