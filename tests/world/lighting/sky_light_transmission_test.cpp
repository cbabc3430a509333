/*
 * Checks a chunk's sky-light vertical summary and the open-top direct light built from its blocker
 * tops. Hand-made chunks are compared with literal summaries. Seeded random chunks are compared
 * with brute_summary, a direct per-column rescan of the definition. The packed light from
 * build_open_top_direct_sky_light is then read back, and each column must be 15 strictly above its
 * blocker top and 0 at or below it.
 */
#include "world/lighting/sky_light_transmission.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace voxmire {
namespace {

constexpr std::uint8_t kSkyLightTransmissionStone = block_id(BlockType::STONE);

// Sets all 256 column entries to one top value: -1 marks a column with no blocker, and CHUNK_SIZE
// - 1 marks a column blocked up to its top layer.
SkyLightBlockerTops tops_filled(int value) {
    SkyLightBlockerTops tops;
    tops.fill(static_cast<std::int8_t>(value));
    return tops;
}

// The summary straight from its definition.
SkyLightVerticalSummary brute_summary(const ChunkBytes& blocks) {
    SkyLightVerticalSummary summary;
    // Passing cells are counted first, so that all-passing and nothing-passing chunks are
    // recognised. When nothing passes, every top is 15 and cavity_below_blocker stays false
    // without any column scan.
    std::size_t passing = 0;
    for (std::uint8_t id : blocks) {
        passing += SKY_LIGHT_PASSES_BY_BLOCK_ID[id] ? 1 : 0;
    }
    summary.transmits_any = passing > 0;
    summary.transmits_all = passing == CHUNK_VOLUME;
    if (!summary.transmits_any) {
        summary.blocker_tops = tops_filled(CHUNK_SIZE - 1);
        return summary;
    }
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            int top = -1;
            // Scanning bottom to top and overwriting keeps the highest blocking y in the column;
            // -1 remains if no cell blocks.
            for (int y = 0; y < CHUNK_SIZE; ++y) {
                if (!SKY_LIGHT_PASSES_BY_BLOCK_ID[blocks[chunk_index(x, y, z)]]) {
                    top = y;
                }
            }
            // Columns are indexed x + 16 * z, so column (3, 9) sits at entry 147.
            summary.blocker_tops[static_cast<std::size_t>(x + 16 * z)] = static_cast<std::int8_t>(top);
            // A passing cell at or below the highest blocker is a cavity that direct sky light
            // cannot reach. When top is -1 this loop does not run.
            for (int y = 0; y <= top; ++y) {
                summary.cavity_below_blocker |= SKY_LIGHT_PASSES_BY_BLOCK_ID[blocks[chunk_index(x, y, z)]];
            }
        }
    }
    return summary;
}

std::vector<int> open_top_levels(const PackedSkyLight& packed, int x, int z) {
    std::vector<int> column;
    for (int y = 0; y < CHUNK_SIZE; ++y) {
        // Levels come back bottom first, from y 0 to y 15.
        column.push_back(get_packed_sky_light_level(packed, x, y, z));
    }
    return column;
}

TEST(SkyLightTransmissionTest, OnlyDefinedNonBlockingIdsPass) {
    for (int id = 0; id <= MAX_BLOCK_ID; ++id) {
        // Exactly these four ids pass sky light; every other id up to MAX_BLOCK_ID must block it.
        const bool expected = id == 0 || id == 4 || id == 5 || id == 22;
        EXPECT_EQ(SKY_LIGHT_PASSES_BY_BLOCK_ID[static_cast<std::size_t>(id)], expected) << id;
    }
}

TEST(SkyLightTransmissionTest, WholeChunkCases) {
    ChunkBytes stone;
    stone.fill(kSkyLightTransmissionStone);
    // Solid stone transmits nothing, so every top is 15. Water and a value-initialised chunk pass
    // in every cell, giving tops of -1 and no cavity.
    EXPECT_EQ(sky_light_vertical_summary_for_blocks(stone), (SkyLightVerticalSummary{false, false, tops_filled(15), false}));
    ChunkBytes water;
    water.fill(block_id(BlockType::WATER));
    EXPECT_EQ(sky_light_vertical_summary_for_blocks(water), (SkyLightVerticalSummary{true, true, tops_filled(-1), false}));
    EXPECT_EQ(sky_light_vertical_summary_for_blocks(ChunkBytes{}),
              (SkyLightVerticalSummary{true, true, tops_filled(-1), false}));
}

