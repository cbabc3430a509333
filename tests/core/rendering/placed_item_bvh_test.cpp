/*
 * Checks the bounding volume hierarchy built over placed-item oriented boxes. It covers the root
 * bounds of a single box, which for PLACED_ITEM boxes are widened to take in a thin contact-shadow
 * disc on the supporting face, the empty list and the 1024-box capacity.
 */
#include "core/rendering/placed_item_bvh.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

std::shared_ptr<OrientedBox> torch(const Vec3f& centre, const Vec3f& face, const Vec3f& axis_y,
                                   const Vec3f& axis_z, OrientedBoxMaterialKind kind) {
    // axis_x is the cross product axis_y × axis_z. For the wall torch, (0.6, 0.8, 0) × (0.8, −0.6,
    // 0) gives (0, 0, −1).
    const Vec3f axis_x{axis_y[1] * axis_z[2] - axis_y[2] * axis_z[1], axis_y[2] * axis_z[0] - axis_y[0] * axis_z[2],
                       axis_y[0] * axis_z[1] - axis_y[1] * axis_z[0]};
    // Half extents are 0.05, 0.25 and 0.05, so the torch is long along axis_y.
    return std::make_shared<OrientedBox>(centre, Vec3f{0.05f, 0.25f, 0.05f}, axis_x, axis_y, axis_z, face, true, true,
                                         kind, 1);
}

struct Bounds {
    Vec3f minimum;
    Vec3f maximum;
};

Bounds root_bounds(const PlacedItemBvh& bvh) {
    const auto root = bvh.node_data();
    // The root node's minimum sits in floats 0 to 2 and its maximum in floats 4 to 6.
    return {{root[0], root[1], root[2]}, {root[4], root[5], root[6]}};
}

TEST(PlacedItemBvhTest, BoundsCoverTheContactShadowDiscOnTheSupport) {
    // A floor torch: the disc of half width 0.05 x 2.4 + 0.0001 around its base point, 0.0003 thick.
    const auto floor = torch({0.5f, 0.25f, 0.5f}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, OrientedBoxMaterialKind::PLACED_ITEM);
    const Bounds floor_bounds = root_bounds(*build_placed_item_bvh(std::vector{floor}));
    EXPECT_FLOAT_EQ(floor_bounds.minimum[0], 0.5f - 0.1201f);
    EXPECT_FLOAT_EQ(floor_bounds.maximum[2], 0.5f + 0.1201f);
    // The base point is at y = 0.25 − 0.25 = 0, and the disc reaches 0.0003 below it.
    EXPECT_FLOAT_EQ(floor_bounds.minimum[1], -0.0003f);
    EXPECT_FLOAT_EQ(floor_bounds.maximum[1], 0.5001f) << "the box itself reaches higher than the disc";

    // A wall torch tilted off a block face at x = 0 (attachment +X): the disc stands on that face,
    // below the base by the depth the tilt gives the box.
    const auto wall = torch({0.2f, 0.5f, 0.5f}, {1, 0, 0}, {0.6f, 0.8f, 0}, {0.8f, -0.6f, 0},
                            OrientedBoxMaterialKind::PLACED_ITEM);
    const Bounds wall_bounds = root_bounds(*build_placed_item_bvh(std::vector{wall}));
    const float base_x = 0.2f - 0.6f * 0.25f;
    // The box's half depth of 0.05 along axis_z, whose x part is 0.8, puts the face 0.04 below the
    // base, so the support is at x = 0.05 − 0.04 = 0.01.
    const float support_x = base_x - 0.05f * 0.8f;
    EXPECT_FLOAT_EQ(wall_bounds.minimum[0], support_x - 0.0003f);
    const float base_y = 0.5f - 0.8f * 0.25f;
    EXPECT_FLOAT_EQ(wall_bounds.minimum[1], base_y - 0.1201f);
    EXPECT_FLOAT_EQ(wall_bounds.minimum[2], 0.5f - 0.1201f);

    // Other kinds keep their plain bounds.
    const auto sprite = torch({0.5f, 0.25f, 0.5f}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, OrientedBoxMaterialKind::BLOCK);
    const Bounds plain = root_bounds(*build_placed_item_bvh(std::vector{sprite}));
    // The box's half width plus a margin of 0.0001, compared exactly rather than as near floats.
    EXPECT_EQ(plain.minimum[0], 0.5f - (0.05f + 0.0001f));
    EXPECT_EQ(plain.minimum[1], 0.25f - (0.25f + 0.0001f));
}

TEST(PlacedItemBvhTest, EmptyListAndCapacity) {
    EXPECT_EQ(build_placed_item_bvh({}), empty_placed_item_bvh());
    std::vector<std::shared_ptr<OrientedBox>> boxes;
    for (int i = 0; i < 1025; ++i) {
        boxes.push_back(std::make_shared<OrientedBox>(Vec3f{float(i), 0.0f, 0.0f}, Vec3f{0.1f, 0.1f, 0.1f}));
    }
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { build_placed_item_bvh(boxes); }),
              "Too many placed-item boxes for the renderer: count=1025, capacity=1024");
    boxes.pop_back();
    // 1024 leaves give a full binary tree of 2 × 1024 − 1 nodes.
    EXPECT_EQ(build_placed_item_bvh(boxes)->node_count(), 2047u);
}

}  // namespace
}  // namespace voxmire
