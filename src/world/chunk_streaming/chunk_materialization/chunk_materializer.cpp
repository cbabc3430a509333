/*
 * Builds shared Chunk objects from saved snapshots, generated block arrays or generated column
 * payloads, and fills in each chunk's upload acceleration data before returning it. Every path
 * allocates through new_chunk: in an arena slot when one was given, on the general heap otherwise.
 * Each new chunk is marked generated and not dirty. Its summaries come from one of three sources.
 * A generation worker's record is accepted whole or not at all. An all-air chunk gets constants
 * built once in the constructor. Otherwise prepare_upload_acceleration_data scans the blocks.
 */
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "world/block_registry.hpp"

namespace voxmire {
namespace {

// A lookup table indexed by block id, built at compile time. Each id in LIQUID_BLOCK_IDS maps to
// true and every other id to false, so the liquid test during a byte scan is a single array read.
// The table has MAX_BLOCK_ID + 1 entries, so any id read from a chunk must not exceed
// MAX_BLOCK_ID.
inline constexpr std::array<bool, MAX_BLOCK_ID + 1> IS_LIQUID_BY_BLOCK_ID = [] {
    std::array<bool, MAX_BLOCK_ID + 1> liquid{};
    for (const auto id : LIQUID_BLOCK_IDS) {
        liquid[static_cast<std::size_t>(id)] = true;
    }
    return liquid;
}();

// Either liquid bit in a coarse cell means that region holds some liquid;
// generated_chunk_contains_liquid tests cells against this combined bit.
constexpr std::uint8_t COARSE_MASK_LIQUID = COARSE_MASK_WATER | COARSE_MASK_LAVA;

// Linear search of (coord, value) pairs by their first member, returning end() when the coordinate
// is absent. It works for any container whose entries have .first, so a column's block list and
// its summaries list share it.
template <typename Entries>
auto find_by_coord(const Entries& entries, const ChunkCoord& coord) {
    return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == coord; });
}

}  // namespace

ChunkMaterializer::ChunkMaterializer(const ChunkBlockGenerator& world_generator, std::optional<int> coarse_voxel_scale,
                                     bool highest_occupied_y_enabled, std::shared_ptr<SlotArena> chunk_memory)
    : world_generator_(world_generator),
      coarse_voxel_scale_(coarse_voxel_scale),
      highest_occupied_y_enabled_(highest_occupied_y_enabled),
      chunk_memory_(std::move(chunk_memory)) {
    // Without a coarse scale, empty_coarse_voxel_mask_ stays empty. Each later use of it sits
    // behind a check of coarse_voxel_scale_.
    if (coarse_voxel_scale_) {
        // Checks the scale as the mask builder does, and makes the shared zero mask.
        empty_coarse_voxel_mask_ = build_coarse_voxel_mask(ChunkBytes{}, *coarse_voxel_scale_);
    }
    // An all-air chunk has no top in any column, so every column top gets the empty marker.
    empty_sky_column_top_y_.fill(EMPTY_COLUMN_TOP_Y);
    // Air blocks nothing, so the empty summary transmits sky light in every column; a blocker top
    // of -1 marks a column with no blocker.
    empty_transmission_summary_.transmits_any = true;
    empty_transmission_summary_.transmits_all = true;
    empty_transmission_summary_.blocker_tops.fill(-1);
}

std::shared_ptr<SlotArena> ChunkMaterializer::new_chunk_memory() {
    // Room for the count block (counts, vtable pointer, the allocator) beside the chunk.
    return std::make_shared<SlotArena>(sizeof(Chunk) + 64);
}

template <typename... Args>
std::shared_ptr<Chunk> ChunkMaterializer::new_chunk(Args&&... args) const {
    // allocate_shared puts the Chunk and its shared count together in one allocation. That is why
    // new_chunk_memory sizes each slot as sizeof(Chunk) plus room for the count block.
    if (chunk_memory_) {
        return std::allocate_shared<Chunk>(SlotArenaAllocator<Chunk>(chunk_memory_), std::forward<Args>(args)...);
    }
    return std::make_shared<Chunk>(std::forward<Args>(args)...);
}

