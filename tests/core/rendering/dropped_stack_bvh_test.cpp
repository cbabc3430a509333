/*
 * Tests the dropped-stack bounding hierarchy: how many boxes cast shadows, the capacity limit, and
 * the batched pose update. The pose test builds per-box motions from the hierarchy's own boxes,
 * updates them at blend 0.5, and rebuilds every expected pose, which is a translation plus a bob
 * and a rotation about Y. It also compares the result with the single-stack writer and checks that
 * the leaves were refitted. Each box record is 24 floats and each node is 8 floats; the test reads
 * poses and leaf minimums at those strides.
 */
#include "core/rendering/dropped_stack_bvh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Blocks get a 0.16 half-size cube and sprites a 0.0078125 half-thickness on Z. Every box gets
// material 5, which the pose test checks is kept.
std::shared_ptr<OrientedBox> stack_box(float x, OrientedBoxMaterialKind kind) {
    const Vec3f half = kind == OrientedBoxMaterialKind::BLOCK ? Vec3f{0.16f, 0.16f, 0.16f}
                                                               : Vec3f{0.16f, 0.16f, 0.0078125f};
    return std::make_shared<OrientedBox>(Vec3f{x, 0.0f, 0.0f}, half, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1},
                                         Vec3f{1, 1, 1}, false, true, kind, 5);
}

TEST(DroppedStackBvhTest, BlocksCastShadowsAndSpritesDoNot) {
    const std::vector boxes = {stack_box(0, OrientedBoxMaterialKind::BLOCK), stack_box(1, OrientedBoxMaterialKind::ITEM_SPRITE),
                               stack_box(2, OrientedBoxMaterialKind::BLOCK), stack_box(3, OrientedBoxMaterialKind::ITEM_SPRITE),
                               stack_box(4, OrientedBoxMaterialKind::BLOCK)};
    // Five boxes with three blocks give three shadow casters, because sprites are not counted.
    EXPECT_EQ(build_dropped_stack_bvh(boxes)->shadow_caster_count(), 3u);
    // An empty input yields the shared empty hierarchy rather than a new one.
    EXPECT_EQ(build_dropped_stack_bvh({}), empty_dropped_stack_bvh());

    std::vector<std::shared_ptr<OrientedBox>> too_many;
    for (int i = 0; i < 257; ++i) {
        too_many.push_back(stack_box(float(i), OrientedBoxMaterialKind::BLOCK));
    }
    // 257 boxes is one over the capacity of 256, and the error reports both numbers.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { build_dropped_stack_bvh(too_many); }),
              "Too many dropped-stack boxes for the renderer: count=257, capacity=256");
}

TEST(DroppedStackBvhTest, BatchedTransformWritesInterpolatedPosesAndRefits) {
    std::vector<std::shared_ptr<OrientedBox>> boxes;
    std::vector<DroppedStackMotion> stacks;
    for (int i = 0; i < 20; ++i) {
        boxes.push_back(stack_box(float(i), i % 2 == 0 ? OrientedBoxMaterialKind::BLOCK : OrientedBoxMaterialKind::ITEM_SPRITE));
    }
    const DroppedStackBvhPtr bvh = build_dropped_stack_bvh(boxes);
    // Motions are built in the hierarchy's box order: previous origin, that origin plus (2, 4, 6),
    // phase 0.4·x, and grounded only for x < 10.
    for (const auto& box : bvh->boxes()) {
        const Vec3f at = box->origin();
        stacks.push_back({at, {at[0] + 2.0f, at[1] + 4.0f, at[2] + 6.0f}, 0.4 * at[0], at[0] < 10.0f});
    }
    update_and_refit_dropped_stack_bvh(*bvh, stacks, 0.5);

    for (std::size_t row = 0; row < stacks.size(); ++row) {
        const DroppedStackMotion& stack = stacks[row];
        // The bob applies only to grounded stacks. For row 2 (x = 2, phase 0.8): bob =
        // sin(2.4)·0.025 ≈ 0.0169, angle = 1.4, and the position is (3, 2.0169, 3).
        const double bob = stack.is_grounded ? std::sin(stack.rotation_phase * 3.0) * 0.025 : 0.0;
        const double angle = stack.rotation_phase * 1.75;
        const auto record = bvh->box_data().subspan(row * 24, 24);
        const std::vector<float> pose(record.begin(), record.begin() + 15);
        // At blend 0.5 the position is previous + (1, 2, 3). The three axis rows of a rotation
        // about Y are interleaved with the half sizes at [3], [7] and [11], which are taken from
        // the record itself.
        const std::vector<float> expected = {
            float(stack.previous_origin[0] + 1.0), float(double(stack.previous_origin[1]) + 2.0 + bob),
            float(stack.previous_origin[2] + 3.0), record[3], float(std::cos(angle)), 0.0f, float(std::sin(angle)),
            record[7], 0.0f, 1.0f, 0.0f, record[11], float(-std::sin(angle)), 0.0f, float(std::cos(angle))};
        EXPECT_EQ(pose, expected) << "row " << row;
        EXPECT_EQ(record[11], row % 2 == 0 ? 0.16f : 0.0078125f) << "half sizes stay";
        EXPECT_EQ(bvh->boxes()[row]->material_id(), 5);

        // The scene's per-stack path below 16 stacks gives the same bits.
        std::array<float, 24> single{};
        write_dropped_stack_transform(single, stack, 0.5);
        // Only the three position floats are compared with the single-stack writer.
        EXPECT_TRUE(std::equal(single.begin(), single.begin() + 3, record.begin()));
    }
    // The nodes were refitted around the moved boxes.
    const OrientedBoxBounds moved = project_oriented_box_bounds(bvh->boxes());
    for (std::size_t k = 0; k < bvh->leaf_node_indices().size(); ++k) {
        // Each node is 8 floats, with its minimum corner first. Each leaf's minimum must equal the
        // projected bounds of its own primitive after the move.
        const auto leaf = bvh->node_data().subspan(bvh->leaf_node_indices()[k] * 8, 8);
        EXPECT_EQ((Vec3f{leaf[0], leaf[1], leaf[2]}), moved.minimums[bvh->leaf_primitive_indices()[k]]);
    }

    // One motion short of the 20 boxes must be rejected, not partly applied.
    stacks.pop_back();
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { update_and_refit_dropped_stack_bvh(*bvh, stacks, 0.5); }),
              "Dropped stacks must match the hierarchy's boxes: stacks=19, boxes=20");
}

}  // namespace
}  // namespace voxmire
