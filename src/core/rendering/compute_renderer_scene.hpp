// The compute backend's scene buffers: the six storage buffers of the scene's primitives, what
// each category last packed and wrote, and the primary-box candidate and tile lists with the
// values their four uniforms send. Each frame the categories are packed when their scene
// revision moved, the lists are recomputed when the boxes, the camera or the render size moved,
// and only bytes that differ from the last ones written reach the GPU.
//
// ComputeRenderer owns one, binds its buffers at its own binding points and hands it the render
// size, the camera plane scale and a writer of the selected programs' uniforms where a step needs
// them. Main thread, with the renderer's context current for the buffer operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/rendering/camera_view.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/scene_renderer.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/shader_compiler/uniform_value.hpp"
#include "utils/shared_bytes.hpp"

namespace voxmire {

class GpuStorageBuffer;
class RenderSceneView;

class ComputeSceneBuffers {
public:
    // One storage buffer per category; the index of each in the buffer and last-bytes tables.
    enum class Buffer : std::size_t { SPHERE, BOX, LIGHT, ORIENTED_BOX, PLACED_ITEM_BVH, DROPPED_STACK_BVH };
    static constexpr std::size_t BUFFER_COUNT = 6;
    // Writes one uniform of the selected ray-trace programs.
    using UniformWriter = std::function<void(std::string_view name, const UniformValue& value)>;

    // `tile_grid`: the grid the tile lists are built for when they fit.
    explicit ComputeSceneBuffers(TileGridSize tile_grid);
    ~ComputeSceneBuffers();
    ComputeSceneBuffers(const ComputeSceneBuffers&) = delete;
    ComputeSceneBuffers& operator=(const ComputeSceneBuffers&) = delete;

    // The six buffers at their full sizes.
    void create_buffers();
    void release_buffers();
    // Null before `create_buffers` and after `release_buffers`.
    const GpuStorageBuffer* buffer(Buffer which) const { return buffers_[static_cast<std::size_t>(which)].get(); }

    // Fresh slots, no bytes remembered, the lists of a scene without boxes, the values in effect
    // -1, -1 and the default grid, the uniform flag raised.
    void reset();
    // The categories through their slots, then the lists for this camera when their inputs moved.
    // Capacity errors ("Too many boxes for compute renderer: ...") propagate before any
    // primary-box state changes.
    RenderScenePayload pack(const RenderSceneView& scene, const CameraView& camera, PixelSize render_size,
                            double camera_plane_scale);
    // Takes the payload's list values (raising the flag when they moved) and writes what changed.
    void upload(const RenderScenePayload& payload);
    void mark_primary_box_uniforms_dirty() { primary_box_uniforms_dirty_ = true; }
    // The four primary-box uniforms when the flag is raised; the flag is lowered afterwards.
    void upload_primary_box_uniforms_if_dirty(PixelSize render_size, const UniformWriter& set_for_selected);

    // The packed candidate list; absent when every box is a candidate.
    const std::optional<std::vector<std::uint32_t>>& packed_primary_box_indices() const {
        return packed_primary_box_indices_;
    }
    // The values the next raised flag sends.
    int num_primary_box_indices() const { return num_primary_box_indices_; }
    int num_primary_box_tile_indices() const { return num_primary_box_tile_indices_; }
    TileGridSize primary_box_tile_grid_size() const { return primary_box_tile_grid_size_; }
    bool primary_box_uniforms_dirty() const { return primary_box_uniforms_dirty_; }

private:
    // What the lists were last computed from; the box records stand for the boxes, the camera's
    // position and basis for its position, yaw and pitch.
    struct PrimaryBoxInputs {
        std::uint64_t scene_serial = 0;
        SharedBytes box_bytes;
        CameraView camera;
        PixelSize render_size;
        double camera_plane_scale = 1.0;

        bool operator==(const PrimaryBoxInputs&) const = default;
    };

    // The packed state for a scene whose camera rays test no list: all boxes (no boxes at all)
    // or none (only the local player's box).
    void pack_primary_boxes_without_lists(std::optional<std::vector<std::uint32_t>> indices);
    void pack_primary_box_lists(std::span<const std::shared_ptr<Box>> boxes, PrimaryBoxInputs inputs);

    TileGridSize tile_grid_;
    std::array<std::unique_ptr<GpuStorageBuffer>, BUFFER_COUNT> buffers_;
    SceneUploadSlots slots_;
    // The bytes last written per buffer from offset 0.
    std::array<SharedBytes, BUFFER_COUNT> uploaded_payloads_{};

    std::optional<std::vector<std::uint32_t>> packed_primary_box_indices_;
    PrimaryBoxPayload packed_primary_boxes_;
    std::optional<PrimaryBoxInputs> primary_box_inputs_;
    int num_primary_box_indices_ = -1;
    int num_primary_box_tile_indices_ = -1;
    TileGridSize primary_box_tile_grid_size_ = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE;
    SharedBytes uploaded_primary_box_index_bytes_;
    SharedBytes uploaded_primary_box_tile_bytes_;
    bool primary_box_uniforms_dirty_ = true;
};

}  // namespace voxmire
