// GpuVoxelVolume: configuration, bounds, highest occupied Y, clearing.
#include <fmt/format.h>

#include <algorithm>

#include "core/rendering/gpu_voxel_volume.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

// One voxel texture's format, dimension count (2 or 3), extent (third axis 1 for 2-D) and the
// value it is filled with when emptied.
struct TextureFormatInfo {
    VoxelTextureFormat format;
    int dimensions;
    std::array<std::int64_t, 3> size;
    std::int32_t empty_value;
};

// Entry order fixes each texture's index in textures_. configure and _fill_textures both rebuild
// this table from layout_, so the indices agree. The five 3-D R8UI textures empty to 0, and the
// two 2-D R32I column-top maps empty to EMPTY_COLUMN_TOP_Y.
std::array<TextureFormatInfo, VOXEL_VOLUME_TEXTURE_COUNT> texture_formats(const VoxelWindowLayout& layout) {
    const auto r8 = VoxelTextureFormat::R8UI;
    const auto r32 = VoxelTextureFormat::R32I;
    return {{
        {r8, 3, layout.gpu_map_size, 0},
        {r8, 3, layout.fluid_state_gpu_map_size, 0},
        {r8, 3, layout.gpu_map_size, 0},
        {r8, 3, layout.sky_light_gpu_map_size, 0},
        {r8, 3, layout.coarse_gpu_map_size, 0},
        {r32, 2, {layout.column_top_tex_size[0], layout.column_top_tex_size[1], 1}, EMPTY_COLUMN_TOP_Y},
        {r32, 2, {layout.sky_column_top_tex_size[0], layout.sky_column_top_tex_size[1], 1}, EMPTY_COLUMN_TOP_Y},
    }};
}

}  // namespace

// --- Configuration ---

void GpuVoxelVolume::configure(RenderDistances distances) {
    // Every texture size, slot count and span used below is derived from this layout, built from
    // both render distances and the fixed chunk size and coarse scale.
    const VoxelWindowLayout layout =
        ::voxmire::voxel_window_layout(distances.horizontal(), distances.vertical(), CHUNK_SIZE, COARSE_SCALE);
    if (!texture_api_) {
        texture_api_ = make_opengl_voxel_texture_api();
    }
    layout_ = layout;
    distances_ = distances;
    const auto formats = texture_formats(layout);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        textures_[i] = texture_api_->create(formats[i].format, formats[i].dimensions, formats[i].size);
    }
    // Maps with both bounds at the origin until set_loaded_world_bounds supplies the loaded
    // window.
    ring_mapping_ = ::voxmire::voxel_ring_mapping(layout, {0, 0, 0}, {0, 0, 0});

    // Per-slot state is sized to the slot count and starts empty, matching the global maximum set
    // just after.
    const auto slots = static_cast<std::size_t>(layout.slot_count());
    slot_highest_occupied_y_.assign(slots, EMPTY_HIGHEST_OCCUPIED_Y);
    slot_column_tops_.assign(slots);
    slot_sky_column_tops_.assign(slots);
    loaded_max_occupied_y_ = EMPTY_HIGHEST_OCCUPIED_Y;

    payloads_.configure();
    // _reset_residency sizes residency from layout_, so it must run after layout_ is assigned
    // above.
    _reset_residency();
    column_top_slot_revision_ = 0;
    // Textures are filled last so the GPU matches the empty bookkeeping before is_clear_ lets the
    // next clear() skip.
    _fill_textures();
    is_clear_ = true;
}

void GpuVoxelVolume::release_textures() {
    // Before the first configure no texture API exists, so there is nothing to release.
    if (!texture_api_) {
        return;
    }
    for (auto& texture : textures_) {
        texture_api_->release(texture);
    }
}

void GpuVoxelVolume::_fill_textures() {
    const auto formats = texture_formats(layout_);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        texture_api_->fill(textures_[i], formats[i].empty_value);
    }
}

