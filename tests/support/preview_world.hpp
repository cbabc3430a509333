// The first ray-traced look at a generated world: the chunk window around one land column,
// generated, lit (sky and block light) and summarised as the renderer expects, then uploaded in
// one batch with its loaded bounds; and a still scene over it at noon. The picture tests and the
// renderer benchmarks draw it. Main thread only (the upload needs the GL context).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "core/rendering/camera_view.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "world/chunk.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

class RendererBase;

struct PreviewWorld {
    std::map<ChunkCoord, std::shared_ptr<Chunk>> chunks;
    // The window's voxel bounds, minimum inclusive, maximum exclusive.
    std::array<std::int64_t, 3> min_voxel{};
    std::array<std::int64_t, 3> max_voxel{};
    // The centre column and the Y of its highest block.
    std::int64_t center_x = 0;
    std::int64_t center_z = 0;
    std::int64_t surface_y = 0;
};

// The window's blocks and fluids, no primitives, a fixed time of day and
// the default weather; only the world clock advances (the clouds drift with it).
class PreviewScene final : public RenderSceneView {
public:
    PreviewScene(const PreviewWorld& world, double day_fraction);

    void advance(double seconds) { world_seconds_ += seconds; }

    std::uint64_t scene_serial() const override { return serial_; }
    std::span<const Sphere> spheres() const override { return {}; }
    std::int64_t spheres_revision() const override { return 0; }
    std::span<const std::shared_ptr<Box>> boxes() const override { return {}; }
    std::int64_t boxes_revision() const override { return 0; }
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const override { return {}; }
    std::int64_t oriented_boxes_revision() const override { return 0; }
    std::span<const PointLight> lights() const override { return {}; }
    std::int64_t lights_revision() const override { return 0; }
    const OrientedBoxBvhPtr& placed_item_bvh() const override { return empty_bvh_; }
    std::int64_t placed_item_bvh_revision() const override { return 0; }
    const OrientedBoxBvhPtr& dropped_stack_bvh() const override { return empty_bvh_; }
    std::int64_t dropped_stack_bvh_revision() const override { return 0; }
    std::size_t num_viewmodel_oriented_boxes() const override { return 0; }
    std::int64_t get_block_at(const Vec3& position) const override;
    int get_fluid_state_at_grid(const WorldCell& cell) const override;
    std::optional<RenderChunkLocation> get_committed_chunk_location(const WorldCell& cell) const override;
    DayNightState day_night_state() const override { return day_night_; }
    WeatherState weather_state() const override { return weather_; }
    double world_elapsed_seconds() const override { return world_seconds_; }
    std::optional<WorldCell> selected_block() const override { return std::nullopt; }
    std::optional<WorldCell> breaking_block() const override { return std::nullopt; }
    int breaking_stage() const override { return -1; }

private:
    const PreviewWorld& world_;
    std::uint64_t serial_;
    OrientedBoxBvhPtr empty_bvh_;
    DayNightState day_night_;
    WeatherState weather_;
    double world_seconds_ = 0.0;
};

// The window of (2 r + 1) x (2 v + 1) x (2 r + 1) chunks around the land column nearest the
// origin (searched outward along X), centred vertically on its surface chunk.
PreviewWorld build_preview_world(std::int64_t seed, int render_distance, int vertical_render_distance);

// One upload batch of every chunk, then the loaded bounds.
void upload_preview_world(RendererBase& renderer, const PreviewWorld& world);

// A camera `height` blocks above the centre column's surface, turned by `yaw_degrees` about Y
// from looking along -Z and pitched by `pitch_degrees` (negative looks down).
CameraView preview_camera(const PreviewWorld& world, double height, double yaw_degrees, double pitch_degrees);

}  // namespace voxmire
