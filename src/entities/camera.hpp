// The first-person view: an eye position, yaw and pitch in degrees and a cached orthonormal basis,
// plus the projection of world points to the screen that nameplates use. The renderer, movement,
// interactions and the viewmodel read the basis; the viewmodel tells a turned view from a still
// one by the basis pointer, so the basis is replaced only when yaw or pitch really changes.
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "utils/math_utils.hpp"

namespace voxmire {

// Three unit vectors in world space, immutable once published.
struct CameraBasis {
    std::array<float, 3> front;
    std::array<float, 3> right;
    std::array<float, 3> up;

    bool operator==(const CameraBasis&) const = default;
};

// Screen x and y in pixels (y grows downward) and the depth along the view direction.
struct ScreenProjection {
    int x;
    int y;
    float depth;

    bool operator==(const ScreenProjection&) const = default;
};

class Camera {
public:
    using Float3 = std::array<float, 3>;

    static constexpr double MIN_PROJECTION_DEPTH = 0.05;
    static constexpr double SCREEN_EDGE_MARGIN = 1.05;
    static constexpr double MIN_PITCH = -89.0;
    static constexpr double MAX_PITCH = 89.0;
    static constexpr Float3 WORLD_UP{0.0F, 1.0F, 0.0F};

    explicit Camera(const Vec3& initial_position, double mouse_sensitivity = 0.1, double field_of_view = 90.0);

    // Called with the settings' values when they are applied.
    void set_mouse_sensitivity(double mouse_sensitivity);
    void set_field_of_view(double field_of_view);

    // Mouse look with the frame's relative motion; moving the mouse down looks down. The basis
    // goes stale only when yaw or pitch actually changes.
    void process_mouse(double dx, double dy);
    // Restores a saved view: yaw unchanged (never wrapped), pitch clamped.
    void set_orientation(double yaw, double pitch);

    // The cached basis, rebuilt first when the view turned since the last call.
    std::shared_ptr<const CameraBasis> get_basis() const;

    // Screen position and depth of a world point, or nothing when it lies at or behind the
    // minimum depth or beyond the screen-edge margin. Both screen sizes must be above 0.
    std::optional<ScreenProjection> project_world_point(const Vec3& world_pos, int screen_width,
                                                        int screen_height) const;

    double yaw() const { return yaw_; }
    double pitch() const { return pitch_; }
    double mouse_sensitivity() const { return mouse_sensitivity_; }
    double field_of_view() const { return field_of_view_; }

    // The eye position; the player's visuals write it every frame.
    Float3 pos;

private:
    void set_angles(double yaw, double pitch);

    double yaw_ = -90.0;
    double pitch_ = 0.0;
    double mouse_sensitivity_;
    double field_of_view_;
    double projection_plane_scale_;
    mutable std::shared_ptr<const CameraBasis> basis_cache_;
};

}  // namespace voxmire