void GpuVoxelVolume::_reset_residency() {
    residency_.reset(static_cast<std::size_t>(layout_.slot_count()));
    // Pending deferred column-top slots are dropped along with every residency key.
    defer_column_top_y_uploads_ = false;
    deferred_column_top_xz_slots_.clear();
    deferred_sky_column_top_xz_slots_.clear();
    payloads_.forget_shared_sky_light();
}

std::vector<NamedUniform> GpuVoxelVolume::static_uniforms() const {
    auto uniforms = voxel_volume_static_uniforms(layout_, ring_mapping_);
    // Appended after the layout and ring uniforms, carrying the current global maximum occupied Y.
    uniforms.emplace_back("loaded_max_occupied_y", loaded_max_occupied_y_);
    return uniforms;
}

// --- Render distances ---

bool GpuVoxelVolume::render_distances_match(RenderDistances distances) const {
    // Compares against the distances recorded in the layout, not against distances_.
    return distances.horizontal() == layout_.render_distance &&
           distances.vertical() == layout_.vertical_render_distance;
}

// --- Slots and bounds ---

std::size_t GpuVoxelVolume::_slot_index(const Int3& slot) const {
    const auto& n = layout_.gpu_chunk_slots_per_axis;
    // X varies fastest: with 4 x 3 x 5 slots per axis, slot (1, 2, 3) maps to 1 + 4*(2 + 3*3) =
    // 45.
    return static_cast<std::size_t>(slot[0] + n[0] * (slot[1] + n[1] * slot[2]));
}

Int3 GpuVoxelVolume::gpu_chunk_slot(const ChunkCoord& coord) const {
    return ::voxmire::gpu_chunk_slot(Int3{coord.x, coord.y, coord.z}, layout_.gpu_chunk_slots_per_axis);
}

void GpuVoxelVolume::set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel,
                                           const VoxelPosition& loaded_max_voxel) {
    const std::int64_t c = layout_.chunk_size;
    // Every coordinate of both corners must be a multiple of the chunk size; with size 16, -32
    // passes and -8 fails.
    const bool aligned = std::all_of(loaded_min_voxel.begin(), loaded_min_voxel.end(),
                                     [c](std::int64_t value) { return floor_mod(value, c) == 0; }) &&
                         std::all_of(loaded_max_voxel.begin(), loaded_max_voxel.end(),
                                     [c](std::int64_t value) { return floor_mod(value, c) == 0; });
    if (!aligned) {
        throw ArgumentError(fmt::format("Loaded voxel bounds must be chunk-aligned: min={}, max={}, chunk_size={}",
                                        format_tuple(loaded_min_voxel), format_tuple(loaded_max_voxel), c));
    }
    const Int3 span{loaded_max_voxel[0] - loaded_min_voxel[0], loaded_max_voxel[1] - loaded_min_voxel[1],
                    loaded_max_voxel[2] - loaded_min_voxel[2]};
    // The span must equal the layout's span exactly, not merely fit inside it.
    if (span != layout_.loaded_voxel_span) {
        throw ArgumentError(fmt::format(
            "Loaded voxel window must exactly match active window size: min={}, max={}, span={}, active_size={}",
            format_tuple(loaded_min_voxel), format_tuple(loaded_max_voxel), format_tuple(span),
            format_tuple(layout_.loaded_voxel_span)));
    }
    // The mapping changes only after both checks pass; the listener then pushes the new bounds
    // uniforms.
    ring_mapping_ = ::voxmire::voxel_ring_mapping(layout_, loaded_min_voxel, loaded_max_voxel);
    listener_._upload_loaded_world_bounds_uniforms();
}

// --- Highest occupied Y ---

void GpuVoxelVolume::update_chunk_highest_occupied_y_slot_for_slot(const Int3& slot, std::int64_t highest_occupied_y) {
    auto& entry = slot_highest_occupied_y_[_slot_index(slot)];
    const std::int64_t previous = entry;
    // An unchanged value returns early, so neither the global maximum nor its uniform is touched.
    if (previous == highest_occupied_y) {
        return;
    }
    entry = static_cast<std::int32_t>(highest_occupied_y);
    _update_loaded_max_occupied_y_after_slot_change(previous, highest_occupied_y);
}

