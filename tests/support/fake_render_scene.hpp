// A scene for renderer tests: plain lists and hierarchies with revisions the test sets by hand,
// and a committed voxel world of chunks the test places in `chunks`.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "core/rendering/oriented_box_bvh.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "utils/array_identity.hpp"
#include "world/chunk.hpp"

namespace voxmire::testing {

// Every getter returns a public field. Revisions start at 1 and change only when the test bumps
// them. The spans view the member vectors, so resizing a vector invalidates spans taken earlier.
class FakeRenderScene : public RenderSceneView {
public:
    std::uint64_t scene_serial() const override { return serial; }
    std::span<const Sphere> spheres() const override { return spheres_list; }
    std::int64_t spheres_revision() const override { return spheres_rev; }
    std::span<const std::shared_ptr<Box>> boxes() const override { return box_list; }
    std::int64_t boxes_revision() const override { return boxes_rev; }
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const override { return oriented_box_list; }
    std::int64_t oriented_boxes_revision() const override { return oriented_boxes_rev; }
    std::span<const PointLight> lights() const override { return light_list; }
    std::int64_t lights_revision() const override { return lights_rev; }
    const OrientedBoxBvhPtr& placed_item_bvh() const override { return placed_items; }
    std::int64_t placed_item_bvh_revision() const override { return placed_items_rev; }
    const OrientedBoxBvhPtr& dropped_stack_bvh() const override { return dropped_stacks; }
    std::int64_t dropped_stack_bvh_revision() const override { return dropped_stacks_rev; }
    std::size_t num_viewmodel_oriented_boxes() const override { return viewmodel_boxes; }

    std::int64_t get_block_at(const Vec3& position) const override {
        // Each coordinate is floored, so (-0.5, 2.9, 3.0) falls in cell (-1, 2, 3).
        const WorldCell cell{static_cast<std::int64_t>(std::floor(position[0])),
                             static_cast<std::int64_t>(std::floor(position[1])),
                             static_cast<std::int64_t>(std::floor(position[2]))};
        // Below y = -128 the answer is block 3 whether or not a chunk is placed there.
        if (cell.y < -128) {
            return 3;
        }
        const auto location = get_committed_chunk_location(cell);
        // A cell in no placed chunk reports -1.
        return location ? location->chunk->get_block_local(location->local[0], location->local[1], location->local[2])
                        : -1;
    }
    int get_fluid_state_at_grid(const WorldCell& cell) const override {
        const auto location = get_committed_chunk_location(cell);
        // A cell in no placed chunk reports fluid state 0. There is no below-floor case here.
        return location
                   ? location->chunk->get_fluid_state_local(location->local[0], location->local[1], location->local[2])
                   : 0;
    }
    // The cell's chunk is looked up in `chunks`. The returned chunk pointer is taken from the
    // shared_ptr the map holds, so it stays valid only while that entry remains.
    std::optional<RenderChunkLocation> get_committed_chunk_location(const WorldCell& cell) const override {
        const ChunkCoord coord = chunk_of_cell(cell);
        const auto found = chunks.find(coord);
        if (found == chunks.end()) {
            return std::nullopt;
        }
        return RenderChunkLocation{found->second.get(), coord, local_of_cell(cell)};
    }
    DayNightState day_night_state() const override { return day_night; }
    WeatherState weather_state() const override { return weather; }
    double world_elapsed_seconds() const override { return world_seconds; }
    std::optional<WorldCell> selected_block() const override { return selected; }
    std::optional<WorldCell> breaking_block() const override { return breaking; }
    int breaking_stage() const override { return stage; }

    // Drawn from `next_array_identity` when the fake is constructed.
    std::uint64_t serial = next_array_identity();
    std::vector<Sphere> spheres_list;
    std::int64_t spheres_rev = 1;
    std::vector<std::shared_ptr<Box>> box_list;
    std::int64_t boxes_rev = 1;
    std::vector<std::shared_ptr<OrientedBox>> oriented_box_list;
    std::int64_t oriented_boxes_rev = 1;
    std::vector<PointLight> light_list;
    std::int64_t lights_rev = 1;
    // Both BVHs start as `empty_oriented_box_bvh()` rather than null.
    OrientedBoxBvhPtr placed_items = empty_oriented_box_bvh();
    std::int64_t placed_items_rev = 1;
    OrientedBoxBvhPtr dropped_stacks = empty_oriented_box_bvh();
    std::int64_t dropped_stacks_rev = 1;
    std::size_t viewmodel_boxes = 0;

    // An ordered map keyed by chunk coordinate. A coordinate absent from it reads as unloaded.
    std::map<ChunkCoord, std::shared_ptr<Chunk>> chunks;
    DayNightState day_night;
    WeatherState weather;
    double world_seconds = 0.0;
    std::optional<WorldCell> selected;
    std::optional<WorldCell> breaking;
    // -1 goes with the empty `breaking` default.
    int stage = -1;
};

}  // namespace voxmire::testing
