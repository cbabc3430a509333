/*
 * Turns the movement keys into the character controller's stance and horizontal movement for each
 * fixed step, then reads back what actually happened. Crouching goes through try_set_height, and
 * the crouch flag comes from the size the controller ends up with, so a stand-up that is refused
 * for lack of room leaves the player crouched. The displacement uses the camera's front and right
 * axes flattened onto the ground plane, scaled by a base speed and the sprint, swim and crouch
 * multipliers. update_walk_run_state compares the origin before and after the step, so walking
 * into a wall does not count as moving.
 */
#include "entities/player_components/player_movement.hpp"

#include <SDL_keycode.h>

#include <cmath>

#include "core/input_manager.hpp"
#include "entities/player.hpp"

namespace voxmire {

namespace {

// The horizontal part of a camera axis, of unit length unless it has none.
std::pair<double, double> horizontal_unit(const std::array<float, 3>& axis) {
    const double x = axis[0];
    const double z = axis[2];
    const double length = std::sqrt(x * x + z * z);
    if (length > 0.0) {
        return {x / length, z / length};
    }
    // A zero length means both parts are 0, so looking straight up or down makes W and S do
    // nothing.
    return {x, z};
}

}  // namespace

PlayerMovementController::PlayerMovementController(Player& player, double standing_height, double crouching_height)
    : player_(player), standing_height_(standing_height), crouching_height_(crouching_height) {}

void PlayerMovementController::update_crouch_state(const InputManager& input, CollisionWorld& world) {
    const bool wants_crouch = input.keys.is_down(SDLK_LCTRL) || input.keys.is_down(SDLK_RCTRL);
    // Liquid refuses the crouch, so holding Ctrl while swimming tries to stand instead.
    const bool crouch = wants_crouch && !player_.character_controller.is_in_water;
    apply_height(world, crouch ? crouching_height_ : standing_height_);
}

void PlayerMovementController::release_crouch_input(CollisionWorld& world) { apply_height(world, standing_height_); }

void PlayerMovementController::apply_height(CollisionWorld& world, double height) {
    CharacterController& controller = player_.character_controller;
    controller.try_set_height(world, height);
    // The tolerance absorbs float rounding, so a size stored as float still counts as standing at
    // full height.
    state.is_crouching = static_cast<double>(controller.size[1]) < standing_height_ - CROUCH_HEIGHT_TOLERANCE;
}

std::pair<double, double> PlayerMovementController::calculate_horizontal_displacement(double dt,
                                                                                      const InputManager& input) const {
    const auto basis = player_.camera().get_basis();
    const auto [forward_x, forward_z] = horizontal_unit(basis->front);
    const auto [right_x, right_z] = horizontal_unit(basis->right);

    const bool in_liquid = player_.character_controller.is_in_water;
    const bool crouching_on_land = state.is_crouching && !in_liquid;
    double sprint = 1.0;
    // Shift is ignored while crouching on land, and the crouch multiplier applies only on land.
    if (input.keys.is_down(SDLK_LSHIFT) && !crouching_on_land && player_.can_use_endurance()) {
        sprint = in_liquid ? FAST_SWIM_MULTIPLIER : SPRINT_MULTIPLIER;
    }
    const double crouch = crouching_on_land ? PLAYER_CROUCH_SPEED_MULTIPLIER : 1.0;
    // At 2 blocks/s, sprinting gives 5, fast swimming 3 and crouching 0.9; a 0.05 s sprinting step
    // moves 0.25 blocks per key.
    const double step = BASE_SPEED * sprint * crouch * dt;

    // Diagonals are not normalised: W with A or D moves sqrt 2 times as far.
    double dx = 0.0;
    double dz = 0.0;
    if (input.keys.is_down(SDLK_w)) {
        dx += forward_x * step;
        dz += forward_z * step;
    }
    if (input.keys.is_down(SDLK_s)) {
        dx -= forward_x * step;
        dz -= forward_z * step;
    }
    if (input.keys.is_down(SDLK_a)) {
        dx -= right_x * step;
        dz -= right_z * step;
    }
    if (input.keys.is_down(SDLK_d)) {
        dx += right_x * step;
        dz += right_z * step;
    }
    return {dx, dz};
}

void PlayerMovementController::update_walk_run_state(std::pair<double, double> previous_xz, const InputManager& input) {
    const CharacterController& controller = player_.character_controller;
    const double moved_x = static_cast<double>(controller.origin[0]) - previous_xz.first;
    const double moved_z = static_cast<double>(controller.origin[2]) - previous_xz.second;
    // The squared threshold of 1e-8 means a step has to move more than 0.0001 blocks to count as
    // moving.
    const bool moved = moved_x * moved_x + moved_z * moved_z > WALKING_DISTANCE_EPSILON_SQUARED;
    const bool sprint_key = input.keys.is_down(SDLK_LSHIFT);
    const bool in_liquid = controller.is_in_water;

    state.is_walking = controller.is_grounded && !in_liquid && !state.is_crouching && moved;
    // Running requires walking, so sprinting in the air or while crouched costs no endurance; fast
    // swimming requires only liquid, movement and endurance.
    state.is_running = state.is_walking && sprint_key && player_.can_use_endurance();
    state.is_fast_swimming = in_liquid && moved && sprint_key && player_.can_use_endurance();
}

void PlayerMovementController::stop_horizontal_movement() {
    state.is_walking = false;
    state.is_running = false;
    state.is_fast_swimming = false;
}

void PlayerMovementController::reset_movement_state() { state = PlayerMovementState{}; }

}  // namespace voxmire
