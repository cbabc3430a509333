// The program's start menu as one call: open the menu's window, run it and answer whether to
// launch a world and with which selection (the keys the settings store's
// apply_start_screen_selection reads).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/start_menu/start_menu.hpp"

namespace voxmire::ui {

// Blocks until the player launches, quits or closes the window. The menu's window is closed
// when this returns; the game opens its own from the selection's display keys. The store
// defaults to the program's one store; `launch_check` may refuse a launch (the menu then stays).
StartMenuResult show_start_screen(TextSize initial_size = DEFAULT_WINDOWED_SIZE,
                                  const std::string& title = std::string(START_MENU_TITLE),
                                  std::optional<std::reference_wrapper<SettingsManager>> settings_manager = std::nullopt,
                                  LaunchCheck launch_check = {});

}  // namespace voxmire::ui
