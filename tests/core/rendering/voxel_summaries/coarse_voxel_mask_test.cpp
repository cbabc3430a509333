/*
 * Tests the coarse voxel mask: each cube of scale³ blocks gets the OR of the categories
 * COARSE_CATEGORY_BY_BLOCK_ID assigns to its block ids, stored x fastest, for a chunk or for any
 * block array whose axes the scale divides. The tests fix the category table, check hand-placed
 * cubes and a non-cubic slab, compare every scale against a brute-force OR, and pin the
 * ArgumentError messages and their order, including those of validated_coarse_mask_size.
 */
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "utils/errors.hpp"
#include "support/error_message.hpp"

namespace voxmire {
namespace {

TEST(CoarseVoxelMaskTest, CategoryTableAndScaleOne) {
    // Each id once along x at scale 1, so the mask bytes are the table itself.
    std::vector<std::uint8_t> ids(256);
    for (int id = 0; id < 256; ++id) {
        ids[static_cast<std::size_t>(id)] = static_cast<std::uint8_t>(id);
    }
    const CoarseVoxelMask table = build_coarse_voxel_mask(ids, {256, 1, 1}, 1);
    EXPECT_EQ(table.shape(), (std::array<int, 3>{256, 1, 1}));
    EXPECT_TRUE(std::equal(table.bytes().begin(), table.bytes().end(), COARSE_CATEGORY_BY_BLOCK_ID.begin()));
    for (int id = 0; id < 256; ++id) {
        // Only ids 0, 4, 5 and 22 differ from the solid blocker category, and 0 has none.
        const int expected = id == 0 ? 0 : id == 4 ? COARSE_MASK_LAVA : id == 5 ? COARSE_MASK_WATER
                                       : id == 22 ? COARSE_MASK_CUTOUT : COARSE_MASK_SOLID_BLOCKER;
        EXPECT_EQ(COARSE_CATEGORY_BY_BLOCK_ID[static_cast<std::size_t>(id)], expected) << id;
    }
}

TEST(CoarseVoxelMaskTest, CubesCarryEveryCategoryInside) {
    ChunkBytes blocks{};
    blocks[chunk_index(4, 5, 6)] = block_id(BlockType::WATER);
    blocks[chunk_index(7, 7, 7)] = block_id(BlockType::STONE);
    blocks[chunk_index(15, 0, 0)] = 200;
    blocks[chunk_index(0, 15, 12)] = block_id(BlockType::LAVA);
    blocks[chunk_index(1, 14, 13)] = block_id(BlockType::TALL_GRASS);
    const CoarseVoxelMask mask = build_coarse_voxel_mask(blocks, 4);
    ASSERT_EQ(mask.shape(), (std::array<int, 3>{4, 4, 4}));
    std::vector<std::uint8_t> expected(64, 0);
    // Water at (4, 5, 6) and stone at (7, 7, 7) share cube (1, 1, 1) at 1 + 4 * (1 + 4 * 1) = 21;
    // id 200 at (15, 0, 0) lands in cube (3, 0, 0) at index 3.
    expected[1 + 4 * (1 + 4 * 1)] = COARSE_MASK_SOLID_BLOCKER | COARSE_MASK_WATER;
    expected[3] = COARSE_MASK_SOLID_BLOCKER;
    // Lava at (0, 15, 12) and tall grass at (1, 14, 13) share cube (0, 3, 3).
    expected[0 + 4 * (3 + 4 * 3)] = COARSE_MASK_LAVA | COARSE_MASK_CUTOUT;
    EXPECT_EQ(mask.bytes(), expected);

    // Any shape whose axes the scale divides, stored X fastest.
    std::vector<std::uint8_t> slab(8 * 4 * 12, 0);
    // Voxel (5, 2, 9) falls in cube (1, 0, 2) of the 2 x 1 x 3 result, at index 1 + 2 * (0 + 1 *
    // 2) = 5.
    slab[5 + 8 * (2 + 4 * 9)] = block_id(BlockType::GRASS);
    const CoarseVoxelMask slab_mask = build_coarse_voxel_mask(slab, {8, 4, 12}, 4);
    ASSERT_EQ(slab_mask.shape(), (std::array<int, 3>{2, 1, 3}));
    EXPECT_EQ(slab_mask.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));
}

TEST(CoarseVoxelMaskTest, MatchesBruteForceOrAtEveryScale) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 8; ++round) {
        ChunkBytes blocks{};
        for (int n = 0; n < 40; ++n) {
            // Ids include 0, so some cubes stay 0; at scale 1 each voxel meets its table entry,
            // and at 16 one cube covers the whole chunk.
            blocks[random() % CHUNK_VOLUME] = static_cast<std::uint8_t>(random() % 256);
        }
        for (int scale : {1, 2, 4, 8, 16}) {
            const CoarseVoxelMask mask = build_coarse_voxel_mask(blocks, scale);
            const int size = CHUNK_SIZE / scale;
            for (int cz = 0; cz < size; ++cz) {
                for (int cy = 0; cy < size; ++cy) {
                    for (int cx = 0; cx < size; ++cx) {
                        std::uint8_t expected = 0;
                        for (int z = cz * scale; z < (cz + 1) * scale; ++z) {
                            for (int y = cy * scale; y < (cy + 1) * scale; ++y) {
                                for (int x = cx * scale; x < (cx + 1) * scale; ++x) {
                                    expected |= COARSE_CATEGORY_BY_BLOCK_ID[blocks[chunk_index(x, y, z)]];
                                }
                            }
                        }
                        ASSERT_EQ(mask.at(cx, cy, cz), expected) << scale << " " << cx << cy << cz;
                    }
                }
            }
        }
    }
}

