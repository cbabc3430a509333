// Worked values come from tools/golden_terrain.py, an independent reference written from the
// algorithm; the fill rules are checked on hand-made column data.
#include "world/generators/terrain_generator.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/rounding_mode.hpp"
#include "support/sha256_hex.hpp"

namespace voxmire {
namespace {

// Column (100, -50) lies in chunk (6, -4) at cell (4, 14), because floor_div and floor_mod with 16
// give -50 = -4 * 16 + 14. Truncating division would give chunk -3 instead.
TEST(TerrainGeneratorTest, WorkedColumnsAtSeed1337) {
    const TerrainGenerator terrain(1337);
    struct Case {
        std::int64_t x;
        std::int64_t z;
        BiomeType biome;
        std::int32_t height;
        BlockType surface;
    };
    for (const Case& c : {Case{0, 0, BiomeType::PLAINS, 10, BlockType::GRASS},
                          Case{100, -50, BiomeType::OCEAN, -13, BlockType::SAND}}) {
        const TerrainColumn column = terrain.get_column_data(c.x, c.z);
        EXPECT_EQ(column.biome, c.biome) << c.x << ", " << c.z;
        EXPECT_EQ(column.surface_height, c.height) << c.x << ", " << c.z;
        EXPECT_EQ(column.surface_block, c.surface) << c.x << ", " << c.z;
        // The single-column answer must equal the matching cell of the whole chunk grid, so both
        // paths are pinned to the reference at once.
        const TerrainColumnData grid = terrain.build_column_data(floor_div<std::int64_t>(c.x, CHUNK_SIZE),
                                                                 floor_div<std::int64_t>(c.z, CHUNK_SIZE));
        EXPECT_EQ(grid.at(static_cast<int>(floor_mod<std::int64_t>(c.x, CHUNK_SIZE)),
                          static_cast<int>(floor_mod<std::int64_t>(c.z, CHUNK_SIZE))),
                  column);
    }
}

// Single-column queries go through the same operations as the grid, also where the noise floors
// negative coordinates.
TEST(TerrainGeneratorTest, SinglePointQueriesEqualTheChunkColumnGrid) {
    const TerrainGenerator terrain(1337);
    // Chunk (-1, -1) covers world -16..-1 on both axes, so every cell exercises floored negatives.
    // Chunk (6, -4) holds the worked ocean column.
    for (const auto& [chunk_x, chunk_z] : {std::pair<std::int64_t, std::int64_t>{-1, -1}, {6, -4}, {-40, 0}}) {
        const TerrainColumnData grid = terrain.build_column_data(chunk_x, chunk_z);
        for (int z = 0; z < CHUNK_SIZE; ++z) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                // For example, chunk_x -1 with x 0 gives world -16, and with x 15 gives -1.
                const std::int64_t wx = chunk_x * CHUNK_SIZE + x;
                const std::int64_t wz = chunk_z * CHUNK_SIZE + z;
                const TerrainColumn& column = grid.at(x, z);
                // ASSERT stops at the first differing column instead of reporting up to 256
                // failures per chunk.
                ASSERT_EQ(terrain.get_column_data(wx, wz), column) << wx << ", " << wz;
                ASSERT_EQ(terrain.get_biome_at(wx, wz), column.biome) << wx << ", " << wz;
                ASSERT_EQ(terrain.get_surface_height(wx, wz), column.surface_height) << wx << ", " << wz;
            }
        }
    }
}

