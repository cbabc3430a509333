/*
 * Keeps the rendered eye camera and body box following the character controller. The visual height
 * eases toward the controller's height at a fixed speed, so crouching and standing animate instead
 * of snapping. sync_visuals blends the previous and current physics origins and visual heights by
 * alpha between fixed steps; begin_visual_step has to run before update_visual_height in each step
 * so that the previous value holds the last step's height. The eye's vertical offset scales with
 * the ratio of the current height to the standing height.
 */
#include "entities/player_components/player_visuals.hpp"

#include <algorithm>
#include <cmath>

#include "utils/math_utils.hpp"

namespace voxmire {

namespace {

Vec3 widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

Vec3 plus(const Vec3& a, const std::array<float, 3>& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

}  // namespace

std::array<float, 3> eye_offset_for_height(double height, double standing_height) {
    // Half the standing height gives half the standing eye offset; the clamp stops a taller body
    // from raising the eye above its standing position.
    const double ratio = std::clamp(height / standing_height, 0.0, 1.0);
    return {PLAYER_STANDING_CAMERA_OFFSET[0], static_cast<float>(PLAYER_STANDING_CAMERA_OFFSET[1] * ratio),
            PLAYER_STANDING_CAMERA_OFFSET[2]};
}

PlayerVisuals::PlayerVisuals(const CharacterController& controller, double standing_height,
                             double mouse_sensitivity, double field_of_view)
    : camera(plus(widen(controller.origin), eye_offset_for_height(controller.size[1], standing_height)),
             mouse_sensitivity, field_of_view),
      body(controller.origin, controller.size, {0.2F, 0.2F, 0.8F}, false, true, false, false),
      controller_(controller),
      standing_height_(standing_height),
      visual_height_(controller.size[1]),
      previous_visual_height_(visual_height_),
      camera_offset_(eye_offset_for_height(visual_height_, standing_height)) {}

void PlayerVisuals::begin_visual_step() { previous_visual_height_ = visual_height_; }

void PlayerVisuals::update_visual_height(double dt) {
    const double target = controller_.size[1];
    const double max_step = PLAYER_CROUCH_VISUAL_HEIGHT_SPEED * std::max(0.0, dt);
    const double difference = target - visual_height_;
    // Within one step's reach of the target, the height snaps to it, so it never overshoots and
    // swings back and forth.
    if (std::abs(difference) <= max_step) {
        visual_height_ = target;
    } else {
        visual_height_ += difference > 0.0 ? max_step : -max_step;
    }
    camera_offset_ = eye_offset_for_height(visual_height_, standing_height_);
}

Vec3 PlayerVisuals::get_eye_position() const { return plus(widen(controller_.origin), camera_offset_); }

void PlayerVisuals::reset_to_physical_state() {
    // This snaps straight to the physical state, with no easing or interpolation left over.
    visual_height_ = controller_.size[1];
    previous_visual_height_ = visual_height_;
    camera_offset_ = eye_offset_for_height(visual_height_, standing_height_);
    camera.pos = to_float3(get_eye_position());
    place_body(widen(controller_.origin), visual_height_);
}

void PlayerVisuals::sync_visuals(double alpha) {
    const double a = std::clamp(alpha, 0.0, 1.0);
    Vec3 origin{};
    for (int i = 0; i < 3; ++i) {
        origin[i] = static_cast<double>(controller_.previous_origin[i]) * (1.0 - a) +
                    static_cast<double>(controller_.origin[i]) * a;
    }
    const double height = previous_visual_height_ * (1.0 - a) + visual_height_ * a;
    camera_offset_ = eye_offset_for_height(height, standing_height_);
    camera.pos = to_float3(plus(origin, camera_offset_));
    // The feet come from the physical size, and the body is centred at the feet plus half the
    // eased height, so the box stays on the ground while it shrinks.
    const double feet = origin[1] - static_cast<double>(controller_.size[1]) / 2.0;
    place_body({origin[0], feet + height / 2.0, origin[2]}, height);
}

void PlayerVisuals::place_body(const Vec3& centre, double height) {
    body.origin = to_float3(centre);
    body.size = {controller_.size[0], static_cast<float>(height), controller_.size[2]};
}

}  // namespace voxmire
