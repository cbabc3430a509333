// The GPU copy of the committed chunk window: a ring of chunk slots in seven integer textures,
// written by chunk uploads with residency keys (so an unchanged array is never sent again),
// joined into runs of adjacent slots, with per-slot column tops that may be deferred and the
// highest occupied Y over all slots. It answers the chunk-upload operations of the renderer and
// tells the backend through GpuVoxelVolumeListener. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/rendering/chunk_upload_payloads.hpp"
#include "core/rendering/gpu_slot_residency.hpp"
#include "core/rendering/voxel_summaries/column_top_reduction.hpp"
#include "core/rendering/voxel_texture_api.hpp"
#include "core/rendering/voxel_volume_layout.hpp"
#include "world/chunk_coord.hpp"
#include "world/chunk_streaming/chunk_upload_renderer.hpp"
#include "world/lighting/sky_light_packing.hpp"

namespace voxmire {

class Chunk;
class CoarseVoxelMask;

struct ChunkUploadRecord {
    Chunk* chunk = nullptr;
    Int3 slot{};
    ChunkArrayKey slot_key;
    ChunkArrayKey block_light_slot_key;
    ChunkArrayKey sky_light_slot_key;
    std::int64_t highest_occupied_y = 0;
    VoxelUploadPayload coarse_mask_upload_bytes;
    bool coarse_mask_upload_needed = false;
    bool block_light_upload_needed = false;
    bool sky_light_upload_needed = false;
    // Present only when the slot's fluid must be rewritten; its value absent: no fluid.
    std::optional<std::optional<ChunkArrayKey>> fluid_state_slot_key;
};
// Records by index into one call's list, adjacent slots along X (axis 0) or Z (axis 2).
struct ChunkUploadRun {
    int axis = 0;
    Int3 first_slot{};
    std::vector<std::size_t> members;
};
// X-Z slot positions.
using SlotColumnSet = std::set<std::pair<std::int64_t, std::int64_t>>;

// The backend's side of the volume: the hooks it calls, named as the backends know them.
class GpuVoxelVolumeListener {
public:
    // Writes one run of chunk uploads; the default is GpuVoxelVolume::write_chunk_upload_run.
    virtual void _write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) = 0;
    virtual void _set_loaded_max_occupied_y_uniform(std::int64_t value) = 0;
    virtual void _upload_loaded_world_bounds_uniforms() = 0;
    virtual void _after_voxel_volume_clear() {}
    virtual void _after_chunk_upload_commit() {}

protected:
    ~GpuVoxelVolumeListener() = default;
};

class GpuVoxelVolume {
public:
    static constexpr int COARSE_SCALE = 4;
    static constexpr bool USES_HIGHEST_OCCUPIED_Y_ACCELERATION = true;
    static constexpr int COLUMN_TOP_FULL_UPLOAD_MIN_DIRTY_TILES = 128;
    static constexpr double COLUMN_TOP_FULL_UPLOAD_DIRTY_FRACTION = 0.5;

    explicit GpuVoxelVolume(GpuVoxelVolumeListener& listener) : listener_(listener) {}
    GpuVoxelVolume(const GpuVoxelVolume&) = delete;
    GpuVoxelVolume& operator=(const GpuVoxelVolume&) = delete;

    // --- Configuration ---
    // Replaces the OpenGL texture layer; only before the first configuration.
    void set_texture_api(std::unique_ptr<VoxelTextureApi> api) { texture_api_ = std::move(api); }
    // Builds the textures and empty slots for the normalised distances; bounds at the origin.
    void configure(RenderDistances distances);
    void release_textures();
    bool render_distances_match(RenderDistances distances) const;
    // Every program's static volume uniforms: sizes, scales, step limit, then loaded_max_occupied_y.
    std::vector<NamedUniform> static_uniforms() const;

    // --- Chunk-upload operations ---
    void clear();
    void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel);
    bool upload_chunk(Chunk& chunk);
    std::size_t upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks);
    void begin_chunk_upload_batch();
    void end_chunk_upload_batch();
    // Resident chunks whose block light changed; others wait for their next full upload.
    std::size_t upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks);
    // Resident chunks whose block or sky light changed (fluid left alone).
    std::size_t upload_chunk_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks);
    // Block ids, block light when a member needs it, then the members' coarse masks.
    void write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run);
    // Runs along the axis with fewer runs ("Unsupported chunk upload axis: {axis}" for 1).
    static std::vector<ChunkUploadRun> chunk_upload_runs(const std::vector<Int3>& slots);
    static std::vector<ChunkUploadRun> chunk_upload_runs_for_axis(const std::vector<Int3>& slots, int axis);

    // --- Slots and the highest occupied Y ---
    Int3 gpu_chunk_slot(const ChunkCoord& coord) const;
    void update_chunk_highest_occupied_y_slot_for_slot(const Int3& slot, std::int64_t highest_occupied_y);
    void set_loaded_max_occupied_y(std::int64_t value);

    // --- Column-top deferral for a pending-window upload path ---
    void begin_deferred_column_top_y_uploads() { defer_column_top_y_uploads_ = true; }
    void end_deferred_column_top_y_uploads() { defer_column_top_y_uploads_ = false; }
    void flush_deferred_column_top_y_uploads();
    const SlotColumnSet& deferred_column_top_xz_slots() const { return deferred_column_top_xz_slots_; }
    const SlotColumnSet& deferred_sky_column_top_xz_slots() const { return deferred_sky_column_top_xz_slots_; }
    // Takes both collected sets (coarse, sky), leaving them empty.
    std::pair<SlotColumnSet, SlotColumnSet> take_deferred_column_top_xz_slots();
    void upload_dirty_column_top_y_strips(const SlotColumnSet& dirty_xz_slots);
    void upload_dirty_sky_column_top_y_strips(const SlotColumnSet& dirty_xz_slots);
    bool should_upload_full_column_top_texture(std::int64_t dirty_tile_count) const;
    // Per-slot column tops, one entry per slot: T x T values [x + T z], or empty for all-empty,
    // each with its highest value.
    const ColumnTopSlotTable& chunk_column_top_y_slots() const { return slot_column_tops_; }
    const ColumnTopSlotTable& chunk_sky_column_top_y_slots() const { return slot_sky_column_tops_; }
    // Writes a whole column-top texture from texels serialised in texture order.
    void write_full_column_top_texture(VoxelVolumeTexture texture, std::span<const std::byte> texels);
    // The texels of a rectangle of slot columns, X fastest: the maximum over Y slots.
    std::vector<std::int32_t> build_column_top_y_strip_data(const ColumnTopSlotTable& slot_column_top_y, int tile_size,
                                                            std::int64_t slot_x, std::int64_t slot_z,
                                                            std::int64_t slot_count_x, std::int64_t slot_count_z) const;

    // --- State ---
    const VoxelWindowLayout& layout() const { return layout_; }
    // The distances of the last configuration, as validated; the start-up's chunk window takes them.
    RenderDistances render_distances() const { return distances_; }
    const VoxelRingMapping& ring_mapping() const { return ring_mapping_; }
    std::int64_t loaded_max_occupied_y() const { return loaded_max_occupied_y_; }
    bool is_clear() const { return is_clear_; }
    std::int64_t block_light_lit_slot_count() const { return residency_.block_light_lit_slot_count(); }
    std::int64_t column_top_slot_revision() const { return column_top_slot_revision_; }
    const VoxelTexture& texture(VoxelVolumeTexture texture) const {
        return textures_[static_cast<std::size_t>(texture)];
    }

