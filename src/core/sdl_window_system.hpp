// The window library's implementation of WindowSystem: SDL2 with its video, timer and event
// modules, the font module for the menus, and the game's icon. Constructing it initialises
// those modules and loads the icon (so a missing icon fails before any window opens);
// destroying it closes the window, its context and its own references to the modules.
//
// Without a display SDL falls back to its offscreen driver and a game would run with no window
// at all; that driver and the dummy one are refused unless the SDL_VIDEODRIVER setting names them.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/window_system.hpp"

namespace voxmire {

std::unique_ptr<WindowSystem> make_sdl_window_system();

// Whether SDL's chosen video driver `driver` can show a window: any driver but "offscreen" and
// "dummy", and those two only when `requested` (the SDL_VIDEODRIVER setting, a comma-separated
// list, absent when unset) names them. Names compare without regard to case, as SDL does.
bool video_driver_shows_windows(std::string_view driver, const char* requested);
// With the video module open: the "No display available: ..." error unless the chosen driver
// shows windows, so no window of the game runs unseen.
void require_display();
// With the video module open: while SDL sees a mouse button held, takes in the display's events
// until it is released or `limit` passes. A window closed under a held button loses its release
// (SDL drops events for windows it no longer has) and SDL then keeps the button held for good.
void await_mouse_release(std::chrono::milliseconds limit);

}  // namespace voxmire