std::shared_ptr<Chunk> ChunkMaterializer::create_chunk_from_snapshot(const ChunkSnapshot& snapshot) const {
    // What Chunk::create_from_snapshot makes, constructed in place.
    auto chunk = new_chunk(snapshot.coord, snapshot.blocks, snapshot.fluid_state, &world_generator_);
    // A chunk loaded from a snapshot matches what was saved, so it starts generated and not dirty.
    chunk->is_generated = true;
    chunk->is_dirty = false;
    // The empty shortcut needs both all-air blocks and all-zero fluid states. A snapshot of air
    // blocks with saved fluid state takes the full derivation instead.
    const bool all_air = std::all_of(snapshot.blocks.begin(), snapshot.blocks.end(),
                                     [](std::uint8_t id) { return id == EMPTY_BLOCK_ID; });
    const bool no_fluid = std::all_of(snapshot.fluid_state.begin(), snapshot.fluid_state.end(),
                                      [](std::uint8_t state) { return state == 0; });
    // When neither the coarse scale nor the highest-Y option is set, every snapshot, even an
    // all-air one, goes through the block scan.
    if ((coarse_voxel_scale_ || highest_occupied_y_enabled_) && all_air && no_fluid) {
        prepare_empty_upload_acceleration_data(*chunk);
    } else {
        prepare_upload_acceleration_data(*chunk);
    }
    return chunk;
}

// Shared base of the generated paths. It passes no fluid state and leaves every summary for the
// caller to set.
std::shared_ptr<Chunk> ChunkMaterializer::new_generated_chunk(const ChunkCoord& coord, const ChunkBytes& blocks) const {
    auto chunk = new_chunk(coord, blocks, std::nullopt, &world_generator_);
    chunk->is_generated = true;
    chunk->is_dirty = false;
    return chunk;
}

std::shared_ptr<Chunk> ChunkMaterializer::create_chunk_from_generated_blocks(
    const ChunkCoord& coord, const ChunkBytes& blocks, const GeneratedChunkUploadSummaries* upload_summaries) const {
    std::shared_ptr<Chunk> shared = new_generated_chunk(coord, blocks);
    Chunk& chunk = *shared;
    // Summaries are used only when given and accepted. On acceptance, only the block light source
    // entries are still derived from the blocks, because attach_generated_upload_summaries does
    // not set them.
    if (upload_summaries != nullptr && attach_generated_upload_summaries(chunk, *upload_summaries)) {
        chunk.get_block_light_source_entries();
    } else if ((coarse_voxel_scale_ || highest_occupied_y_enabled_) &&
               std::all_of(blocks.begin(), blocks.end(), [](std::uint8_t id) { return id == EMPTY_BLOCK_ID; })) {
        prepare_empty_upload_acceleration_data(chunk);
        return shared;
    } else {
        prepare_upload_acceleration_data(chunk);
    }
    // Fluid state is built from the blocks only when some liquid is found. The check reads the
    // cached coarse mask when there is one, which holds fewer bytes than the block array.
    if (generated_chunk_contains_liquid(chunk)) {
        chunk.initialize_fluid_state_from_blocks();
    }
    return shared;
}

std::shared_ptr<Chunk> ChunkMaterializer::create_chunk_from_generated_payload(const ChunkCoord& coord,
                                                             const GeneratedVerticalChunkColumn& column) const {
    // Blocks take priority: a coordinate present in blocks_by_coord is built from them even if
    // empty_coords also lists it.
    if (const auto blocks = find_by_coord(column.blocks_by_coord, coord); blocks != column.blocks_by_coord.end()) {
        const GeneratedChunkUploadSummaries* summaries = nullptr;
        // Summaries are optional per column and per coordinate. When absent, summaries stays null
        // and the blocks are scanned.
        if (column.upload_summaries_by_coord) {
            const auto& by_coord = *column.upload_summaries_by_coord;
            if (const auto found = find_by_coord(by_coord, coord); found != by_coord.end()) {
                summaries = &found->second;
            }
        }
        return create_chunk_from_generated_blocks(coord, blocks->second, summaries);
    }
    if (std::find(column.empty_coords.begin(), column.empty_coords.end(), coord) != column.empty_coords.end()) {
        return create_empty_generated_chunk(coord);
    }
    throw LookupError(
        fmt::format("Generated payload did not include chunk {}.", format_tuple({coord.x, coord.y, coord.z})));
}

std::shared_ptr<Chunk> ChunkMaterializer::create_empty_generated_chunk(const ChunkCoord& coord) const {
    // Built without a block array, as the all-air chunk. The constant summaries are then attached
    // with no scan.
    auto chunk = new_chunk(coord, &world_generator_);
    chunk->is_generated = true;
    chunk->is_dirty = false;
    prepare_empty_upload_acceleration_data(*chunk);
    return chunk;
}

