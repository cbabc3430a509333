// The CPU half of uploading the scene's primitives for both backends. Each category (spheres,
// boxes, oriented boxes, lights, and the placed-item and dropped-stack hierarchies) is packed
// only when the scene's identity, the category's revision or its count differ from what its
// slot last packed; one frame's results travel in a RenderScenePayload with a dirty flag per
// category, and the writers send bytes to a storage buffer or a band of the float scene texture
// only when they differ from the last bytes written there. Bytes are shared, so an unchanged
// frame copies nothing. Main thread only, once per frame.
//
// Storage buffers (compute path) hold the records back to back from offset 0 (hierarchies: box
// records, then node records). The scene texture (macOS path) gives each category a band of
// rows: item i fills column i, row k of the band holding its k-th group of four floats.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <utility>

#include "core/rendering/oriented_box_bvh.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "entities/geometry.hpp"
#include "utils/shared_bytes.hpp"

namespace voxmire {

class GpuStorageBuffer;
class GpuFloatTexture;
class RenderSceneView;

template <typename T>
concept PrimitiveRecordItem = std::same_as<T, Sphere> || std::same_as<T, PointLight> ||
                              std::same_as<T, std::shared_ptr<Box>> || std::same_as<T, std::shared_ptr<OrientedBox>>;

// A read-only view of one category's list, whatever its item type: the records it packs.
class PrimitiveRecordList {
public:
    template <std::ranges::contiguous_range Range>
        requires PrimitiveRecordItem<std::ranges::range_value_t<Range>>
    PrimitiveRecordList(const Range& items)  // implicit: any list of records views as one
        : items_(std::ranges::data(items)),
          size_(std::ranges::size(items)),
          floats_per_record_(record_float_count<std::ranges::range_value_t<Range>>()),
          write_(&write_record<std::ranges::range_value_t<Range>>) {}

    std::size_t size() const { return size_; }
    std::size_t floats_per_record() const { return floats_per_record_; }
    // Writes record `index` (floats_per_record() floats) at `out`.
    void write_record(std::size_t index, float* out) const { write_(items_, index, out); }

private:
    template <typename T>
    static constexpr std::size_t record_float_count() {
        if constexpr (std::same_as<T, Sphere> || std::same_as<T, PointLight>) {
            return T::FLOAT_COUNT;
        } else {
            return T::element_type::FLOAT_COUNT;
        }
    }
    template <typename T>
    static void write_record(const void* items, std::size_t index, float* out) {
        const T& item = static_cast<const T*>(items)[index];
        if constexpr (std::same_as<T, Sphere> || std::same_as<T, PointLight>) {
            const auto data = item.get_data();
            std::ranges::copy(data, out);
        } else {
            const auto data = item->get_data();
            std::ranges::copy(data, out);
        }
    }

    const void* items_;
    std::size_t size_;
    std::size_t floats_per_record_;
    void (*write_)(const void*, std::size_t, float*);
};

// The screen-tile lists of the primary boxes: one camera, scene and render-size generation,
// so the three travel together (an equal index count does not make another grid's ranges valid).
struct PrimaryBoxTilePayload {
    SharedBytes bytes;            // packed ranges and indices
    int num_indices = -1;         // -1: no tile lists
    TileGridSize grid_size = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE;
};

// The compute path's primary-box values, passed through the packer unchanged.
struct PrimaryBoxPayload {
    SharedBytes index_bytes;
    int num_indices = -1;  // -1: no list, the shaders test every box
    PrimaryBoxTilePayload tiles;
};

// One frame's packed primitives. `oriented_boxes` is the scene's own list, valid until its next
// visual sync (the frame this payload serves).
struct RenderScenePayload {
    SharedBytes sphere_bytes;
    SharedBytes box_bytes;
    SharedBytes oriented_box_bytes;
    SharedBytes light_bytes;
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes;
    std::size_t sphere_texture_width = 0;
    std::size_t box_texture_width = 0;
    std::size_t oriented_box_texture_width = 0;
    std::size_t light_texture_width = 0;
    SharedBytes placed_item_bvh_bytes;
    OrientedBoxBvhPtr placed_item_bvh = empty_oriented_box_bvh();
    std::size_t placed_item_bvh_texture_width = 0;
    SharedBytes dropped_stack_bvh_bytes;
    OrientedBoxBvhPtr dropped_stack_bvh = empty_oriented_box_bvh();
    std::size_t dropped_stack_bvh_texture_width = 0;
    std::size_t num_viewmodel_oriented_boxes = 0;
    bool sphere_dirty = true;
    bool box_dirty = true;
    bool oriented_box_dirty = true;
    bool light_dirty = true;
    bool placed_item_bvh_dirty = false;
    bool dropped_stack_bvh_dirty = false;
    PrimaryBoxPayload primary_boxes;
};

// What one category last packed; a backend keeps one per category and recreates them when its
// scene-upload cache is reset.
struct SceneUploadSlot {
    std::optional<std::int64_t> revision;
    std::optional<std::uint64_t> source_id;
    std::size_t count = 0;  // items, or hierarchy nodes
    SharedBytes payload;
};

struct SceneUploadSlots {
    SceneUploadSlot sphere;
    SceneUploadSlot box;
    SceneUploadSlot oriented_box;
    SceneUploadSlot light;
    SceneUploadSlot placed_item_bvh;
    SceneUploadSlot dropped_stack_bvh;
};

// Row counts and capacities of the texture path's bands.
struct TextureSceneBands {
    std::size_t sphere_rows = SPHERE_ROWS;
    std::size_t sphere_capacity = SPHERE_CAPACITY;
    std::size_t box_rows = BOX_ROWS;
    std::size_t box_capacity = BOX_CAPACITY;
    std::size_t oriented_box_rows = ORIENTED_BOX_ROWS;
    std::size_t oriented_box_capacity = ORIENTED_BOX_CAPACITY;
    std::size_t light_rows = LIGHT_ROWS;
    std::size_t light_capacity = LIGHT_CAPACITY;
};

struct TileRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;