// Invariants of the biome rules over a wide spread of columns of two worlds.
TEST(TerrainGeneratorTest, BiomeHeightAndBlockInvariants) {
    // Counts are indexed by the enum's underlying value, so BiomeType values must run from 0 to
    // BIOME_COUNT - 1.
    std::vector<int> seen(BIOME_COUNT, 0);
    for (const std::int64_t seed : {1337, 0}) {
        const TerrainGenerator terrain(seed);
        // X takes 50 values (-1500 to 1489) and z takes 45 values (-1500 to 1448), giving 2250
        // columns per seed.
        for (std::int64_t x = -1500; x <= 1500; x += 61) {
            for (std::int64_t z = -1500; z <= 1500; z += 67) {
                const TerrainColumn c = terrain.get_column_data(x, z);
                ++seen[static_cast<std::size_t>(c.biome)];
                // The cold flag is expected exactly for snowy mountains and for no other biome.
                EXPECT_EQ(c.cold_biome, c.biome == BiomeType::SNOWY_MOUNTAINS);
                switch (c.biome) {
                case BiomeType::OCEAN:
                    EXPECT_LE(c.surface_height, -3);
                    break;
                case BiomeType::BEACH:
                    EXPECT_GE(c.surface_height, -1);
                    EXPECT_LE(c.surface_height, 3);
                    break;
                case BiomeType::MOUNTAINS:
                    EXPECT_EQ(c.surface_block, c.rock_block);
                    EXPECT_EQ(c.filler_block, c.rock_block);
                    break;
                case BiomeType::SNOWY_MOUNTAINS:
                    EXPECT_EQ(c.filler_block, c.rock_block);
                    break;
                default:
                    EXPECT_EQ(c.rock_block, BlockType::STONE);
                    EXPECT_EQ(c.filler_block, get_biome_definition(c.biome).filler_block);
                    break;
                }
                // Mountain biomes are excluded because their surface is rock even under water.
                if (c.surface_height <= 0 && c.biome != BiomeType::MOUNTAINS && c.biome != BiomeType::SNOWY_MOUNTAINS) {
                    // Under water: the underwater block, or a plains or forest variant.
                    EXPECT_TRUE(c.surface_block == get_biome_definition(c.biome).underwater_block ||
                                c.surface_block == BlockType::FAIR_GRASS || c.surface_block == BlockType::PODZOL)
                        << x << ", " << z;
                }
            }
        }
    }
    // Every biome must turn up at least once across both seeds, so each branch of the switch above
    // has really been checked.
    for (std::size_t biome = 0; biome < BIOME_COUNT; ++biome) {
        EXPECT_GT(seen[biome], 0) << biome_name(static_cast<BiomeType>(biome));
    }
}

// A count x count square of columns starting at (x0, z0), with stride cells between neighbours on
// both axes.
struct ColumnGrid {
    std::int64_t seed;
    std::int64_t x0;
    std::int64_t z0;
    std::int64_t stride;
    std::int64_t count;
};

// Per column, X outer and Z inner: the biome, the surface height as a little-endian 32-bit
// integer, the surface, filler and rock blocks and the cold flag.
std::vector<std::uint8_t> column_grid_bytes(const ColumnGrid& grid) {
    const TerrainGenerator terrain(grid.seed);
    std::vector<std::uint8_t> bytes;
    // Each column adds 9 bytes, so a 48 x 48 grid gives 2304 columns and 20736 bytes.
    for (std::int64_t i = 0; i < grid.count; ++i) {
        for (std::int64_t j = 0; j < grid.count; ++j) {
            const TerrainColumn c = terrain.get_column_data(grid.x0 + i * grid.stride, grid.z0 + j * grid.stride);
            // The cast keeps negative heights as two's complement. Height -13 becomes 0xFFFFFFF3
            // and is written as F3 FF FF FF, low byte first.
            const auto height = static_cast<std::uint32_t>(c.surface_height);
            bytes.push_back(static_cast<std::uint8_t>(c.biome));
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<std::uint8_t>(height >> shift));
            }
            bytes.push_back(block_id(c.surface_block));
            bytes.push_back(block_id(c.filler_block));
            bytes.push_back(block_id(c.rock_block));
            bytes.push_back(c.cold_biome ? 1 : 0);
        }
    }
    return bytes;
}

