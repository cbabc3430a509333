/*
 * Packs the scene's spheres, boxes, oriented boxes, lights and two oriented-box hierarchies into
 * byte payloads in two layouts: back-to-back records for the compute backend's storage buffers,
 * and row bands of float texels for the macOS backend's textures. Each category owns a
 * SceneUploadSlot that caches the last payload with the scene serial, revision and count it was
 * built from. The *_if_dirty functions repack only when one of those differs, and report whether
 * they did. The two scene-level functions run every category into one RenderScenePayload, and the
 * write_* helpers send a payload to the GPU only when it compares unequal to the cached one.
 */
#include "core/rendering/scene_uploads.hpp"

#include <array>
#include <cstring>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Records are cut into texels of TEXEL_FLOATS floats, and every texture offset below is counted in
// whole texels of TEXEL_BYTES.
constexpr std::size_t TEXEL_FLOATS = FLOATS_PER_TEXTURE_ROW;
constexpr std::size_t TEXEL_BYTES = TEXEL_FLOATS * FLOAT_BYTE_SIZE;

// `renderer` only names the backend in the message. The check throws before any bytes are built,
// so an oversized list produces no payload at all.
void check_capacity(std::size_t count, std::size_t capacity, std::string_view label, std::string_view renderer) {
    if (count > capacity) {
        throw ArgumentError(
            fmt::format("Too many {} for {} renderer: count={}, capacity={}", label, renderer, count, capacity));
    }
}

// The per-record scratch array is sized to the largest record type. The static_assert stops the
// build if a record type ever grows past it, since write_record fills that array.
constexpr std::size_t LARGEST_RECORD = OrientedBox::FLOAT_COUNT;
static_assert(Box::FLOAT_COUNT <= LARGEST_RECORD && Sphere::FLOAT_COUNT <= LARGEST_RECORD &&
              PointLight::FLOAT_COUNT <= LARGEST_RECORD);

// A slot is reused only when serial, revision and count all match; changing any one of them forces
// a repack.
bool slot_matches(const SceneUploadSlot& slot, std::uint64_t source_id, std::int64_t revision, std::size_t count) {
    return slot.source_id == source_id && slot.revision == revision && slot.count == count;
}

// Key and payload are stored together, so the next slot_matches compares against exactly what was
// built.
void store_slot(SceneUploadSlot& slot, std::uint64_t source_id, std::int64_t revision, std::size_t count,
                SharedBytes payload) {
    slot.source_id = source_id;
    slot.revision = revision;
    slot.count = count;
    slot.payload = std::move(payload);
}

// An 8-row block over the nodes: box group r of box i at (r, i), node group g of node j at
// (6 + g, j).
SharedBytes pack_bvh_as_texture(const OrientedBoxBvh& bvh) {
    // Box rows and node rows share one width, the node count. Box i is written to column i, so the
    // box rows hold at most node_count() boxes.
    const std::size_t columns = bvh.node_count();
    if (columns == 0) {
        return {};
    }
    constexpr std::size_t BOX_GROUPS = ORIENTED_BOX_ROWS;
    constexpr std::size_t NODE_GROUPS = PLACED_ITEM_BVH_NODE_ROWS;
    // Per the layout above there are 6 box rows and 2 node rows. A hierarchy with 10 nodes
    // therefore gives 8 × 10 texels, i.e. 80 × TEXEL_BYTES bytes.
    const std::size_t size = (BOX_GROUPS + NODE_GROUPS) * columns * TEXEL_BYTES;
    return SharedBytes::build(size, [&](std::span<std::byte> out) {
        // Zeroed first because box-row columns past box_count() are never written.
        std::memset(out.data(), 0, out.size());
        // Row-major texel address. With 10 columns, node group 1 of node 3 sits in row 7 at texel
        // 7 × 10 + 3 = 73.
        const auto texel = [&](std::size_t row, std::size_t column) {
            return out.data() + (row * columns + column) * TEXEL_BYTES;
        };
        const std::span<const float> boxes = bvh.box_data();
        for (std::size_t i = 0; i < bvh.box_count(); ++i) {
            for (std::size_t group = 0; group < BOX_GROUPS; ++group) {
                // Box i's record spans OrientedBox::FLOAT_COUNT floats; group r copies the r-th
                // TEXEL_FLOATS-float slice of it into row r.
                std::memcpy(texel(group, i), boxes.data() + i * OrientedBox::FLOAT_COUNT + group * TEXEL_FLOATS,
                            TEXEL_BYTES);
            }
        }
        const std::span<const float> nodes = bvh.node_data();
        for (std::size_t j = 0; j < columns; ++j) {
            for (std::size_t group = 0; group < NODE_GROUPS; ++group) {
                // The same slicing applied to nodes, with stride BVH_NODE_FLOAT_COUNT, into the
                // rows after the box rows.
                std::memcpy(texel(BOX_GROUPS + group, j),
                            nodes.data() + j * BVH_NODE_FLOAT_COUNT + group * TEXEL_FLOATS, TEXEL_BYTES);
            }
        }
    });
}

