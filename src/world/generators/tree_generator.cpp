/*
 * Places oak trees as a pure function of the seed and the terrain. The world is divided into
 * placement cells; each cell hashes to one candidate position, and resolve_tree_candidate keeps it
 * only if the biome density roll passes and the ground is above sea level, of an allowed block and
 * level enough with its four neighbours. collect_tree_anchors gathers the kept candidates whose
 * position lies in the chunk column widened by the canopy radius, so trees rooted next door still
 * reach in. write_tree_anchors writes leaves, then logs, through ChunkWriter, which clips to the
 * chunk and only overwrites listed block ids.
 */
#include "world/generators/tree_generator.hpp"

#include <algorithm>

#include "utils/feature_hash.hpp"
#include "utils/numeric.hpp"
#include "world/biome_registry.hpp"

namespace voxmire {
namespace {

// Distinct salts give each decision about a cell or position its own hash value.
constexpr std::int64_t CELL_POSITION_X_SALT = 1;
constexpr std::int64_t CELL_POSITION_Z_SALT = 2;
constexpr std::int64_t TREE_CHANCE_SALT = 3;
constexpr std::int64_t TREE_HEIGHT_SALT = 4;

template <std::size_t N>
bool contains(const std::array<BlockType, N>& blocks, std::uint8_t id) {
    return std::any_of(blocks.begin(), blocks.end(), [id](BlockType block) { return block_id(block) == id; });
}

// One chunk's view for writing: cells outside it are dropped.
class ChunkWriter {
public:
    // Holds a reference to the chunk's bytes, which must outlive the writer.
    ChunkWriter(ChunkBytes& blocks, const ChunkCoord& coord)
        : blocks_(blocks),
          x0_(coord.x * CHUNK_SIZE),
          y0_(generation_chunk_origin_y(coord.y)),
          z0_(coord.z * CHUNK_SIZE) {}

    std::int64_t origin_y() const { return y0_; }