private:
    using Payload = VoxelUploadPayload;
    // A light or fluid rewrite of a resident chunk: the new key of that array.
    struct ResidentUploadRecord {
        Chunk* chunk = nullptr;
        Int3 slot{};
        std::optional<ChunkArrayKey> slot_key;
    };

    std::size_t _slot_index(const Int3& slot) const;
    void _fill_textures();
    void _reset_residency();
    void _update_loaded_max_occupied_y_after_slot_change(std::int64_t previous_slot_y, std::int64_t new_slot_y);
    std::int64_t _max_slot_highest_occupied_y() const;

    // Records and commits.
    std::optional<ChunkUploadRecord> _chunk_upload_info(Chunk& chunk, std::vector<Chunk*>* resident_chunks);
    bool _can_skip_empty_chunk_upload(const Chunk& chunk, std::size_t slot_index, std::int64_t highest,
                                      bool has_fluid) const;
    void _mark_chunk_resident(const ChunkUploadRecord& record);
    std::size_t _upload_resident_chunk_updates(const std::vector<Chunk*>& chunks, bool include_fluid_state,
                                               bool include_block_light = true, bool include_sky_light = true);
    bool _upload_fluid_state_infos(const std::vector<ResidentUploadRecord>& records);
    bool _upload_block_light_infos(const std::vector<ResidentUploadRecord>& records);
    bool _upload_sky_light_infos(const std::vector<ResidentUploadRecord>& records);
    void _commit_chunk_column_tops(const ChunkUploadRecord& record);

    // Writes.
    enum class RunTexture { BLOCK_IDS, FLUID_STATE, BLOCK_LIGHT, SKY_LIGHT, COARSE_MASK };
    void _write_run_payloads(RunTexture texture, int axis, const Int3& first_slot, const std::vector<Payload>& payloads);
    void _write_coarse_mask_uploads(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run);
    template <typename Record, typename PayloadOf>
    void _write_runs(RunTexture texture, const std::vector<Record>& records, PayloadOf payload_of);

    // Column tops.
    void _upload_or_defer_column_top_y_tiles(const SlotColumnSet& dirty, const SlotColumnSet& dirty_sky);
    void _upload_dirty_tiles(VoxelVolumeTexture texture, const SlotColumnSet& dirty);
    void _upload_dirty_strips(VoxelVolumeTexture texture, const SlotColumnSet& dirty);
    void _upload_column_top_rectangle(VoxelVolumeTexture texture, std::int64_t slot_x, std::int64_t slot_z,
                                      std::int64_t count_x, std::int64_t count_z);
    static std::vector<std::array<std::int64_t, 4>> _column_top_y_dirty_strips(const SlotColumnSet& dirty);

    GpuVoxelVolumeListener& listener_;
    VoxelWindowLayout layout_{};
    RenderDistances distances_{};
    VoxelRingMapping ring_mapping_{};
    ChunkUploadPayloads payloads_{layout_};
    std::unique_ptr<VoxelTextureApi> texture_api_;
    std::array<VoxelTexture, VOXEL_VOLUME_TEXTURE_COUNT> textures_{};
    std::vector<std::int32_t> slot_highest_occupied_y_;
    ColumnTopSlotTable slot_column_tops_;
    ColumnTopSlotTable slot_sky_column_tops_;
    std::int64_t loaded_max_occupied_y_ = EMPTY_HIGHEST_OCCUPIED_Y;
    std::int64_t column_top_slot_revision_ = 0;
    int batch_depth_ = 0;
    std::int64_t batch_max_ = EMPTY_HIGHEST_OCCUPIED_Y;
    bool batch_may_lower_global_ = false;
    bool is_clear_ = true;
    GpuSlotResidency residency_;
    bool defer_column_top_y_uploads_ = false;
    SlotColumnSet deferred_column_top_xz_slots_;
    SlotColumnSet deferred_sky_column_top_xz_slots_;
};

}  // namespace voxmire