// A scene that publishes no hierarchy has the empty one.
OrientedBoxBvhPtr or_empty(const OrientedBoxBvhPtr& bvh) { return bvh ? bvh : empty_oriented_box_bvh(); }


}  // namespace

SharedBytes pack_items_as_ssbo_bytes(const PrimitiveRecordList& items, std::optional<std::size_t> capacity,
                                     std::string_view label) {
    // Without a capacity any size is packed. With one, the check runs before the empty case and
    // throws on overflow.
    if (capacity) {
        check_capacity(items.size(), *capacity, label, "compute");
    }
    if (items.size() == 0) {
        return {};
    }
    // No padding between records: record i starts at byte i × floats_per_record × FLOAT_BYTE_SIZE.
    const std::size_t record_bytes = items.floats_per_record() * FLOAT_BYTE_SIZE;
    return SharedBytes::build(items.size() * record_bytes, [&](std::span<std::byte> out) {
        std::array<float, LARGEST_RECORD> record;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // write_record fills the largest-size scratch, and only the first record_bytes of it
            // are copied out.
            items.write_record(i, record.data());
            std::memcpy(out.data() + i * record_bytes, record.data(), record_bytes);
        }
    });
}

PackedBytes pack_ssbo_slot_if_dirty(const PrimitiveRecordList& items, std::int64_t revision, SceneUploadSlot& slot,
                                    std::uint64_t source_id, std::size_t capacity, std::string_view label) {
    // On a hit the cached payload comes back with false. On a miss the slot is updated only after
    // packing succeeds, so a capacity error leaves the old key in place and the next call repacks.
    if (slot_matches(slot, source_id, revision, items.size())) {
        return {slot.payload, false};
    }
    SharedBytes payload = pack_items_as_ssbo_bytes(items, capacity, label);
    store_slot(slot, source_id, revision, items.size(), payload);
    return {std::move(payload), true};
}

SharedBytes pack_items_as_float_texture_bytes(const PrimitiveRecordList& items, std::size_t rows,
                                              std::size_t capacity, std::string_view label) {
    // Always checked here, unlike the compute path, where the capacity is optional.
    check_capacity(items.size(), capacity, label, "macOS");
    const std::size_t count = items.size();
    if (count == 0) {
        return {};
    }
    const std::size_t stride = items.floats_per_record();
    // Each record must fill its texel rows exactly, so rows × TEXEL_FLOATS must equal the record's
    // float count; a record that ends mid-texel is rejected.
    if (rows * TEXEL_FLOATS != stride) {
        throw ArgumentError(fmt::format("Texture rows do not fit the {} records: rows={}, record_floats={}", label,
                                        rows, stride));
    }
    return SharedBytes::build(count * rows * TEXEL_BYTES, [&](std::span<std::byte> out) {
        std::array<float, LARGEST_RECORD> record;
        for (std::size_t i = 0; i < count; ++i) {
            items.write_record(i, record.data());
            for (std::size_t row = 0; row < rows; ++row) {
                // Band layout: row r of every record forms one texture row. With 5 records, row 1
                // of record 2 lands at texel 1 × 5 + 2 = 7, so the texture width equals the record
                // count.
                std::memcpy(out.data() + (row * count + i) * TEXEL_BYTES, record.data() + row * TEXEL_FLOATS,
                            TEXEL_BYTES);
            }
        }
    });
}

