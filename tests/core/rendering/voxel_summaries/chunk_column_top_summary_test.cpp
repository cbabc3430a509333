/*
 * Tests the per-column top Y of a chunk: build_chunk_column_top_y gives the world Y of the highest
 * non-zero block of each x, z column at index x + 16 * z, and the coarse form gives, from a coarse
 * voxel mask, the top voxel of the highest occupied cube in each column of cubes. Edge cases fix
 * exact values, a seeded brute force keeps the coarse result from the exact maximum up to scale -
 * 1 above it, and bad scales or shapes must throw ArgumentError with exact messages.
 */
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "utils/errors.hpp"
#include "support/error_message.hpp"

namespace voxmire {
namespace {

constexpr std::uint8_t kStone = block_id(BlockType::STONE);

// Scans upward so the highest non-zero block wins; world Y is chunk_y * 16 + y.
std::int32_t brute_column_top(const ChunkBytes& blocks, std::int64_t chunk_y, int x, int z) {
    std::int32_t top = EMPTY_COLUMN_TOP_Y;
    for (int y = 0; y < CHUNK_SIZE; ++y) {
        if (blocks[chunk_index(x, y, z)] != 0) {
            top = static_cast<std::int32_t>(chunk_y * CHUNK_SIZE + y);
        }
    }
    return top;
}

TEST(ChunkColumnTopSummaryTest, EdgeCases) {
    const ChunkBytes empty{};
    EXPECT_TRUE(std::ranges::all_of(build_chunk_column_top_y(empty, 4), [](auto v) { return v == EMPTY_COLUMN_TOP_Y; }));
    // Scale 4 gives a 4 x 4 grid of coarse columns, hence 16 entries.
    const auto empty_coarse = build_chunk_coarse_column_top_y_from_coarse_mask(build_coarse_voxel_mask(empty, 4), 4, 4);
    EXPECT_EQ(empty_coarse, std::vector<std::int32_t>(16, EMPTY_COLUMN_TOP_Y));

    ChunkBytes full;
    full.fill(kStone);
    EXPECT_TRUE(std::ranges::all_of(build_chunk_column_top_y(full, 0), [](auto v) { return v == 15; }));

    ChunkBytes grass{};
    grass[chunk_index(5, 15, 9)] = block_id(BlockType::TALL_GRASS);
    const ChunkColumnTops grass_tops = build_chunk_column_top_y(grass, 2);
    // (5, 15, 9) in chunk 2 gives 2 * 16 + 15 = 47; its coarse column (1, 2) sits at 1 + 4 * 2,
    // and since y 15 already tops its cube the coarse value is exact too.
    EXPECT_EQ(grass_tops[5 + 16 * 9], 47);
    EXPECT_EQ(std::ranges::count(grass_tops, EMPTY_COLUMN_TOP_Y), 255);
    const auto grass_coarse = build_chunk_coarse_column_top_y_from_coarse_mask(build_coarse_voxel_mask(grass, 4), 2, 4);
    EXPECT_EQ(grass_coarse[1 + 4 * 2], 47);
    EXPECT_EQ(std::ranges::count(grass_coarse, EMPTY_COLUMN_TOP_Y), 15);

    ChunkBytes low{};
    low[chunk_index(0, 0, 0)] = kStone;
    // A block at y 0 in chunk -1 gives -16 exactly, but the coarse value is the top of cube 0 to
    // 3: -16 + 3 = -13.
    EXPECT_EQ(build_chunk_column_top_y(low, -1)[0], -16);
    EXPECT_EQ(build_chunk_coarse_column_top_y_from_coarse_mask(build_coarse_voxel_mask(low, 4), -1, 4)[0], -13);

    for (int corner = 0; corner < 8; ++corner) {
        const int x = (corner & 1) ? 15 : 0;
        const int y = (corner & 2) ? 15 : 0;
        const int z = (corner & 4) ? 15 : 0;
        ChunkBytes one{};
        one[chunk_index(x, y, z)] = kStone;
        const ChunkColumnTops tops = build_chunk_column_top_y(one, 1);
        EXPECT_EQ(tops[static_cast<std::size_t>(x + 16 * z)], 16 + y) << corner;
        const auto coarse = build_chunk_coarse_column_top_y_from_coarse_mask(build_coarse_voxel_mask(one, 4), 1, 4);
        // Coarse tops round up to their cube's top voxel: y 0 in chunk 1 gives 16 + 3 = 19, y 15
        // stays 31.
        EXPECT_EQ(coarse[static_cast<std::size_t>(x / 4 + 4 * (z / 4))], y == 15 ? 31 : 19) << corner;
    }
}

TEST(ChunkColumnTopSummaryTest, ExactMatchesBruteForceAndCoarseNeverUnderstates) {
    std::mt19937 random(99);
    for (int round = 0; round < 100; ++round) {
        ChunkBytes blocks{};
        // Up to 59 blocks with ids 1 to 255 and a chunk Y from -32 to 31; the fixed seed makes
        // each round reproducible.
        const int count = static_cast<int>(random() % 60);
        for (int n = 0; n < count; ++n) {
            blocks[random() % CHUNK_VOLUME] = static_cast<std::uint8_t>(1 + random() % 255);
        }
        const std::int64_t chunk_y = static_cast<std::int64_t>(random() % 64) - 32;
        const ChunkColumnTops exact = build_chunk_column_top_y(blocks, chunk_y);
        for (int z = 0; z < CHUNK_SIZE; ++z) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                ASSERT_EQ(exact[static_cast<std::size_t>(x + 16 * z)], brute_column_top(blocks, chunk_y, x, z));
            }
        }
        for (int scale : {1, 2, 4, 8, 16}) {
            const int size = CHUNK_SIZE / scale;
            const auto coarse = build_chunk_coarse_column_top_y_from_coarse_mask(build_coarse_voxel_mask(blocks, scale),
                                                                                  chunk_y, scale);
            ASSERT_EQ(coarse.size(), static_cast<std::size_t>(size * size));
            // Exact maximum over the voxel columns inside each coarse column, laid out x fastest
            // like the coarse result.
            std::vector<std::int32_t> highest(coarse.size(), EMPTY_COLUMN_TOP_Y);
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                for (int x = 0; x < CHUNK_SIZE; ++x) {
                    auto& entry = highest[static_cast<std::size_t>(x / scale + size * (z / scale))];
                    entry = std::max(entry, brute_column_top(blocks, chunk_y, x, z));
                }
            }
            for (std::size_t i = 0; i < coarse.size(); ++i) {
                // Never below any voxel of the coarse column, at most one coarse cube above.
                ASSERT_GE(coarse[i], highest[i]) << scale;
                // An empty coarse column must stay empty instead of taking a rounded-up value.
                if (highest[i] == EMPTY_COLUMN_TOP_Y) {
                    ASSERT_EQ(coarse[i], EMPTY_COLUMN_TOP_Y);
                } else {
                    ASSERT_LE(coarse[i], highest[i] + scale - 1);
                }
            }
        }
    }
}

TEST(ChunkColumnTopSummaryTest, RefusesBadScalesAndMasks) {
    // A mask built at scale 2 has shape 8 x 8 x 8, so scale 4 passes the first two checks and
    // fails on shape.
    const CoarseVoxelMask mask = build_coarse_voxel_mask(ChunkBytes{}, 2);
    const std::pair<int, std::string> cases[] = {
        {0, "coarse_scale must be greater than zero, got 0"},
        {3, "chunk_size must be divisible by coarse_scale: chunk_size=16, coarse_scale=3"},
        {4, "Coarse voxel mask has invalid shape for coarse column top Y: expected=(4, 4, 4), actual=(8, 8, 8)"},
    };
    for (const auto& [scale, message] : cases) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { build_chunk_coarse_column_top_y_from_coarse_mask(mask, 0, scale); }), message);
    }
}

}  // namespace
}  // namespace voxmire
