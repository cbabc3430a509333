/*
 * Exercises ChunkWindowLayout, which maps world positions to chunk coordinates and describes the
 * box-shaped window of chunks around a centre. The window spans render_distance chunks each way
 * horizontally and vertical_render_distance chunks vertically. Near-to-far order sorts by squared
 * distance from the centre, with ties broken by coordinate. The tests check construction errors,
 * window and slab sizes, flooring of positions, box differences, entering coordinates and loaded
 * bounds. Brute-force helpers enumerate boxes into sets so append_chunk_box_difference and
 * entering_chunk_coords_near_to_far can be compared with a plain set difference.
 */
#include "world/chunk_streaming/chunk_windows/chunk_window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Enumerates a box inclusively on both ends; a box with min equal to max holds one coordinate.
std::set<ChunkCoord> box_coords(const ChunkBox& box) {
    std::set<ChunkCoord> coords;
    for (std::int64_t x = box.min.x; x <= box.max.x; ++x) {
        for (std::int64_t y = box.min.y; y <= box.max.y; ++y) {
            for (std::int64_t z = box.min.z; z <= box.max.z; ++z) {
                coords.insert({x, y, z});
            }
        }
    }
    return coords;
}

// Reference difference: every coordinate of new_box that is not in old_box.
std::set<ChunkCoord> plain_difference(const ChunkBox& new_box, const ChunkBox& old_box) {
    std::set<ChunkCoord> result;
    const std::set<ChunkCoord> old_coords = box_coords(old_box);
    for (const ChunkCoord& coord : box_coords(new_box)) {
        if (!old_coords.contains(coord)) {
            result.insert(coord);
        }
    }
    return result;
}

// Checks the ordering the layout promises: by squared distance to the centre first, then by
// coordinate to break ties.
bool is_near_to_far(const std::vector<ChunkCoord>& coords, const ChunkCoord& center) {
    return std::is_sorted(coords.begin(), coords.end(), [&center](const ChunkCoord& a, const ChunkCoord& b) {
        return std::tuple(squared_chunk_distance(a, center), a) < std::tuple(squared_chunk_distance(b, center), b);
    });
}

TEST(ChunkWindowLayoutTest, ConstructionErrorsAreTestedInOrder) {
    struct Case {
        int chunk_size, render_distance, vertical_render_distance;
        const char* message;
    };
    // Each case breaks only the first check that should fail, so the expected message shows that
    // chunk_size is checked before render_distance, and render_distance before
    // vertical_render_distance.
    const Case cases[] = {
        {0, -1, -1, "chunk_size must be greater than zero."},
        {-16, 2, 1, "chunk_size must be greater than zero."},
        {16, -1, -1, "render_distance must be zero or greater."},
        {16, 0, -1, "vertical_render_distance must be zero or greater."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>(
                      [&] { ChunkWindowLayout(c.chunk_size, c.render_distance, c.vertical_render_distance); }),
                  c.message);
    }
}

TEST(ChunkWindowLayoutTest, NearToFarOrderOfASmallWindow) {
    const ChunkWindowLayout layout(16, 1, 0);
    // With distance 1 and no vertical reach the window is a 3×3 square: the centre, then the four
    // distance-1 neighbours in coordinate order, then the four corners at squared distance 2.
    const std::vector<ChunkCoord> expected{{0, 0, 0},   {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0},
                                           {-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}, {1, 0, 1}};
    EXPECT_EQ(layout.near_to_far_offsets(), expected);
    const ChunkCoord center{5, -2, 7};
    std::vector<ChunkCoord> walked;
    for (const ChunkCoord& coord : layout.iter_chunk_window_near_to_far(center)) {
        walked.push_back(coord);
    }
    ASSERT_EQ(walked.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Walking the window around a centre yields the same offsets in the same order, shifted by
        // that centre.
        EXPECT_EQ(walked[i], center + expected[i]);
    }
}

