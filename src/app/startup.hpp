// Start-up helpers between the start menu and the game window: the window size and mode a
// start-menu selection asks for, and the hand-over of the window library's display from the
// menu's window to the game's. Called once on the main thread, after the start menu returned
// and before the engine is built.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/window_system.hpp"

namespace voxmire {

struct StartScreenDisplayOptions {
    WindowSize size;
    bool fullscreen = false;

    bool operator==(const StartScreenDisplayOptions&) const = default;
};

// "display_size" when it is a valid size, else 1024 x 768; full screen is the truth value of
// "display_fullscreen" (false when missing). A valid size is a pair whose members both convert
// to whole numbers (floats truncated) above 0 that a window can have.
StartScreenDisplayOptions start_screen_display_options(const nlohmann::ordered_json& selected_settings);

// The size to return to when leaving full screen: "display_windowed_size" when valid, else
// 1024 x 768 for a full-screen start and the display size for a windowed one.
WindowSize start_screen_windowed_size(const nlohmann::ordered_json& selected_settings, bool is_fullscreen,
                                      WindowSize display_size);

// Except on macOS: closes the display module when it is open, so the game window is made anew.
void reset_menu_display_for_game_window();

// Opens the display module when it is closed, then drops every pending window event, so no
// click or key of the start menu reaches the game.
void clear_pending_menu_events();

}  // namespace voxmire