PackedBytes pack_texture_slot_if_dirty(const PrimitiveRecordList& items, std::int64_t revision,
                                       SceneUploadSlot& slot, std::uint64_t source_id, std::size_t rows,
                                       std::size_t capacity, std::string_view label) {
    if (slot_matches(slot, source_id, revision, items.size())) {
        return {slot.payload, false};
    }
    SharedBytes payload = pack_items_as_float_texture_bytes(items, rows, capacity, label);
    store_slot(slot, source_id, revision, items.size(), payload);
    return {std::move(payload), true};
}

SharedBytes pack_placed_item_bvh_as_ssbo_bytes(const OrientedBoxBvh& bvh) {
    // The compute layout is the hierarchy's own packed_data(); a hierarchy with no nodes gives
    // empty bytes.
    return bvh.node_count() == 0 ? SharedBytes() : SharedBytes(std::as_bytes(bvh.packed_data()));
}

SharedBytes pack_dropped_stack_bvh_as_ssbo_bytes(const OrientedBoxBvh& bvh) {
    // Dropped stacks use exactly the placed-item layout.
    return pack_placed_item_bvh_as_ssbo_bytes(bvh);
}

SharedBytes pack_placed_item_bvh_as_float_texture_bytes(const OrientedBoxBvh& bvh) {
    // Ties the texture height used by the texture setup to the box rows plus node rows that
    // pack_bvh_as_texture writes.
    static_assert(PLACED_ITEM_BVH_TEXTURE_ROWS == ORIENTED_BOX_ROWS + PLACED_ITEM_BVH_NODE_ROWS);
    return pack_bvh_as_texture(bvh);
}

SharedBytes pack_dropped_stack_bvh_as_float_texture_bytes(const OrientedBoxBvh& bvh) {
    static_assert(DROPPED_STACK_BVH_TEXTURE_ROWS == ORIENTED_BOX_ROWS + PLACED_ITEM_BVH_NODE_ROWS);
    return pack_bvh_as_texture(bvh);
}

PackedBytes pack_oriented_box_bvh_slot_if_dirty(const OrientedBoxBvh& bvh, std::int64_t revision,
                                                SceneUploadSlot& slot, std::uint64_t source_id, BvhPacker packer) {
    // For hierarchies the slot's count is the node count rather than a record count.
    if (slot_matches(slot, source_id, revision, bvh.node_count())) {
        return {slot.payload, false};
    }
    // packer selects the layout: the compute scene passes the SSBO packers, the texture scene the
    // float-texture packers.
    SharedBytes payload = packer(bvh);
    store_slot(slot, source_id, revision, bvh.node_count(), payload);
    return {std::move(payload), true};
}

SharedBytes pack_primary_box_indices_as_ssbo_bytes(std::span<const std::uint32_t> indices) {
    // The indices go out as their own bytes, without repacking; only their count is limited by
    // BOX_CAPACITY.
    if (indices.size() > BOX_CAPACITY) {
        throw ArgumentError(fmt::format("Too many primary box indices for compute renderer: count={}, capacity={}",
                                        indices.size(), BOX_CAPACITY));
    }
    return SharedBytes(std::as_bytes(indices));
}

