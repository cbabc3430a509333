// The running game loop's mutable state: which menu is open, the fixed-step accumulator and the
// autosave timer. One instance is built before the loop; the loop and the menu mediators change
// it on the main thread.
#pragma once

namespace voxmire {

struct GameLoopState {
    bool is_game_menu_open = false;
    bool is_inventory_menu_open = false;
    double accumulator = 0.0;
    double autosave_elapsed_seconds = 0.0;

    // Captured while playing, free while the pause menu or the inventory screen is open.
    bool should_capture_mouse() const { return !is_game_menu_open && !is_inventory_menu_open; }

    // Escape: flips the pause menu; opening it closes the inventory screen. Either way the
    // accumulator is emptied. Returns whether it toggled.
    bool toggle_game_menu_if_requested(bool pause_menu_requested);
    // E: flips the inventory screen unless the pause menu is open. Returns whether it toggled.
    bool toggle_inventory_menu_if_requested(bool inventory_menu_requested);
    // Adds the clamped frame time to the accumulator and the real elapsed time to the autosave
    // timer (slow frames must not stretch the interval); while paused empties the accumulator
    // instead, advances neither and returns false.
    bool advance_gameplay_time(double frame_time_for_simulation, double real_elapsed_seconds);
    void consume_fixed_step(double fixed_dt) { accumulator -= fixed_dt; }
    // The excess beyond the autosave interval is dropped, not carried over.
    void reset_autosave_timer() { autosave_elapsed_seconds = 0.0; }
};

}  // namespace voxmire
