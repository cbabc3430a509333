// Worked values and anchor lists come from tools/golden_terrain.py, an independent reference
// written from the algorithm; the rules are checked against a fake terrain.
#include "world/generators/tree_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/feature_hash.hpp"

namespace voxmire {
namespace {

constexpr std::int64_t SEED = 1337;

// A terrain of one biome and ground block whose height is a function of the position.
class FakeTerrain final : public TerrainQuery {
public:
    BiomeType biome = BiomeType::FOREST;
    BlockType ground = BlockType::GRASS;
    std::function<std::int32_t(std::int64_t, std::int64_t)> height = [](std::int64_t, std::int64_t) { return 10; };

    int sea_level() const override { return 0; }
    BiomeType get_biome_at(std::int64_t, std::int64_t) const override { return biome; }
    TerrainColumn get_column_data(std::int64_t x, std::int64_t z) const override {
        return {biome, height(x, z), ground, BlockType::DIRT, BlockType::STONE, false};
    }
    std::int32_t get_surface_height(std::int64_t x, std::int64_t z) const override { return height(x, z); }
};

// The first position on the diagonal whose tree-chance hash passes (or fails) the density.
std::int64_t position_where_chance(double density, bool passes) {
    const std::int64_t hash_seed = SEED + TREE_HASH_SEED_OFFSET;
    for (std::int64_t p = 0;; ++p) {
        if ((hash_unit_float(hash_seed, p, p, 3) < density) == passes) {
            return p;
        }
    }
}

TEST(TreeGeneratorTest, WorkedExamplesAtSeed1337) {
    const TerrainGenerator terrain(SEED);
    const TreeGenerator trees(SEED, terrain);
    EXPECT_EQ(trees.tree_candidate(0, 0), (TreeCandidate{1, 3}));
    const TreeCandidate oak = trees.tree_candidate(1, -1);
    EXPECT_EQ(oak, (TreeCandidate{12, -5}));
    EXPECT_EQ(trees.resolve_tree_candidate(oak.world_x, oak.world_z), (TreeAnchor{12, 8, -5, 5}));
}

TEST(TreeGeneratorTest, AnchorsMatchReferenceInOrder) {
    struct Case {
        std::int64_t seed;
        std::int64_t chunk_x;
        std::int64_t chunk_z;
        std::vector<TreeAnchor> expected;
    };
    const std::vector<Case> cases{
        {1337, 0, 0, {{9, 9, 13, 4}}},
        {1337, -40, 0,
         {{-641, 17, 5, 5},
          {-642, 18, 14, 5},
          {-636, 17, 6, 5},
          {-635, 16, 8, 6},
          {-627, 12, 5, 5},
          {-627, 14, 15, 5}}},
        {0, -19, -25, {{-300, 21, -398, 6}, {-296, 24, -402, 6}}},
    };
    for (const Case& c : cases) {
        const TerrainGenerator terrain(c.seed);
        const TreeGenerator trees(c.seed, terrain);
        EXPECT_EQ(trees.collect_tree_anchors(c.chunk_x, c.chunk_z), c.expected) << c.chunk_x << ", " << c.chunk_z;
    }
}

// Anchors up to the canopy radius (2) outside the column can reach it; the cells are the ones
// that hold such anchors, floored towards negative infinity.
TEST(TreeGeneratorTest, SearchBoundsOfAChunkColumn) {
    const TreeCandidateSearchBounds origin = TreeCandidateSearchBounds::for_chunk_column(0, 0);
    EXPECT_EQ(origin, (TreeCandidateSearchBounds{-2, 18, -2, 18, -1, 2, -1, 2}));
    EXPECT_TRUE(origin.contains_anchor(-2, 17));
    EXPECT_FALSE(origin.contains_anchor(-3, 0));
    EXPECT_FALSE(origin.contains_anchor(0, 18));
    const TreeCandidateSearchBounds negative = TreeCandidateSearchBounds::for_chunk_column(-1, -3);
    EXPECT_EQ(negative, (TreeCandidateSearchBounds{-18, 2, -50, -30, -3, 0, -7, -4}));
}

TEST(TreeGeneratorTest, CandidateRules) {
    const std::int64_t grows_in_forest = position_where_chance(0.65, true);
    const std::int64_t too_rare_in_forest = position_where_chance(0.65, false);
    const std::int64_t too_rare_in_plains = position_where_chance(0.04, false);
    const auto step_east = [](std::int32_t step) {
        return [step](std::int64_t x, std::int64_t) { return x > 0 ? 10 + step : 10; };
    };
    struct Case {
        std::string name;
        std::int64_t position;
        BiomeType biome;
        BlockType ground;
        std::function<std::int32_t(std::int64_t, std::int64_t)> height;
        bool grows;
    };
    const auto flat = [](std::int32_t h) { return [h](std::int64_t, std::int64_t) { return h; }; };
    const std::vector<Case> cases{
        {"flat forest grass", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, flat(10), true},
        {"fair grass", grows_in_forest, BiomeType::FOREST, BlockType::FAIR_GRASS, flat(10), true},
        {"podzol", grows_in_forest, BiomeType::FOREST, BlockType::PODZOL, flat(10), true},
        {"sand", grows_in_forest, BiomeType::FOREST, BlockType::SAND, flat(10), false},
        {"gravel", grows_in_forest, BiomeType::FOREST, BlockType::GRAVEL, flat(10), false},
        {"snow block", grows_in_forest, BiomeType::FOREST, BlockType::SNOW_BLOCK, flat(10), false},
        {"rock", grows_in_forest, BiomeType::FOREST, BlockType::STONE, flat(10), false},
        {"surface on the sea level", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, flat(0), false},
        {"surface one above the sea", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, flat(1), true},
        {"hash above the forest density", too_rare_in_forest, BiomeType::FOREST, BlockType::GRASS, flat(10), false},
        {"hash above the plains density", too_rare_in_plains, BiomeType::PLAINS, BlockType::GRASS, flat(10), false},
        {"biome without trees", grows_in_forest, BiomeType::DESERT, BlockType::GRASS, flat(10), false},
        {"neighbour two higher", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, step_east(2), true},
        {"neighbour two lower", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, step_east(-2), true},
        {"neighbour three higher", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, step_east(3), false},
        {"neighbour three lower", grows_in_forest, BiomeType::FOREST, BlockType::GRASS, step_east(-3), false},
    };
    for (const Case& c : cases) {
        FakeTerrain terrain;
        terrain.biome = c.biome;
        terrain.ground = c.ground;
        // Shift the step so that it lies between the candidate and its east neighbour.
        terrain.height = [&c](std::int64_t x, std::int64_t z) { return c.height(x - c.position, z); };
        const TreeGenerator trees(SEED, terrain);
        const std::optional<TreeAnchor> anchor = trees.resolve_tree_candidate(c.position, c.position);
        ASSERT_EQ(anchor.has_value(), c.grows) << c.name;
        if (anchor) {
            const std::int32_t surface = terrain.height(c.position, c.position);
            EXPECT_EQ(anchor->base_y, surface + 1) << c.name;
            EXPECT_EQ(anchor->tree_height,
                      4 + static_cast<int>(hash_u32(SEED + TREE_HASH_SEED_OFFSET, c.position, c.position, 4) % 3))
                << c.name;
        }
    }
}

std::vector<std::size_t> cells_holding(const ChunkBytes& blocks, BlockType block) {
    std::vector<std::size_t> cells;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == block_id(block)) {
            cells.push_back(i);
        }
    }
    return cells;
}

