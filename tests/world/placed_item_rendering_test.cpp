/*
 * Checks build_placed_item_render_box, which turns a placed item into one oriented box. A floor
 * torch stands upright, a ceiling torch hangs flipped, and a wall torch leans out, while the box
 * colour carries the attached face as a vector. Each test builds a box from a PlacedItem made by
 * the helpers below and compares it with hand-worked values. An item type with no placed form must
 * throw ArgumentError.
 */
#include "world/placed_item_rendering.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Compares the three components one by one within a tolerance, since rotated axes are not exact in
// float, and labels each failure with its name and index.
void placed_item_rendering_expect_near(const Vec3f& actual, const Vec3f& expected, double tolerance, const char* what) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
}

PlacedItem placed_item_rendering_torch(const WorldCell& cell, const AttachedFace& face) { return {ItemType::TORCH, cell, face}; }

TEST(PlacedItemRenderingTest, AFloorTorchStandsOnTheBlockBelowWithTheWorldAxes) {
    const OrientedBox box = build_placed_item_render_box(placed_item_rendering_torch({0, 64, 0}, FLOOR_ATTACHED_FACE));
    // The centre is the cell centre in x and z, raised by the half height 0.25 from the cell
    // floor: 64 + 0.25 = 64.25.
    EXPECT_EQ(box.origin(), (Vec3f{0.5F, 64.25F, 0.5F}));
    EXPECT_EQ(box.axis_x(), (Vec3f{1.0F, 0.0F, 0.0F}));
    EXPECT_EQ(box.axis_y(), (Vec3f{0.0F, 1.0F, 0.0F}));
    EXPECT_EQ(box.axis_z(), (Vec3f{0.0F, 0.0F, 1.0F}));
    EXPECT_EQ(box.half_size(), (Vec3f{0.05F, 0.25F, 0.05F}));
    EXPECT_EQ(box.color(), (Vec3f{0.0F, 1.0F, 0.0F}));
    EXPECT_EQ(box.is_emissive(), 1.0F);
    EXPECT_EQ(box.single_bounce_only(), 1.0F);
    EXPECT_EQ(box.material_kind(), OrientedBoxMaterialKind::PLACED_ITEM);
    EXPECT_EQ(box.material_id(), 1);
}

TEST(PlacedItemRenderingTest, ACeilingTorchHangsUpsideDown) {
    const OrientedBox box = build_placed_item_render_box(placed_item_rendering_torch({-3, 10, 7}, CEILING_ATTACHED_FACE));
    // The centre hangs from the cell top: 10 + 1 - 0.25 = 10.75. Flipping y and z keeps the axes
    // right-handed.
    EXPECT_EQ(box.origin(), (Vec3f{-2.5F, 10.75F, 7.5F}));
    EXPECT_EQ(box.axis_y(), (Vec3f{0.0F, -1.0F, 0.0F}));
    EXPECT_EQ(box.axis_z(), (Vec3f{0.0F, 0.0F, -1.0F}));
    EXPECT_EQ(box.color(), (Vec3f{0.0F, -1.0F, 0.0F}));
}

TEST(PlacedItemRenderingTest, AWallTorchLeansAwayFromItsWall) {
    // Face {0, 0, 1} tilts the box by 22.5 degrees about x, so axis_y becomes (0, cos, sin) = (0,
    // 0.9239, 0.3827).
    const OrientedBox box = build_placed_item_render_box(placed_item_rendering_torch({0, 64, 0}, {0, 0, 1}));
    placed_item_rendering_expect_near(box.axis_x(), {1.0F, 0.0F, 0.0F}, 1e-4, "x");
    placed_item_rendering_expect_near(box.axis_y(), {0.0F, 0.9239F, 0.3827F}, 1e-4, "y");
    placed_item_rendering_expect_near(box.axis_z(), {0.0F, -0.3827F, 0.9239F}, 1e-4, "z");
    // y = 64.5 + 0.25 * cos(22.5°) = 64.7310. z = 0.05 * cos + 0.25 * sin = 0.0462 + 0.0957 =
    // 0.1419 from the wall.
    placed_item_rendering_expect_near(box.origin(), {0.5F, 64.7310F, 0.1419F}, 1e-4, "centre");

    // Every wall face: the base touches the wall at the mount height and the box leans out.
    const double tilt = 22.5 * std::numbers::pi / 180.0;
    for (const AttachedFace& face : WALL_ATTACHED_FACES) {
        const OrientedBox wall = build_placed_item_render_box(placed_item_rendering_torch({5, 2, -4}, face));
        const Vec3f n{static_cast<float>(face.x), static_cast<float>(face.y), static_cast<float>(face.z)};
        const double out = 0.05 * std::cos(tilt) + 0.25 * std::sin(tilt);
        // For face (1, 0, 0), x = 5.5 - 0.5 + 0.1419 = 5.1419. The wall lies on the side opposite
        // the face vector, and the centre sits that far out from it.
        const Vec3f expected{static_cast<float>(5.5 - n[0] * 0.5 + n[0] * out),
                             static_cast<float>(2.5 + 0.25 * std::cos(tilt)),
                             static_cast<float>(-3.5 - n[2] * 0.5 + n[2] * out)};
        placed_item_rendering_expect_near(wall.origin(), expected, 1e-5, "wall centre");
        EXPECT_EQ(wall.color(), n);
    }
}

TEST(PlacedItemRenderingTest, AnItemWithoutAPlacedFormIsRefused) {
    // A stick has no placed form, so no box can be built for it.
    EXPECT_THROW(build_placed_item_render_box({ItemType::STICK, {0, 0, 0}, FLOOR_ATTACHED_FACE}), ArgumentError);
}

}  // namespace
}  // namespace voxmire
