// The compute backend's scene buffers and the renderer's scene hooks that drive them.
#include "core/rendering/compute_renderer_scene.hpp"

#include <array>
#include <utility>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/primary_box_culling.hpp"
#include "core/rendering/render_scene_view.hpp"

namespace voxmire {
namespace {

using Buffer = ComputeSceneBuffers::Buffer;

// Pairs a buffer with its full byte size for creation.
struct BufferSize {
    Buffer buffer;
    std::size_t bytes;
};

// In the order the buffers are created.
constexpr std::array<BufferSize, ComputeSceneBuffers::BUFFER_COUNT> BUFFER_SIZES{{
    {Buffer::PLACED_ITEM_BVH, PLACED_ITEM_BVH_COMPUTE_BYTE_SIZE},
    {Buffer::SPHERE, SPHERE_CAPACITY * SPHERE_BYTE_SIZE},
    {Buffer::BOX, BOX_BUFFER_BYTE_SIZE},
    {Buffer::LIGHT, LIGHT_CAPACITY * LIGHT_BYTE_SIZE},
    {Buffer::ORIENTED_BOX, ORIENTED_BOX_CAPACITY * ORIENTED_BOX_BYTE_SIZE},
    {Buffer::DROPPED_STACK_BVH, DROPPED_STACK_BVH_COMPUTE_BYTE_SIZE},
}};

// The enum's underlying value indexes the buffer and last-bytes tables, so the creation order in
// the table above does not matter.
constexpr std::size_t index_of(Buffer buffer) { return static_cast<std::size_t>(buffer); }

// Exactly one box that belongs to the local player.
bool only_local_player_box(std::span<const std::shared_ptr<Box>> boxes) {
    return boxes.size() == 1 && boxes.front()->is_local_player;
}

}  // namespace

// --- ComputeSceneBuffers ---

ComputeSceneBuffers::ComputeSceneBuffers(TileGridSize tile_grid) : tile_grid_(tile_grid) {}

// Defined here, where GpuStorageBuffer is a complete type, as the unique_ptr members need for
// destruction.
ComputeSceneBuffers::~ComputeSceneBuffers() = default;

void ComputeSceneBuffers::create_buffers() {
    for (const auto& [buffer, bytes] : BUFFER_SIZES) {
        // Each call allocates fresh buffers at full size, replacing any existing ones.
        buffers_[index_of(buffer)] = std::make_unique<GpuStorageBuffer>(bytes);
    }
}

void ComputeSceneBuffers::release_buffers() {
    for (const auto& [buffer, bytes] : BUFFER_SIZES) {
        buffers_[index_of(buffer)].reset();
    }
}

void ComputeSceneBuffers::reset() {
    slots_ = SceneUploadSlots{};
    uploaded_payloads_.fill(SharedBytes{});
    // This also forgets the inputs the lists were built from, so the next pack with boxes
    // recomputes them.
    pack_primary_boxes_without_lists(std::nullopt);
    num_primary_box_indices_ = -1;
    num_primary_box_tile_indices_ = -1;
    primary_box_tile_grid_size_ = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE;
    uploaded_primary_box_index_bytes_ = SharedBytes{};
    uploaded_primary_box_tile_bytes_ = SharedBytes{};
    primary_box_uniforms_dirty_ = true;
}

RenderScenePayload ComputeSceneBuffers::pack(const RenderSceneView& scene, const CameraView& camera,
                                             PixelSize render_size, double camera_plane_scale) {
    RenderScenePayload payload = pack_compute_scene_payload_if_dirty(scene, slots_, packed_primary_boxes_);
    const std::span<const std::shared_ptr<Box>> boxes = scene.boxes();
    // Three cases: no boxes gives no list and num_indices -1; only the local player's box gives an
    // empty list and 0; otherwise the lists are recomputed only when the serial, box bytes,
    // camera, render size or plane scale differ from the last computation.
    if (boxes.empty()) {
        pack_primary_boxes_without_lists(std::nullopt);
    } else if (only_local_player_box(boxes)) {
        pack_primary_boxes_without_lists(std::vector<std::uint32_t>{});
    } else {
        PrimaryBoxInputs inputs{scene.scene_serial(), payload.box_bytes, camera, render_size, camera_plane_scale};
        if (inputs != primary_box_inputs_) {
            pack_primary_box_lists(boxes, std::move(inputs));
        }
    }
    // The payload always carries the current list state, whether or not it was recomputed this
    // call.
    payload.primary_boxes = packed_primary_boxes_;
    return payload;
}

void ComputeSceneBuffers::pack_primary_boxes_without_lists(std::optional<std::vector<std::uint32_t>> indices) {
    // An absent list sends -1 and an empty one 0; tile data is cleared in both cases.
    packed_primary_boxes_.num_indices = indices ? static_cast<int>(indices->size()) : -1;
    packed_primary_boxes_.index_bytes = SharedBytes{};
    packed_primary_boxes_.tiles = PrimaryBoxTilePayload{};
    packed_primary_box_indices_ = std::move(indices);
    // Forgotten inputs make the next scene with several boxes recompute its lists.
    primary_box_inputs_.reset();
}

void ComputeSceneBuffers::pack_primary_box_lists(std::span<const std::shared_ptr<Box>> boxes,
                                                 PrimaryBoxInputs inputs) {
    std::vector<std::uint32_t> candidates =
        conservative_primary_box_indices(boxes, inputs.camera, inputs.render_size, inputs.camera_plane_scale);
    const std::optional<PrimaryBoxTileLists> tile_lists = conservative_primary_box_tile_lists(
        boxes, candidates, inputs.camera, inputs.render_size, inputs.camera_plane_scale, tile_grid_);
    PrimaryBoxTilePayload tiles;
    // Tile data is filled only when tile lists exist and hold at least one index; otherwise the
    // default tile payload is used.
    if (tile_lists && !tile_lists->indices.empty()) {
        tiles.bytes = pack_primary_box_tiles_as_ssbo_bytes(tile_lists->ranges, tile_lists->indices);
        tiles.num_indices = static_cast<int>(tile_lists->indices.size());
        tiles.grid_size = tile_lists->grid_size;
    }
    std::optional<std::vector<std::uint32_t>> packed_indices;
    // The candidate list is kept only when it leaves boxes out; e.g. 10 boxes with 4 candidates
    // send a list of 4, while 10 of 10 send no list and -1.
    if (candidates.size() != boxes.size()) {
        packed_indices = std::move(candidates);
    }
    // The index bytes are rebuilt only when the list differs from the last one packed.
    if (packed_indices != packed_primary_box_indices_) {
        packed_primary_boxes_.index_bytes =
            packed_indices ? pack_primary_box_indices_as_ssbo_bytes(*packed_indices) : SharedBytes{};
        packed_primary_boxes_.num_indices = packed_indices ? static_cast<int>(packed_indices->size()) : -1;
        packed_primary_box_indices_ = std::move(packed_indices);
    }
    // Equal lists keep the bytes object, so the upload's comparison stops at its identity.
    if (tiles.bytes != packed_primary_boxes_.tiles.bytes) {
        packed_primary_boxes_.tiles.bytes = std::move(tiles.bytes);
    }
    packed_primary_boxes_.tiles.num_indices = tiles.num_indices;
    packed_primary_boxes_.tiles.grid_size = tiles.grid_size;
    primary_box_inputs_ = std::move(inputs);
}

void ComputeSceneBuffers::upload(const RenderScenePayload& payload) {
    const PrimaryBoxPayload& primary = payload.primary_boxes;
    // The uniform flag is raised only when a count or the tile grid differs from the values last
    // taken.
    if (primary.num_indices != num_primary_box_indices_ || primary.tiles.num_indices != num_primary_box_tile_indices_ ||
        primary.tiles.grid_size != primary_box_tile_grid_size_) {
        num_primary_box_indices_ = primary.num_indices;
        num_primary_box_tile_indices_ = primary.tiles.num_indices;
        primary_box_tile_grid_size_ = primary.tiles.grid_size;
        primary_box_uniforms_dirty_ = true;
    }
    // A category is written only when its payload marks it dirty; the returned bytes become what
    // is remembered for that buffer.
    const auto write_category = [this](bool dirty, Buffer buffer, const SharedBytes& bytes) {
        if (dirty) {
            SharedBytes& memory = uploaded_payloads_[index_of(buffer)];
            memory = write_payload_if_changed(*buffers_[index_of(buffer)], bytes, memory);
        }
    };
    GpuStorageBuffer& box_buffer = *buffers_[index_of(Buffer::BOX)];
    write_category(payload.sphere_dirty, Buffer::SPHERE, payload.sphere_bytes);
    write_category(payload.box_dirty, Buffer::BOX, payload.box_bytes);
    // The index and tile lists share the box buffer at their own offsets and are compared with
    // their own last bytes on every upload, regardless of box_dirty.
    uploaded_primary_box_index_bytes_ = write_payload_if_changed(box_buffer, primary.index_bytes,
                                                                 uploaded_primary_box_index_bytes_,
                                                                 BOX_INDEX_BUFFER_OFFSET);
    uploaded_primary_box_tile_bytes_ = write_payload_if_changed(box_buffer, primary.tiles.bytes,
                                                                uploaded_primary_box_tile_bytes_,
                                                                BOX_TILE_RANGE_BUFFER_OFFSET);
    write_category(payload.oriented_box_dirty, Buffer::ORIENTED_BOX, payload.oriented_box_bytes);
    write_category(payload.light_dirty, Buffer::LIGHT, payload.light_bytes);
    write_category(payload.placed_item_bvh_dirty, Buffer::PLACED_ITEM_BVH, payload.placed_item_bvh_bytes);
    write_category(payload.dropped_stack_bvh_dirty, Buffer::DROPPED_STACK_BVH, payload.dropped_stack_bvh_bytes);
}

void ComputeSceneBuffers::upload_primary_box_uniforms_if_dirty(PixelSize render_size,
                                                               const UniformWriter& set_for_selected) {
    if (!primary_box_uniforms_dirty_) {
        return;
    }
    const TileGridSize grid = primary_box_tile_grid_size_;
    set_for_selected("num_primary_box_indices", num_primary_box_indices_);
    set_for_selected("num_primary_box_tile_indices", num_primary_box_tile_indices_);
    set_for_selected("primary_box_tile_grid_size", std::array<int, 2>{grid.columns, grid.rows});
    // The scale maps pixels to tiles; e.g. 16 columns over a 1920-pixel width gives 16/1920, about
    // 0.0083 tiles per pixel.
    set_for_selected("primary_box_tile_scale",
                     std::array<double, 2>{static_cast<double>(grid.columns) / render_size.width,
                                           static_cast<double>(grid.rows) / render_size.height});
    primary_box_uniforms_dirty_ = false;
}

// --- The renderer's scene hooks ---

void ComputeRenderer::_reset_scene_upload_cache() {
    RendererBase::_reset_scene_upload_cache();
    // The base class's cache is reset first, then these buffers' slots, remembered bytes and
    // lists.
    scene_buffers_.reset();
}

RenderScenePayload ComputeRenderer::upload_render_scene(const RenderSceneView& scene, const CameraView& camera) {
    // Packing and upload run together; the payload is returned for the frame uniforms that follow.
    RenderScenePayload payload = _pack_render_scene_payload(scene, camera);
    _upload_render_scene_payload(payload);
    return payload;
}

RenderScenePayload ComputeRenderer::_pack_render_scene_payload(const RenderSceneView& scene,
                                                               const CameraView& camera) {
    return scene_buffers_.pack(scene, camera, render_size(), camera_plane_scale());
}

void ComputeRenderer::_upload_render_scene_payload(const RenderScenePayload& payload) {
    scene_buffers_.upload(payload);
}

void ComputeRenderer::_upload_primary_box_uniforms_if_dirty() {
    scene_buffers_.upload_primary_box_uniforms_if_dirty(
        render_size(), [this](std::string_view name, const UniformValue& value) {
            _set_compute_uniform_for_selected(name, value);
        });
}

}  // namespace voxmire
