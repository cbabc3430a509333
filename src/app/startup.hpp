// Start-up helpers between the start menu and the game window: the window size and mode a
// start-menu selection asks for, the opening of the chosen world while the menu can still show
// a refusal, and the hand-over of the window library's display from the menu's window to the
// game's. Called once on the main thread, after the start menu returned
// and before the engine is built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/engine.hpp"
#include "core/window_system.hpp"
#include "ui/start_menu/start_menu.hpp"
#include "world/world_save_manager.hpp"
#include "world/world_session.hpp"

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

struct OpenedWorld {
    std::unique_ptr<WorldSaveManager> save_manager;
    WorldStartupState state;
};

// Checks the chosen world read-only first, so that a refused world is left as it was, then
// opens (locks) or creates it under `save_root` and loads its metadata. Errors pass: the
// validator's, the save folder's and the world session's.
OpenedWorld open_selected_world(const std::filesystem::path& save_root, const std::string& world_name,
                                std::int64_t selected_seed);

// The start menu's launch check of the game: opens the selection's world into `opened`, or
// answers the refusal's message (and leaves `opened` empty), while the menu can still show it.
ui::LaunchCheck world_opening_launch_check(std::filesystem::path save_root, std::optional<OpenedWorld>& opened);

}  // namespace voxmire
