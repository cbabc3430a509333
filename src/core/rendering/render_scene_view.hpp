// What the renderer reads of the live scene every frame: the four primitive lists and the two
// hierarchies, each with a revision the scene raises whenever that category changes (also when
// records change in place), the number of viewmodel boxes at the head of the oriented-box list,
// and the scene's identity, a 64-bit serial that keeps two scenes with equal revisions apart.
// For the frame state it also answers what the committed voxel world holds at a cell (block,
// fluid state, the committed chunk with its light arrays), the day/night and weather states, the
// elapsed world time and the player's selection.
// The scene implements it; the renderer reads it on the main thread between the scene's visual
// sync and the frame uniforms, and the lists stay valid until the scene's next sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <array>
#include <optional>

#include "core/rendering/oriented_box_bvh.hpp"
#include "entities/geometry.hpp"
#include "world/chunk_coord.hpp"
#include "world/environment.hpp"
#include "world/weather.hpp"

namespace voxmire {

class Chunk;

// A committed chunk and the local cell of a world cell inside it (floor modulo the chunk size).
struct RenderChunkLocation {
    const Chunk* chunk = nullptr;
    ChunkCoord coord;
    std::array<int, 3> local{};
};

class RenderSceneView {
public:
    virtual ~RenderSceneView() = default;

    // A serial from next_array_identity(), fixed for the scene's life.
    virtual std::uint64_t scene_serial() const = 0;

    virtual std::span<const Sphere> spheres() const = 0;
    virtual std::int64_t spheres_revision() const = 0;
    virtual std::span<const std::shared_ptr<Box>> boxes() const = 0;
    virtual std::int64_t boxes_revision() const = 0;
    // The viewmodel's boxes first, then the parts of drawn mobs.
    virtual std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const = 0;
    virtual std::int64_t oriented_boxes_revision() const = 0;
    virtual std::span<const PointLight> lights() const = 0;
    virtual std::int64_t lights_revision() const = 0;
    virtual const OrientedBoxBvhPtr& placed_item_bvh() const = 0;
    virtual std::int64_t placed_item_bvh_revision() const = 0;
    virtual const OrientedBoxBvhPtr& dropped_stack_bvh() const = 0;
    virtual std::int64_t dropped_stack_bvh_revision() const = 0;
    virtual std::size_t num_viewmodel_oriented_boxes() const = 0;

    // The block id of the cell at the floor of the position: stone below world Y -128, -1 where
    // no chunk is committed.
    virtual std::int64_t get_block_at(const Vec3& position) const = 0;
    // The cell's fluid state byte, 0 where no chunk is committed.
    virtual int get_fluid_state_at_grid(const WorldCell& cell) const = 0;
    virtual std::optional<RenderChunkLocation> get_committed_chunk_location(const WorldCell& cell) const = 0;
    virtual DayNightState day_night_state() const = 0;
    virtual WeatherState weather_state() const = 0;
    // Never negative.
    virtual double world_elapsed_seconds() const = 0;
    // Absent when nothing is selected or broken.
    virtual std::optional<WorldCell> selected_block() const = 0;
    virtual std::optional<WorldCell> breaking_block() const = 0;
    // -1 when nothing is being broken, else 0 to 9.
    virtual int breaking_stage() const = 0;
};

}  // namespace voxmire
