/*
 * Builds the camera ray cone as four inward plane normals through the camera, each stored with its
 * absolute components. Boxes, swept boxes and spheres are then tested against every plane, and a
 * shape is culled only when its farthest point along some normal lies clearly below zero, beyond a
 * rounding slack. The light test compares the squared distance from the light to the nearest point
 * of the box with the squared range.
 */
#include "core/rendering/visibility.hpp"

#include <algorithm>
#include <cmath>

#include "core/rendering/renderer_base.hpp"

namespace voxmire {
namespace {

bool all_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

CameraRayCone camera_ray_cone(const CameraView& camera, PixelSize render_size, double camera_plane_scale,
                              double horizontal_margin_pixels, double vertical_margin_pixels) {
    // Any bad size, scale or margin gives an invalid cone, which every test below treats as
    // visible.
    if (render_size.width <= 0 || render_size.height <= 0 || !(camera_plane_scale > 0.0) ||
        horizontal_margin_pixels < 0.0 || vertical_margin_pixels < 0.0) {
        return CameraRayCone{{0.0, 0.0, 0.0}, {}, false};
    }
    const Vec3& position = camera.position;
    if (!all_finite(camera.front) || !all_finite(camera.right) || !all_finite(camera.up) || !all_finite(position) ||
        !std::isfinite(camera_plane_scale) || !std::isfinite(horizontal_margin_pixels) ||
        !std::isfinite(vertical_margin_pixels)) {
        return CameraRayCone{position, {}, false};
    }
    const double height = render_size.height;
    // One pixel spans 2 * scale / height on the camera plane. Example: 1920 x 1080 at scale 1 with
    // 1 pixel margins gives pixel_size about 0.00185, h about 1.7796 and v about 1.00185.
    const double pixel_size = 2.0 * camera_plane_scale / height;
    const double h = render_size.width / height * camera_plane_scale + pixel_size * horizontal_margin_pixels;
    const double v = camera_plane_scale + pixel_size * vertical_margin_pixels;
    const auto plane = [&](double extent, const Vec3& side, double sign) {
        std::array<double, 6> coefficients{};
        for (int axis = 0; axis < 3; ++axis) {
            // With orthonormal front and right, a point a * front + b * right gives a * h - b on
            // the sign -1 plane, which stays non-negative while the point is inside that edge.
            coefficients[axis] = extent * camera.front[axis] + sign * side[axis];
            coefficients[axis + 3] = std::fabs(coefficients[axis]);
        }
        return coefficients;
    };
    return CameraRayCone{position,
                         {plane(h, camera.right, -1.0), plane(h, camera.right, 1.0), plane(v, camera.up, -1.0),
                          plane(v, camera.up, 1.0)},
                         true};
}

bool aabb_intersects_camera_ray_cone(const Vec3& center, const Vec3& size, const CameraRayCone& cone,
                                     const Vec3& sweep, double margin) {
    if (!cone.valid) {
        return true;
    }
    // Working relative to the camera leaves every plane without an offset, since each one passes
    // through it.
    const Vec3 c{center[0] - cone.camera_position[0], center[1] - cone.camera_position[1],
                 center[2] - cone.camera_position[2]};
    if (!all_finite(c) || !all_finite(size) || !all_finite(sweep) || !std::isfinite(margin) || size[0] < 0.0 ||
        size[1] < 0.0 || size[2] < 0.0 || margin < 0.0) {
        return true;
    }
    const Vec3 half{size[0] / 2.0 + margin, size[1] / 2.0 + margin, size[2] / 2.0 + margin};
    for (const auto& p : cone.plane_coefficients) {
        const double dx = c[0] * p[0];
        const double dy = c[1] * p[1];
        const double dz = c[2] * p[2];
        const double d = dx + dy + dz;
        // s is the box's half-extents projected onto the normal, so d + s is the largest value any
        // corner reaches.
        const double s = half[0] * p[3] + half[1] * p[4] + half[2] * p[5];
        const double ex = sweep[0] * p[0];
        const double ey = sweep[1] * p[1];
        const double ez = sweep[2] * p[2];
        // The sweep adds its component only when it moves toward the inside.
        const double w = std::max(0.0, ex + ey + ez);
        // The slack grows with the magnitudes involved, so a box grazing a plane is kept rather
        // than lost to rounding.
        const double slack = (std::fabs(dx) + std::fabs(dy) + std::fabs(dz) + std::fabs(ex) + std::fabs(ey) +
                              std::fabs(ez) + s + w + 1.0) *
                             CAMERA_CONE_ROUNDING_FACTOR;
        if (d + s + w < -slack) {
            return false;
        }
    }
    return true;
}

bool sphere_intersects_camera_ray_cone(const Vec3& center, double radius, const CameraRayCone& cone) {
    if (!cone.valid) {
        return true;
    }
    const Vec3 c{center[0] - cone.camera_position[0], center[1] - cone.camera_position[1],
                 center[2] - cone.camera_position[2]};
    if (!all_finite(c) || !std::isfinite(radius) || radius < 0.0) {
        return true;
    }
    for (const auto& p : cone.plane_coefficients) {
        const double d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2];
        // The normals are not unit length, so the radius is scaled by the normal's length.
        const double s = radius * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const double slack = (std::fabs(d) + s + 1.0) * CAMERA_CONE_ROUNDING_FACTOR;
        if (d + s < -slack) {
            return false;
        }
    }
    return true;
}

bool aabb_intersects_point_light_range(const Vec3& center, const Vec3& size, const Vec3& light_position,
                                       double light_range) {
    if (light_range <= 0.0) {
        return true;
    }
    if (!all_finite(center) || !all_finite(size) || !all_finite(light_position) || !std::isfinite(light_range) ||
        size[0] < 0.0 || size[1] < 0.0 || size[2] < 0.0) {
        return true;
    }
    double squared = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        // Per axis, how far the light sits beyond the box's half-size. Example: light x 10, centre
        // 0, size 4 gives 8.
        const double gap = std::max(std::fabs(light_position[axis] - center[axis]) - size[axis] / 2.0, 0.0);
        squared += gap * gap;
    }
    return squared <= light_range * light_range;
}

}  // namespace voxmire