// Every biome and its boundaries over a wide, coarse grid, against the reference's digest of the
// column data, also on a thread whose rounding mode a library has set upward.
TEST(TerrainGeneratorTest, WideColumnGridMatchesReferenceDigest) {
    // The first grid spans -2136..2047 on both axes (47 steps of 89). The second spans x
    // -1500..1367 and z 700..3567.
    const std::pair<ColumnGrid, const char*> grids[] = {
        {{1337, -2136, -2136, 89, 48}, "d6566bc2bdebac1d14a1bff219b20cffc7049d3722b88618fbf2a347534a2f7a"},
        {{0, -1500, 700, 61, 48}, "68bb1d7c5d2cd2b0e1fe1d3854d51d0f76f10915717b93b814d02d42ca5cf704"},
    };
    for (const auto& [grid, digest] : grids) {
        EXPECT_EQ(testing::sha256_hex(column_grid_bytes(grid)), digest) << "seed " << grid.seed;
        // The same bytes are rebuilt under FE_UPWARD and must hash to the same digest, so the
        // terrain results may not depend on the current floating-point rounding mode.
        const std::vector<std::uint8_t> upward =
            testing::computed_in_rounding_mode(FE_UPWARD, [&grid = grid] { return column_grid_bytes(grid); });
        EXPECT_EQ(testing::sha256_hex(upward), digest) << "seed " << grid.seed << " rounding upward";
    }
}

// Every cell of the chunk gets the same column, so every x, z position must show the same layer
// stack.
TerrainColumnData uniform_columns(const TerrainColumn& column) {
    TerrainColumnData data;
    data.columns.fill(column);
    return data;
}

// The biome follows the cold flag so that hand-made columns keep the rule that cold_biome holds
// exactly for SNOWY_MOUNTAINS.
TerrainColumn hand_made(std::int32_t height, BlockType surface, BlockType filler, BlockType rock, bool cold = false) {
    return {cold ? BiomeType::SNOWY_MOUNTAINS : BiomeType::PLAINS, height, surface, filler, rock, cold};
}

// The layers in order: rock, filler under the surface, air above it, water up to sea level,
// ice on a cold sea, the surface block last.
TEST(TerrainGeneratorTest, FillRulesOnHandMadeColumns) {
    struct Case {
        std::string name;
        TerrainColumn column;
        TerrainLevels levels;
        // Expected block from world Y -32 upwards, one character per cell: r rock, f filler,
        // s surface, w water, i ice, a air.
        std::string expected_from_minus_32;
    };
    // The first 16 cells cover chunk Y -2 (world -32..-17), which is rock in every case.
    const std::string deep(16, 'r');
    const std::vector<Case> cases{
        {"surface exactly at sea level: no water above it",
         hand_made(0, BlockType::SAND, BlockType::DIRT, BlockType::STONE), {},
         deep + std::string(11, 'r') + "fffffs" + std::string(15, 'a')},
        {"ocean floor three below the sea", hand_made(-3, BlockType::SAND, BlockType::STONE, BlockType::STONE), {},
         deep + std::string(8, 'r') + "fffffswww" + std::string(15, 'a')},
        {"snowy column under water freezes at sea level",
         hand_made(-4, BlockType::GRAVEL, BlockType::STONE, BlockType::STONE, true), {},
         deep + std::string(7, 'r') + "fffffswwwi" + std::string(15, 'a')},
        {"snowy column on land has no ice",
         hand_made(3, BlockType::SNOW_BLOCK, BlockType::STONE, BlockType::STONE, true), {},
         deep + std::string(14, 'r') + "fffffs" + std::string(12, 'a')},
        {"mountain rock from the surface down",
         hand_made(-2, BlockType::GRANITE, BlockType::GRANITE, BlockType::GRANITE), {},
         deep + std::string(9, 'r') + "fffffsww" + std::string(15, 'a')},
        {"other levels: sea 4, two filler cells",
         hand_made(1, BlockType::SAND, BlockType::DIRT, BlockType::STONE), {4, 2, 10},
         deep + std::string(15, 'r') + "ffswww" + std::string(11, 'a')},
    };
    // Letters map to the column's own blocks, so one expected string serves whatever surface,
    // filler and rock a case uses.
    const auto block_of = [](const TerrainColumn& column, char code) {
        switch (code) {
        case 'r': return column.rock_block;
        case 'f': return column.filler_block;
        case 's': return column.surface_block;
        case 'w': return BlockType::WATER;
        case 'i': return BlockType::ICE;
        default: return BlockType::AIR;
        }
    };
    for (const Case& c : cases) {
        // 48 cells are three 16-high chunks, covering world Y -32 through 15.
        ASSERT_EQ(c.expected_from_minus_32.size(), 48U) << c.name;
        const TerrainGenerator terrain(1337, c.levels);
        const TerrainColumnData data = uniform_columns(c.column);
        // Generates each of the three chunks in turn; chunk Y -2 starts at world -32, which is row
        // 0 of the expected string.
        for (std::int64_t chunk_y = -2; chunk_y <= 0; ++chunk_y) {
            const ChunkBytes blocks = terrain.generate_chunk_from_column_data(chunk_y, data);
            for (int y = 0; y < CHUNK_SIZE; ++y) {
                // For example, chunk_y -1 with y 5 gives row 21, which is world Y -11.
                const std::size_t row = static_cast<std::size_t>((chunk_y + 2) * CHUNK_SIZE + y);
                const BlockType expected = block_of(c.column, c.expected_from_minus_32[row]);
                // Two opposite corners and one inner cell are sampled, which is enough because the
                // columns are uniform.
                for (const auto& [x, z] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{7, 3}}) {
                    ASSERT_EQ(blocks[chunk_index(x, y, z)], block_id(expected))
                        << c.name << ": world Y " << chunk_y * CHUNK_SIZE + y;
                }
            }
        }
    }
}

