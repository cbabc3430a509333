#include "world/world_generator.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire {
namespace {

// Columns kept for the single-chunk path: enough for every loader thread to work on a few
// columns at once, small enough that a linear search costs nothing beside a chunk.
constexpr std::size_t COLUMN_CACHE_SIZE = 16;

// The highest world Y that any block of the column can occupy: the sea, the column's own
// terrain with the tallest tree on it, and every tree that can reach into the column (a tree
// rooted just outside can stand higher than any cell of the column).
std::int64_t highest_possible_block_y(const TerrainColumnData& column_data, std::span<const TreeAnchor> anchors,
                                      int sea_level) {
    std::int64_t highest_surface = column_data.columns.front().surface_height;
    for (const TerrainColumn& column : column_data.columns) {
        highest_surface = std::max<std::int64_t>(highest_surface, column.surface_height);
    }
    std::int64_t bound =
        std::max<std::int64_t>(sea_level, highest_surface + OAK_TREE.max_height + OAK_TREE.canopy_radius);
    for (const TreeAnchor& anchor : anchors) {
        bound = std::max(bound, anchor.reach_y());
    }
    return bound;
}


// The per-column facts of one pass over a chunk's summary flags, and the OR of the flags of each
// coarse cube (sky-blocker bit dropped).
struct CellFlagScan {
    std::array<std::int8_t, CHUNK_SIZE * CHUNK_SIZE> occupied_top{};  // -1: empty column
    SkyLightBlockerTops blocker_top{};                                 // -1: no blocker
    std::array<std::uint8_t, CHUNK_SIZE * CHUNK_SIZE> blocker_count{};
    std::vector<std::uint8_t> coarse_mask;
};

// log2 of a coarse scale; every scale that divides the power-of-two chunk edge is one.
int coarse_scale_shift(int coarse_scale) {
    if (coarse_scale <= 0) {
        throw ArgumentError(fmt::format("coarse_scale must be greater than zero, got {}", coarse_scale));
    }
    if (CHUNK_SIZE % coarse_scale != 0) {
        throw ArgumentError(fmt::format("chunk_size must be divisible by coarse_scale: chunk_size={}, coarse_scale={}",
                                        CHUNK_SIZE, coarse_scale));
    }
    static_assert(std::has_single_bit(static_cast<unsigned>(CHUNK_SIZE)));
    return std::countr_zero(static_cast<unsigned>(coarse_scale));
}

// ORs the flags of each group of 2^shift X lanes into its coarse cell. Folding a whole layer
// at once keeps the ORs in registers instead of chaining stores to one cell.
void fold_layer_into_mask(const std::array<std::uint8_t, CHUNK_SIZE>& layer_flags, int shift, std::uint8_t* mask_row) {
    const int group = 1 << shift;
    for (int cell = 0; cell < CHUNK_SIZE >> shift; ++cell) {
        std::uint8_t bits = 0;
        for (int x = cell * group; x < (cell + 1) * group; ++x) {
            bits |= layer_flags[static_cast<std::size_t>(x)];
        }
        mask_row[cell] |= bits;
    }
}

// One Z slice at a time: the slice's 16 columns are contiguous in every column array, so the
// per-row updates run over 16 lanes at once.
CellFlagScan scan_cell_flags(const ChunkBytes& blocks, std::optional<int> coarse_voxel_scale) {
    const bool with_mask = coarse_voxel_scale.has_value();
    const int shift = with_mask ? coarse_scale_shift(*coarse_voxel_scale) : 0;
    const int coarse_size = with_mask ? CHUNK_SIZE >> shift : 0;
    CellFlagScan scan;
    scan.coarse_mask.assign(static_cast<std::size_t>(coarse_size * coarse_size * coarse_size), 0);
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        std::array<std::uint8_t, CHUNK_SIZE> occupied_top;  // 0xFF: none yet
        std::array<std::uint8_t, CHUNK_SIZE> blocker_top;
        std::array<std::uint8_t, CHUNK_SIZE> blocker_count{};
        std::array<std::uint8_t, CHUNK_SIZE> layer_flags{};  // OR over the rows of one coarse layer
        occupied_top.fill(0xFF);
        blocker_top.fill(0xFF);
        for (int y = 0; y < CHUNK_SIZE; ++y) {
            const std::uint8_t* row = blocks.data() + chunk_index(0, y, z);
            std::array<std::uint8_t, CHUNK_SIZE> flags;
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                flags[static_cast<std::size_t>(x)] = GENERATED_SUMMARY_FLAGS_BY_BLOCK_ID[row[x]];
            }
            // Branch-free lane updates (all-ones masks select the row), which the compiler
            // turns into 16-byte vector operations.
            const auto row_y = static_cast<std::uint8_t>(y);
            for (std::size_t x = 0; x < CHUNK_SIZE; ++x) {
                const auto blocker = static_cast<std::uint8_t>(flags[x] >> 4);  // flags stay below 32
                const auto occupied_mask = static_cast<std::uint8_t>(0 - (flags[x] != 0 ? 1 : 0));
                const auto blocker_mask = static_cast<std::uint8_t>(0 - blocker);
                occupied_top[x] = static_cast<std::uint8_t>((occupied_top[x] & ~occupied_mask) | (row_y & occupied_mask));
                blocker_top[x] = static_cast<std::uint8_t>((blocker_top[x] & ~blocker_mask) | (row_y & blocker_mask));
                blocker_count[x] = static_cast<std::uint8_t>(blocker_count[x] + blocker);
            }
            if (with_mask) {
                for (std::size_t x = 0; x < CHUNK_SIZE; ++x) {
                    layer_flags[x] |= flags[x];
                }
                if (((y + 1) & ((1 << shift) - 1)) == 0) {
                    const int cell_row = coarse_size * ((y >> shift) + coarse_size * (z >> shift));
                    fold_layer_into_mask(layer_flags, shift, scan.coarse_mask.data() + cell_row);
                    layer_flags.fill(0);
                }
            }
        }
        const std::size_t slice = static_cast<std::size_t>(CHUNK_SIZE * z);
        for (std::size_t x = 0; x < CHUNK_SIZE; ++x) {
            scan.occupied_top[slice + x] = static_cast<std::int8_t>(occupied_top[x]);
            scan.blocker_top[slice + x] = static_cast<std::int8_t>(blocker_top[x]);
        }
        std::copy(blocker_count.begin(), blocker_count.end(), scan.blocker_count.begin() + slice);
    }
    for (std::uint8_t& cell : scan.coarse_mask) {
        cell &= COARSE_MASK_ANY_VOXEL;
    }
    return scan;
}

