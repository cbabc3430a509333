// A scene for renderer tests: plain lists and hierarchies with revisions the test sets by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/rendering/oriented_box_bvh.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "utils/array_identity.hpp"

namespace voxmire::testing {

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

    std::uint64_t serial = next_array_identity();
    std::vector<Sphere> spheres_list;
    std::int64_t spheres_rev = 1;
    std::vector<std::shared_ptr<Box>> box_list;
    std::int64_t boxes_rev = 1;
    std::vector<std::shared_ptr<OrientedBox>> oriented_box_list;
    std::int64_t oriented_boxes_rev = 1;
    std::vector<PointLight> light_list;
    std::int64_t lights_rev = 1;
    OrientedBoxBvhPtr placed_items = empty_oriented_box_bvh();
    std::int64_t placed_items_rev = 1;
    OrientedBoxBvhPtr dropped_stacks = empty_oriented_box_bvh();
    std::int64_t dropped_stacks_rev = 1;
    std::size_t viewmodel_boxes = 0;
};

}  // namespace voxmire::testing