// Column height is 21. Chunk Y 2 starts at world 32, so it is wholly above every surface and must
// be all air, even at the largest chunk index.
TEST(TerrainGeneratorTest, ChunksFarAboveAreAirAndFarBelowAreRock) {
    const TerrainGenerator terrain(1337);
    TerrainColumnData data = uniform_columns(hand_made(21, BlockType::GRASS, BlockType::DIRT, BlockType::STONE));
    data.at(3, 9) = hand_made(-40, BlockType::SAND, BlockType::STONE, BlockType::DIORITE);
    ChunkBytes air;
    air.fill(block_id(BlockType::AIR));
    EXPECT_EQ(terrain.generate_chunk_from_column_data(2, data), air);
    EXPECT_EQ(terrain.generate_chunk_from_column_data(INT64_MAX, data), air);

    // Y 0 to 15 lies more than five cells below 21; each column keeps its own rock.
    ChunkBytes rock;
    rock.fill(block_id(BlockType::STONE));
    // With every column at 21, the filler sits at Y 16..20, so chunk Y 0 (world 0..15) is all
    // stone.
    const TerrainColumnData level = uniform_columns(data.at(0, 0));
    EXPECT_EQ(terrain.generate_chunk_from_column_data(0, level), rock);
    for (int y = 0; y < CHUNK_SIZE; ++y) {
        rock[chunk_index(3, y, 9)] = block_id(BlockType::DIORITE);
    }
    // Chunk Y -4 spans world -64..-49, below the -40 column's filler at -45..-41. That column
    // shows its DIORITE rock and the rest stay STONE, also at the lowest chunk index.
    EXPECT_EQ(terrain.generate_chunk_from_column_data(-4, data), rock);
    EXPECT_EQ(terrain.generate_chunk_from_column_data(INT64_MIN, data), rock);
}

// Two generators with the same seed must produce identical chunks, and one seed higher must change
// the column data of chunk column (-3, 5).
TEST(TerrainGeneratorTest, SameSeedSameTerrainOtherSeedOther) {
    const TerrainGenerator a(1337);
    const TerrainGenerator b(1337);
    const TerrainGenerator other(1338);
    const ChunkCoord coord{-3, 0, 5};
    EXPECT_EQ(a.generate_chunk(coord), b.generate_chunk(coord));
    EXPECT_NE(a.build_column_data(coord.x, coord.z), other.build_column_data(coord.x, coord.z));
    EXPECT_EQ(a.seed(), 1337);
    // A generator built from a seed alone uses the default levels.
    EXPECT_EQ(a.levels(), TerrainLevels{});
}

}  // namespace
}  // namespace voxmire
