// The hierarchy over the dropped item stacks. Its topology lives as long as the set of stacks:
// while the same stacks animate, the scene writes their transforms into the hierarchy's rows and
// refits in place; from DROPPED_STACK_BATCH_TRANSFORM_MIN_COUNT stacks on it does both in one
// batched call, below that it writes each stack's box with the same transform function. Main
// thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "core/rendering/oriented_box_bvh.hpp"
#include "core/rendering/render_scene_layout.hpp"

namespace voxmire {

using DroppedStackBvh = OrientedBoxBvh;
using DroppedStackBvhPtr = OrientedBoxBvhPtr;

inline constexpr std::size_t DROPPED_STACK_BATCH_TRANSFORM_MIN_COUNT = 16;
inline constexpr double DROPPED_STACK_BOB_FREQUENCY = 3.0;    // per unit of rotation phase
inline constexpr double DROPPED_STACK_BOB_AMPLITUDE = 0.025;  // blocks, grounded stacks only
inline constexpr double DROPPED_STACK_SPIN_RATE = 1.75;       // radians about Y per unit of phase

// What the render transform reads of one dropped stack: its position at the previous and the
// current fixed step, its rotation phase and whether it rests on the ground.
struct DroppedStackMotion {
    Vec3f previous_origin;
    Vec3f origin;
    double rotation_phase = 0.0;
    bool is_grounded = false;
};

// The shared empty hierarchy under this name.
inline const DroppedStackBvhPtr& empty_dropped_stack_bvh() { return empty_oriented_box_bvh(); }

// Builds over at most DROPPED_STACK_BVH_BOX_CAPACITY boxes ("Too many dropped-stack boxes for
// the renderer: count={n}, capacity=256" beyond); every box not of kind ITEM_SPRITE counts as a
// shadow caster.
DroppedStackBvhPtr build_dropped_stack_bvh(std::span<const std::shared_ptr<OrientedBox>> boxes);

void refit_dropped_stack_bvh(const DroppedStackBvh& bvh);

// Writes a stack's interpolated transform into its 24-float record: the origin lerped by
// `interpolation`, bobbing by sin(3 phase) x 0.025 when grounded, turned by 1.75 phase about Y.
// Computed in 64-bit floats, stored as 32-bit; half sizes, colour, material and flags stay.
void write_dropped_stack_transform(std::span<float, OrientedBox::FLOAT_COUNT> record,
                                   const DroppedStackMotion& stack, double interpolation);

// Writes the transform of every stack into the hierarchy's box rows (stacks listed in the order
// of its boxes) and refits. Another number of stacks than boxes is an ArgumentError.
void update_and_refit_dropped_stack_bvh(const DroppedStackBvh& bvh, std::span<const DroppedStackMotion> stacks,
                                        double interpolation);

}  // namespace voxmire
