// What the player looks like from inside and outside: the camera at the eye and the body box,
// both following the controller's physics with a smoothed height (a crouch lowers the eye and
// the body over several steps) and interpolated between fixed steps. The body box is one object
// for the whole run; the scene and the renderer keep hold of it. Main thread only.
#pragma once

#include <array>

#include "entities/camera.hpp"
#include "entities/character_controller.hpp"
#include "entities/geometry.hpp"

namespace voxmire {

inline constexpr std::array<float, 3> PLAYER_STANDING_CAMERA_OFFSET{0.0F, 0.4F, -0.2F};
inline constexpr double PLAYER_CROUCH_VISUAL_HEIGHT_SPEED = 8.0;

// The eye offset from the hitbox centre for a hitbox height; the -0.2 is along world Z.
std::array<float, 3> eye_offset_for_height(double height, double standing_height);

class PlayerVisuals {
public:
    // `controller` must outlive the visuals. The owner passes the settings' mouse sensitivity
    // and field of view.
    PlayerVisuals(const CharacterController& controller, double standing_height, double mouse_sensitivity,
                  double field_of_view);

    // At the start of each fixed step.
    void begin_visual_step();
    // Once per fixed step: moves the shown height toward the physical one at the crouch speed.
    void update_visual_height(double dt);
    // The eye of the physical state (hitbox centre plus the current offset).
    Vec3 get_eye_position() const;
    // Snaps the shown height, the camera and the body to the physical state (respawn).
    void reset_to_physical_state();
    // Once per frame with alpha = accumulator / fixed step; writes into the existing camera and body.
    void sync_visuals(double alpha);

    double visual_height() const { return visual_height_; }
    double previous_visual_height() const { return previous_visual_height_; }
    const std::array<float, 3>& camera_offset() const { return camera_offset_; }

    Camera camera;
    Box body;

private:
    void place_body(const Vec3& centre, double height);

    const CharacterController& controller_;
    double standing_height_;
    double visual_height_;
    double previous_visual_height_;
    std::array<float, 3> camera_offset_;
};

}  // namespace voxmire
