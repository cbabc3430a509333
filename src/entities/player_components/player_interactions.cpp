#include "entities/player_components/player_interactions.hpp"

#include <algorithm>

#include "entities/player_world.hpp"

namespace voxmire {

void PlayerInteractionController::cancel_current_action(PlayerWorld& world) {
    world.selected_block = NO_TARGET_CELL;
    world.clear_breaking_overlay();
    world.cancel_viewmodel_eat();
}

void PlayerInteractionController::update_build_cooldown(double dt) {
    build_cooldown_ = std::max(0.0, build_cooldown_ - dt);
}

}  // namespace voxmire