SharedBytes pack_primary_box_tiles_as_ssbo_bytes(std::span<const TileRange> ranges,
                                                 std::span<const std::uint32_t> indices) {
    if (ranges.size() > PRIMARY_BOX_TILE_CAPACITY) {
        throw ArgumentError(fmt::format("Too many primary box tiles for compute renderer: count={}, capacity={}",
                                        ranges.size(), PRIMARY_BOX_TILE_CAPACITY));
    }
    if (indices.size() > PRIMARY_BOX_TILE_INDEX_CAPACITY) {
        throw ArgumentError(
            fmt::format("Too many primary box tile indices for compute renderer: count={}, capacity={}",
                        indices.size(), PRIMARY_BOX_TILE_INDEX_CAPACITY));
    }
    // The range table always spans the full capacity, each range written as start then count with
    // unused entries zero, so the index list starts at the same word offset whatever the tile
    // count. Example: with 3 ranges, words 0–5 are filled, the rest of the table is zero, and the
    // indices follow the table.
    std::vector<std::uint32_t> words(PRIMARY_BOX_TILE_CAPACITY * PRIMARY_BOX_TILE_RANGE_UINT_COUNT, 0u);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        words[2 * i] = ranges[i].start;
        words[2 * i + 1] = ranges[i].count;
    }
    words.insert(words.end(), indices.begin(), indices.end());
    return SharedBytes(std::as_bytes(std::span<const std::uint32_t>(words)));
}

RenderScenePayload pack_compute_scene_payload_if_dirty(const RenderSceneView& scene, SceneUploadSlots& slots,
                                                       PrimaryBoxPayload primary_boxes) {
    // The scene serial is part of every slot key, so switching scenes repacks even when the
    // revision numbers happen to match.
    const std::uint64_t source = scene.scene_serial();
    RenderScenePayload payload;
    std::tie(payload.sphere_bytes, payload.sphere_dirty) = pack_ssbo_slot_if_dirty(
        scene.spheres(), scene.spheres_revision(), slots.sphere, source, SPHERE_CAPACITY, "spheres");
    std::tie(payload.box_bytes, payload.box_dirty) =
        pack_ssbo_slot_if_dirty(scene.boxes(), scene.boxes_revision(), slots.box, source, BOX_CAPACITY, "boxes");
    std::tie(payload.oriented_box_bytes, payload.oriented_box_dirty) =
        pack_ssbo_slot_if_dirty(scene.oriented_boxes(), scene.oriented_boxes_revision(), slots.oriented_box, source,
                                ORIENTED_BOX_CAPACITY, "oriented boxes");
    std::tie(payload.light_bytes, payload.light_dirty) =
        pack_ssbo_slot_if_dirty(scene.lights(), scene.lights_revision(), slots.light, source, LIGHT_CAPACITY, "lights");
    // A scene with no hierarchy gets the shared empty one, so the packers always receive an
    // object; with zero nodes it packs to empty bytes.
    payload.placed_item_bvh = or_empty(scene.placed_item_bvh());
    std::tie(payload.placed_item_bvh_bytes, payload.placed_item_bvh_dirty) =
        pack_oriented_box_bvh_slot_if_dirty(*payload.placed_item_bvh, scene.placed_item_bvh_revision(),
                                            slots.placed_item_bvh, source, &pack_placed_item_bvh_as_ssbo_bytes);
    payload.dropped_stack_bvh = or_empty(scene.dropped_stack_bvh());
    std::tie(payload.dropped_stack_bvh_bytes, payload.dropped_stack_bvh_dirty) =
        pack_oriented_box_bvh_slot_if_dirty(*payload.dropped_stack_bvh, scene.dropped_stack_bvh_revision(),
                                            slots.dropped_stack_bvh, source, &pack_dropped_stack_bvh_as_ssbo_bytes);
    // The oriented-box list and viewmodel count travel alongside the bytes as they are, not
    // packed.
    payload.oriented_boxes = scene.oriented_boxes();
    payload.num_viewmodel_oriented_boxes = scene.num_viewmodel_oriented_boxes();
    // The primary-box data comes from the caller already built and bypasses the slot cache.
    payload.primary_boxes = std::move(primary_boxes);
    return payload;
}

