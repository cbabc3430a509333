/*
 * Turns yaw and pitch in degrees into a lazily built, shared view basis and uses it to map world
 * points to pixel coordinates. Every angle change goes through set_angles, which clamps pitch and
 * drops the cached basis only when a value differs; get_basis rebuilds it on the next read, so
 * callers holding the old pointer keep a consistent snapshot. Projection divides by the depth
 * along front and scales by the aspect ratio and the tangent of half the field of view.
 */
#include "entities/camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "utils/math_utils.hpp"

namespace voxmire {

namespace {

Vec3 widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

Vec3 normalized(const Vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double plane_scale_for(double field_of_view) {
    // This keeps the default of 90 degrees at exactly 1 rather than a rounded tangent.
    if (field_of_view == 90.0) {
        return 1.0;
    }
    return std::tan(field_of_view * std::numbers::pi / 180.0 / 2.0);
}

}  // namespace

Camera::Camera(const Vec3& initial_position, double mouse_sensitivity, double field_of_view)
    : pos(to_float3(initial_position)),
      mouse_sensitivity_(mouse_sensitivity),
      field_of_view_(field_of_view),
      projection_plane_scale_(plane_scale_for(field_of_view)) {}

void Camera::set_mouse_sensitivity(double mouse_sensitivity) { mouse_sensitivity_ = mouse_sensitivity; }

void Camera::set_field_of_view(double field_of_view) {
    field_of_view_ = field_of_view;
    projection_plane_scale_ = plane_scale_for(field_of_view);
}

void Camera::process_mouse(double dx, double dy) {
    set_angles(yaw_ + dx * mouse_sensitivity_, pitch_ - dy * mouse_sensitivity_);
}

void Camera::set_orientation(double yaw, double pitch) { set_angles(yaw, pitch); }

void Camera::set_angles(double yaw, double pitch) {
    // Pitch is clamped before the comparison, so a look pushed past ±89 with yaw unchanged keeps
    // the cached basis.
    const double clamped_pitch = std::clamp(pitch, MIN_PITCH, MAX_PITCH);
    if (yaw == yaw_ && clamped_pitch == pitch_) {
        return;
    }
    yaw_ = yaw;
    pitch_ = clamped_pitch;
    basis_cache_.reset();
}

std::shared_ptr<const CameraBasis> Camera::get_basis() const {
    if (!basis_cache_) {
        const double yaw = yaw_ * std::numbers::pi / 180.0;
        const double pitch = pitch_ * std::numbers::pi / 180.0;
        // With the defaults (yaw -90, pitch 0), front is about (0, 0, -1), right is (1, 0, 0) and
        // up is (0, 1, 0); the pitch limit keeps front off WORLD_UP, so the cross product never
        // vanishes.
        const Vec3 front = normalized({std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)});
        const Vec3 right = normalized(cross(front, widen(WORLD_UP)));
        const Vec3 up = normalized(cross(right, front));
        basis_cache_ = std::make_shared<const CameraBasis>(CameraBasis{to_float3(front), to_float3(right), to_float3(up)});
    }
    return basis_cache_;
}

std::optional<ScreenProjection> Camera::project_world_point(const Vec3& world_pos, int screen_width,
                                                            int screen_height) const {
    const auto basis = get_basis();
    const Vec3 v{world_pos[0] - pos[0], world_pos[1] - pos[1], world_pos[2] - pos[2]};
    const double depth = dot(v, widen(basis->front));
    if (depth <= MIN_PROJECTION_DEPTH) {
        return std::nullopt;
    }
    const double aspect = static_cast<double>(screen_width) / static_cast<double>(screen_height);
    const double nx = dot(v, widen(basis->right)) / depth / (aspect * projection_plane_scale_);
    const double ny = dot(v, widen(basis->up)) / depth / projection_plane_scale_;
    if (std::abs(nx) > SCREEN_EDGE_MARGIN || std::abs(ny) > SCREEN_EDGE_MARGIN) {
        return std::nullopt;
    }
    // On a 1920×1080 screen at 90 degrees, a point 10 ahead and 5 to the right gives nx = 5 / 10 /
    // 1.778 ≈ 0.281 and lands at x = 1230; ny = 0 gives y = 540 because y is flipped.
    const double screen_x = std::nearbyint((nx + 1.0) * 0.5 * screen_width);
    const double screen_y = std::nearbyint((1.0 - (ny + 1.0) * 0.5) * screen_height);
    return ScreenProjection{static_cast<int>(screen_x), static_cast<int>(screen_y), static_cast<float>(depth)};
}

}  // namespace voxmire
