// The compute backend's scene buffers: each frame the six primitive categories are packed when
// their scene revision moved, the primary-box candidate and tile lists are recomputed when the
// boxes, the camera or the render size moved, and only bytes that differ from the last ones
// written reach the GPU.
#include <array>
#include <utility>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/primary_box_culling.hpp"
#include "core/rendering/render_scene_view.hpp"

namespace voxmire {
namespace {

// The last bytes written per category: the index of each in the backend's memory.
enum SceneBufferMemory : std::size_t {
    SPHERE_MEMORY = 0,
    BOX_MEMORY = 1,
    LIGHT_MEMORY = 2,
    ORIENTED_BOX_MEMORY = 3,
    PLACED_ITEM_BVH_MEMORY = 4,
    DROPPED_STACK_BVH_MEMORY = 5,
};

bool only_local_player_box(std::span<const std::shared_ptr<Box>> boxes) {
    return boxes.size() == 1 && boxes.front()->is_local_player;
}

}  // namespace

void ComputeRenderer::_reset_scene_upload_cache() {
    RendererBase::_reset_scene_upload_cache();
    scene_upload_slots_ = SceneUploadSlots{};
    uploaded_scene_payloads_.fill(SharedBytes{});
    _pack_primary_boxes_without_lists(std::nullopt);
    num_primary_box_indices_ = -1;
    num_primary_box_tile_indices_ = -1;
    primary_box_tile_grid_size_ = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE;
    uploaded_primary_box_index_bytes_ = SharedBytes{};
    uploaded_primary_box_tile_bytes_ = SharedBytes{};
    primary_box_uniforms_dirty_ = true;
}

RenderScenePayload ComputeRenderer::upload_render_scene(const RenderSceneView& scene, const CameraView& camera) {
    RenderScenePayload payload = _pack_render_scene_payload(scene, camera);
    _upload_render_scene_payload(payload);
    return payload;
}

RenderScenePayload ComputeRenderer::_pack_render_scene_payload(const RenderSceneView& scene,
                                                               const CameraView& camera) {
    RenderScenePayload payload = pack_compute_scene_payload_if_dirty(scene, scene_upload_slots_, packed_primary_boxes_);
    const std::span<const std::shared_ptr<Box>> boxes = scene.boxes();
    if (boxes.empty()) {
        _pack_primary_boxes_without_lists(std::nullopt);
    } else if (only_local_player_box(boxes)) {
        _pack_primary_boxes_without_lists(std::vector<std::uint32_t>{});
    } else {
        PrimaryBoxInputs inputs{scene.scene_serial(), payload.box_bytes, camera, render_size(), camera_plane_scale()};
        if (inputs != primary_box_inputs_) {
            _pack_primary_box_lists(boxes, std::move(inputs));
        }
    }
    payload.primary_boxes = packed_primary_boxes_;
    return payload;
}

void ComputeRenderer::_pack_primary_boxes_without_lists(std::optional<std::vector<std::uint32_t>> indices) {
    packed_primary_boxes_.num_indices = indices ? static_cast<int>(indices->size()) : -1;
    packed_primary_boxes_.index_bytes = SharedBytes{};
    packed_primary_boxes_.tiles = PrimaryBoxTilePayload{};
    packed_primary_box_indices_ = std::move(indices);
    primary_box_inputs_.reset();
}

void ComputeRenderer::_pack_primary_box_lists(std::span<const std::shared_ptr<Box>> boxes, PrimaryBoxInputs inputs) {
    std::vector<std::uint32_t> candidates =
        conservative_primary_box_indices(boxes, inputs.camera, inputs.render_size, inputs.camera_plane_scale);
    const std::optional<PrimaryBoxTileLists> tile_lists = conservative_primary_box_tile_lists(
        boxes, candidates, inputs.camera, inputs.render_size, inputs.camera_plane_scale,
        TileGridSize{PRIMARY_BOX_TILE_GRID_SIZE[0], PRIMARY_BOX_TILE_GRID_SIZE[1]});
    PrimaryBoxTilePayload tiles;
    if (tile_lists && !tile_lists->indices.empty()) {
        tiles.bytes = pack_primary_box_tiles_as_ssbo_bytes(tile_lists->ranges, tile_lists->indices);
        tiles.num_indices = static_cast<int>(tile_lists->indices.size());
        tiles.grid_size = tile_lists->grid_size;
    }
    std::optional<std::vector<std::uint32_t>> packed_indices;
    if (candidates.size() != boxes.size()) {
        packed_indices = std::move(candidates);
    }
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

void ComputeRenderer::_upload_render_scene_payload(const RenderScenePayload& payload) {
    const PrimaryBoxPayload& primary = payload.primary_boxes;
    if (primary.num_indices != num_primary_box_indices_ || primary.tiles.num_indices != num_primary_box_tile_indices_ ||
        primary.tiles.grid_size != primary_box_tile_grid_size_) {
        num_primary_box_indices_ = primary.num_indices;
        num_primary_box_tile_indices_ = primary.tiles.num_indices;
        primary_box_tile_grid_size_ = primary.tiles.grid_size;
        primary_box_uniforms_dirty_ = true;
    }
    const auto write_category = [this](bool dirty, GpuStorageBuffer& buffer, const SharedBytes& bytes,
                                       SceneBufferMemory memory) {
        if (dirty) {
            uploaded_scene_payloads_[memory] = write_payload_if_changed(buffer, bytes, uploaded_scene_payloads_[memory]);
        }
    };
    write_category(payload.sphere_dirty, *sphere_buffer_, payload.sphere_bytes, SPHERE_MEMORY);
    write_category(payload.box_dirty, *box_buffer_, payload.box_bytes, BOX_MEMORY);
    uploaded_primary_box_index_bytes_ = write_payload_if_changed(*box_buffer_, primary.index_bytes,
                                                                 uploaded_primary_box_index_bytes_,
                                                                 BOX_INDEX_BUFFER_OFFSET);
    uploaded_primary_box_tile_bytes_ = write_payload_if_changed(*box_buffer_, primary.tiles.bytes,
                                                                uploaded_primary_box_tile_bytes_,
                                                                BOX_TILE_RANGE_BUFFER_OFFSET);
    write_category(payload.oriented_box_dirty, *oriented_box_buffer_, payload.oriented_box_bytes, ORIENTED_BOX_MEMORY);
    write_category(payload.light_dirty, *light_buffer_, payload.light_bytes, LIGHT_MEMORY);
    write_category(payload.placed_item_bvh_dirty, *placed_item_bvh_buffer_, payload.placed_item_bvh_bytes,
                   PLACED_ITEM_BVH_MEMORY);
    write_category(payload.dropped_stack_bvh_dirty, *dropped_stack_bvh_buffer_, payload.dropped_stack_bvh_bytes,
                   DROPPED_STACK_BVH_MEMORY);
}

void ComputeRenderer::_upload_primary_box_uniforms_if_dirty() {
    if (!primary_box_uniforms_dirty_) {
        return;
    }
    const PixelSize size = render_size();
    const TileGridSize grid = primary_box_tile_grid_size_;
    _set_compute_uniform_for_selected("num_primary_box_indices", num_primary_box_indices_);
    _set_compute_uniform_for_selected("num_primary_box_tile_indices", num_primary_box_tile_indices_);
    _set_compute_uniform_for_selected("primary_box_tile_grid_size", std::array<int, 2>{grid.columns, grid.rows});
    _set_compute_uniform_for_selected(
        "primary_box_tile_scale",
        std::array<double, 2>{static_cast<double>(grid.columns) / size.width,
                              static_cast<double>(grid.rows) / size.height});
    primary_box_uniforms_dirty_ = false;
}

}  // namespace voxmire
