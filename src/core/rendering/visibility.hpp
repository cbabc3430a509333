// Conservative CPU visibility for the scene's choice of what to publish: the camera ray cone
// (four planes through the camera bounding every primary ray of the render area plus a pixel
// margin) with box, swept-box and sphere tests, a point-light range test, and the ray-bias and
// shadow constants that equal the shaders' own. Every doubtful input (an invalid cone, a
// non-finite value, a negative size, margin or radius) answers "may be visible". Pure functions.
#pragma once

#include <array>
#include <vector>

#include "core/rendering/camera_view.hpp"
#include "utils/math_utils.hpp"

namespace voxmire {

struct PixelSize;

inline constexpr double CAMERA_CONE_ROUNDING_FACTOR = 9.5367431640625e-07;  // 2^-20
// Equal to the shaders' DIRECTIONAL_SHADOW_MAX_T, SUN_SHADOW_MIN_LIGHT, SHADOW_RAY_BIAS and
// WATER_TRANSMISSION_RAY_BIAS.
inline constexpr double DIRECTIONAL_SHADOW_MAX_DISTANCE = 192.0;
inline constexpr double SUN_SHADOW_MIN_LIGHT = 0.05;
inline constexpr double SHADOW_RAY_ORIGIN_BIAS = 0.001;
inline constexpr double WATER_TRANSMISSION_RAY_ORIGIN_BIAS = 0.01;
inline constexpr double DYNAMIC_BOX_INFLUENCE_MARGIN = SHADOW_RAY_ORIGIN_BIAS + WATER_TRANSMISSION_RAY_ORIGIN_BIAS;

struct CameraRayCone {
    Vec3 camera_position{};
    // Per side plane: normal x, y, z, then their absolute values; empty for an invalid cone.
    std::vector<std::array<double, 6>> plane_coefficients;
    bool valid = true;

    bool operator==(const CameraRayCone&) const = default;
};

CameraRayCone camera_ray_cone(const CameraView& camera, PixelSize render_size, double camera_plane_scale,
                              double horizontal_margin_pixels = 1.0, double vertical_margin_pixels = 1.0);

// Whether the box (centre, full size), widened by `margin` on every side and swept along `sweep`,
// can reach the inside of the cone.
bool aabb_intersects_camera_ray_cone(const Vec3& center, const Vec3& size, const CameraRayCone& cone,
                                     const Vec3& sweep = {0.0, 0.0, 0.0}, double margin = 0.0);
bool sphere_intersects_camera_ray_cone(const Vec3& center, double radius, const CameraRayCone& cone);
// A range of 0 or less counts as unbounded.
bool aabb_intersects_point_light_range(const Vec3& center, const Vec3& size, const Vec3& light_position,
                                       double light_range);

}  // namespace voxmire
