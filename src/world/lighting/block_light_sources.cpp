/*
 * Indexes block-light sources and runs whole-field light rebuilds in a background executor.
 * BlockLightSourceIndex keeps voxel sources per chunk, rescanning a chunk only when its block
 * revision moved, and keeps placed sources in a separate per-chunk map with a count of how many
 * have each range. A rebuild takes the index's sources, copies every committed chunk they can
 * reach into snapshots, and the job floods those copies with a fresh BlockLightManager. Inputs and
 * results cross to the worker as byte payloads whose counts and sizes are checked before any
 * allocation. BlockLightRebuildScheduler allows one job in flight plus one newest waiting input,
 * and drops results whose revisions are stale when polled.
 */
#include "world/lighting/block_light_sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <unordered_set>

#include "utils/errors.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "world/lighting/block_light_rebuild_worker.hpp"

namespace voxmire {

namespace {

// Colour and range copied from the block registry, so a lookup needs no further registry calls.
struct VoxelSourceRow {
    Rgb color;
    double light_range = 0.0;
};

// Colour and range by block id, for the ids that are light sources.
const std::array<std::optional<VoxelSourceRow>, MAX_BLOCK_ID + 1> VOXEL_SOURCE_BY_BLOCK_ID = [] {
    // Ids missing from BLOCK_LIGHT_SOURCE_IDS stay empty optionals, and
    // block_light_source_for_block reads that as "no source".
    std::array<std::optional<VoxelSourceRow>, MAX_BLOCK_ID + 1> table;
    for (const auto id : BLOCK_LIGHT_SOURCE_IDS) {
        table[id] = VoxelSourceRow{get_emissive_color(id), get_emissive_range(id)};
    }
    return table;
}();

// Moves a cell by the same delta on all three axes; with a negative and a positive delta it gives
// the corners of a cube centred on the cell.
WorldCell offset_cell(const WorldCell& cell, std::int64_t delta) {
    return {cell.x + delta, cell.y + delta, cell.z + delta};
}

// Calls visit for every chunk overlapping the cube of cells from low to high, X outermost, until
// it returns true.
template <typename Visit>
bool any_chunk_in_cell_bounds(const WorldCell& low, const WorldCell& high, Visit&& visit) {
    // The loops run only when low is at or below high on every axis. If the corners fall in chunks
    // 0 and 1 on each axis, eight chunks are visited: (0,0,0), (0,0,1), (0,1,0) and so on.
    const ChunkCoord first = chunk_of_cell(low);
    const ChunkCoord last = chunk_of_cell(high);
    for (std::int64_t cx = first.x; cx <= last.x; ++cx) {
        for (std::int64_t cy = first.y; cy <= last.y; ++cy) {
            for (std::int64_t cz = first.z; cz <= last.z; ++cz) {
                // A true from visit stops the whole walk. A visitor that always returns false, as
                // in select_block_light_rebuild_chunk_coords, walks every chunk.
                if (visit(ChunkCoord{cx, cy, cz})) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Exact reach test: the Manhattan distance must not exceed the level. For example, with level 4
// and the source at (0,0,0), cell (1,2,1) is at distance 4 and passes, while (2,2,1) is at
// distance 5 and fails. A level of 0 or below never reaches.
bool source_can_affect_position(const BlockLightSource& source, const WorldCell& cell) {
    const int level = block_light_level(source);
    const WorldCell& s = source.world_position;
    return level > 0 && std::abs(s.x - cell.x) + std::abs(s.y - cell.y) + std::abs(s.z - cell.z) <= level;
}

// Conservative: the cube of the level's radius around the source.
bool source_affects_any_chunk(const BlockLightSource& source,
                              const std::unordered_set<ChunkCoord, ChunkCoordHash>& chunk_coords) {
    // Uses the full level as the cube radius, one more than
    // select_block_light_rebuild_chunk_coords uses, so this test never answers "no" for a chunk
    // that a rebuild would touch.
    const int level = block_light_level(source);
    return any_chunk_in_cell_bounds(offset_cell(source.world_position, -level), offset_cell(source.world_position, level),
                                    [&](const ChunkCoord& coord) { return chunk_coords.contains(coord); });
}

// Counts are read before anything is reserved, so a lying count cannot allocate much.
std::size_t read_count(MessageReader& payload, std::size_t smallest_record_bytes) {
    // Example: a count of 5 with 200 bytes left and 64-byte records fails, because 200 / 64 is 3.
    const auto count = payload.read<std::uint64_t>();
    if (count > payload.remaining() / smallest_record_bytes) {
        throw WorkerProcessError("Block-light rebuild message announces " + std::to_string(count) +
                                 " records but holds fewer.");
    }
    return static_cast<std::size_t>(count);
}

// Both payloads open with the chunk size and the two revisions.
struct PayloadHeader {
    // The chunk size is checked inside read_header and not stored, so only the revisions are kept.
    std::int64_t rebuild_revision = 0;
    std::int64_t chunk_window_revision = 0;
};

void write_header(MessageWriter& writer, std::int64_t rebuild_revision, std::int64_t chunk_window_revision) {
    // Field order must match read_header exactly: int32 chunk size, then the rebuild revision,
    // then the window revision.
    writer.write<std::int32_t>(CHUNK_SIZE).write(rebuild_revision).write(chunk_window_revision);
}

PayloadHeader read_header(MessageReader& payload) {
    const auto chunk_size = payload.read<std::int32_t>();
    // Rejects a payload built with another chunk size, since every block array would have the
    // wrong length.
    if (chunk_size != CHUNK_SIZE) {
        throw WorkerProcessError("Block-light rebuild message has chunk size " + std::to_string(chunk_size) +
                                 ", expected " + std::to_string(CHUNK_SIZE) + ".");
    }
    PayloadHeader header;
    header.rebuild_revision = payload.read<std::int64_t>();
    header.chunk_window_revision = payload.read<std::int64_t>();
    return header;
}

void write_chunk_coord(MessageWriter& writer, const ChunkCoord& coord) {
    writer.write(coord.x).write(coord.y).write(coord.z);
}

ChunkCoord read_chunk_coord(MessageReader& payload) {
    ChunkCoord coord;
    coord.x = payload.read<std::int64_t>();
    coord.y = payload.read<std::int64_t>();
    coord.z = payload.read<std::int64_t>();
    return coord;
}

void write_chunk_bytes(MessageWriter& writer, const ChunkBytes& bytes) { writer.write_bytes(bytes); }

void read_chunk_bytes(MessageReader& payload, ChunkBytes& bytes) {
    const Bytes raw = payload.read_bytes();
    // Each array must hold exactly one chunk's cells; a shorter or longer array throws before
    // anything is copied into bytes.
    if (raw.size() != CHUNK_VOLUME) {
        throw WorkerProcessError("Block-light rebuild message holds a chunk array of " + std::to_string(raw.size()) +
                                 " bytes, expected " + std::to_string(CHUNK_VOLUME) + ".");
    }
    std::copy(raw.begin(), raw.end(), bytes.begin());
}

// Smallest byte sizes of one record, used only as divisors in read_count. The source record holds
// the id, three int64 coordinates, 3 * 8 bytes of colour and the range double.
constexpr std::size_t CHUNK_RECORD_BYTES = 3 * 8 + 8 + CHUNK_VOLUME;
// A snapshot record is CHUNK_RECORD_BYTES plus 8; decode_block_light_rebuild_result divides by
// CHUNK_RECORD_BYTES - 8 instead.
constexpr std::size_t SNAPSHOT_RECORD_BYTES = CHUNK_RECORD_BYTES + 8;
constexpr std::size_t SOURCE_RECORD_BYTES = 8 + 3 * 8 + 3 * 8 + 8;

}  // namespace

std::optional<BlockLightSource> block_light_source_for_block(std::int64_t block_id, const WorldCell& world_position) {
    // Ids outside the table's range give no source instead of indexing past the array.
    if (block_id < 0 || block_id > MAX_BLOCK_ID) {
        return std::nullopt;
    }
    const auto& row = VOXEL_SOURCE_BY_BLOCK_ID[static_cast<std::size_t>(block_id)];
    if (!row) {
        return std::nullopt;
    }
    return BlockLightSource{block_id, world_position, row->color, row->light_range};
}

// ---- BlockLightSourceIndex ----------------------------------------------------------------

bool BlockLightSourceIndex::sync_committed_chunks(const CommittedChunkLookup& committed_chunks) {
    // A chunk whose revision update_block forgot is found through its sources, so that its
    // sources do not outlive it in the index.
    std::vector<ChunkCoord> departed;
    // Departed coordinates are collected first and removed afterwards, because remove_chunk erases
    // from the maps being walked here.
    for (const auto& [coord, revision] : chunk_revisions_) {
        if (committed_chunks.find_chunk(coord) == nullptr) {
            departed.push_back(coord);
        }
    }
    // Catches chunks whose revision update_block erased. The two passes cannot list the same
    // coordinate, because the second skips coordinates that still have a revision.
    for (const auto& [coord, sources] : sources_by_chunk_) {
        if (!chunk_revisions_.contains(coord) && committed_chunks.find_chunk(coord) == nullptr) {
            departed.push_back(coord);
        }
    }
    bool changed = false;
    for (const ChunkCoord& coord : departed) {
        // The call sits left of || so every chunk is removed even after changed turned true.
        changed = remove_chunk(coord) || changed;
    }
    // Runs after the removals, so a chunk that left and came back under the same coordinate is
    // rescanned instead of matching a stale cached revision.
    committed_chunks.for_each_chunk([&](const ChunkCoord& coord, Chunk& chunk) { changed = sync_chunk(coord, chunk) || changed; });
    return changed;
}

bool BlockLightSourceIndex::sync_chunk_window_delta(const CommittedChunkLookup& committed_chunks,
                                                    std::span<const ChunkCoord> entering_chunk_coords,
                                                    std::span<const ChunkCoord> removed_chunk_coords) {
    bool changed = false;
    for (const ChunkCoord& coord : removed_chunk_coords) {
        changed = remove_chunk(coord) || changed;
    }
    for (const ChunkCoord& coord : entering_chunk_coords) {
        if (Chunk* chunk = committed_chunks.find_chunk(coord)) {
            changed = sync_chunk(coord, *chunk) || changed;
        }
    }
    return changed;
}

bool BlockLightSourceIndex::sync_chunk(const ChunkCoord& coord, Chunk& chunk) {
    const auto cached = chunk_revisions_.find(coord);
    // An unchanged revision means the chunk's blocks are as last scanned, so the stored sources
    // stand and nothing is reported.
    if (cached != chunk_revisions_.end() && cached->second == chunk.block_revision()) {
        return false;
    }
    // The revision is stored before the scan, so each return below leaves the chunk marked as
    // synced at this revision.
    chunk_revisions_[coord] = chunk.block_revision();
    const auto existing = sources_by_chunk_.find(coord);
    // A chunk with no occupied cell cannot hold a source, so its entry is dropped without reading
    // its source list.
    if (chunk.get_cached_highest_occupied_y() == EMPTY_HIGHEST_OCCUPIED_Y) {
        if (existing == sources_by_chunk_.end()) {
            return false;
        }
        sources_by_chunk_.erase(existing);
        return true;
    }
    const WorldCell origin{coord.x * CHUNK_SIZE, coord.y * CHUNK_SIZE, coord.z * CHUNK_SIZE};
    SourcesByCell scanned;
    for (const BlockLightSourceEntry& entry : chunk.get_block_light_source_entries()) {
        const WorldCell cell{origin.x + entry.x, origin.y + entry.y, origin.z + entry.z};
        // Entries whose id has no source row are skipped, so the chunk's cached list may name more
        // cells than end up indexed.
        if (auto source = block_light_source_for_block(entry.block_id, cell)) {
            scanned.emplace(cell, *source);
        }
    }
    // A chunk with no sources never keeps an empty entry; has_sources depends on that.
    if (scanned.empty()) {
        if (existing == sources_by_chunk_.end()) {
            return false;
        }
        sources_by_chunk_.erase(existing);
        return true;
    }
    // Change is judged by comparing whole maps, so a rescan that finds the same sources in the
    // same cells reports false.
    const bool changed = existing == sources_by_chunk_.end() || existing->second != scanned;
    sources_by_chunk_[coord] = std::move(scanned);
    return changed;
}

bool BlockLightSourceIndex::remove_chunk(const ChunkCoord& coord) {
    // Dropping the revision too lets the chunk be scanned fresh if it comes back.
    chunk_revisions_.erase(coord);
    return sources_by_chunk_.erase(coord) > 0;
}

bool BlockLightSourceIndex::update_block(const ChunkCoord& chunk_coord, const WorldCell& world_position,
                                         std::int64_t block_id) {
    const auto old_source = source_at(chunk_coord, world_position);
    const auto new_source = block_light_source_for_block(block_id, world_position);
    // Same source before and after, including none before and none after, is not a change and
    // leaves the revision in place.
    if (old_source == new_source) {
        return false;
    }
    // operator[] can create an empty entry for the chunk; the check below erases it again, so no
    // chunk is left mapped to an empty set.
    SourcesByCell& sources = sources_by_chunk_[chunk_coord];
    if (new_source) {
        sources.insert_or_assign(world_position, *new_source);
    } else {
        sources.erase(world_position);
    }
    if (sources.empty()) {
        sources_by_chunk_.erase(chunk_coord);
    }
    // The next sync rescans the chunk's real blocks instead of trusting this one cell.
    chunk_revisions_.erase(chunk_coord);
    return true;
}

std::optional<BlockLightSource> BlockLightSourceIndex::source_at(const ChunkCoord& chunk_coord,
                                                                 const WorldCell& world_position) const {
    const auto chunk = sources_by_chunk_.find(chunk_coord);
    if (chunk == sources_by_chunk_.end()) {
        return std::nullopt;
    }
    const auto source = chunk->second.find(world_position);
    return source == chunk->second.end() ? std::nullopt : std::optional(source->second);
}

void BlockLightSourceIndex::add_placed_source(const BlockLightSource& source) {
    // The chunk is found from the cell itself, whether or not that chunk is committed.
    SourcesByCell& sources = placed_sources_by_chunk_[chunk_of_cell(source.world_position)];
    if (const auto previous = sources.find(source.world_position); previous != sources.end()) {
        // The replaced source's range is counted down before the new one is counted, so the range
        // counts always match the number of occupied cells.
        decrement_placed_source_range(previous->second.light_range);
    }
    sources.insert_or_assign(source.world_position, source);
    increment_placed_source_range(source.light_range);
}

std::optional<BlockLightSource> BlockLightSourceIndex::remove_placed_source(const WorldCell& world_position) {
    const auto chunk = placed_sources_by_chunk_.find(chunk_of_cell(world_position));
    if (chunk == placed_sources_by_chunk_.end()) {
        return std::nullopt;
    }
    const auto found = chunk->second.find(world_position);
    if (found == chunk->second.end()) {
        return std::nullopt;
    }
    const BlockLightSource removed = found->second;
    chunk->second.erase(found);
    // An emptied chunk entry is removed so that has_sources turns false once the last source goes.
    if (chunk->second.empty()) {
        placed_sources_by_chunk_.erase(chunk);
    }
    decrement_placed_source_range(removed.light_range);
    return removed;
}

void BlockLightSourceIndex::replace_placed_sources(std::span<const BlockLightSource> sources) {
    // All three pieces of placed state are reset together; duplicate cells in the input then
    // replace one another through add_placed_source, so the last one wins.
    placed_sources_by_chunk_.clear();
    placed_source_range_counts_.clear();
    max_placed_source_range_ = 0.0;
    for (const BlockLightSource& source : sources) {
        add_placed_source(source);
    }
}

void BlockLightSourceIndex::increment_placed_source_range(double light_range) {
    ++placed_source_range_counts_[light_range];
    // Adding can only raise the maximum, so no search is needed here.
    max_placed_source_range_ = std::max(max_placed_source_range_, light_range);
}

void BlockLightSourceIndex::decrement_placed_source_range(double light_range) {
    const auto count = placed_source_range_counts_.find(light_range);
    // A range that was never counted is ignored, leaving the counts untouched.
    if (count == placed_source_range_counts_.end()) {
        return;
    }
    if (count->second > 1) {
        --count->second;
        return;
    }
    placed_source_range_counts_.erase(count);
    // The maximum is recomputed only when the last source with the top range goes. Example: with
    // counts {4.0: 1, 8.0: 2}, removing 8.0 leaves {4.0: 1, 8.0: 1} and max 8.0; removing 8.0
    // again leaves {4.0: 1} and max 4.0.
    if (light_range >= max_placed_source_range_) {
        max_placed_source_range_ =
            placed_source_range_counts_.empty() ? 0.0 : placed_source_range_counts_.rbegin()->first;
    }
}

std::vector<BlockLightSource> BlockLightSourceIndex::iter_sources_affecting_chunks(
    const CommittedChunkLookup& committed_chunks) const {
    std::vector<BlockLightSource> sources;
    // Returns an empty list without walking the maps when the window or the index is empty.
    if (committed_chunks.chunk_count() == 0 || !has_sources()) {
        return sources;
    }
    for (const auto* by_chunk : {&sources_by_chunk_, &placed_sources_by_chunk_}) {
        for (const auto& [coord, chunk_sources] : *by_chunk) {
            // Only the source's own chunk is checked against the window.
            if (committed_chunks.find_chunk(coord) == nullptr) {
                continue;
            }
            for (const auto& [cell, source] : chunk_sources) {
                sources.push_back(source);
            }
        }
    }
    return sources;
}

bool BlockLightSourceIndex::has_source_affecting_position(const WorldCell& world_position) const {
    if (!has_sources()) {
        return false;
    }
    // The search cube's half-width is the largest range of either kind, rounded up and capped at
    // MAX_BLOCK_LIGHT_LEVEL. For example, ranges 8.0 and 6.5 give ceil(8.0) = 8 before the cap.
    // Each chunk in the cube is then checked with the exact Manhattan test.
    const double largest_range = std::max(MAX_BLOCK_LIGHT_SOURCE_RANGE, max_placed_source_range_);
    const auto radius = static_cast<std::int64_t>(std::min(std::ceil(largest_range), double{MAX_BLOCK_LIGHT_LEVEL}));
    if (radius <= 0) {
        return false;
    }
    // Looks at one chunk of one map and asks whether any of its sources passes the exact reach
    // test for the cell.
    const auto reaches = [&](const std::map<ChunkCoord, SourcesByCell>& by_chunk, const ChunkCoord& coord) {
        const auto chunk = by_chunk.find(coord);
        return chunk != by_chunk.end() &&
               std::any_of(chunk->second.begin(), chunk->second.end(),
                           [&](const auto& entry) { return source_can_affect_position(entry.second, world_position); });
    };
    return any_chunk_in_cell_bounds(offset_cell(world_position, -radius), offset_cell(world_position, radius),
                                    [&](const ChunkCoord& coord) {
                                        // Voxel and placed maps are both consulted, and neither is
                                        // filtered by the window, unlike
                                        // has_source_affecting_chunks.
                                        return reaches(sources_by_chunk_, coord) || reaches(placed_sources_by_chunk_, coord);
                                    });
}

bool BlockLightSourceIndex::has_source_affecting_chunks(const CommittedChunkLookup& committed_chunks,
                                                        std::span<const ChunkCoord> chunk_coords) const {
    if (chunk_coords.empty()) {
        return false;
    }
    // The wanted coordinates go into a hash set so that each cube walk does constant-time lookups.
    const std::unordered_set<ChunkCoord, ChunkCoordHash> wanted(chunk_coords.begin(), chunk_coords.end());
    for (const auto* by_chunk : {&sources_by_chunk_, &placed_sources_by_chunk_}) {
        for (const auto& [coord, chunk_sources] : *by_chunk) {
            if (committed_chunks.find_chunk(coord) == nullptr) {
                continue;
            }
            for (const auto& [cell, source] : chunk_sources) {
                if (source_affects_any_chunk(source, wanted)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// ---- Snapshots, inputs and the job ----------------------------------------------------------

int BlockLightChunkSnapshot::get_block_local(int lx, int ly, int lz) const {
    // Coordinates outside 0..size-1 on any axis read as EMPTY_BLOCK_ID instead of indexing out of
    // the array.
    const auto inside = [](int value) { return value >= 0 && value < size; };
    return inside(lx) && inside(ly) && inside(lz) ? blocks[chunk_index(lx, ly, lz)] : EMPTY_BLOCK_ID;
}

std::vector<ChunkCoord> select_block_light_rebuild_chunk_coords(const CommittedChunkLookup& committed_chunks,
                                                                std::span<const BlockLightSource> sources) {
    std::set<ChunkCoord> selected;
    for (const BlockLightSource& source : sources) {
        // The cube radius is level minus one, floored at 0, so a source with level 0 or 1 still
        // selects its own chunk.
        const std::int64_t radius = std::max(0, block_light_level(source) - 1);
        any_chunk_in_cell_bounds(offset_cell(source.world_position, -radius), offset_cell(source.world_position, radius),
                                 [&](const ChunkCoord& coord) {
                                     // Absent chunks are skipped, so every returned coordinate can
                                     // be found in committed_chunks.
                                     if (committed_chunks.find_chunk(coord) != nullptr) {
                                         selected.insert(coord);
                                     }
                                     return false;
                                 });
    }
    // std::set gives ascending order and merges the overlapping cubes of nearby sources into one
    // entry per chunk.
    return {selected.begin(), selected.end()};
}

BlockLightRebuildInput create_block_light_rebuild_input(std::int64_t rebuild_revision, std::int64_t chunk_window_revision,
                                                        const CommittedChunkLookup& committed_chunks,
                                                        std::span<const BlockLightSource> sources) {
    BlockLightRebuildInput input;
    input.rebuild_revision = rebuild_revision;
    input.chunk_window_revision = chunk_window_revision;
    input.sources.assign(sources.begin(), sources.end());
    // The selection is made from the copied sources, so the chunks always match input.sources.
    const std::vector<ChunkCoord> selected = select_block_light_rebuild_chunk_coords(committed_chunks, input.sources);
    input.chunks.reserve(selected.size());
    for (const ChunkCoord& coord : selected) {
        // Dereferenced without a check, since selection just kept only coordinates that find_chunk
        // returned.
        const Chunk& chunk = *committed_chunks.find_chunk(coord);
        // The block array is copied together with its revision, so later edits to the live chunk
        // do not reach the job.
        input.chunks.push_back({coord, chunk.block_revision(), chunk.blocks()});
    }
    return input;
}

BlockLightRebuildResult build_block_light_rebuild_result(const BlockLightRebuildInput& rebuild_input) {
    ChunkBlocksMap chunks;
    for (const BlockLightChunkSnapshot& snapshot : rebuild_input.chunks) {
        // Builds the job's own chunk map from the copies; a fresh manager per job keeps no state
        // between rebuilds.
        chunks.insert(snapshot.coord, snapshot.blocks);
    }
    BlockLightManager manager;
    return {rebuild_input.rebuild_revision, rebuild_input.chunk_window_revision,
            manager.build_rebuild_result(chunks, rebuild_input.sources)};
}

// ---- Messages -----------------------------------------------------------------------------

Bytes encode_block_light_rebuild_input(const BlockLightRebuildInput& rebuild_input) {
    MessageWriter writer;
    write_header(writer, rebuild_input.rebuild_revision, rebuild_input.chunk_window_revision);
    // Each count comes before its records, which is what read_count checks against the remaining
    // length on decode.
    writer.write<std::uint64_t>(rebuild_input.chunks.size());
    for (const BlockLightChunkSnapshot& snapshot : rebuild_input.chunks) {
        write_chunk_coord(writer, snapshot.coord);
        writer.write(snapshot.block_revision);
        write_chunk_bytes(writer, snapshot.blocks);
    }
    writer.write<std::uint64_t>(rebuild_input.sources.size());
    for (const BlockLightSource& source : rebuild_input.sources) {
        writer.write(source.content_id);
        writer.write(source.world_position.x).write(source.world_position.y).write(source.world_position.z);
        for (const double channel : source.color) {
            writer.write_double(channel);
        }
        writer.write_double(source.light_range);
    }
    return writer.take();
}

BlockLightRebuildInput decode_block_light_rebuild_input(MessageReader& payload) {
    const PayloadHeader header = read_header(payload);
    BlockLightRebuildInput input{header.rebuild_revision, header.chunk_window_revision, {}, {}};
    // Resizing after read_count bounds the allocation by what the payload can really hold.
    input.chunks.resize(read_count(payload, SNAPSHOT_RECORD_BYTES));
    for (BlockLightChunkSnapshot& snapshot : input.chunks) {
        snapshot.coord = read_chunk_coord(payload);
        snapshot.block_revision = payload.read<std::int64_t>();
        read_chunk_bytes(payload, snapshot.blocks);
    }
    input.sources.resize(read_count(payload, SOURCE_RECORD_BYTES));
    for (BlockLightSource& source : input.sources) {
        source.content_id = payload.read<std::int64_t>();
        source.world_position.x = payload.read<std::int64_t>();
        source.world_position.y = payload.read<std::int64_t>();
        source.world_position.z = payload.read<std::int64_t>();
        for (double& channel : source.color) {
            channel = payload.read_double();
        }
        source.light_range = payload.read_double();
    }
    // Trailing bytes after the last source are rejected, so a payload must match this layout
    // exactly.
    payload.expect_end();
    return input;
}

Bytes encode_block_light_rebuild_result(const BlockLightRebuildResult& result) {
    MessageWriter writer;
    write_header(writer, result.rebuild_revision, result.chunk_window_revision);
    writer.write<std::uint64_t>(result.light_by_chunk.size());
    for (const auto& [coord, light] : result.light_by_chunk) {
        write_chunk_coord(writer, coord);
        write_chunk_bytes(writer, *light);
    }
    return writer.take();
}

BlockLightRebuildResult decode_block_light_rebuild_result(MessageReader& payload) {
    const PayloadHeader header = read_header(payload);
    BlockLightRebuildResult result{header.rebuild_revision, header.chunk_window_revision, {}};
    // A duplicate coordinate in the payload keeps its last array, because of insert_or_assign
    // below.
    const std::size_t count = read_count(payload, CHUNK_RECORD_BYTES - 8);
    for (std::size_t i = 0; i < count; ++i) {
        const ChunkCoord coord = read_chunk_coord(payload);
        auto light = std::make_shared<ChunkBytes>();
        read_chunk_bytes(payload, *light);
        result.light_by_chunk.insert_or_assign(coord, std::move(light));
    }
    payload.expect_end();
    return result;
}

// ---- BlockLightRebuildScheduler -----------------------------------------------------------

BlockLightRebuildScheduler::BlockLightRebuildScheduler()
    : owned_executor_(make_block_light_rebuild_process_executor()), executor_(*owned_executor_) {}

// Leaves owned_executor_ empty, so shutdown does not stop this executor.
BlockLightRebuildScheduler::BlockLightRebuildScheduler(BlockLightRebuildExecutor& executor) : executor_(executor) {}

BlockLightRebuildScheduler::~BlockLightRebuildScheduler() = default;

void BlockLightRebuildScheduler::request_rebuild(BlockLightRebuildInput rebuild_input) {
    if (is_shutdown_) {
        throw StateError("block light rebuild scheduler has been shut down");
    }
    // Busy means a job has been submitted and not yet collected by poll_completed_result. Inputs
    // that wait are not merged: a newer one replaces the older.
    if (active_job_ == nullptr) {
        submit(std::move(rebuild_input));
    } else {
        queued_input_ = std::move(rebuild_input);
    }
}

std::optional<BlockLightRebuildResult> BlockLightRebuildScheduler::poll_completed_result(
    std::int64_t current_rebuild_revision, std::int64_t current_chunk_window_revision) {
    if (active_job_ == nullptr || !active_job_->done()) {
        return std::nullopt;
    }
    // The job is moved out first, so submit can install the waiting input as the new active job.
    const std::unique_ptr<BlockLightRebuildFuture> finished = std::move(active_job_);
    std::optional<BlockLightRebuildResult> result;
    std::exception_ptr error;
    try {
        result = finished->result();
    } catch (...) {
        // The error is held back rather than thrown here, so the waiting input still starts before
        // the caller sees the failure.
        error = std::current_exception();
    }
    if (queued_input_) {
        BlockLightRebuildInput next = std::move(*queued_input_);
        queued_input_.reset();
        if (!error) {
            submit(std::move(next));
        } else {
            // The failed job's error is the one to report; an input that cannot start is dropped
            // rather than left waiting for a poll that will never come.
            try {
                submit(std::move(next));
            } catch (...) {
            }
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
    // result is set here, since an error would already have been rethrown above. A mismatch in
    // either revision drops the result, though the waiting input has already started.
    if (result->rebuild_revision != current_rebuild_revision ||
        result->chunk_window_revision != current_chunk_window_revision) {
        return std::nullopt;
    }
    return result;
}

void BlockLightRebuildScheduler::shutdown(bool wait, bool cancel_futures) {
    if (is_shutdown_) {
        return;
    }
    is_shutdown_ = true;
    // The running job and active_job_ are left as they are; a shared executor is not stopped.
    queued_input_.reset();
    if (owned_executor_) {
        owned_executor_->shutdown(wait, cancel_futures);
    }
}

void BlockLightRebuildScheduler::submit(BlockLightRebuildInput rebuild_input) {
    // Callers submit only while active_job_ is null, so this never discards an uncollected job.
    active_job_ = executor_.submit(std::move(rebuild_input));
}

}  // namespace voxmire
