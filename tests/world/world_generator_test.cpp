// Golden digests and bounds come from tools/golden_terrain.py, an independent reference written
// from the algorithm. A digest is the SHA-256 of a chunk's 4096 block ids in chunk memory order
// (index x + 16 * (y + 16 * z), X fastest).
#include "world/world_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "utils/errors.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "support/generated_summaries.hpp"
#include "support/sha256_hex.hpp"

namespace voxmire {
namespace {

using testing::sha256_hex;

// One golden chunk: a seed, a chunk coordinate, the SHA-256 of that chunk's block bytes, and the
// highest block Y its column can hold. That bound decides whether a chunk is sent with an array or
// without one.
struct GoldenChunk {
    std::int64_t seed;
    ChunkCoord coord;
    const char* digest;
    std::int64_t highest_possible_block_y;  // of the chunk's column
};

// Negative coordinates and seeds, a forest whose canopy crosses the column border, an ocean, a
// mountain under water, snowy mountains, chunks above a column's terrain + 8 that only the
// leaves of a tree rooted next to the column enter, a cold sea frozen at sea level and a beach.
const std::vector<GoldenChunk> GOLDEN_CHUNKS{
    {1337, {0, 0, 0}, "65ee004193e36e0db7b91253fe2969a5a6ec9d3f4aaa381bec48551dda9e87e5", 18},
    {1337, {6, -1, -4}, "ca9578dfcdcda6c4f81e1aa0741e71f3a96defeb22185d843df7d8f17fd93719", 0},
    {1337, {-40, 1, 0}, "bc6f07364b156aa97380f429b536df3c526b01eb24f39db496f6a9197adffeb2", 25},
    {1337, {-40, 0, -40}, "2fc107050baad4a185a662ce0fb33507728653a0c397f0d6d6e25b57504be100", 18},
    {1337, {-60, -1, -51}, "b31fc30c4f004d1cf12a527a92c10c06709dadc6da6b589829748e1fbcb31965", 8},
    {1337, {-54, 1, -30}, "3994121f42c97ff2ec616cce746dd7cdbd1d6cf5e0919c0577a19d805f79f2e7", 40},
    {0, {-1, -1, -1}, "83ebe39eb7f3a9f2a3c4a279033be031d8fd62ecc75c0258d484a9664118ea91", 16},
    {0, {-60, 0, 21}, "5dae1e34205b3227becf1d6f0b460643f395d7c026f0a86a8381b8b1995d3f2b", 30},
    {-7, {2, 0, -3}, "f38b81e622de491e7350becbec0192f4d5f55bc2011f4f8ecadf2f47ec48ea69", 13},
    {1337, {136, 2, -157}, "e39bbf169e56c358d4c88cdf5c9616b8a09bc148a149fb9b10ae31b4e7f67283", 36},
    {0, {-179, 1, 88}, "8b31c90a88c59182afa14f5305959d7a3839febf8db5d5646c06dabd16830917", 23},
    {1337, {10, 0, -2}, "ff59036a33af3d49b245ab8a696b8bf03de2bb09d0ccfe276b7dfd5bd5b0191a", 11},
    {1337, {-12, 0, 0}, "cade526fe521b64a6f78e2b77662d725add1000411ecd9375453ea143938218a", 11},
};

// Searches the (coordinate, bytes) pairs of a payload one by one. Returns a pointer into chunks,
// valid only while that container lives, or nullptr when the coordinate was not sent with blocks.
const ChunkBytes* find_blocks(const ChunkBlocksByCoord& chunks, const ChunkCoord& coord) {
    const auto found =
        std::find_if(chunks.begin(), chunks.end(), [&](const auto& entry) { return entry.first == coord; });
    return found == chunks.end() ? nullptr : &found->second;
}

// Each golden chunk is generated twice, alone and as a one-chunk column request, and both must
// hash to the same digest.
TEST(WorldGeneratorTest, ChunksMatchGoldenDigests) {
    for (const GoldenChunk& golden : GOLDEN_CHUNKS) {
        const WorldGenerator generator(golden.seed);
        EXPECT_EQ(sha256_hex(generator.generate_chunk(golden.coord)), golden.digest)
            << "seed " << golden.seed << " chunk " << golden.coord.x << ", " << golden.coord.y << ", "
            << golden.coord.z;
        const std::vector<std::int64_t> ys{golden.coord.y};
        const GeneratedVerticalChunkColumn column =
            generator.generate_vertical_chunk_column_payload(golden.coord.x, golden.coord.z, ys);
        // Every golden chunk lies at or below its bound, so the one-element request is always sent
        // with an array. For (136, 2, -157): 2 * 16 = 32 <= 36.
        ASSERT_EQ(column.blocks_by_coord.size(), 1U);
        EXPECT_EQ(sha256_hex(column.blocks_by_coord.front().second), golden.digest);
    }
}

// A chunk is sent without an array exactly when its lowest world Y lies above the highest block
// the column can hold; both lists keep the request order.
TEST(WorldGeneratorTest, EmptyChunkSplitFollowsTheBound) {
    // The Ys are out of order and include negatives, so the test shows that both output lists keep
    // the request's order rather than sorting it.
    const std::vector<std::int64_t> request{5, -2, 3, 0, 1, 4, -1, 2};
    for (const GoldenChunk& golden : GOLDEN_CHUNKS) {
        const WorldGenerator generator(golden.seed);
        const GeneratedVerticalChunkColumn column =
            generator.generate_vertical_chunk_column_payload(golden.coord.x, golden.coord.z, request);
        std::vector<ChunkCoord> expected_solid;
        std::vector<ChunkCoord> expected_empty;
        for (const std::int64_t y : request) {
            // A chunk's lowest world Y is y * CHUNK_SIZE. For the (0, 0, 0) column with bound 18:
            // y = 1 starts at 16 <= 18 and is solid, while y = 2 starts at 32 > 18 and is empty.
            const ChunkCoord coord{golden.coord.x, y, golden.coord.z};
            (y * CHUNK_SIZE > golden.highest_possible_block_y ? expected_empty : expected_solid).push_back(coord);
        }
        std::vector<ChunkCoord> solid;
        for (const auto& entry : column.blocks_by_coord) {
            solid.push_back(entry.first);
        }
        EXPECT_EQ(solid, expected_solid) << golden.coord.x << ", " << golden.coord.z;
        EXPECT_EQ(column.empty_coords, expected_empty) << golden.coord.x << ", " << golden.coord.z;
        // This payload call never fills the upload summaries.
        EXPECT_FALSE(column.upload_summaries_by_coord.has_value());
    }
}

TEST(WorldGeneratorTest, SeaLevelRaisesTheBound) {
    // TerrainLevels' first value is the sea level. Column (6, -4), whose bound is 0 at the default
    // levels, now floods up to Y 40. Chunk 2 spans Y 32 to 47 and holds water in the 9 layers
    // 32..40, 256 blocks each. Chunk 3 starts at 48, above 40, and is empty.
    const WorldGenerator generator(1337, TerrainLevels{40, DEFAULT_DIRT_DEPTH, DEFAULT_BASE_HEIGHT});
    EXPECT_EQ(generator.sea_level(), 40);
    const std::vector<std::int64_t> request{2, 3};
    const GeneratedVerticalChunkColumn column = generator.generate_vertical_chunk_column_payload(6, -4, request);
    ASSERT_EQ(column.blocks_by_coord.size(), 1U);
    const ChunkBytes& high_sea = column.blocks_by_coord.front().second;
    EXPECT_EQ(std::count(high_sea.begin(), high_sea.end(), block_id(BlockType::WATER)), 9 * 256);  // Y 32..40
    EXPECT_EQ(column.empty_coords, (std::vector<ChunkCoord>{{6, 3, -4}}));
}

// A default-constructed generator asked for no Ys gives a payload equal to a default one and an
// empty expanded list.
TEST(WorldGeneratorTest, EmptyRequestGivesEmptyResults) {
    const WorldGenerator generator;
    EXPECT_EQ(generator.generate_vertical_chunk_column_payload(0, 0, {}), GeneratedVerticalChunkColumn{});
    EXPECT_TRUE(generator.generate_vertical_chunk_column(0, 0, {}).empty());
}

// generate_chunk, the payload and the expanded column agree on every chunk, negative
// coordinates and chunks above the bound included.
TEST(WorldGeneratorTest, ThreeGenerationPathsAgree) {
    // Ys -2 to 5 over a 3 by 3 block of columns for two seeds, so negative chunk coordinates and
    // chunks above every bound are covered.
    std::vector<std::int64_t> request;
    for (std::int64_t y = -2; y <= 5; ++y) {
        request.push_back(y);
    }
    for (const std::int64_t seed : {1337, 0}) {
        const WorldGenerator generator(seed);
        for (std::int64_t chunk_x = -1; chunk_x <= 1; ++chunk_x) {
            for (std::int64_t chunk_z = -1; chunk_z <= 1; ++chunk_z) {
                const GeneratedVerticalChunkColumn payload =
                    generator.generate_vertical_chunk_column_payload(chunk_x, chunk_z, request);
                const ChunkBlocksByCoord expanded = generator.generate_vertical_chunk_column(chunk_x, chunk_z, request);
                // The expanded column returns every requested Y, empty ones included. The payload
                // splits the same Ys between blocks and empty coordinates, so its two sizes must
                // add up to the request.
                ASSERT_EQ(expanded.size(), request.size());
                ASSERT_EQ(payload.blocks_by_coord.size() + payload.empty_coords.size(), request.size());
                for (std::size_t i = 0; i < request.size(); ++i) {
                    const ChunkCoord coord{chunk_x, request[i], chunk_z};
                    const ChunkBytes single = generator.generate_chunk(coord);
                    EXPECT_EQ(expanded[i].first, coord);
                    EXPECT_EQ(expanded[i].second, single)
                        << seed << ": " << chunk_x << ", " << request[i] << ", " << chunk_z;
                    // A chunk sent with blocks must equal the single-chunk bytes.
                    if (const ChunkBytes* solid = find_blocks(payload.blocks_by_coord, coord)) {
                        EXPECT_EQ(*solid, single);
                    } else {
                        // A chunk sent without blocks must be entirely EMPTY_BLOCK_ID and must
                        // appear in empty_coords.
                        EXPECT_EQ(std::count(single.begin(), single.end(), EMPTY_BLOCK_ID), CHUNK_VOLUME);
                        EXPECT_NE(std::find(payload.empty_coords.begin(), payload.empty_coords.end(), coord),
                                  payload.empty_coords.end());
                    }
                }
            }
        }
    }
}

// Chunks asked for one at a time, layer by layer over more columns than the generator keeps,
// come out as the column path builds them.
TEST(WorldGeneratorTest, ChunkByChunkOverManyColumnsMatchesTheColumnPath) {
    // All 25 columns of a 5 by 5 area are built first. Then every column is visited before the
    // next layer, so each single-chunk request comes after 24 other columns were asked for.
    const WorldGenerator generator(1337);
    const std::vector<std::int64_t> request{-1, 0, 1};
    std::map<std::pair<std::int64_t, std::int64_t>, ChunkBlocksByCoord> columns;
    for (std::int64_t chunk_x = -2; chunk_x <= 2; ++chunk_x) {
        for (std::int64_t chunk_z = -2; chunk_z <= 2; ++chunk_z) {
            columns[{chunk_x, chunk_z}] = generator.generate_vertical_chunk_column(chunk_x, chunk_z, request);
        }
    }
    for (std::size_t layer = 0; layer < request.size(); ++layer) {
        for (const auto& [column, chunks] : columns) {
            const ChunkCoord coord{column.first, request[layer], column.second};
            // The expanded list keeps the request's order, so index layer is the chunk at
            // request[layer].
            EXPECT_EQ(generator.generate_chunk(coord), chunks[layer].second)
                << coord.x << ", " << coord.y << ", " << coord.z;
        }
    }
}

// Fixed answers for seed 1337: (100, -50) is ocean with its surface at -13. The generator's column
// data and seed agree with its terrain's and trees', and the default levels are kept.
TEST(WorldGeneratorTest, QueriesAnswerForTheTerrain) {
    const WorldGenerator generator(1337);
    EXPECT_EQ(generator.get_biome_at(100, -50), BiomeType::OCEAN);
    EXPECT_EQ(generator.get_surface_height(100, -50), -13);
    EXPECT_EQ(generator.get_column_data(0, 0), generator.terrain().get_column_data(0, 0));
    EXPECT_EQ(generator.seed(), 1337);
    EXPECT_EQ(generator.trees().seed(), 1337);
    EXPECT_EQ(generator.dirt_depth(), DEFAULT_DIRT_DEPTH);
    EXPECT_EQ(generator.base_height(), DEFAULT_BASE_HEIGHT);
}

// One const generator is used by two threads at once while a third thread builds its own. All
// three must produce the same bytes in the same order.
TEST(WorldGeneratorTest, TwoThreadsGenerateIdenticalBytes) {
    const WorldGenerator shared(1337);
    const std::vector<std::int64_t> request{-1, 0, 1, 2};
    const auto generate_all = [&](const WorldGenerator& generator) {
        std::vector<ChunkBytes> chunks;
        // Three columns, four Ys each, and two entries per chunk (column path, then single path)
        // give the 24 entries asserted below.
        for (std::int64_t chunk_x = -41; chunk_x <= -39; ++chunk_x) {
            for (const auto& [coord, blocks] : generator.generate_vertical_chunk_column(chunk_x, 0, request)) {
                chunks.push_back(blocks);
                chunks.push_back(generator.generate_chunk(coord));
            }
        }
        return chunks;
    };
    std::vector<ChunkBytes> first;
    std::vector<ChunkBytes> second;
    std::vector<ChunkBytes> own_generator;
    std::thread a([&] { first = generate_all(shared); });
    std::thread b([&] { second = generate_all(shared); });
    std::thread c([&] {
        const WorldGenerator own(1337);
        own_generator = generate_all(own);
    });
    a.join();
    b.join();
    c.join();
    ASSERT_EQ(first.size(), 24U);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, own_generator);
    // Worked index: column -41 fills entries 0 to 7 and column -40 starts at 8. Its Ys -1 and 0
    // take entries 8 to 11, so entry 12 holds the column-path bytes of (-40, 1, 0), the third
    // golden chunk.
    EXPECT_EQ(sha256_hex(first[12]), GOLDEN_CHUNKS[2].digest);  // chunk (-40, 1, 0)
}

TEST(WorldGeneratorTest, UploadSummariesDescribeTheBlocks) {
    const WorldGenerator generator(1337);
    // The third chunk, (0, 3, 0), starts at Y 48, above its column's bound of 18, so it is all
    // air.
    for (const GoldenChunk& golden : {GOLDEN_CHUNKS[2], GOLDEN_CHUNKS[1], GoldenChunk{1337, {0, 3, 0}, "", 0}}) {
        const ChunkBytes blocks = generator.generate_chunk(golden.coord);
        const SkyLightVerticalSummary transmission = sky_light_vertical_summary_for_blocks(blocks);

        // Without a coarse scale and without the highest-Y request, the coarse fields and the
        // highest Y stay empty. The sky-light fields are filled in every case.
        const GeneratedChunkUploadSummaries plain =
            build_generated_chunk_upload_summaries(blocks, golden.coord, std::nullopt, false);
        EXPECT_FALSE(plain.coarse_voxel_scale.has_value());
        EXPECT_FALSE(plain.coarse_voxel_mask.has_value());
        EXPECT_FALSE(plain.highest_occupied_y.has_value());
        EXPECT_EQ(plain.sky_column_top_y, build_chunk_column_top_y(blocks, golden.coord.y));
        EXPECT_EQ(plain.transmits_any_sky_light, transmission.transmits_any);
        EXPECT_EQ(plain.fully_transmits_sky_light, transmission.transmits_all);
        EXPECT_EQ(plain.sky_light_blocker_top_local_y, transmission.blocker_tops);
        EXPECT_EQ(plain.has_transmission_below_sky_blocker, transmission.cavity_below_blocker);

        // With the highest-Y request and no scale, the highest occupied Y comes from the blocks
        // themselves.
        const GeneratedChunkUploadSummaries exact =
            build_generated_chunk_upload_summaries(blocks, golden.coord, std::nullopt, true);
        EXPECT_EQ(exact.highest_occupied_y, build_chunk_highest_occupied_y(blocks, golden.coord.y));

        // With scale 4, the highest occupied Y is derived from the coarse mask rather than from
        // the blocks, so it matches the mask-based builder.
        const GeneratedChunkUploadSummaries coarse =
            build_generated_chunk_upload_summaries(blocks, golden.coord, 4, true);
        const CoarseVoxelMask mask = build_coarse_voxel_mask(blocks, 4);
        EXPECT_EQ(coarse.coarse_voxel_scale, 4);
        EXPECT_EQ(coarse.coarse_voxel_mask, mask);
        EXPECT_EQ(coarse.highest_occupied_y, build_chunk_highest_occupied_y_from_coarse_mask(mask, golden.coord.y, 4));
    }
    // An all-air chunk reports the EMPTY_HIGHEST_OCCUPIED_Y marker instead of a Y.
    const ChunkBytes air{};
    EXPECT_EQ(build_generated_chunk_upload_summaries(air, {0, 0, 0}, std::nullopt, true).highest_occupied_y,
              EMPTY_HIGHEST_OCCUPIED_Y);
    // A coarse scale of 3 is refused, while 1, 2 and 4 are accepted in the test below.
    EXPECT_THROW(build_generated_chunk_upload_summaries(air, {0, 0, 0}, 3, false), ArgumentError);
}

// For every block id, the one-byte flags table must agree with the slower builders. Its any-voxel
// bits must match a coarse mask built from that block alone, and its sky-blocker part must match
// blocks_sky_light.
TEST(WorldGeneratorTest, SummaryFlagsCombineCategoryAndSkyBlocking) {
    for (int id = 0; id <= MAX_BLOCK_ID; ++id) {
        const std::uint8_t flags = GENERATED_SUMMARY_FLAGS_BY_BLOCK_ID[static_cast<std::size_t>(id)];
        const std::uint8_t single = static_cast<std::uint8_t>(id);
        // A 1 by 1 by 1 mask at scale 1 over a one-byte span reduces the mask builder to this
        // single block's category.
        EXPECT_EQ(flags & COARSE_MASK_ANY_VOXEL, build_coarse_voxel_mask({&single, 1}, {1, 1, 1}, 1).at(0, 0, 0)) << id;
        EXPECT_EQ(flags >= GENERATED_SUMMARY_SKY_BLOCKER, blocks_sky_light(id)) << id;
    }
    // Id 200 is pinned to the solid-blocker category combined with the sky-blocker flag.
    EXPECT_EQ(GENERATED_SUMMARY_FLAGS_BY_BLOCK_ID[200], COARSE_MASK_SOLID_BLOCKER | GENERATED_SUMMARY_SKY_BLOCKER);
}

// Hand-made fixtures, plus the surface chunks of three biomes for two seeds, are run through every
// scale (none, 1, 2, 4) and both highest-Y choices.
TEST(WorldGeneratorTest, OnePassSummariesEqualTheComposedBuilders) {
    std::vector<testing::BlockFixture> fixtures = testing::hand_made_block_fixtures();
    for (const std::int64_t seed : {1337, -7}) {
        const WorldGenerator generator(seed);
        for (const BiomeType biome : {BiomeType::MOUNTAINS, BiomeType::OCEAN, BiomeType::FOREST}) {
            const ChunkCoord coord = testing::surface_chunk_of_biome(generator, biome);
            fixtures.push_back({"seed " + std::to_string(seed) + " biome " + std::to_string(static_cast<int>(biome)),
                                generator.generate_chunk(coord)});
        }
    }
    // All fixtures are judged at one coordinate, so a generated chunk's own position plays no part
    // in these checks.
    const ChunkCoord coord{3, -2, 5};
    for (const testing::BlockFixture& fixture : fixtures) {
        // A Chunk built from the same bytes supplies the reference sky-light answers that the
        // one-pass builder must match.
        Chunk chunk(coord, fixture.blocks);
        for (const std::optional<int> scale : {std::optional<int>{}, std::optional<int>{1}, std::optional<int>{2},
                                               std::optional<int>{4}}) {
            for (const bool highest_y : {false, true}) {
                SCOPED_TRACE(fixture.name + " scale " + std::to_string(scale.value_or(0)) + " highest Y " +
                             std::to_string(highest_y));
                const GeneratedChunkUploadSummaries one_pass =
                    build_generated_chunk_upload_summaries(fixture.blocks, coord, scale, highest_y);
                EXPECT_EQ(one_pass, testing::composed_generated_summaries(fixture.blocks, coord, scale, highest_y));
                EXPECT_EQ(one_pass.transmits_any_sky_light, chunk.get_sky_light_transmission().first);
                EXPECT_EQ(one_pass.fully_transmits_sky_light, chunk.get_sky_light_transmission().second);
                EXPECT_EQ(one_pass.sky_light_blocker_top_local_y, chunk.get_sky_light_blocker_top_local_y());
                EXPECT_EQ(one_pass.has_transmission_below_sky_blocker, chunk.has_transmission_below_sky_blocker());
            }
        }
    }
    // An empty block span with scale 0 is refused.
    EXPECT_THROW(build_generated_chunk_upload_summaries({}, coord, 0, false), ArgumentError);
}

}  // namespace
}  // namespace voxmire
