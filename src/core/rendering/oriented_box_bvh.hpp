// Linear bounding volume hierarchies over oriented boxes for the ray tracer: boxes sorted along
// a 30-bit Morton curve of their quantised centres, nodes numbered in preorder with an escape
// index each so the GPU walks them without a stack, and the boxes' own records packed in front
// of the nodes in one float array that is uploaded unchanged. Building rebinds every box to its
// row of that array, so later writes through the boxes move the hierarchy's data; a refit then
// recomputes the node bounds in place without touching the topology. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "entities/geometry.hpp"

namespace voxmire {

// Added to every projected half extent so grazing hits survive the float conversion.
inline constexpr float ORIENTED_BOX_BVH_BOUNDS_EPSILON = 0.0001f;
inline constexpr std::size_t BVH_NODE_FLOAT_COUNT = 8;

using OrientedBoxList = std::vector<std::shared_ptr<OrientedBox>>;

// Conservative world-axis bounds of boxes, in input order.
struct OrientedBoxBounds {
    std::vector<Vec3f> origins;
    std::vector<Vec3f> minimums;
    std::vector<Vec3f> maximums;
};

// The internal nodes of one tree depth with their two children.
struct BvhRefitLevel {
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint32_t> left_children;
    std::vector<std::uint32_t> right_children;
};

class OrientedBoxBvh;
// Hierarchies are immutable and compared by identity: the same pointer is the same hierarchy.
using OrientedBoxBvhPtr = std::shared_ptr<const OrientedBoxBvh>;

// Node record: minimum xyz, the leaf's box index (-1 for an internal node); maximum xyz, the
// escape index (the preorder index of the first node after the subtree). The left child of
// internal node i is i + 1, its right child the escape index of the left child.
class OrientedBoxBvh {
public:
    // The boxes in Morton order, each bound to its row of box_data().
    const OrientedBoxList& boxes() const { return boxes_; }
    std::size_t box_count() const { return boxes_.size(); }
    // 2n - 1 for n boxes; consumers test emptiness by it.
    std::size_t node_count() const { return node_count_; }
    // The upload: n box records of 24 floats followed by the node records of 8 floats.
    std::span<const float> packed_data() const { return {packed_.get(), float_count()}; }
    // Box record i at floats [24 i, 24 i + 24): the very records the boxes are bound to, so
    // writing them is writing through the boxes.
    std::span<float> box_data() const { return {packed_.get(), box_count() * OrientedBox::FLOAT_COUNT}; }
    // Read-only outside the refit.
    std::span<const float> node_data() const {
        return {packed_.get() + box_count() * OrientedBox::FLOAT_COUNT, node_count_ * BVH_NODE_FLOAT_COUNT};
    }
    // The node index of every leaf, ascending, and the box index of each of those leaves.
    std::span<const std::uint32_t> leaf_node_indices() const { return leaf_node_indices_; }
    std::span<const std::uint32_t> leaf_primitive_indices() const { return leaf_primitive_indices_; }
    // Internal nodes by depth, deepest first.
    std::span<const BvhRefitLevel> refit_levels() const { return refit_levels_; }
    // Boxes that cast shadows (dropped stacks); fixed for the hierarchy's life.
    std::size_t shadow_caster_count() const { return shadow_caster_count_; }

private:
    friend OrientedBoxBvhPtr build_oriented_box_bvh(std::span<const std::shared_ptr<OrientedBox>>,
                                                    std::span<const Vec3f>, std::span<const Vec3f>,
                                                    std::span<const Vec3f>, std::size_t, std::string_view,
                                                    std::size_t);
    friend void refit_oriented_box_bvh(const OrientedBoxBvh& bvh);
    friend const OrientedBoxBvhPtr& empty_oriented_box_bvh();

    OrientedBoxBvh() = default;
    std::size_t float_count() const {
        return box_count() * OrientedBox::FLOAT_COUNT + node_count_ * BVH_NODE_FLOAT_COUNT;
    }
    float* mutable_node_data() const { return packed_.get() + box_count() * OrientedBox::FLOAT_COUNT; }

    OrientedBoxList boxes_;
    std::size_t node_count_ = 0;
    std::shared_ptr<float[]> packed_;
    std::vector<std::uint32_t> leaf_node_indices_;
    std::vector<std::uint32_t> leaf_primitive_indices_;
    std::vector<BvhRefitLevel> refit_levels_;
    std::size_t shadow_caster_count_ = 0;
};

// The one shared empty hierarchy: no boxes, no nodes, no levels, no casters.
const OrientedBoxBvhPtr& empty_oriented_box_bvh();

// Each box's centre and bounds: per world axis the half extent is |axis_x| hx + |axis_y| hy +
// |axis_z| hz + epsilon, in 32-bit floats.
OrientedBoxBounds project_oriented_box_bounds(std::span<const std::shared_ptr<OrientedBox>> boxes,
                                              float epsilon = ORIENTED_BOX_BVH_BOUNDS_EPSILON);

// Builds over the boxes with the given bounds (input order). More boxes than `capacity` fail
// with ArgumentError "Too many {label} for the renderer: count={n}, capacity={capacity}"; no
// boxes give the empty hierarchy. Centres are quantised to 10 bits per axis in 32-bit floats
// over the span of the finite centres; a centre component that is not finite quantises to 0, so
// it never reaches the float-to-integer conversion. Equal codes keep input order. Bound lists of
// another length than the boxes are an ArgumentError.
OrientedBoxBvhPtr build_oriented_box_bvh(std::span<const std::shared_ptr<OrientedBox>> boxes,
                                         std::span<const Vec3f> origins, std::span<const Vec3f> minimums,
                                         std::span<const Vec3f> maximums, std::size_t capacity, std::string_view label,
                                         std::size_t shadow_caster_count = 0);

// Recomputes every node's bounds in place from the current box records, deepest level first;
// the boxes' set, order and kinds must be unchanged. Node floats 3 and 7 never change.
void refit_oriented_box_bvh(const OrientedBoxBvh& bvh);

}  // namespace voxmire
