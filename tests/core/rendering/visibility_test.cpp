/*
 * Tests camera_ray_cone and the box, sphere and point-light culling checks built on it. A valid
 * cone holds four planes bounding the render area widened by a pixel. Invalid input yields a cone
 * flagged invalid that culls nothing, and boxes or spheres with negative or NaN sizes are also
 * kept. The last test samples random cameras, render sizes, scales and pixels to show that points
 * on primary rays are never culled.
 */
#include "core/rendering/visibility.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/rendering/renderer_base.hpp"

namespace voxmire {
namespace {

// A NaN used to build invalid positions, sizes and slack values.
constexpr double VisibilityNaN = std::numeric_limits<double>::quiet_NaN();

// Looking along -Z from the origin.
CameraView forward_camera() { return CameraView{}; }

TEST(CameraRayConeTest, InvalidInputGivesAConeThatCullsNothing) {
    const CameraView camera = forward_camera();
    // A zero-width render area, a zero scale and a negative fourth argument each make the cone
    // invalid.
    EXPECT_FALSE(camera_ray_cone(camera, {0, 600}, 1.0).valid);
    EXPECT_FALSE(camera_ray_cone(camera, {800, 600}, 0.0).valid);
    EXPECT_FALSE(camera_ray_cone(camera, {800, 600}, 1.0, -1.0).valid);
    CameraView broken = camera;
    broken.position = {1.0, VisibilityNaN, 2.0};
    const auto cone = camera_ray_cone(broken, {800, 600}, 1.0);
    EXPECT_FALSE(cone.valid);
    // A NaN position gives an invalid cone with no planes, but the position is stored unchanged.
    EXPECT_TRUE(cone.plane_coefficients.empty());
    EXPECT_TRUE(std::isnan(cone.camera_position[1]));
    const auto invalid = camera_ray_cone(camera, {0, 600}, 1.0);
    // An invalid cone keeps every box and sphere.
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({0, 0, 50}, {1, 1, 1}, invalid));
    EXPECT_TRUE(sphere_intersects_camera_ray_cone({0, 0, 50}, 1.0, invalid));
}

TEST(CameraRayConeTest, PlanesBoundTheRenderAreaPlusAPixel) {
    const auto cone = camera_ray_cone(forward_camera(), {100, 100}, 1.0);
    ASSERT_TRUE(cone.valid);
    // The plane coefficient for 1.02 is the normalised coordinate one pixel past the edge of a
    // 100-pixel render, 2 * 101 / 100 - 1, times aspect 1 and scale 1.
    ASSERT_EQ(cone.plane_coefficients.size(), 4U);
    // h x front - right with front (0, 0, -1), right (1, 0, 0), h = 1.02.
    EXPECT_DOUBLE_EQ(cone.plane_coefficients[0][0], -1.0);
    EXPECT_DOUBLE_EQ(cone.plane_coefficients[0][2], -1.02);
    EXPECT_DOUBLE_EQ(cone.plane_coefficients[0][5], 1.02);
    EXPECT_DOUBLE_EQ(cone.plane_coefficients[2][1], -1.0);
    EXPECT_DOUBLE_EQ(cone.plane_coefficients[3][2], -1.02);
}

TEST(CameraRayConeTest, BoxesAndSpheres) {
    const auto cone = camera_ray_cone(forward_camera(), {100, 100}, 1.0);
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({0, 0, -10}, {1, 1, 1}, cone));
    // A box at +Z is behind a camera looking along -Z and is culled. With the extra point (0, 0,
    // -20) passed, the same box is kept.
    EXPECT_FALSE(aabb_intersects_camera_ray_cone({0, 0, 10}, {1, 1, 1}, cone));  // behind
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({0, 0, 10}, {1, 1, 1}, cone, {0, 0, -20}));
    // The unit box at depth 10 touches the right plane (x = 1.02 |z|) with its near left edge at
    // centre x = 11.21: touching is kept, a gap below the slack too, a larger gap is culled.
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({11.21, 0, -10}, {1, 1, 1}, cone));
    // The box size is a full extent. Its far left corner, x = 11.21 - 0.5 = 10.71 at z = -10.5,
    // sits exactly on x = 1.02 * 10.5.
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({11.21 + 1e-6, 0, -10}, {1, 1, 1}, cone));
    // A 0.01 gap exceeds the default slack and the box is culled. A slack of 0.1 on the next line
    // keeps it.
    EXPECT_FALSE(aabb_intersects_camera_ray_cone({11.22, 0, -10}, {1, 1, 1}, cone));
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({11.22, 0, -10}, {1, 1, 1}, cone, {0, 0, 0}, 0.1));
    // A negative size and a NaN slack both keep the box.
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({0, 0, 10}, {-1, 1, 1}, cone));
    EXPECT_TRUE(aabb_intersects_camera_ray_cone({0, 0, 10}, {1, 1, 1}, cone, {0, 0, 0}, VisibilityNaN));
    EXPECT_TRUE(sphere_intersects_camera_ray_cone({0, 0, -5}, 0.5, cone));
    EXPECT_FALSE(sphere_intersects_camera_ray_cone({0, 0, 5}, 0.5, cone));
    // A radius of 6 reaches from z = 5 past the camera into the cone. A negative radius is kept.
    EXPECT_TRUE(sphere_intersects_camera_ray_cone({0, 0, 5}, 6.0, cone));
    EXPECT_TRUE(sphere_intersects_camera_ray_cone({0, 0, 5}, -1.0, cone));
}