    bool operator==(const TileRange&) const = default;
};

using PackedBytes = std::pair<SharedBytes, bool>;  // (bytes, dirty)
using BvhPacker = SharedBytes (*)(const OrientedBoxBvh&);

// --- Compute path ---------------------------------------------------------------------------

// Spheres, boxes, oriented boxes and lights ("Too many {label} for compute renderer:
// count={n}, capacity={capacity}" with the labels "spheres", "boxes", "oriented boxes",
// "lights"), then the two hierarchies, in that order, each through its slot. A failing category
// leaves the slots packed before it updated and the later ones untouched.
RenderScenePayload pack_compute_scene_payload_if_dirty(const RenderSceneView& scene, SceneUploadSlots& slots,
                                                       PrimaryBoxPayload primary_boxes = {});

// Empty for no indices; else the indices as 32-bit words (at most BOX_CAPACITY: "Too many
// primary box indices for compute renderer: count={n}, capacity=1024").
SharedBytes pack_primary_box_indices_as_ssbo_bytes(std::span<const std::uint32_t> indices);

// The full table of PRIMARY_BOX_TILE_CAPACITY (start, count) pairs, zero beyond the given
// ranges, so the indices that follow keep their fixed offset; then the given indices. "Too many
// primary box tiles ..." beyond 576 ranges, "Too many primary box tile indices ..." beyond 8192.
SharedBytes pack_primary_box_tiles_as_ssbo_bytes(std::span<const TileRange> ranges,
                                                 std::span<const std::uint32_t> indices);

PackedBytes pack_ssbo_slot_if_dirty(const PrimitiveRecordList& items, std::int64_t revision, SceneUploadSlot& slot,
                                    std::uint64_t source_id, std::size_t capacity, std::string_view label);

// Every record back to back as 32-bit floats; empty for no items.
SharedBytes pack_items_as_ssbo_bytes(const PrimitiveRecordList& items, std::optional<std::size_t> capacity = {},
                                     std::string_view label = "items");

// The hierarchy's packed floats unchanged (boxes, then nodes); empty without nodes.
SharedBytes pack_placed_item_bvh_as_ssbo_bytes(const OrientedBoxBvh& bvh);
SharedBytes pack_dropped_stack_bvh_as_ssbo_bytes(const OrientedBoxBvh& bvh);

// --- Texture path ---------------------------------------------------------------------------

// The same six categories with the texture packers ("Too many {label} for macOS renderer: ...");
// the texture widths carry the item counts and the hierarchies' node counts.
RenderScenePayload pack_texture_scene_payload(const RenderSceneView& scene, SceneUploadSlots& slots,
                                              const TextureSceneBands& bands = {});

PackedBytes pack_texture_slot_if_dirty(const PrimitiveRecordList& items, std::int64_t revision,
                                       SceneUploadSlot& slot, std::uint64_t source_id, std::size_t rows,
                                       std::size_t capacity, std::string_view label);

// The records as a block of `rows` rows by one column per item, row by row.
SharedBytes pack_items_as_float_texture_bytes(const PrimitiveRecordList& items, std::size_t rows,
                                              std::size_t capacity, std::string_view label);

// An 8-row block of one column per node, zero-filled: box records in rows 0 to 5 (columns 0 to
// n - 1), node records in rows 6 and 7. Empty without nodes.
SharedBytes pack_placed_item_bvh_as_float_texture_bytes(const OrientedBoxBvh& bvh);
SharedBytes pack_dropped_stack_bvh_as_float_texture_bytes(const OrientedBoxBvh& bvh);

// --- Shared ---------------------------------------------------------------------------------

// The slot test with the hierarchy's node count as the count; on a miss packs with `packer`.
PackedBytes pack_oriented_box_bvh_slot_if_dirty(const OrientedBoxBvh& bvh, std::int64_t revision,
                                                SceneUploadSlot& slot, std::uint64_t source_id, BvhPacker packer);

// Writes the bytes at `offset` of the buffer only when they are non-empty and differ from the
// cached bytes; returns `new_bytes`, which the caller keeps as its new cache.
SharedBytes write_payload_if_changed(GpuStorageBuffer& target, const SharedBytes& new_bytes,
                                     const SharedBytes& cached_bytes, std::size_t offset = 0);

// The same for a band of the scene texture: writes the viewport (0, y, width, rows).
SharedBytes write_texture_prefix_payload_if_changed(GpuFloatTexture& target, const SharedBytes& new_bytes,
                                                    const SharedBytes& cached_bytes, int width, int rows, int y = 0);

}  // namespace voxmire