// A column has a transmitting cell at or below its highest blocker exactly when it holds fewer
// blockers than the cells from its bottom up to that blocker.
SkyLightVerticalSummary transmission_from_scan(const CellFlagScan& scan) {
    int total_blockers = 0;
    bool cavity = false;
    for (std::size_t column = 0; column < scan.blocker_count.size(); ++column) {
        total_blockers += scan.blocker_count[column];
        cavity = cavity || scan.blocker_count[column] <= scan.blocker_top[column];
    }
    SkyLightVerticalSummary summary;
    if (total_blockers == 0) {
        summary.transmits_any = summary.transmits_all = true;
        summary.blocker_tops.fill(-1);
    } else if (total_blockers == static_cast<int>(CHUNK_VOLUME)) {
        summary.blocker_tops.fill(CHUNK_SIZE - 1);
    } else {
        summary.transmits_any = true;
        summary.blocker_tops = scan.blocker_top;
        summary.cavity_below_blocker = cavity;
    }
    return summary;
}
}  // namespace

GeneratedChunkUploadSummaries build_generated_chunk_upload_summaries(const ChunkBytes& blocks, const ChunkCoord& coord,
                                                                     std::optional<int> coarse_voxel_scale,
                                                                     bool highest_occupied_y_enabled) {
    const CellFlagScan scan = scan_cell_flags(blocks, coarse_voxel_scale);
    GeneratedChunkUploadSummaries summaries;
    if (coarse_voxel_scale) {
        const int size = CHUNK_SIZE / *coarse_voxel_scale;
        summaries.coarse_voxel_scale = coarse_voxel_scale;
        summaries.coarse_voxel_mask = CoarseVoxelMask({size, size, size}, scan.coarse_mask);
    }
    for (std::size_t column = 0; column < summaries.sky_column_top_y.size(); ++column) {
        const int top = scan.occupied_top[column];
        summaries.sky_column_top_y[column] = top < 0 ? EMPTY_COLUMN_TOP_Y : summary_world_y(coord.y, top);
    }
    if (highest_occupied_y_enabled) {
        summaries.highest_occupied_y =
            summaries.coarse_voxel_mask
                ? build_chunk_highest_occupied_y_from_coarse_mask(*summaries.coarse_voxel_mask, coord.y,
                                                                  *coarse_voxel_scale)
                : *std::max_element(summaries.sky_column_top_y.begin(), summaries.sky_column_top_y.end());
    }
    const SkyLightVerticalSummary transmission = transmission_from_scan(scan);
    summaries.transmits_any_sky_light = transmission.transmits_any;
    summaries.fully_transmits_sky_light = transmission.transmits_all;
    summaries.sky_light_blocker_top_local_y = transmission.blocker_tops;
    summaries.has_transmission_below_sky_blocker = transmission.cavity_below_blocker;
    return summaries;
}