TEST(CameraRayConeTest, PointLightRange) {
    // A zero range keeps the box even 50 units away.
    EXPECT_TRUE(aabb_intersects_point_light_range({0, 0, 0}, {1, 1, 1}, {50, 0, 0}, 0.0));
    // The box's nearest face is at x = 0.5, 1.5 from the light. A range of 1.5 touches and is
    // kept; 1.4 falls short and is culled.
    EXPECT_TRUE(aabb_intersects_point_light_range({0, 0, 0}, {1, 1, 1}, {2, 0, 0}, 1.5));
    EXPECT_FALSE(aabb_intersects_point_light_range({0, 0, 0}, {1, 1, 1}, {2, 0, 0}, 1.4));
    // A NaN in the size keeps the box whatever the distance.
    EXPECT_TRUE(aabb_intersects_point_light_range({0, 0, 0}, {1, VisibilityNaN, 1}, {20, 0, 0}, 1.4));
}

Vec3 unit_length(const Vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 visibility_cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Points on the primary rays of random pixels (the render rule: pixel centres over the plane
// scaled by the aspect) are never outside the cone, as points or as tiny spheres.
TEST(CameraRayConeTest, PrimaryRaysOfRandomPixelsAreNeverCulled) {
    // A fixed seed makes every trial repeatable.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        CameraView camera;
        camera.position = {unit(random) * 1000.0, unit(random) * 100.0, unit(random) * 1000.0};
        // Damping the Y component keeps front away from vertical, so its cross product with world
        // up is never zero.
        camera.front = unit_length({unit(random), unit(random) * 0.9, unit(random)});
        camera.right = unit_length(visibility_cross(camera.front, {0.0, 1.0, 0.0}));
        camera.up = unit_length(visibility_cross(camera.right, camera.front));
        // Render sizes range from 1 to 1920 pixels wide and 1 to 1080 high.
        const PixelSize size{1 + static_cast<int>(std::fabs(unit(random)) * 1919),
                             1 + static_cast<int>(std::fabs(unit(random)) * 1079)};
        // The field of view runs from 60 to 110 degrees, and scale is the tangent of half of it.
        const double scale = std::tan((60.0 + 25.0 * (unit(random) + 1.0)) * M_PI / 360.0);
        const auto cone = camera_ray_cone(camera, size, scale);
        for (int pixel = 0; pixel < 50; ++pixel) {
            // Each sample is a pixel centre, an integer plus 0.5.
            const double px = std::floor((unit(random) + 1.0) / 2.0 * size.width) + 0.5;
            const double py = std::floor((unit(random) + 1.0) / 2.0 * size.height) + 0.5;
            // The horizontal offset is widened by the aspect ratio. For example, px = 0.5 on a
            // 100-pixel-wide render gives -0.99 * aspect * scale.
            const double a = (2.0 * px / size.width - 1.0) * size.width / size.height * scale;
            const double b = (2.0 * py / size.height - 1.0) * scale;
            // Ray distances run from 0.05 up to about 600.
            const double t = 0.05 + (unit(random) + 1.0) * 300.0;
            Vec3 point{};
            for (int axis = 0; axis < 3; ++axis) {
                point[axis] = camera.position[axis] +
                              t * (camera.front[axis] + a * camera.right[axis] + b * camera.up[axis]);
            }
            // The same point is tested as a zero-size box and as a zero-radius sphere.
            ASSERT_TRUE(aabb_intersects_camera_ray_cone(point, {0.0, 0.0, 0.0}, cone)) << trial << " " << pixel;
            ASSERT_TRUE(sphere_intersects_camera_ray_cone(point, 0.0, cone)) << trial << " " << pixel;
        }
    }
}

}  // namespace
}  // namespace voxmire
