// Oak trees on generated terrain: one candidate per 8 x 8 cell of the X/Z plane, kept or dropped
// by biome density, ground block, sea level and local slope, 4 to 6 logs under a rounded canopy.
// Like the terrain, the trees are a pure function of the seed and the coordinates, and part of
// the world format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"
#include "world/generators/terrain_generator.hpp"

namespace voxmire {

inline constexpr std::int64_t TREE_HASH_SEED_OFFSET = 808;
inline constexpr std::int64_t TREE_PLACEMENT_CELL_SIZE = 8;
inline constexpr std::int64_t TREE_MAX_GROUND_STEP = 2;
inline constexpr std::array<BlockType, 3> TREE_GROUND_BLOCKS = {BlockType::GRASS, BlockType::FAIR_GRASS,
                                                                 BlockType::PODZOL};
inline constexpr std::array<BlockType, 2> TREE_LOG_REPLACEABLE_BLOCKS = {BlockType::AIR, BlockType::OAK_LEAVES};
inline constexpr std::array<BlockType, 1> TREE_LEAF_REPLACEABLE_BLOCKS = {BlockType::AIR};

struct TreeDefinition {
    std::string_view name;
    BlockType log_block = BlockType::OAK_LOG;
    BlockType leaves_block = BlockType::OAK_LEAVES;
    int min_height = 0;
    int max_height = 0;
    int canopy_radius = 0;

    friend bool operator==(const TreeDefinition&, const TreeDefinition&) = default;
};

inline constexpr TreeDefinition OAK_TREE{"oak", BlockType::OAK_LOG, BlockType::OAK_LEAVES, 4, 6, 2};

// The anchors whose canopy can reach one chunk column, and the placement cells that hold them.
struct TreeCandidateSearchBounds {
    // Half-open world ranges of anchor positions.
    std::int64_t anchor_min_x = 0;
    std::int64_t anchor_max_x = 0;
    std::int64_t anchor_min_z = 0;
    std::int64_t anchor_max_z = 0;
    // Inclusive ranges of placement cells.
    std::int64_t cell_min_x = 0;
    std::int64_t cell_max_x = 0;
    std::int64_t cell_min_z = 0;
    std::int64_t cell_max_z = 0;

    static TreeCandidateSearchBounds for_chunk_column(std::int64_t chunk_x, std::int64_t chunk_z,
                                                      const TreeDefinition& tree = OAK_TREE);
    bool contains_anchor(std::int64_t x, std::int64_t z) const {
        return anchor_min_x <= x && x < anchor_max_x && anchor_min_z <= z && z < anchor_max_z;
    }

    friend bool operator==(const TreeCandidateSearchBounds&, const TreeCandidateSearchBounds&) = default;
};

// A tree that passed every check.
struct TreeAnchor {
    std::int64_t world_x = 0;
    std::int64_t base_y = 0;  // world Y of the lowest log
    std::int64_t world_z = 0;
    int tree_height = 0;      // number of logs

    // One above the highest leaf layer: the reach that decides which chunks the tree may enter.
    std::int64_t reach_y(const TreeDefinition& tree = OAK_TREE) const {
        return base_y + tree_height + tree.canopy_radius;
    }

    friend bool operator==(const TreeAnchor&, const TreeAnchor&) = default;
};

struct TreeCandidate {
    std::int64_t world_x = 0;
    std::int64_t world_z = 0;

    friend bool operator==(const TreeCandidate&, const TreeCandidate&) = default;
};

// Immutable after construction; reads the terrain through const queries only, so one instance
// may serve several threads when its terrain may.
class TreeGenerator {
public:
    // The terrain must outlive the generator.
    TreeGenerator(std::int64_t seed, const TerrainQuery& terrain);

    std::int64_t seed() const { return seed_; }

    // The one candidate position of placement cell (cell_x, cell_z).
    TreeCandidate tree_candidate(std::int64_t cell_x, std::int64_t cell_z) const;
    // The tree standing at (x, z), or nothing when a check drops it (biome density, the
    // position's hash, sea level, ground block, neighbour step).
    std::optional<TreeAnchor> resolve_tree_candidate(std::int64_t x, std::int64_t z) const;
    // Every tree that can reach chunk column (chunk_x, chunk_z), cells in ascending X, then Z.
    std::vector<TreeAnchor> collect_tree_anchors(std::int64_t chunk_x, std::int64_t chunk_z) const;

    // Writes the trees that reach this chunk into its blocks.
    void decorate_chunk(ChunkBytes& blocks, const ChunkCoord& coord) const;

private:
    std::int64_t seed_;
    std::int64_t hash_seed_;
    const TerrainQuery& terrain_;
};

// Writes the anchors' trees into the blocks of the chunk at `coord`, in anchor order: leaves only
// into air, logs into air or leaves, nothing outside the chunk. Since leaves never replace a log
// and logs win over leaves, the result does not depend on the order of overlapping trees.
void write_tree_anchors(ChunkBytes& blocks, const ChunkCoord& coord, std::span<const TreeAnchor> anchors,
                        const TreeDefinition& tree = OAK_TREE);

}  // namespace voxmire