TEST(SkyLightTransmissionTest, SingleBlockerAndFloor) {
    ChunkBytes one{};
    // A single stone at (3, 7, 9) gives column 147 a top of 7. The air at y 0..6 under it makes
    // cavity_below_blocker true, and transmits_all becomes false.
    one[chunk_index(3, 7, 9)] = kSkyLightTransmissionStone;
    const SkyLightVerticalSummary summary = sky_light_vertical_summary_for_blocks(one);
    SkyLightBlockerTops expected_tops = tops_filled(-1);
    expected_tops[3 + 16 * 9] = 7;
    EXPECT_EQ(summary, (SkyLightVerticalSummary{true, false, expected_tops, true}));
    const PackedSkyLight open_top = build_open_top_direct_sky_light(summary.blocker_tops);
    // The column is 0 at y 0..7, at and below the top, and 15 from y 8 up; the neighbouring column
    // at x 4 is open throughout.
    EXPECT_EQ(open_top_levels(open_top, 3, 9), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 15, 15, 15, 15, 15, 15, 15, 15}));
    EXPECT_EQ(open_top_levels(open_top, 4, 9), std::vector<int>(16, 15));

    ChunkBytes floor{};
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            // Leaves across the whole y 0 layer give every column a top of 0 with no passing cell
            // beneath it, so there is no cavity.
            floor[chunk_index(x, 0, z)] = block_id(BlockType::OAK_LEAVES);
        }
    }
    const SkyLightVerticalSummary floor_summary = sky_light_vertical_summary_for_blocks(floor);
    EXPECT_EQ(floor_summary, (SkyLightVerticalSummary{true, false, tops_filled(0), false}));
    const PackedSkyLight floor_light = build_open_top_direct_sky_light(floor_summary.blocker_tops);
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            std::vector<int> expected(16, 15);
            expected[0] = 0;
            ASSERT_EQ(open_top_levels(floor_light, x, z), expected);
        }
    }
}

TEST(SkyLightTransmissionTest, MatchesTheDefinitionOnRandomChunks) {
    std::mt19937 random(2112);
    const std::uint8_t palette[] = {0, 0, 0, 5, 22, 4, kSkyLightTransmissionStone, 11, 200};
    for (int round = 0; round < 60; ++round) {
        ChunkBytes blocks;
        // A third of the rounds mix the palette, a third start as all stone and a third as all
        // air. Five random overwrites then disturb the uniform chunks, so near-empty and near-full
        // cases are covered.
        const int fill = static_cast<int>(random() % 3);
        for (std::uint8_t& id : blocks) {
            id = fill == 0 ? palette[random() % std::size(palette)] : fill == 1 ? kSkyLightTransmissionStone : 0;
        }
        for (int n = 0; n < 5; ++n) {
            blocks[random() % CHUNK_VOLUME] = palette[random() % std::size(palette)];
        }
        const SkyLightVerticalSummary summary = sky_light_vertical_summary_for_blocks(blocks);
        ASSERT_EQ(summary, brute_summary(blocks));
        const PackedSkyLight open_top = build_open_top_direct_sky_light(summary.blocker_tops);
        for (int z = 0; z < CHUNK_SIZE; ++z) {
            for (int y = 0; y < CHUNK_SIZE; ++y) {
                for (int x = 0; x < CHUNK_SIZE; ++x) {
                    // Direct sky light is full strength strictly above the column's blocker top
                    // and zero at or below it.
                    const int expected = y > summary.blocker_tops[static_cast<std::size_t>(x + 16 * z)] ? 15 : 0;
                    ASSERT_EQ(get_packed_sky_light_level(open_top, x, y, z), expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace voxmire