TEST(CoarseVoxelMaskTest, RefusesScalesAndShapesItCannotHonour) {
    const ChunkBytes blocks{};
    const CoarseVoxelMask mask4 = build_coarse_voxel_mask(blocks, 4);
    const CoarseVoxelMask mask2 = build_coarse_voxel_mask(blocks, 2);
    const std::vector<std::uint8_t> nine(9, 0);
    // The scale is checked before divisibility and divisibility before the shape, so each mask
    // case fails at exactly one step.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { build_coarse_voxel_mask(blocks, 0); }, "coarse_scale must be greater than zero, got 0"},
        {[&] { build_coarse_voxel_mask(blocks, -4); }, "coarse_scale must be greater than zero, got -4"},
        {[&] { build_coarse_voxel_mask(blocks, 3); }, "Block array shape (16, 16, 16) is not a multiple of coarse_scale 3"},
        {[&] { build_coarse_voxel_mask(nine, {2, 2, 2}, 1); }, "Block array of shape (2, 2, 2) cannot hold 9 blocks"},
        {[&] { CoarseVoxelMask({2, 2, 2}, nine); }, "Coarse voxel mask of shape (2, 2, 2) cannot hold 9 bytes"},
        // The scale is checked before the shape, divisibility before the shape.
        {[&] { validated_coarse_mask_size(mask2, 0, "coarse column top Y"); },
         "coarse_scale must be greater than zero, got 0"},
        {[&] { validated_coarse_mask_size(mask2, 3, "coarse column top Y"); },
         "chunk_size must be divisible by coarse_scale: chunk_size=16, coarse_scale=3"},
        {[&] { validated_coarse_mask_size(mask2, 4, "highest occupied Y"); },
         "Coarse voxel mask has invalid shape for highest occupied Y: expected=(4, 4, 4), actual=(8, 8, 8)"},
    };
    for (const auto& [call, message] : cases) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>(call), message);
    }
    // On success the call returns the cube count per axis, 16 / 4 = 4.
    EXPECT_EQ(validated_coarse_mask_size(mask4, 4, "coarse column top Y"), 4);
}

}  // namespace
}  // namespace voxmire