RenderScenePayload pack_texture_scene_payload(const RenderSceneView& scene, SceneUploadSlots& slots,
                                              const TextureSceneBands& bands) {
    const std::uint64_t source = scene.scene_serial();
    RenderScenePayload payload;
    std::tie(payload.sphere_bytes, payload.sphere_dirty) =
        pack_texture_slot_if_dirty(scene.spheres(), scene.spheres_revision(), slots.sphere, source, bands.sphere_rows,
                                   bands.sphere_capacity, "spheres");
    std::tie(payload.box_bytes, payload.box_dirty) = pack_texture_slot_if_dirty(
        scene.boxes(), scene.boxes_revision(), slots.box, source, bands.box_rows, bands.box_capacity, "boxes");
    std::tie(payload.oriented_box_bytes, payload.oriented_box_dirty) = pack_texture_slot_if_dirty(
        scene.oriented_boxes(), scene.oriented_boxes_revision(), slots.oriented_box, source, bands.oriented_box_rows,
        bands.oriented_box_capacity, "oriented boxes");
    std::tie(payload.light_bytes, payload.light_dirty) =
        pack_texture_slot_if_dirty(scene.lights(), scene.lights_revision(), slots.light, source, bands.light_rows,
                                   bands.light_capacity, "lights");
    payload.placed_item_bvh = or_empty(scene.placed_item_bvh());
    std::tie(payload.placed_item_bvh_bytes, payload.placed_item_bvh_dirty) =
        pack_oriented_box_bvh_slot_if_dirty(*payload.placed_item_bvh, scene.placed_item_bvh_revision(),
                                            slots.placed_item_bvh, source,
                                            &pack_placed_item_bvh_as_float_texture_bytes);
    payload.dropped_stack_bvh = or_empty(scene.dropped_stack_bvh());
    std::tie(payload.dropped_stack_bvh_bytes, payload.dropped_stack_bvh_dirty) =
        pack_oriented_box_bvh_slot_if_dirty(*payload.dropped_stack_bvh, scene.dropped_stack_bvh_revision(),
                                            slots.dropped_stack_bvh, source,
                                            &pack_dropped_stack_bvh_as_float_texture_bytes);
    // Each texture width is the record or node count, matching the band layout, where one column
    // holds one record or node.
    payload.sphere_texture_width = scene.spheres().size();
    payload.box_texture_width = scene.boxes().size();
    payload.oriented_box_texture_width = scene.oriented_boxes().size();
    payload.light_texture_width = scene.lights().size();
    payload.placed_item_bvh_texture_width = payload.placed_item_bvh->node_count();
    payload.dropped_stack_bvh_texture_width = payload.dropped_stack_bvh->node_count();
    payload.oriented_boxes = scene.oriented_boxes();
    payload.num_viewmodel_oriented_boxes = scene.num_viewmodel_oriented_boxes();
    return payload;
}

SharedBytes write_payload_if_changed(GpuStorageBuffer& target, const SharedBytes& new_bytes,
                                     const SharedBytes& cached_bytes, std::size_t offset) {
    // Empty bytes never write, so the buffer keeps its previous contents. The new bytes are
    // returned for the caller to keep as the next call's cached_bytes.
    if (!new_bytes.empty() && new_bytes != cached_bytes) {
        target.write(new_bytes.span(), offset);
    }
    return new_bytes;
}

SharedBytes write_texture_prefix_payload_if_changed(GpuFloatTexture& target, const SharedBytes& new_bytes,
                                                    const SharedBytes& cached_bytes, int width, int rows, int y) {
    if (!new_bytes.empty() && new_bytes != cached_bytes) {
        // The write starts at column 0 and row y and covers width × rows texels, so only that band
        // of the texture changes.
        target.write(new_bytes.span(), 0, y, width, rows);
    }
    return new_bytes;
}

}  // namespace voxmire
