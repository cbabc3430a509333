/*
 * Builds the placed-item hierarchy. It projects every box's bounds, widens those of PLACED_ITEM
 * boxes over the contact-shadow disc, and passes the result to the shared oriented-box builder
 * with the placed-item capacity. The capacity check and the empty return run here, before any
 * projection.
 */
#include "core/rendering/placed_item_bvh.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Grows one item's bounds over its contact-shadow disc, in 32-bit floats.
void grow_over_contact_shadow(const OrientedBox& box, Vec3f& minimum, Vec3f& maximum) {
    const Vec3f centre = box.origin();
    const Vec3f half = box.half_size();
    const Vec3f axis_y = box.axis_y();
    const Vec3f axis_z = box.axis_z();
    const Vec3f direction = box.color();
    // support_offset is the half depth scaled by how closely axis z lines up with the direction.
    const float support_offset =
        half[2] * std::fabs(axis_z[0] * direction[0] + axis_z[1] * direction[1] + axis_z[2] * direction[2]);
    const float radius = std::max(half[0], half[2]) * PLACED_ITEM_CONTACT_SHADOW_RADIUS_FACTOR;
    for (std::size_t k = 0; k < 3; ++k) {
        const float base = centre[k] - axis_y[k] * half[1];
        const float support = base - direction[k] * support_offset;
        // Per axis, the disc reaches the radius times sqrt(1 − d²) plus its thickness times |d|.
        // Example: direction (0,1,0) with half sizes x 0.25 and z 0.5 gives radius 1.2, so x and z
        // extend ±1.2 and y ±0.0002, each plus epsilon.
        const float extent = std::sqrt(std::max(0.0f, 1.0f - direction[k] * direction[k])) * radius +
                             std::fabs(direction[k]) * PLACED_ITEM_CONTACT_SHADOW_SURFACE_OFFSET +
                             PLACED_ITEM_BVH_BOUNDS_EPSILON;
        // min and max only widen the projected bounds and never shrink them.
        minimum[k] = std::min(minimum[k], support - extent);
        maximum[k] = std::max(maximum[k], support + extent);
    }
}

}  // namespace

PlacedItemBvhPtr build_placed_item_bvh(std::span<const std::shared_ptr<OrientedBox>> boxes) {
    if (boxes.size() > PLACED_ITEM_BVH_BOX_CAPACITY) {
        throw ArgumentError(fmt::format("Too many placed-item boxes for the renderer: count={}, capacity={}",
                                        boxes.size(), PLACED_ITEM_BVH_BOX_CAPACITY));
    }
    if (boxes.empty()) {
        return empty_placed_item_bvh();
    }
    OrientedBoxBounds bounds = project_oriented_box_bounds(boxes, PLACED_ITEM_BVH_BOUNDS_EPSILON);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i]->material_kind() == OrientedBoxMaterialKind::PLACED_ITEM) {
            grow_over_contact_shadow(*boxes[i], bounds.minimums[i], bounds.maximums[i]);
        }
    }
    return build_oriented_box_bvh(boxes, bounds.origins, bounds.minimums, bounds.maximums,
                                  PLACED_ITEM_BVH_BOX_CAPACITY, "placed-item boxes");
}

}  // namespace voxmire
