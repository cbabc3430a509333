// Start-up helpers between the start menu and the game window: the window size and mode a
// start-menu selection asks for, and the hand-over of the window library's display from the
// menu's window to the game's. Called once on the main thread, after the start menu returned
// and before the engine is built.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/engine.hpp"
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

// One hold on the window library's display module, taken before the start menu opens its window
// and kept until the game window exists. Closing the module's last hold disconnects from the
// display server, and an X server whose last client disconnects resets itself; a connection
// made during that reset fails, and SDL then passes over its X11 driver and settles on
// "offscreen". Held across the hand-over, the game window opens on the menu's connection with
// the menu's driver. Main thread.
class DisplayModuleHold {
public:
    // Opens the display module, or counts one more use of the open one. StateError with the
    // window library's message when it cannot be opened.
    DisplayModuleHold();
    ~DisplayModuleHold();
    DisplayModuleHold(const DisplayModuleHold&) = delete;
    DisplayModuleHold& operator=(const DisplayModuleHold&) = delete;
};

// Drops every pending window event, so no click or key of the start menu reaches the game;
// opens the display module first when it is closed (a start without the menu).
void clear_pending_menu_events();

// After the start menu closed its window: drops its pending events and opens the game window
// while `menu_display` (the hold taken before the menu) still holds the display module, then
// lets that hold go; the engine holds the module from then on. Fails with the engine's error.
std::unique_ptr<Engine> open_game_window_after_start_menu(std::optional<DisplayModuleHold>& menu_display,
                                                          const EngineOptions& options);

}  // namespace voxmire
