// What the player does to the world, as far as the fixed step and the lifecycle drive it: the
// placement cooldown, which counts fixed steps so that a held right button repeats at the same
// rate at any frame rate, and the cancellation that clears the target, the breaking overlay and
// the eating animation when the inventory opens or the player dies. Main thread only.
#pragma once

namespace voxmire {

class PlayerWorld;

class PlayerInteractionController {
public:
    static constexpr double MAX_INTERACTION_DISTANCE = 3.0;
    static constexpr double PLACEMENT_COOLDOWN_SECONDS = 0.6;

    // Clears the scene's targeted cell and breaking overlay and stops the eating animation.
    // Called when the inventory screen opens, every fixed step while dying or dead and when a
    // step ends in death.
    void cancel_current_action(PlayerWorld& world);
    // Once per alive fixed step.
    void update_build_cooldown(double dt);
    // At death and at respawn.
    void reset_build_cooldown() { build_cooldown_ = 0.0; }

    double build_cooldown() const { return build_cooldown_; }

private:
    double build_cooldown_ = 0.0;
};

}  // namespace voxmire