    template <std::size_t N>
    void put(std::int64_t x, std::int64_t y, std::int64_t z, BlockType block,
             const std::array<BlockType, N>& replaceable) const {
        const std::int64_t lx = x - x0_;
        const std::int64_t ly = y - y0_;
        const std::int64_t lz = z - z0_;
        // Cells outside this chunk are dropped silently, so a tree crossing chunk borders is
        // written piece by piece by each chunk it touches.
        if (lx < 0 || lx >= CHUNK_SIZE || ly < 0 || ly >= CHUNK_SIZE || lz < 0 || lz >= CHUNK_SIZE) {
            return;
        }
        std::uint8_t& cell = blocks_[chunk_index(static_cast<int>(lx), static_cast<int>(ly), static_cast<int>(lz))];
        // Only cells whose current id is in the replaceable list change, so terrain and blocks not
        // in that list survive.
        if (contains(replaceable, cell)) {
            cell = block_id(block);
        }
    }

private:
    ChunkBytes& blocks_;
    std::int64_t x0_;
    std::int64_t y0_;
    std::int64_t z0_;
};

void write_tree(const ChunkWriter& writer, const TreeAnchor& anchor, const TreeDefinition& tree) {
    // With base_y 13 and height 5, logs fill Y 13..17 and leaf layers cover Y 15..18.
    const std::int64_t top_log_y = anchor.base_y + anchor.tree_height - 1;
    for (std::int64_t y = top_log_y - 2; y <= top_log_y + 1; ++y) {
        // The top layer has radius 1, the lower three the tree's canopy radius.
        const int radius = y == top_log_y + 1 ? 1 : tree.canopy_radius;
        for (int dx = -radius; dx <= radius; ++dx) {
            for (int dz = -radius; dz <= radius; ++dz) {
                // Drops only the far corners: at radius 2 the offset (2,1) stays (5 <= 5) but
                // (2,2) goes, leaving 21 cells; at radius 1 all 9 cells stay.
                if (dx * dx + dz * dz > radius * radius + 1) {
                    continue;
                }
                writer.put(anchor.world_x + dx, y, anchor.world_z + dz, tree.leaves_block,
                           TREE_LEAF_REPLACEABLE_BLOCKS);
            }
        }
    }
    // The trunk is written after the leaves, through its own replaceable list.
    for (std::int64_t y = anchor.base_y; y <= top_log_y; ++y) {
        writer.put(anchor.world_x, y, anchor.world_z, tree.log_block, TREE_LOG_REPLACEABLE_BLOCKS);
    }
}

}  // namespace

TreeCandidateSearchBounds TreeCandidateSearchBounds::for_chunk_column(std::int64_t chunk_x, std::int64_t chunk_z,
                                                                      const TreeDefinition& tree) {
    const std::int64_t radius = tree.canopy_radius;
    TreeCandidateSearchBounds bounds;
    // The anchor range is half-open: for chunk_x 1 with CHUNK_SIZE 16 and radius 2 it is 14 up to
    // 34, and an anchor at 33 still puts leaves on X 31, the chunk's last column.
    bounds.anchor_min_x = chunk_x * CHUNK_SIZE - radius;
    bounds.anchor_max_x = chunk_x * CHUNK_SIZE + CHUNK_SIZE + radius;
    bounds.anchor_min_z = chunk_z * CHUNK_SIZE - radius;
    bounds.anchor_max_z = chunk_z * CHUNK_SIZE + CHUNK_SIZE + radius;
    bounds.cell_min_x = floor_div(bounds.anchor_min_x, TREE_PLACEMENT_CELL_SIZE);
    // The last cell is the one holding anchor_max - 1; floor_div keeps negative coordinates in the
    // correct cell.
    bounds.cell_max_x = floor_div(bounds.anchor_max_x - 1, TREE_PLACEMENT_CELL_SIZE);
    bounds.cell_min_z = floor_div(bounds.anchor_min_z, TREE_PLACEMENT_CELL_SIZE);
    bounds.cell_max_z = floor_div(bounds.anchor_max_z - 1, TREE_PLACEMENT_CELL_SIZE);
    return bounds;
}

// The terrain is kept by reference and must outlive the generator.
TreeGenerator::TreeGenerator(std::int64_t seed, const TerrainQuery& terrain)
    : seed_(seed), hash_seed_(offset_seed(seed, TREE_HASH_SEED_OFFSET)), terrain_(terrain) {}

TreeCandidate TreeGenerator::tree_candidate(std::int64_t cell_x, std::int64_t cell_z) const {
    // Each cell yields exactly one candidate, offset inside the cell by two hashes of the cell
    // coordinates, so a cell holds at most one tree.
    return {cell_x * TREE_PLACEMENT_CELL_SIZE +
                hash_u32(hash_seed_, cell_x, cell_z, CELL_POSITION_X_SALT) % TREE_PLACEMENT_CELL_SIZE,
            cell_z * TREE_PLACEMENT_CELL_SIZE +
                hash_u32(hash_seed_, cell_x, cell_z, CELL_POSITION_Z_SALT) % TREE_PLACEMENT_CELL_SIZE};
}

std::optional<TreeAnchor> TreeGenerator::resolve_tree_candidate(std::int64_t x, std::int64_t z) const {
    // The cheap checks run first: the density table and the hash roll decide before any column or
    // neighbour is sampled.
    const double density = BIOME_TREE_DENSITIES[static_cast<std::size_t>(terrain_.get_biome_at(x, z))];
    if (density <= 0.0) {
        return std::nullopt;
    }
    // The candidate survives only when its hashed value falls below the biome's density.
    if (hash_unit_float(hash_seed_, x, z, TREE_CHANCE_SALT) >= density) {
        return std::nullopt;
    }
    const TerrainColumn column = terrain_.get_column_data(x, z);
    const std::int64_t height = column.surface_height;
    if (height <= terrain_.sea_level()) {
        return std::nullopt;
    }
    if (!contains(TREE_GROUND_BLOCKS, block_id(column.surface_block))) {
        return std::nullopt;
    }
    // Any of the four face neighbours whose surface differs by more than TREE_MAX_GROUND_STEP
    // rejects the spot.
    const std::array<std::array<std::int64_t, 2>, 4> neighbours{{{x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}}};
    for (const auto& [nx, nz] : neighbours) {
        const std::int64_t step = terrain_.get_surface_height(nx, nz) - height;
        if (step > TREE_MAX_GROUND_STEP || step < -TREE_MAX_GROUND_STEP) {
            return std::nullopt;
        }
    }
    // The height always comes from OAK_TREE; with minimum 4 and maximum 6 there are 3 choices,
    // giving 4, 5 or 6.
    const std::uint32_t height_choices = static_cast<std::uint32_t>(OAK_TREE.max_height - OAK_TREE.min_height + 1);
    const int tree_height =
        OAK_TREE.min_height + static_cast<int>(hash_u32(hash_seed_, x, z, TREE_HEIGHT_SALT) % height_choices);
    // base_y is one above the surface, so the first log rests on the ground block.
    return TreeAnchor{x, height + 1, z, tree_height};
}

std::vector<TreeAnchor> TreeGenerator::collect_tree_anchors(std::int64_t chunk_x, std::int64_t chunk_z) const {
    const TreeCandidateSearchBounds bounds = TreeCandidateSearchBounds::for_chunk_column(chunk_x, chunk_z);
    std::vector<TreeAnchor> anchors;
    for (std::int64_t cell_x = bounds.cell_min_x; cell_x <= bounds.cell_max_x; ++cell_x) {
        for (std::int64_t cell_z = bounds.cell_min_z; cell_z <= bounds.cell_max_z; ++cell_z) {
            const TreeCandidate candidate = tree_candidate(cell_x, cell_z);
            // A cell can straddle the bounds, so its candidate is still checked against the anchor
            // range.
            if (!bounds.contains_anchor(candidate.world_x, candidate.world_z)) {
                continue;
            }
            if (auto anchor = resolve_tree_candidate(candidate.world_x, candidate.world_z)) {
                anchors.push_back(*anchor);
            }
        }
    }
    return anchors;
}

void TreeGenerator::decorate_chunk(ChunkBytes& blocks, const ChunkCoord& coord) const {
    // Anchors depend only on chunk_x and chunk_z, so every vertical chunk of a column collects the
    // same list again.
    write_tree_anchors(blocks, coord, collect_tree_anchors(coord.x, coord.z));
}

void write_tree_anchors(ChunkBytes& blocks, const ChunkCoord& coord, std::span<const TreeAnchor> anchors,
                        const TreeDefinition& tree) {
    const ChunkWriter writer(blocks, coord);
    const std::int64_t y0 = writer.origin_y();
    for (const TreeAnchor& anchor : anchors) {
        // Skips anchors that cannot touch this chunk's rows, those whose reach_y lies below its
        // lowest row or whose base lies above it; the writer clips the rest.
        if (anchor.reach_y(tree) < y0 || anchor.base_y > y0 + CHUNK_SIZE) {
            continue;
        }
        write_tree(writer, anchor, tree);
    }
}

}  // namespace voxmire