void GpuVoxelVolume::_update_loaded_max_occupied_y_after_slot_change(std::int64_t previous_slot_y,
                                                                   std::int64_t new_slot_y) {
    // Only the slot that held the maximum can lower it, and only by decreasing. With a maximum of
    // 120 and that slot falling to 80, a rescan may still find another slot at 120.
    const bool lowers_maximum = previous_slot_y == loaded_max_occupied_y_ && new_slot_y < previous_slot_y;
    // Inside a batch, changes are accumulated and settled once by end_chunk_upload_batch instead
    // of rescanning per slot.
    if (batch_depth_ > 0) {
        batch_max_ = std::max(batch_max_, new_slot_y);
        batch_may_lower_global_ = batch_may_lower_global_ || lowers_maximum;
        return;
    }
    // A raise is applied directly; a lowering needs a full scan because the new maximum is
    // unknown.
    if (new_slot_y > loaded_max_occupied_y_) {
        set_loaded_max_occupied_y(new_slot_y);
    } else if (lowers_maximum) {
        set_loaded_max_occupied_y(_max_slot_highest_occupied_y());
    }
}

std::int64_t GpuVoxelVolume::_max_slot_highest_occupied_y() const {
    // With no slots, as before configure, the empty marker is the maximum.
    if (slot_highest_occupied_y_.empty()) {
        return EMPTY_HIGHEST_OCCUPIED_Y;
    }
    return *std::max_element(slot_highest_occupied_y_.begin(), slot_highest_occupied_y_.end());
}

void GpuVoxelVolume::set_loaded_max_occupied_y(std::int64_t value) {
    // The listener is called only on a real change, so the uniform is not re-sent needlessly.
    if (value == loaded_max_occupied_y_) {
        return;
    }
    loaded_max_occupied_y_ = value;
    listener_._set_loaded_max_occupied_y_uniform(value);
}

void GpuVoxelVolume::begin_chunk_upload_batch() {
    // Batches nest; only the outermost begin resets the accumulators.
    ++batch_depth_;
    if (batch_depth_ == 1) {
        batch_max_ = EMPTY_HIGHEST_OCCUPIED_Y;
        batch_may_lower_global_ = false;
    }
}

void GpuVoxelVolume::end_chunk_upload_batch() {
    // An unmatched end throws StateError before the depth is touched.
    if (batch_depth_ <= 0) {
        throw StateError("end_chunk_upload_batch() called without a matching begin.");
    }
    --batch_depth_;
    // Inner ends only unwind; the outermost end settles the accumulated result.
    if (batch_depth_ > 0) {
        return;
    }
    // std::exchange reads and resets the accumulators at once, so the next batch starts fresh.
    const std::int64_t batch_max = std::exchange(batch_max_, EMPTY_HIGHEST_OCCUPIED_Y);
    const bool may_lower = std::exchange(batch_may_lower_global_, false);
    // The same rule as outside a batch: a higher batch maximum is applied directly; otherwise one
    // rescan runs if any slot lowered the old maximum.
    if (batch_max > loaded_max_occupied_y_) {
        set_loaded_max_occupied_y(batch_max);
    } else if (may_lower) {
        set_loaded_max_occupied_y(_max_slot_highest_occupied_y());
    }
}

// --- Clearing ---

void GpuVoxelVolume::clear() {
    // Returns at once while the volume is already clear.
    if (is_clear_) {
        return;
    }
    _fill_textures();
    std::fill(slot_highest_occupied_y_.begin(), slot_highest_occupied_y_.end(), EMPTY_HIGHEST_OCCUPIED_Y);
    slot_column_tops_.clear();
    slot_sky_column_tops_.clear();
    ++column_top_slot_revision_;
    _reset_residency();
    // Goes through set_loaded_max_occupied_y so the listener's uniform is updated only if the
    // maximum was not already empty.
    set_loaded_max_occupied_y(EMPTY_HIGHEST_OCCUPIED_Y);
    is_clear_ = true;
    // The listener is told last, after textures, bookkeeping and the maximum are all empty.
    listener_._after_voxel_volume_clear();
}

}  // namespace voxmire
