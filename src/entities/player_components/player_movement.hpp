// The player's movement keys turned into what its character controller is asked to do in one
// fixed step: the crouch stance (a height change that needs room) and a camera-relative
// horizontal displacement at walking, sprinting, fast-swimming or crouching speed. After the
// step it derives the movement flags from what actually happened; the footsteps, the hunger and
// endurance costs, the crouch edge guard and the debug panel read them. Main thread only.
#pragma once

#include <utility>

namespace voxmire {

class CollisionWorld;
class InputManager;
class Player;

struct PlayerMovementState {
    bool is_walking = false;
    bool is_running = false;
    bool is_fast_swimming = false;
    bool is_crouching = false;

    bool operator==(const PlayerMovementState&) const = default;
};

inline constexpr double PLAYER_CROUCH_SPEED_MULTIPLIER = 0.45;
inline constexpr double WALKING_DISTANCE_EPSILON_SQUARED = 0.00000001;

class PlayerMovementController {
public:
    static constexpr double BASE_SPEED = 2.0;
    static constexpr double SPRINT_MULTIPLIER = 2.5;
    static constexpr double FAST_SWIM_MULTIPLIER = 1.5;
    static constexpr double CROUCH_HEIGHT_TOLERANCE = 0.0001;

    // `player` owns this controller and outlives it.
    PlayerMovementController(Player& player, double standing_height, double crouching_height);

    // Each alive fixed step with controls enabled, before the displacement: crouches while a Ctrl
    // key is held out of liquid, otherwise tries to stand; a refused height change is no error.
    void update_crouch_state(const InputManager& input, CollisionWorld& world);
    // Each alive fixed step with controls disabled: tries to stand.
    void release_crouch_input(CollisionWorld& world);
    // The (dx, dz) in blocks asked of the controller for a step of `dt` seconds. Reads the
    // liquid flag of the previous step and the endurance before this step's cost.
    std::pair<double, double> calculate_horizontal_displacement(double dt, const InputManager& input) const;
    // After the controller step, with the horizontal position from before it.
    void update_walk_run_state(std::pair<double, double> previous_xz, const InputManager& input);
    // Clears walking, running and fast swimming (not crouching).
    void stop_horizontal_movement();
    // Clears all four flags (respawn).
    void reset_movement_state();

    double standing_height() const { return standing_height_; }
    double crouching_height() const { return crouching_height_; }

    PlayerMovementState state;

private:
    void apply_height(CollisionWorld& world, double height);

    Player& player_;
    double standing_height_;
    double crouching_height_;
};

}  // namespace voxmire
