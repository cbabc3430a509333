/*
 * Tests for Camera: the front, right and up basis built from yaw and pitch, which readers share
 * until the view actually turns; pitch clamping; and projection of world points to pixels.
 * Projection rounds half to even and refuses points too near the eye, points behind it, and points
 * just beyond a small margin past the screen edge.
 */
#include "entities/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace voxmire {
namespace {

// Float components are compared with double expectations within 1e-6, and each failure names the
// component.
void expect_vector(const std::array<float, 3>& actual, const std::array<double, 3>& expected) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "component " << i;
    }
}

TEST(CameraTest, NewCameraLooksAlongMinusZWithRightAlongPlusX) {
    const Camera camera({0.0, 0.0, 0.0});
    const auto basis = camera.get_basis();
    expect_vector(basis->front, {0.0, 0.0, -1.0});
    expect_vector(basis->right, {1.0, 0.0, 0.0});
    expect_vector(basis->up, {0.0, 1.0, 0.0});
    // The returned handles are compared, not the vectors, so an unchanged camera must hand out the
    // very same basis object.
    EXPECT_EQ(camera.get_basis(), basis) << "readers in one frame share one basis";
}

TEST(CameraTest, BasisIsReplacedOnlyWhenTheViewTurns) {
    Camera camera({0.0, 0.0, 0.0});
    auto basis = camera.get_basis();
    camera.process_mouse(0.0, 0.0);
    camera.pos = {5.0F, 6.0F, 7.0F};
    EXPECT_EQ(camera.get_basis(), basis) << "no motion and moving the eye keep the basis";

    // A large downward mouse move clamps pitch at -89 degrees; that differs from the starting 0,
    // so a new basis is built.
    camera.process_mouse(0.0, 1000.0);
    EXPECT_EQ(camera.pitch(), -89.0);
    EXPECT_NE(camera.get_basis(), basis);
    basis = camera.get_basis();
    camera.process_mouse(0.0, 50.0);
    EXPECT_EQ(camera.pitch(), -89.0);
    EXPECT_EQ(camera.get_basis(), basis) << "pushing against the pitch limit changes nothing";

    // Pitch -120 clamps to -89 and yaw -90 is the starting yaw, the value that gives front (0, 0,
    // -1), so nothing turns; a mouse x of 10 then moves yaw by 1 to -89.
    camera.set_orientation(-90.0, -120.0);
    EXPECT_EQ(camera.get_basis(), basis) << "a restored view clamps the same way";
    camera.process_mouse(10.0, 0.0);
    EXPECT_EQ(camera.yaw(), -89.0);
    EXPECT_NE(camera.get_basis(), basis);
}

TEST(CameraTest, BasisFollowsYawAndPitchFormula) {
    Camera camera({0.0, 0.0, 0.0});
    camera.set_orientation(30.0, 40.0);
    const double yaw = 30.0 * std::numbers::pi / 180.0;
    const double pitch = 40.0 * std::numbers::pi / 180.0;
    const auto basis = camera.get_basis();
    // front = (cos yaw · cos pitch, sin pitch, sin yaw · cos pitch), right is the level unit
    // vector at a right angle to front, and up equals right × front.
    expect_vector(basis->front, {std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)});
    expect_vector(basis->right, {-std::sin(yaw), 0.0, std::cos(yaw)});
    expect_vector(basis->up, {-std::cos(yaw) * std::sin(pitch), std::cos(pitch), -std::sin(yaw) * std::sin(pitch)});
    camera.set_orientation(400.0, 0.0);
    EXPECT_EQ(camera.yaw(), 400.0) << "yaw is never wrapped";
}

TEST(CameraTest, PointStraightAheadProjectsToTheCentreRoundedHalfToEven) {
    const Camera camera({1.0, 2.0, 3.0});
    // The point lies 10 units straight down -Z from the eye, so it lands at the exact centre of
    // 800×600 with depth 10.
    const auto even = camera.project_world_point({1.0, 2.0, -7.0}, 800, 600);
    ASSERT_TRUE(even.has_value());
    EXPECT_EQ(*even, (ScreenProjection{400, 300, 10.0F}));
    const auto odd = camera.project_world_point({1.0, 2.0, -7.0}, 801, 601);
    ASSERT_TRUE(odd.has_value());
    // For 801×601 the centre is (400.5, 300.5); rounding half up would give 401 and 301.
    EXPECT_EQ(odd->x, 400) << "400.5 rounds to even";
    EXPECT_EQ(odd->y, 300) << "300.5 rounds to even";
}

TEST(CameraTest, ProjectionStopsAtTheDepthLimitAndScreenEdgeMargin) {
    struct Case {
        double field_of_view;
        double depth;
        double normalised_x;
        double normalised_y;
        bool projects;
    };
    // At each field of view, depth 0.05 is refused and 0.06 accepted, a point behind the eye never
    // projects, and on either axis a normalised 1.05 projects while 1.06 does not.
    const Case cases[] = {
        {90.0, 0.05, 0.0, 0.0, false},  {90.0, 0.06, 0.0, 0.0, true},  {90.0, -3.0, 0.0, 0.0, false},
        {90.0, 10.0, 1.05, 0.0, true},  {90.0, 10.0, 1.06, 0.0, false}, {90.0, 10.0, 0.0, -1.05, true},
        {90.0, 10.0, 0.0, -1.06, false}, {60.0, 10.0, 1.05, 0.0, true}, {60.0, 10.0, 0.0, 1.06, false},
        {110.0, 4.0, -1.05, 1.05, true}, {110.0, 4.0, -1.06, 0.5, false},
    };
    for (const Case& c : cases) {
        Camera camera({0.0, 0.0, 0.0});
        camera.set_field_of_view(c.field_of_view);
        // fov·π/360 is half the angle in radians, so scale is tan(fov/2); with aspect 200/100 = 2,
        // the point sits at normalised (nx, ny) on the image plane at that depth.
        const double scale = std::tan(c.field_of_view * std::numbers::pi / 360.0);
        const double aspect = 2.0;
        const Vec3 point{c.normalised_x * c.depth * aspect * scale, c.normalised_y * c.depth * scale, -c.depth};
        const auto projected = camera.project_world_point(point, 200, 100);
        EXPECT_EQ(projected.has_value(), c.projects)
            << "fov " << c.field_of_view << " depth " << c.depth << " nx " << c.normalised_x << " ny " << c.normalised_y;
        if (projected && c.projects) {
            // Normalised -1..1 maps to 0..width, and y is flipped so that +1 is the top row; for
            // example nx 1.05 gives 2.05 · 0.5 · 200 = 205, past the 200-pixel edge but inside the
            // margin.
            EXPECT_EQ(projected->x, static_cast<int>(std::nearbyint((c.normalised_x + 1.0) * 0.5 * 200)));
            EXPECT_EQ(projected->y, static_cast<int>(std::nearbyint((1.0 - (c.normalised_y + 1.0) * 0.5) * 100)));
        }
    }
}

}  // namespace
}  // namespace voxmire