TEST(TreeGeneratorTest, OakShapeInAirChunk) {
    ChunkBytes blocks{};
    write_tree_anchors(blocks, {0, 0, 0}, std::vector<TreeAnchor>{{8, 2, 8, 5}});
    EXPECT_EQ(cells_holding(blocks, BlockType::OAK_LOG).size(), 5U);
    // Three 5 x 5 layers without corners around the trunk, and a full 3 x 3 on top.
    EXPECT_EQ(cells_holding(blocks, BlockType::OAK_LEAVES).size(), 3U * (21U - 1U) + 9U);
    for (int y = 2; y <= 6; ++y) {
        EXPECT_EQ(blocks[chunk_index(8, y, 8)], block_id(BlockType::OAK_LOG)) << y;
    }
    EXPECT_EQ(blocks[chunk_index(8, 7, 8)], block_id(BlockType::OAK_LEAVES));
    EXPECT_EQ(blocks[chunk_index(10, 4, 9)], block_id(BlockType::OAK_LEAVES));
    EXPECT_EQ(blocks[chunk_index(10, 4, 10)], block_id(BlockType::AIR));  // corner
    EXPECT_EQ(blocks[chunk_index(10, 3, 8)], block_id(BlockType::AIR));   // below the canopy
    EXPECT_EQ(blocks[chunk_index(9, 7, 9)], block_id(BlockType::OAK_LEAVES));
    EXPECT_EQ(blocks[chunk_index(10, 7, 8)], block_id(BlockType::AIR));   // top layer radius 1
}