// Every check comes before the first change, so refused summaries leave the chunk untouched.
// Column tops are part of the record by type, so their presence needs no check.
bool ChunkMaterializer::attach_generated_upload_summaries(Chunk& chunk,
                                                          const GeneratedChunkUploadSummaries& summaries) const {
    // Refused when this materializer uses a coarse scale and the record has a different scale, no
    // mask, or a mask shaped differently from the empty mask built for that scale. For example, a
    // record built at scale 4 is refused by a materializer at scale 2.
    if (coarse_voxel_scale_ &&
        (summaries.coarse_voxel_scale != coarse_voxel_scale_ || !summaries.coarse_voxel_mask ||
         summaries.coarse_voxel_mask->shape() != empty_coarse_voxel_mask_->shape())) {
        return false;
    }
    // Highest occupied Y is required only when that option is enabled. A record carrying it to a
    // materializer without the option is still accepted, and the value is ignored.
    if (highest_occupied_y_enabled_ && !summaries.highest_occupied_y) {
        return false;
    }
    if (coarse_voxel_scale_) {
        chunk.set_coarse_voxel_mask(*coarse_voxel_scale_, *summaries.coarse_voxel_mask);
    }
    chunk.set_sky_column_top_y(summaries.sky_column_top_y);
    chunk.set_sky_light_transmission_summary({summaries.transmits_any_sky_light, summaries.fully_transmits_sky_light,
                                              summaries.sky_light_blocker_top_local_y,
                                              summaries.has_transmission_below_sky_blocker});
    if (highest_occupied_y_enabled_) {
        chunk.set_highest_occupied_y(*summaries.highest_occupied_y);
    }
    return true;
}

// The order matters: the coarse mask is set before the highest-Y step, so that step can read it
// back from the chunk's cache instead of scanning every block. The getter calls discard their
// results; they run so the chunk holds that data before it is handed on.
void ChunkMaterializer::prepare_upload_acceleration_data(Chunk& chunk) const {
    chunk.get_block_light_source_entries();
    const std::int64_t chunk_y = chunk.coord().y;
    if (coarse_voxel_scale_) {
        chunk.set_coarse_voxel_mask(*coarse_voxel_scale_, build_coarse_voxel_mask(chunk.blocks(), *coarse_voxel_scale_));
    }
    chunk.set_sky_column_top_y(build_chunk_column_top_y(chunk.blocks(), chunk_y));
    if (highest_occupied_y_enabled_) {
        // With a cached mask, highest Y is derived from the mask at the scale's resolution;
        // otherwise it comes from the full block array.
        const CoarseVoxelMask* mask =
            coarse_voxel_scale_ ? chunk.get_cached_coarse_voxel_mask(*coarse_voxel_scale_) : nullptr;
        chunk.set_highest_occupied_y(
            mask != nullptr ? build_chunk_highest_occupied_y_from_coarse_mask(*mask, chunk_y, *coarse_voxel_scale_)
                            : build_chunk_highest_occupied_y(chunk.blocks(), chunk_y));
    }
    chunk.get_sky_light_transmission();
    chunk.get_open_top_direct_sky_light();
}

// No builder runs: each summary is assigned from the constants made in the constructor.
void ChunkMaterializer::prepare_empty_upload_acceleration_data(Chunk& chunk) const {
    chunk.set_empty_block_light_source_entries();
    if (coarse_voxel_scale_) {
        // empty_coarse_voxel_mask_ is set by the constructor whenever coarse_voxel_scale_ is, so
        // this dereference is covered by the check above.
        chunk.set_coarse_voxel_mask(*coarse_voxel_scale_, *empty_coarse_voxel_mask_);
    }
    if (highest_occupied_y_enabled_) {
        chunk.set_highest_occupied_y(EMPTY_HIGHEST_OCCUPIED_Y);
    }
    chunk.set_sky_column_top_y(empty_sky_column_top_y_);
    chunk.set_sky_light_transmission_summary(empty_transmission_summary_);
}

// Uses the cached coarse mask when there is one, where any cell with a liquid bit means liquid.
// Otherwise it tests every block id against the table.
bool ChunkMaterializer::generated_chunk_contains_liquid(const Chunk& chunk) const {
    const CoarseVoxelMask* mask =
        coarse_voxel_scale_ ? chunk.get_cached_coarse_voxel_mask(*coarse_voxel_scale_) : nullptr;
    if (mask != nullptr) {
        return std::any_of(mask->bytes().begin(), mask->bytes().end(),
                           [](std::uint8_t cell) { return (cell & COARSE_MASK_LIQUID) != 0; });
    }
    return std::any_of(chunk.blocks().begin(), chunk.blocks().end(),
                       [](std::uint8_t id) { return IS_LIQUID_BY_BLOCK_ID[id]; });
}

// Identity overload, so callers can pass either form to the same name.
GeneratedVerticalChunkColumn normalize_generated_column(GeneratedVerticalChunkColumn column) { return column; }

// Plain block arrays are moved into a default column, leaving its empty coordinates and summaries
// at their defaults.
GeneratedVerticalChunkColumn normalize_generated_column(ChunkBlocksByCoord blocks_by_coord) {
    GeneratedVerticalChunkColumn column;
    column.blocks_by_coord = std::move(blocks_by_coord);
    return column;
}

}  // namespace voxmire
