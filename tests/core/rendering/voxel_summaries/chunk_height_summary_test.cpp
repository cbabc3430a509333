/*
 * Tests the single highest occupied world Y of a chunk, computed exactly from its blocks and from
 * a coarse voxel mask, where the coarse form returns the top voxel of the highest occupied cube. A
 * case table fixes both values, a seeded brute force keeps the coarse one from the exact one up to
 * scale - 1 above it and empty when the chunk is, bad scales and shapes throw ArgumentError, and
 * world Y beyond 32 bits saturates in this summary and in the column tops alike.
 */
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "utils/errors.hpp"
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "support/error_message.hpp"

namespace voxmire {
namespace {

struct Voxel {
    int x, y, z;
    std::uint8_t id;
};

// Fills the whole chunk with fill, then writes each listed voxel over it.
ChunkBytes chunk_with(const std::vector<Voxel>& voxels, std::uint8_t fill = 0) {
    ChunkBytes blocks;
    blocks.fill(fill);
    for (const Voxel& v : voxels) {
        blocks[chunk_index(v.x, v.y, v.z)] = v.id;
    }
    return blocks;
}

constexpr std::uint8_t kChunkHeightSummaryStone = block_id(BlockType::STONE);

TEST(ChunkHeightSummaryTest, EdgeCases) {
    struct Case {
        std::string name;
        ChunkBytes blocks;
        std::int64_t chunk_y;
        std::int32_t exact;
        std::int32_t coarse;  // scale 4
    };
    // Coarse values are the top of the 4-voxel cube: water at y 6 in chunk 0 gives 6 and 7, id 200
    // at y 9 in chunk 1 gives 25 and 27, and a full chunk at -2 gives -32 + 15 = -17 for both.
    std::vector<Case> cases = {
        {"empty", chunk_with({}), 3, EMPTY_HIGHEST_OCCUPIED_Y, EMPTY_HIGHEST_OCCUPIED_Y},
        {"full", chunk_with({}, kChunkHeightSummaryStone), -2, -17, -17},
        {"tall grass", chunk_with({{5, 15, 9, block_id(BlockType::TALL_GRASS)}}), 2, 47, 47},
        {"stone floor below zero", chunk_with({{0, 0, 0, kChunkHeightSummaryStone}}), -1, -16, -13},
        {"water is occupied", chunk_with({{8, 6, 8, block_id(BlockType::WATER)}}), 0, 6, 7},
        {"id without a row", chunk_with({{8, 9, 8, 200}}), 1, 25, 27},
    };
    for (int corner = 0; corner < 8; ++corner) {
        const int x = (corner & 1) ? 15 : 0;
        const int y = (corner & 2) ? 15 : 0;
        const int z = (corner & 4) ? 15 : 0;
        // Chunk 5 starts at world y 80, so exact is 80 + y and coarse 83 or 95.
        cases.push_back({"corner " + std::to_string(corner), chunk_with({{x, y, z, kChunkHeightSummaryStone}}), 5, 80 + y,
                         y == 15 ? 95 : 83});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_chunk_highest_occupied_y(c.blocks, c.chunk_y), c.exact);
        EXPECT_EQ(build_chunk_highest_occupied_y_from_coarse_mask(build_coarse_voxel_mask(c.blocks, 4), c.chunk_y, 4),
                  c.coarse);
    }
}

TEST(ChunkHeightSummaryTest, CoarseResultNeverUnderstates) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        ChunkBytes blocks{};
        // Zero to three blocks per round, so about a quarter of the rounds are empty and check the
        // empty value.
        const int count = static_cast<int>(random() % 4);
        for (int n = 0; n < count; ++n) {
            blocks[random() % CHUNK_VOLUME] = static_cast<std::uint8_t>(1 + random() % 255);
        }
        const std::int64_t chunk_y = static_cast<std::int64_t>(random() % 64) - 32;
        std::int32_t brute = EMPTY_HIGHEST_OCCUPIED_Y;
        for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
            if (blocks[i] != 0) {
                // i / 16 % 16 takes y from an index laid out x fastest, then y, then z.
                brute = std::max(brute, static_cast<std::int32_t>(chunk_y * CHUNK_SIZE +
                                                                  static_cast<std::int64_t>(i / 16 % 16)));
            }
        }
        ASSERT_EQ(build_chunk_highest_occupied_y(blocks, chunk_y), brute);
        for (int scale : {1, 2, 4, 8, 16}) {
            const std::int32_t coarse =
                build_chunk_highest_occupied_y_from_coarse_mask(build_coarse_voxel_mask(blocks, scale), chunk_y, scale);
            if (brute == EMPTY_HIGHEST_OCCUPIED_Y) {
                ASSERT_EQ(coarse, EMPTY_HIGHEST_OCCUPIED_Y);
            } else {
                ASSERT_GE(coarse, brute);
                ASSERT_LE(coarse, brute + scale - 1);
            }
        }
    }
}

TEST(ChunkHeightSummaryTest, RefusesBadScalesAndMasks) {
    // A 4 x 4 x 4 mask checked at scale 8, which expects 2 x 2 x 2.
    const CoarseVoxelMask mask = build_coarse_voxel_mask(ChunkBytes{}, 4);
    const std::pair<int, std::string> cases[] = {
        {0, "coarse_scale must be greater than zero, got 0"},
        {5, "chunk_size must be divisible by coarse_scale: chunk_size=16, coarse_scale=5"},
        {8, "Coarse voxel mask has invalid shape for highest occupied Y: expected=(2, 2, 2), actual=(4, 4, 4)"},
    };
    for (const auto& [scale, message] : cases) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { build_chunk_highest_occupied_y_from_coarse_mask(mask, 0, scale); }), message);
    }
}

TEST(ChunkHeightSummaryTest, WorldYSaturatesAtTheThirtyTwoBitRange) {
    const ChunkBytes blocks = chunk_with({{0, 3, 0, kChunkHeightSummaryStone}});
    constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
    // Chunk coordinates whose world Y would overflow 64 bits saturate too.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {std::int64_t{1} << 40, kHighest},
        {-(std::int64_t{1} << 40), EMPTY_HIGHEST_OCCUPIED_Y + 1},
        {std::numeric_limits<std::int64_t>::max(), kHighest},
        {std::numeric_limits<std::int64_t>::min(), EMPTY_HIGHEST_OCCUPIED_Y + 1},
        {134217727, kHighest - 12},
        {-134217728, EMPTY_HIGHEST_OCCUPIED_Y + 3},
    };
    // Stone at y 3: chunk 134217727 gives 134217727 * 16 + 3 = 2147483635, twelve below the
    // maximum, and -134217728 gives -2147483648 + 3. Further out the value clamps to the maximum
    // above and to one above the empty value below, so an occupied chunk never reads as empty.
    for (const auto& [chunk_y, expected] : cases) {
        EXPECT_EQ(build_chunk_highest_occupied_y(blocks, chunk_y), expected) << chunk_y;
        // The top of column 0 must saturate the same way.
        EXPECT_EQ(build_chunk_column_top_y(blocks, chunk_y)[0], expected) << chunk_y;
    }
}

}  // namespace
}  // namespace voxmire
