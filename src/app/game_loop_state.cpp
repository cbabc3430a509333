/*
 * Implements the pause and inventory toggles and the time accounting. The pause flag decides both
 * whether the inventory may flip and whether time accrues. Each pause toggle and each paused frame
 * empties the accumulator, so no backlog of fixed steps runs on resume.
 */
#include "app/game_loop_state.hpp"

namespace voxmire {

bool GameLoopState::toggle_game_menu_if_requested(bool pause_menu_requested) {
    if (!pause_menu_requested) {
        return false;
    }
    is_game_menu_open = !is_game_menu_open;
    if (is_game_menu_open) {
        is_inventory_menu_open = false;
    }
    accumulator = 0.0;
    return true;
}

bool GameLoopState::toggle_inventory_menu_if_requested(bool inventory_menu_requested) {
    if (!inventory_menu_requested || is_game_menu_open) {
        return false;
    }
    is_inventory_menu_open = !is_inventory_menu_open;
    return true;
}

bool GameLoopState::advance_gameplay_time(double frame_time_for_simulation, double real_elapsed_seconds) {
    // The autosave timer is left untouched while paused, so paused time never counts toward an
    // autosave.
    if (is_game_menu_open) {
        accumulator = 0.0;
        return false;
    }
    accumulator += frame_time_for_simulation;
    autosave_elapsed_seconds += real_elapsed_seconds;
    return true;
}

}  // namespace voxmire