TEST(ChunkWindowLayoutTest, SlabAndCapacityCounts) {
    struct Case {
        int render_distance, vertical_render_distance;
        std::size_t horizontal_slab, vertical_slab;
        std::int64_t capacity;
    };
    // Capacity is (2r+1)²·(2v+1): for r 2, v 1 that is 25·3 = 75. A horizontal unit move brings in
    // one face of (2r+1)·(2v+1) = 15 chunks, and a vertical move one face of (2r+1)² = 25; for r
    // 20, v 6 that gives 533, 1681 and 21853.
    const Case cases[] = {{0, 0, 1, 1, 1}, {2, 1, 15, 25, 75}, {20, 6, 533, 1681, 21853}};
    const ChunkCoord center{3, -1, -4};
    for (const Case& c : cases) {
        const ChunkWindowLayout layout(16, c.render_distance, c.vertical_render_distance);
        EXPECT_EQ(layout.chunk_window_capacity(), c.capacity);
        EXPECT_EQ(layout.near_to_far_offsets().size(), static_cast<std::size_t>(c.capacity));
        // Equal distances stay in coordinate order however large the window.
        EXPECT_TRUE(is_near_to_far(layout.near_to_far_offsets(), {0, 0, 0}));
        EXPECT_EQ(layout.build_chunk_window(center).size(), static_cast<std::size_t>(c.capacity));
        for (const ChunkCoord& move : ChunkWindowLayout::unit_moves) {
            // Moves along Y bring in a horizontal face of the box; moves along X or Z bring in a
            // vertical face.
            const std::size_t expected = move.y != 0 ? c.vertical_slab : c.horizontal_slab;
            EXPECT_EQ(layout.entering_chunk_coords_near_to_far(center + move, center).size(), expected);
            // Removed is entering with the roles swapped: the same count.
            EXPECT_EQ(layout.entering_chunk_coords_near_to_far(center, center + move).size(), expected);
        }
    }
}

TEST(ChunkWindowLayoutTest, ChunkCoordOfRealAndWholePositions) {
    const ChunkWindowLayout layout(16, 2, 1);
    // Positions are floored per axis over 16-voxel chunks: -0.5 → -1, 15.99 → 0, 16.0 → 1.
    EXPECT_EQ(layout.get_chunk_coord(-0.5, 15.99, 16.0), (ChunkCoord{-1, 0, 1}));
    // -16.0 is exactly chunk -1, while -16.01 falls into chunk -2.
    EXPECT_EQ(layout.get_chunk_coord(-16.0, -16.01, 31.999), (ChunkCoord{-1, -2, 1}));
    // Whole cells floor the same way: -1 → -1, -17 → -2, 32 → 2.
    EXPECT_EQ(layout.get_chunk_coord(WorldCell{-1, -17, 32}), (ChunkCoord{-1, -2, 2}));
    // A NaN coordinate has no chunk and is rejected with ArgumentError.
    EXPECT_THROW(layout.get_chunk_coord(std::nan(""), 0.0, 0.0), ArgumentError);
}

