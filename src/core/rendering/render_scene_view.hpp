// What the renderer reads of the live scene every frame: the four primitive lists and the two
// hierarchies, each with a revision the scene raises whenever that category changes (also when
// records change in place), the number of viewmodel boxes at the head of the oriented-box list,
// and the scene's identity, a 64-bit serial that keeps two scenes with equal revisions apart.
// The scene implements it; the renderer reads it on the main thread between the scene's visual
// sync and the frame uniforms, and the lists stay valid until the scene's next sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/rendering/oriented_box_bvh.hpp"
#include "entities/geometry.hpp"

namespace voxmire {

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
};

}  // namespace voxmire
