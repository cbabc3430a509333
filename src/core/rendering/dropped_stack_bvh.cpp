/*
 * Builds and animates the oriented-box hierarchy over dropped item stacks, handing tree
 * construction and refitting to the generic oriented-box BVH functions. Each update writes every
 * stack's interpolated, bobbed and spun transform into the hierarchy's box rows, then refits once,
 * so the motion list must follow the hierarchy's box order.
 */
#include "core/rendering/dropped_stack_bvh.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace voxmire {

DroppedStackBvhPtr build_dropped_stack_bvh(std::span<const std::shared_ptr<OrientedBox>> boxes) {
    // The capacity check precedes the empty case, so an oversized list throws before anything is
    // built.
    if (boxes.size() > DROPPED_STACK_BVH_BOX_CAPACITY) {
        throw ArgumentError(fmt::format("Too many dropped-stack boxes for the renderer: count={}, capacity={}",
                                        boxes.size(), DROPPED_STACK_BVH_BOX_CAPACITY));
    }
    if (boxes.empty()) {
        return empty_dropped_stack_bvh();
    }
    const auto casters = static_cast<std::size_t>(std::count_if(boxes.begin(), boxes.end(), [](const auto& box) {
        return box->material_kind() != OrientedBoxMaterialKind::ITEM_SPRITE;
    }));
    const OrientedBoxBounds bounds = project_oriented_box_bounds(boxes);
    return build_oriented_box_bvh(boxes, bounds.origins, bounds.minimums, bounds.maximums,
                                  DROPPED_STACK_BVH_BOX_CAPACITY, "dropped-stack boxes", casters);
}

void refit_dropped_stack_bvh(const DroppedStackBvh& bvh) { refit_oriented_box_bvh(bvh); }

void write_dropped_stack_transform(std::span<float, OrientedBox::FLOAT_COUNT> record,
                                   const DroppedStackMotion& stack, double interpolation) {
    double origin[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const double previous = stack.previous_origin[k];
        // Linear interpolation per axis in double precision: previous 10, current 12 and
        // interpolation 0.25 give 10.5.
        origin[k] = previous + (static_cast<double>(stack.origin[k]) - previous) * interpolation;
    }
    if (stack.is_grounded) {
        origin[1] += std::sin(stack.rotation_phase * DROPPED_STACK_BOB_FREQUENCY) * DROPPED_STACK_BOB_AMPLITUDE;
    }
    // Phase 2 turns the stack by 3.5 radians; the last three rows below are the rows of a rotation
    // about Y.
    const double angle = stack.rotation_phase * DROPPED_STACK_SPIN_RATE;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double rows[4][3] = {{origin[0], origin[1], origin[2]}, {c, 0.0, s}, {0.0, 1.0, 0.0}, {-s, 0.0, c}};
    // Only floats 0-2, 4-6, 8-10 and 12-14 are written; the fourth float of each group and every
    // float from 16 on keep their values.
    for (std::size_t group = 0; group < 4; ++group) {
        for (std::size_t k = 0; k < 3; ++k) {
            record[group * 4 + k] = static_cast<float>(rows[group][k]);
        }
    }
}

void update_and_refit_dropped_stack_bvh(const DroppedStackBvh& bvh, std::span<const DroppedStackMotion> stacks,
                                        double interpolation) {
    // The count is checked before any write, so a mismatch leaves the rows untouched.
    if (stacks.size() != bvh.box_count()) {
        throw ArgumentError(fmt::format("Dropped stacks must match the hierarchy's boxes: stacks={}, boxes={}",
                                        stacks.size(), bvh.box_count()));
    }
    const std::span<float> rows = bvh.box_data();
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        write_dropped_stack_transform(rows.subspan(i * OrientedBox::FLOAT_COUNT).first<OrientedBox::FLOAT_COUNT>(),
                                      stacks[i], interpolation);
    }
    refit_oriented_box_bvh(bvh);
}

}  // namespace voxmire