// A trunk wins over another tree's leaves whatever the order; leaves and logs never replace
// terrain or water.
TEST(TreeGeneratorTest, ReplacementRules) {
    ChunkBytes terrain{};
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            terrain[chunk_index(x, 6, z)] = block_id(x < 8 ? BlockType::STONE : BlockType::WATER);
        }
    }
    const TreeAnchor first{6, 3, 6, 5};
    const TreeAnchor second{8, 4, 7, 6};  // its trunk rises through the first one's canopy
    ChunkBytes one_way = terrain;
    write_tree_anchors(one_way, {0, 0, 0}, std::vector<TreeAnchor>{first, second});
    ChunkBytes other_way = terrain;
    write_tree_anchors(other_way, {0, 0, 0}, std::vector<TreeAnchor>{second, first});
    EXPECT_EQ(one_way, other_way);
    EXPECT_EQ(one_way[chunk_index(8, 5, 7)], block_id(BlockType::OAK_LOG));  // inside the first canopy
    EXPECT_EQ(one_way[chunk_index(6, 5, 6)], block_id(BlockType::OAK_LOG));
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            EXPECT_EQ(one_way[chunk_index(x, 6, z)], terrain[chunk_index(x, 6, z)]) << x << ", " << z;
        }
    }
}

// Leaves reach two cells from the trunk: an anchor two cells outside the chunk enters it, one
// three cells outside does not; vertically, a canopy top just above the chunk below enters.
TEST(TreeGeneratorTest, TreesRootedOutsideTheChunk) {
    struct Case {
        TreeAnchor anchor;
        ChunkCoord chunk;
        std::size_t leaves;
    };
    const std::vector<Case> cases{
        {{-2, 4, 8, 5}, {0, 0, 0}, 3 * 3},  // x = 0 of three radius-2 layers, dz -1..1
        {{-3, 4, 8, 5}, {0, 0, 0}, 0},
        {{17, 4, 8, 5}, {0, 0, 0}, 3 * 3},
        {{18, 4, 8, 5}, {0, 0, 0}, 0},
        {{8, 4, -18, 5}, {0, 0, -1}, 3 * 3},
        {{8, 4, -19, 5}, {0, 0, -1}, 0},
        {{8, 11, 8, 5}, {0, 1, 0}, 9},  // top leaf layer at world Y 16
        {{8, 10, 8, 5}, {0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        ChunkBytes blocks{};
        write_tree_anchors(blocks, c.chunk, std::vector<TreeAnchor>{c.anchor});
        EXPECT_EQ(cells_holding(blocks, BlockType::OAK_LEAVES).size(), c.leaves)
            << c.anchor.world_x << ", " << c.anchor.base_y << ", " << c.anchor.world_z;
        EXPECT_TRUE(cells_holding(blocks, BlockType::OAK_LOG).empty());
    }
}

// The anchors of a column are written into every chunk of it, each at its own position.
TEST(TreeGeneratorTest, DecorateChunkWritesTheColumnsAnchors) {
    FakeTerrain terrain;
    const TreeGenerator trees(SEED, terrain);
    const std::vector<TreeAnchor> anchors = trees.collect_tree_anchors(-1, 2);
    ASSERT_FALSE(anchors.empty());
    for (const TreeAnchor& anchor : anchors) {
        EXPECT_EQ(anchor.base_y, 11);
        EXPECT_TRUE(TreeCandidateSearchBounds::for_chunk_column(-1, 2).contains_anchor(anchor.world_x, anchor.world_z));
    }
    ChunkBytes decorated{};
    trees.decorate_chunk(decorated, {-1, 0, 2});
    ChunkBytes written{};
    write_tree_anchors(written, {-1, 0, 2}, anchors);
    EXPECT_EQ(decorated, written);
    EXPECT_FALSE(cells_holding(decorated, BlockType::OAK_LOG).empty());
}

}  // namespace
}  // namespace voxmire
