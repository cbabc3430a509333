#include "entities/viewmodel/transforms.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace voxmire {
namespace {

constexpr ViewModelVec3 RIGHT{1.0F, 0.0F, 0.0F};
constexpr ViewModelVec3 TRANSFORMS_UP{0.0F, 1.0F, 0.0F};
constexpr ViewModelVec3 FRONT{0.0F, 0.0F, -1.0F};

void expect_near(const ViewModelVec3& actual, const ViewModelVec3& expected, double tolerance, const char* what) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
}

TEST(ViewModelTransformsTest, ComposedAnglesTurnTheAxesAsNamed) {
    const double quarter = std::numbers::pi / 2.0;
    const ViewModelBasis camera{RIGHT, TRANSFORMS_UP, FRONT};
    // A positive pitch tilts the front towards up, a positive yaw turns it towards -right, a
    // positive roll turns the right axis towards -up.
    expect_near(compose_viewmodel_basis(camera, quarter, 0.0, 0.0).front, TRANSFORMS_UP, 1e-7, "pitch");
    expect_near(compose_viewmodel_basis(camera, 0.0, quarter, 0.0).front, {-1.0F, 0.0F, 0.0F}, 1e-7, "yaw");
    expect_near(compose_viewmodel_basis(camera, 0.0, 0.0, quarter).right, {0.0F, -1.0F, 0.0F}, 1e-7, "roll");
    EXPECT_EQ(compose_viewmodel_basis(camera, 0.0, 0.0, 0.0), camera);
}

TEST(ViewModelTransformsTest, TheAnchorFollowsTheAttackAndPlaceAmounts) {
    const ViewModelVec3 eye{1.0F, 2.0F, 3.0F};
    expect_near(calculate_anchor_center(eye, FRONT, RIGHT, TRANSFORMS_UP, 0.0, 0.0), {1.38F, 1.66F, 2.22F}, 1e-6, "rest");
    // Halfway through an attack: P + F x 0.82 + R x 0.14 + U x (-0.54).
    expect_near(calculate_anchor_center(eye, FRONT, RIGHT, TRANSFORMS_UP, 1.0, 0.0), {1.14F, 1.46F, 2.18F}, 1e-6, "attack");
    // A full place swing: P + F x 0.92 + R x 0.33 + U x (-0.30).
    expect_near(calculate_anchor_center(eye, FRONT, RIGHT, TRANSFORMS_UP, 0.0, 1.0), {1.33F, 1.70F, 2.08F}, 1e-6, "place");
}

TEST(ViewModelTransformsTest, TheRestBasisIsTheCameraRolledByMinusTen) {
    const ViewModelBasis rest = build_animated_viewmodel_basis(RIGHT, TRANSFORMS_UP, FRONT, 0.0, 0.0, 0.0, 0.0, 0.0);
    expect_near(rest.right, {0.98480775F, 0.17364818F, 0.0F}, 1e-7, "right");
    expect_near(rest.up, {-0.17364818F, 0.98480775F, 0.0F}, 1e-7, "up");
    expect_near(rest.front, FRONT, 1e-7, "front");
}

}  // namespace
}  // namespace voxmire