TEST(ChunkWindowLayoutTest, BoxDifferenceMatchesPlainSetDifference) {
    // A fixed seed keeps the 300 random box pairs the same on every run.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> corner(-4, 4);
    std::uniform_int_distribution<int> extent(0, 4);
    auto random_box = [&] {
        const ChunkCoord min{corner(random), corner(random), corner(random)};
        return ChunkBox{min, min + ChunkCoord{extent(random), extent(random), extent(random)}};
    };
    std::vector<std::pair<ChunkBox, ChunkBox>> pairs;
    const ChunkBox fixed{{-2, -2, -2}, {2, 2, 2}};
    pairs.push_back({fixed, fixed});                                  // equal
    pairs.push_back({fixed, {{-1, -1, -1}, {1, 1, 1}}});              // old nested in new
    pairs.push_back({{{-1, -1, -1}, {1, 1, 1}}, fixed});              // new nested in old
    pairs.push_back({fixed, {{10, 10, 10}, {12, 12, 12}}});           // disjoint
    pairs.push_back({fixed, {{-2, 5, -2}, {2, 7, 2}}});               // X overlaps, Y disjoint
    for (int i = 0; i < 300; ++i) {
        pairs.push_back({random_box(), random_box()});
    }
    // The difference must have no duplicates and equal the brute-force set for every pair,
    // including nested, equal and disjoint boxes.
    for (const auto& [new_box, old_box] : pairs) {
        std::vector<ChunkCoord> difference;
        append_chunk_box_difference(new_box, old_box, difference);
        const std::set<ChunkCoord> unique(difference.begin(), difference.end());
        EXPECT_EQ(unique.size(), difference.size()) << "a coordinate came out twice";
        EXPECT_EQ(unique, plain_difference(new_box, old_box));
    }
}

TEST(ChunkWindowLayoutTest, EnteringCoordsEqualTheWindowDifferenceNearToFar) {
    const ChunkWindowLayout layout(16, 2, 1);
    const ChunkCoord previous{1, 0, -1};
    std::vector<ChunkCoord> moves(ChunkWindowLayout::unit_moves.begin(), ChunkWindowLayout::unit_moves.end());
    // Beyond unit moves, diagonal and multi-chunk jumps are included; {9, 9, 9} leaves the windows
    // disjoint, so the whole new window enters.
    moves.insert(moves.end(), {{2, 0, 0}, {1, 0, 1}, {0, -3, 0}, {9, 9, 9}});
    for (const ChunkCoord& move : moves) {
        const ChunkCoord center = previous + move;
        const std::vector<ChunkCoord> entering = layout.entering_chunk_coords_near_to_far(center, previous);
        EXPECT_TRUE(is_near_to_far(entering, center));
        EXPECT_EQ(std::set<ChunkCoord>(entering.begin(), entering.end()),
                  plain_difference(layout.chunk_window_box(center), layout.chunk_window_box(previous)));
        EXPECT_EQ(std::set<ChunkCoord>(entering.begin(), entering.end()).size(), entering.size());
    }
    // An unchanged centre has nothing entering.
    EXPECT_TRUE(layout.entering_chunk_coords_near_to_far(previous, previous).empty());
    const std::vector<ChunkCoord> sorted =
        layout.sort_chunk_coords_near_to_far(std::vector<ChunkCoord>{{3, 0, 0}, {0, 0, 1}, {0, 0, -1}}, {0, 0, 0});
    // Both distance-1 coordinates come first, ordered by coordinate, and (3, 0, 0) at squared
    // distance 9 comes last.
    EXPECT_EQ(sorted, (std::vector<ChunkCoord>{{0, 0, -1}, {0, 0, 1}, {3, 0, 0}}));
}

TEST(ChunkWindowLayoutTest, LoadedBoundsAreWholeChunksOfTheWindowSpan) {
    const ChunkWindowLayout layout(16, 2, 1);
    // Around centre (-1, 0, 3) with r 2 and v 1 the window spans chunks -3..1 in X, -1..1 in Y and
    // 1..5 in Z.
    const LoadedWorldBounds bounds = layout.loaded_world_bounds_for_chunk_window({-1, 0, 3});
    EXPECT_EQ(bounds.min_voxel, (VoxelPosition{-48, -16, 16}));
    // The max is one past the last chunk: X chunk 1 ends at (1+1)·16 = 32 and Z chunk 5 ends at
    // 96.
    EXPECT_EQ(bounds.max_voxel, (VoxelPosition{32, 32, 96}));
    // 8 is the squared distance 2² + 2² + 0² between the two coordinates.
    EXPECT_EQ(ChunkWindowLayout::distance_to_chunk_window_center({2, -1, 0}, {0, 1, 0}), 8);
}

}  // namespace
}  // namespace voxmire
