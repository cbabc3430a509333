// The window library's implementation of WindowSystem: SDL2 with its video, timer and event
// modules, the font module for the menus, and the game's icon. Constructing it initialises
// those modules and loads the icon (so a missing icon fails before any window opens);
// destroying it closes the window, its context and its own references to the modules.
#pragma once

#include <memory>

#include "core/window_system.hpp"

namespace voxmire {

std::unique_ptr<WindowSystem> make_sdl_window_system();

}  // namespace voxmire