WorldGenerator::WorldGenerator(std::int64_t seed, TerrainLevels levels)
    : seed_(seed), terrain_(seed, levels), trees_(seed, terrain_) {}

ChunkBytes WorldGenerator::generate_chunk(const ChunkCoord& coord) const {
    const auto column = column_inputs(coord.x, coord.z);
    ChunkBytes blocks = terrain_.generate_chunk_from_column_data(coord.y, column->terrain);
    write_tree_anchors(blocks, coord, column->anchors);
    return blocks;
}

std::shared_ptr<const WorldGenerator::ColumnInputs> WorldGenerator::column_inputs(std::int64_t chunk_x,
                                                                                  std::int64_t chunk_z) const {
    {
        std::lock_guard lock(column_cache_mutex_);
        const auto cached = std::find_if(column_cache_.begin(), column_cache_.end(), [&](const auto& column) {
            return column->chunk_x == chunk_x && column->chunk_z == chunk_z;
        });
        if (cached != column_cache_.end()) {
            auto column = *cached;
            column_cache_.erase(cached);
            column_cache_.push_front(column);
            return column;
        }
    }
    // Built outside the lock: two threads may build one column at once, with equal results.
    auto column = std::make_shared<const ColumnInputs>(ColumnInputs{
        chunk_x, chunk_z, terrain_.build_column_data(chunk_x, chunk_z), trees_.collect_tree_anchors(chunk_x, chunk_z)});
    std::lock_guard lock(column_cache_mutex_);
    column_cache_.push_front(column);
    if (column_cache_.size() > COLUMN_CACHE_SIZE) {
        column_cache_.pop_back();
    }
    return column;
}

GeneratedVerticalChunkColumn WorldGenerator::generate_vertical_chunk_column_payload(
    std::int64_t chunk_x, std::int64_t chunk_z, std::span<const std::int64_t> chunk_ys) const {
    GeneratedVerticalChunkColumn column;
    if (chunk_ys.empty()) {
        return column;
    }
    const TerrainColumnData column_data = terrain_.build_column_data(chunk_x, chunk_z);
    const std::vector<TreeAnchor> anchors = trees_.collect_tree_anchors(chunk_x, chunk_z);
    // chunk_y * 16 > bound, without the product.
    const std::int64_t highest_solid_chunk_y =
        floor_div<std::int64_t>(highest_possible_block_y(column_data, anchors, sea_level()), CHUNK_SIZE);
    // The 4 KiB arrays are moved once each, not again whenever the list grows.
    column.blocks_by_coord.reserve(static_cast<std::size_t>(
        std::ranges::count_if(chunk_ys, [&](std::int64_t chunk_y) { return chunk_y <= highest_solid_chunk_y; })));
    for (const std::int64_t chunk_y : chunk_ys) {
        const ChunkCoord coord{chunk_x, chunk_y, chunk_z};
        if (chunk_y > highest_solid_chunk_y) {
            column.empty_coords.push_back(coord);
            continue;
        }
        ChunkBytes& blocks =
            column.blocks_by_coord.emplace_back(coord, terrain_.generate_chunk_from_column_data(chunk_y, column_data))
                .second;
        write_tree_anchors(blocks, coord, anchors);
    }
    return column;
}

ChunkBlocksByCoord WorldGenerator::generate_vertical_chunk_column(std::int64_t chunk_x, std::int64_t chunk_z,
                                                                  std::span<const std::int64_t> chunk_ys) const {
    GeneratedVerticalChunkColumn payload = generate_vertical_chunk_column_payload(chunk_x, chunk_z, chunk_ys);
    ChunkBlocksByCoord chunks;
    chunks.reserve(chunk_ys.size());
    auto solid = payload.blocks_by_coord.begin();
    for (const std::int64_t chunk_y : chunk_ys) {
        const ChunkCoord coord{chunk_x, chunk_y, chunk_z};
        if (solid != payload.blocks_by_coord.end() && solid->first == coord) {
            chunks.push_back(std::move(*solid));
            ++solid;
        } else {
            ChunkBytes air;
            air.fill(EMPTY_BLOCK_ID);
            chunks.emplace_back(coord, air);
        }
    }
    return chunks;
}

BiomeType WorldGenerator::get_biome_at(std::int64_t world_x, std::int64_t world_z) const {
    return terrain_.get_biome_at(world_x, world_z);
}

TerrainColumn WorldGenerator::get_column_data(std::int64_t world_x, std::int64_t world_z) const {
    return terrain_.get_column_data(world_x, world_z);
}

std::int32_t WorldGenerator::get_surface_height(std::int64_t world_x, std::int64_t world_z) const {
    return terrain_.get_surface_height(world_x, world_z);
}

}  // namespace voxmire
