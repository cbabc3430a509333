/*
 * Holds one cubic chunk of block ids with a parallel array of per-cell fluid states, plus optional
 * shared block-light and sky-light arrays, and caches data derived from them. Every mutator checks
 * its input before writing, then bumps a revision counter and drops the matching GPU upload cache.
 * Block edits go through mark_blocks_changed, which invalidates every block-derived cache at once.
 * Upload caches are keyed on both a revision and an array identity, so replacing an array
 * invalidates them too. Liquid counts and the non-empty fluid count are computed lazily by a full
 * scan and then kept in step incrementally.
 */
#include "world/chunk.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/array_identity.hpp"
#include "utils/text_format.hpp"
#include "world/block_registry.hpp"
#include "world/fluids/fluid_state.hpp"

namespace voxmire {
namespace {

// Linear search over the table's light sources: rows that are emissive with a range above zero. In
// the shown table these are lava (4) and lamp (21).
bool is_light_source_id(std::uint8_t id) {
    return std::find(BLOCK_LIGHT_SOURCE_IDS.begin(), BLOCK_LIGHT_SOURCE_IDS.end(), id) != BLOCK_LIGHT_SOURCE_IDS.end();
}

// Readers use this to answer outside cells with an empty value instead of throwing.
bool in_chunk(int lx, int ly, int lz) {
    return lx >= 0 && lx < CHUNK_SIZE && ly >= 0 && ly < CHUNK_SIZE && lz >= 0 && lz < CHUNK_SIZE;
}

// The setters write straight into fixed arrays: a cell outside the chunk would corrupt memory,
// and a value outside one byte would be stored wrapped (a block id of 261 as water, uncounted).
std::size_t checked_cell_index(int lx, int ly, int lz) {
    if (!in_chunk(lx, ly, lz)) {
        throw ArgumentError(fmt::format("Local cell {} lies outside the chunk.", format_tuple({lx, ly, lz})));
    }
    return chunk_index(lx, ly, lz);
}

// Rejects the value rather than letting the cast wrap, so 256 is refused instead of being stored
// as 0.
std::uint8_t checked_byte(int value, const char* name) {
    if (value < 0 || value > 255) {
        throw ArgumentError(fmt::format("{} {} does not fit in one byte.", name, value));
    }
    return static_cast<std::uint8_t>(value);
}

// Index into LIQUID_BLOCK_IDS, which also indexes the per-liquid count array, or -1 for a
// non-liquid. The ids are ascending, so lava (4) is slot 0 and water (5) is slot 1.
int liquid_slot(int block_id) {
    for (std::size_t i = 0; i < LIQUID_BLOCK_IDS.size(); ++i) {
        if (LIQUID_BLOCK_IDS[i] == block_id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

// A hit needs a payload, the current revision and the current array identity. A replaced array
// gets a new identity, so its old bytes are never served even if the revision numbers coincide.
UploadBytes Chunk::UploadCache::get(std::int64_t current_revision, std::uint64_t current_identity) const {
    if (!bytes || revision != current_revision || identity != current_identity) {
        return nullptr;
    }
    return bytes;
}

// Both arrays get fresh identities, and the non-empty fluid count starts as a known zero.
Chunk::Chunk(const ChunkCoord& coord, const ChunkBlockGenerator* world_generator)
    : coord_(coord),
      world_generator_(world_generator),
      blocks_identity_(next_array_identity()),
      fluid_state_identity_(next_array_identity()),
      nonempty_fluid_state_count_(0) {}

// The count is set to zero only when no fluid array is given, matching the value-initialised
// array. A supplied array leaves the count to be scanned on first use by has_nonempty_fluid_state.
Chunk::Chunk(const ChunkCoord& coord, const ChunkBytes& blocks, const std::optional<ChunkBytes>& fluid_state,
             const ChunkBlockGenerator* world_generator)
    : coord_(coord),
      world_generator_(world_generator),
      blocks_(blocks),
      // Written once, not zeroed first: saved chunks are built by the thousand at start-up.
      fluid_state_(fluid_state ? *fluid_state : ChunkBytes{}),
      blocks_identity_(next_array_identity()),
      fluid_state_identity_(next_array_identity()) {
    if (!fluid_state) {
        nonempty_fluid_state_count_ = 0;
    }
}

// A chunk restored from a snapshot is marked generated and not dirty.
Chunk Chunk::create_from_snapshot(const ChunkSnapshot& snapshot, const ChunkBlockGenerator* world_generator) {
    Chunk chunk(snapshot.coord, snapshot.blocks, snapshot.fluid_state, world_generator);
    chunk.is_generated = true;
    chunk.is_dirty = false;
    return chunk;
}

// Throws StateError when no generator was given. The new block array gets a new identity, so
// upload bytes cached for the old array miss. Fluid state is rebuilt from the new blocks, and
// mark_blocks_changed(false) drops derived caches without marking the chunk dirty.
void Chunk::generate() {
    if (world_generator_ == nullptr) {
        throw StateError("Chunk has no world generator to generate from.");
    }
    blocks_ = world_generator_->generate_chunk(coord_);
    blocks_identity_ = next_array_identity();
    initialize_fluid_state_from_blocks();
    is_generated = true;
    is_dirty = false;
    mark_blocks_changed(false);
}

ChunkSnapshot Chunk::to_snapshot() const { return ChunkSnapshot{coord_, blocks_, fluid_state_}; }

// Every liquid cell becomes a source and every other cell empty, so the non-empty count is exactly
// the number of liquid cells. Per-liquid counts are reset so the next query rescans.
void Chunk::initialize_fluid_state_from_blocks() {
    liquid_block_counts_.reset();
    int sources = 0;
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        const bool liquid = liquid_slot(blocks_[i]) >= 0;
        fluid_state_[i] = liquid ? FLUID_SOURCE : FLUID_EMPTY;
        sources += liquid ? 1 : 0;
    }
    nonempty_fluid_state_count_ = sources;
    ++fluid_revision_;
    gpu_fluid_state_upload_.clear();
}

// One full scan the first time; set_block_local keeps the counts current afterwards until
// initialize_fluid_state_from_blocks resets them.
void Chunk::ensure_liquid_counts() {
    if (liquid_block_counts_) {
        return;
    }
    std::array<int, LIQUID_BLOCK_IDS.size()> counts{};
    for (const std::uint8_t id : blocks_) {
        const int slot = liquid_slot(id);
        if (slot >= 0) {
            ++counts[static_cast<std::size_t>(slot)];
        }
    }
    liquid_block_counts_ = counts;
}

// A non-liquid id answers 0 without triggering the scan.
int Chunk::get_liquid_block_count(int block_id) {
    const int slot = liquid_slot(block_id);
    if (slot < 0) {
        return 0;
    }
    ensure_liquid_counts();
    return (*liquid_block_counts_)[static_cast<std::size_t>(slot)];
}

// Outside cells read as 0, the empty id.
int Chunk::get_block_local(int lx, int ly, int lz) const {
    return in_chunk(lx, ly, lz) ? blocks_[chunk_index(lx, ly, lz)] : 0;
}

int Chunk::get_fluid_state_local(int lx, int ly, int lz) const {
    return in_chunk(lx, ly, lz) ? fluid_state_[chunk_index(lx, ly, lz)] : FLUID_EMPTY;
}

// Scanned once when unknown; set_fluid_state_local then keeps the count in step.
bool Chunk::has_nonempty_fluid_state() {
    if (!nonempty_fluid_state_count_) {
        nonempty_fluid_state_count_ =
            static_cast<int>(std::count_if(fluid_state_.begin(), fluid_state_.end(), [](std::uint8_t b) { return b != 0; }));
    }
    return *nonempty_fluid_state_count_ > 0;
}

// An unchanged state returns false without bumping the revision, so cached uploads stay valid. The
// count moves only on transitions to or from 0: 0 to 3 adds one, 3 to 0 removes one, 2 to 3 leaves
// it alone.
bool Chunk::set_fluid_state_local(int lx, int ly, int lz, int state) {
    const std::uint8_t new_state = checked_byte(state, "Fluid state");
    std::uint8_t& cell = fluid_state_[checked_cell_index(lx, ly, lz)];
    if (cell == new_state) {
        return false;
    }
    if (nonempty_fluid_state_count_) {
        if (cell == 0) {
            ++*nonempty_fluid_state_count_;
        }
        if (new_state == 0) {
            --*nonempty_fluid_state_count_;
        }
    }
    cell = new_state;
    ++fluid_revision_;
    gpu_fluid_state_upload_.clear();
    return true;
}

// A liquid id takes the given fluid state, or FLUID_SOURCE when none is given. Any other id forces
// FLUID_EMPTY and ignores fluid_state. For example, placing water (5) over stone with no state
// adds one to water's count (if counts are known), bumps the block revision and makes the cell a
// source.
void Chunk::set_block_local(int lx, int ly, int lz, int block_id, std::optional<int> fluid_state,
                            bool preserve_block_light) {
    // Everything is checked before the first write, so a refused call changes nothing.
    std::uint8_t& cell = blocks_[checked_cell_index(lx, ly, lz)];
    checked_byte(block_id, "Block id");
    const int target =
        is_liquid(block_id) ? checked_byte(fluid_state.value_or(FLUID_SOURCE), "Fluid state") : FLUID_EMPTY;
    const int previous = cell;
    // Rewriting the same id skips the block revision bump, but the fluid state below is still
    // applied.
    if (previous != block_id) {
        if (liquid_block_counts_) {
            if (const int slot = liquid_slot(previous); slot >= 0) {
                --(*liquid_block_counts_)[static_cast<std::size_t>(slot)];
            }
            if (const int slot = liquid_slot(block_id); slot >= 0) {
                ++(*liquid_block_counts_)[static_cast<std::size_t>(slot)];
            }
        }
        cell = static_cast<std::uint8_t>(block_id);
        mark_blocks_changed(true, preserve_block_light);
    }
    set_fluid_state_local(lx, ly, lz, target);
}

// Bumping block_revision_ alone makes the revision-keyed caches (transmission summary,
// light-source entries) stale. The others are dropped explicitly here, and block light is cleared
// unless the caller asks to keep it.
void Chunk::mark_blocks_changed(bool mark_dirty, bool preserve_block_light) {
    ++block_revision_;
    gpu_block_upload_.clear();
    open_top_direct_sky_light_.reset();
    open_top_direct_sky_light_block_revision_ = -1;
    if (mark_dirty) {
        is_dirty = true;
    }
    mark_coarse_voxel_mask_dirty();
    if (!preserve_block_light) {
        clear_block_light();
    }
    mark_sky_column_top_y_dirty();
    mark_highest_occupied_y_dirty();
}

// The summary is recomputed only when the block revision has moved since it was last built.
void Chunk::ensure_transmission_summary() {
    if (sky_light_transmission_block_revision_ == block_revision_) {
        return;
    }
    transmission_summary_ = sky_light_vertical_summary_for_blocks(blocks_);
    sky_light_transmission_block_revision_ = block_revision_;
}

std::pair<bool, bool> Chunk::get_sky_light_transmission() {
    ensure_transmission_summary();
    return {transmission_summary_.transmits_any, transmission_summary_.transmits_all};
}

const SkyLightBlockerTops& Chunk::get_sky_light_blocker_top_local_y() {
    ensure_transmission_summary();
    return transmission_summary_.blocker_tops;
}

bool Chunk::has_transmission_below_sky_blocker() {
    ensure_transmission_summary();
    return transmission_summary_.cavity_below_blocker;
}

// A packed direct sky light exists only for a mixed chunk, where some but not all columns
// transmit. Fully open or fully blocked chunks yield nullptr, and the result is cached per block
// revision.
std::shared_ptr<const PackedSkyLight> Chunk::get_open_top_direct_sky_light() {
    if (open_top_direct_sky_light_block_revision_ != block_revision_) {
        ensure_transmission_summary();
        const bool mixed = transmission_summary_.transmits_any && !transmission_summary_.transmits_all;
        open_top_direct_sky_light_ =
            mixed ? std::make_shared<const PackedSkyLight>(build_open_top_direct_sky_light(transmission_summary_.blocker_tops))
                  : nullptr;
        open_top_direct_sky_light_block_revision_ = block_revision_;
    }
    return open_top_direct_sky_light_;
}

// Stores an externally built result tagged with the current revision, so the getter returns it
// until the next block change.
void Chunk::set_open_top_direct_sky_light(const PackedSkyLight& direct_sky_light) {
    open_top_direct_sky_light_ = std::make_shared<const PackedSkyLight>(direct_sky_light);
    open_top_direct_sky_light_block_revision_ = block_revision_;
}

// Installs an externally computed summary and rebuilds the direct sky light by the same mixed rule
// as the getter, both tagged with the current revision.
void Chunk::set_sky_light_transmission_summary(const SkyLightVerticalSummary& summary) {
    transmission_summary_ = summary;
    sky_light_transmission_block_revision_ = block_revision_;
    const bool mixed = summary.transmits_any && !summary.transmits_all;
    open_top_direct_sky_light_ =
        mixed ? std::make_shared<const PackedSkyLight>(build_open_top_direct_sky_light(summary.blocker_tops)) : nullptr;
    open_top_direct_sky_light_block_revision_ = block_revision_;
}

// The stored upload bytes were encoded from the previous mask, so they are dropped.
void Chunk::set_coarse_voxel_mask(int coarse_scale, CoarseVoxelMask coarse_voxel_mask) {
    coarse_voxel_mask_ = std::move(coarse_voxel_mask);
    coarse_voxel_mask_scale_ = coarse_scale;
    is_coarse_voxel_mask_dirty_ = false;
    coarse_voxel_mask_upload_bytes_.reset();
    coarse_voxel_mask_upload_bytes_scale_.reset();
}

const CoarseVoxelMask* Chunk::get_cached_coarse_voxel_mask(int coarse_scale) const {
    if (is_coarse_voxel_mask_dirty_ || !coarse_voxel_mask_ || coarse_voxel_mask_scale_ != coarse_scale) {
        return nullptr;
    }
    return &*coarse_voxel_mask_;
}

// Coarse column tops derive from the mask, so they are invalidated with it.
void Chunk::mark_coarse_voxel_mask_dirty() {
    is_coarse_voxel_mask_dirty_ = true;
    coarse_voxel_mask_upload_bytes_.reset();
    coarse_voxel_mask_upload_bytes_scale_.reset();
    mark_coarse_column_top_y_dirty();
}

// Bytes are served only when the mask itself is valid at this scale and the bytes were encoded at
// the same scale.
UploadBytes Chunk::get_cached_coarse_voxel_mask_upload_bytes(int coarse_scale) const {
    if (get_cached_coarse_voxel_mask(coarse_scale) == nullptr || coarse_voxel_mask_upload_bytes_scale_ != coarse_scale) {
        return nullptr;
    }
    return coarse_voxel_mask_upload_bytes_;
}

void Chunk::set_coarse_voxel_mask_upload_bytes(int coarse_scale, UploadBytes payload) {
    coarse_voxel_mask_upload_bytes_ = std::move(payload);
    coarse_voxel_mask_upload_bytes_scale_ = coarse_scale;
}

void Chunk::set_coarse_column_top_y(int coarse_scale, std::vector<std::int32_t> coarse_column_top_y) {
    coarse_column_top_y_ = std::move(coarse_column_top_y);
    coarse_column_top_y_scale_ = coarse_scale;
    is_coarse_column_top_y_dirty_ = false;
}

const std::vector<std::int32_t>* Chunk::get_cached_coarse_column_top_y(int coarse_scale) const {
    if (is_coarse_column_top_y_dirty_ || !coarse_column_top_y_ || coarse_column_top_y_scale_ != coarse_scale) {
        return nullptr;
    }
    return &*coarse_column_top_y_;
}

void Chunk::mark_coarse_column_top_y_dirty() {
    is_coarse_column_top_y_dirty_ = true;
    coarse_column_top_y_.reset();
}

void Chunk::set_sky_column_top_y(const ChunkColumnTops& sky_column_top_y) {
    sky_column_top_y_ = sky_column_top_y;
    is_sky_column_top_y_dirty_ = false;
}

const ChunkColumnTops* Chunk::get_cached_sky_column_top_y() const {
    return (is_sky_column_top_y_dirty_ || !sky_column_top_y_) ? nullptr : &*sky_column_top_y_;
}

void Chunk::mark_sky_column_top_y_dirty() {
    is_sky_column_top_y_dirty_ = true;
    sky_column_top_y_.reset();
}

void Chunk::set_highest_occupied_y(std::int64_t highest_occupied_y) {
    highest_occupied_y_ = highest_occupied_y;
    is_highest_occupied_y_dirty_ = false;
}

// nullopt while dirty, even if a value was stored before.
std::optional<std::int64_t> Chunk::get_cached_highest_occupied_y() const {
    return is_highest_occupied_y_dirty_ ? std::nullopt : highest_occupied_y_;
}

void Chunk::mark_highest_occupied_y_dirty() {
    is_highest_occupied_y_dirty_ = true;
    highest_occupied_y_.reset();
}

UploadBytes Chunk::get_cached_gpu_block_upload_bytes() const {
    return gpu_block_upload_.get(block_revision_, blocks_identity_);
}

void Chunk::set_gpu_block_upload_bytes(UploadBytes payload) {
    gpu_block_upload_ = UploadCache{std::move(payload), block_revision_, blocks_identity_};
}

UploadBytes Chunk::get_cached_gpu_fluid_state_upload_bytes() const {
    return gpu_fluid_state_upload_.get(fluid_revision_, fluid_state_identity_);
}

void Chunk::set_gpu_fluid_state_upload_bytes(UploadBytes payload) {
    gpu_fluid_state_upload_ = UploadCache{std::move(payload), fluid_revision_, fluid_state_identity_};
}

// With no block-light array there is nothing the cache could match.
UploadBytes Chunk::get_cached_gpu_block_light_upload_bytes() const {
    if (!block_light_) {
        return nullptr;
    }
    return gpu_block_light_upload_.get(block_light_revision_, block_light_identity_);
}

void Chunk::set_gpu_block_light_upload_bytes(UploadBytes payload) {
    if (!block_light_) {
        throw ArgumentError("Cannot cache block-light upload bytes without block_light data.");
    }
    gpu_block_light_upload_ = UploadCache{std::move(payload), block_light_revision_, block_light_identity_};
}

UploadBytes Chunk::get_cached_gpu_sky_light_upload_bytes() const {
    if (!sky_light_) {
        return nullptr;
    }
    return gpu_sky_light_upload_.get(sky_light_revision_, sky_light_identity_);
}

void Chunk::set_gpu_sky_light_upload_bytes(UploadBytes payload) {
    if (!sky_light_) {
        throw ArgumentError("Cannot cache sky-light upload bytes without sky_light data.");
    }
    gpu_sky_light_upload_ = UploadCache{std::move(payload), sky_light_revision_, sky_light_identity_};
}

// A null argument throws. The same pointer or byte-equal content returns false without a revision
// bump, so uploaded bytes stay valid; a new array gets a fresh identity.
bool Chunk::set_block_light(std::shared_ptr<const ChunkBytes> block_light) {
    if (!block_light) {
        throw ArgumentError("Chunk block_light must be an array; use clear_block_light() to unlight a chunk.");
    }
    if (block_light_ && (block_light_ == block_light || *block_light_ == *block_light)) {
        return false;
    }
    block_light_ = std::move(block_light);
    block_light_identity_ = next_array_identity();
    ++block_light_revision_;
    gpu_block_light_upload_.clear();
    return true;
}

// The absent identity keeps any cache entry from matching until new light is set.
bool Chunk::clear_block_light() {
    if (!block_light_) {
        return false;
    }
    block_light_.reset();
    block_light_identity_ = ABSENT_ARRAY_IDENTITY;
    ++block_light_revision_;
    gpu_block_light_upload_.clear();
    return true;
}

// The pointer check runs first, then the all-zero scan, then the content comparison. An all-zero
// array is stored as no sky light, and known_nonzero skips that scan. When nothing was stored, an
// all-zero array returns false through clear_sky_light.
bool Chunk::set_sky_light(std::shared_ptr<const PackedSkyLight> sky_light, bool known_nonzero) {
    if (!sky_light) {
        throw ArgumentError("Chunk sky_light must be an array; use clear_sky_light() to darken a chunk.");
    }
    if (sky_light == sky_light_) {
        return false;
    }
    if (!known_nonzero && std::all_of(sky_light->begin(), sky_light->end(), [](std::uint8_t b) { return b == 0; })) {
        return clear_sky_light();
    }
    if (sky_light_ && *sky_light_ == *sky_light) {
        return false;
    }
    sky_light_ = std::move(sky_light);
    sky_light_identity_ = next_array_identity();
    ++sky_light_revision_;
    gpu_sky_light_upload_.clear();
    return true;
}

bool Chunk::clear_sky_light() {
    if (!sky_light_) {
        return false;
    }
    sky_light_.reset();
    sky_light_identity_ = ABSENT_ARRAY_IDENTITY;
    ++sky_light_revision_;
    gpu_sky_light_upload_.clear();
    return true;
}

// Scans x, then y, then z, recording each light-source cell; the list is reused until the block
// revision changes.
const std::vector<BlockLightSourceEntry>& Chunk::get_block_light_source_entries() {
    if (block_light_source_entries_revision_ == block_revision_) {
        return block_light_source_entries_;
    }
    block_light_source_entries_.clear();
    for (int x = 0; x < CHUNK_SIZE; ++x) {
        for (int y = 0; y < CHUNK_SIZE; ++y) {
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                const std::uint8_t id = blocks_[chunk_index(x, y, z)];
                if (is_light_source_id(id)) {
                    block_light_source_entries_.push_back(
                        {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(z), id});
                }
            }
        }
    }
    block_light_source_entries_revision_ = block_revision_;
    return block_light_source_entries_;
}

// Marks an empty list as current for this revision without scanning.
void Chunk::set_empty_block_light_source_entries() {
    block_light_source_entries_.clear();
    block_light_source_entries_revision_ = block_revision_;
}

}  // namespace voxmire
