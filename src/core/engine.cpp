/*
 * Runs the window and the per-frame platform loop: tick measures frame time, and handle_events
 * polls SDL events, passes each one to input and to react_to_event, and sets the one-frame flags.
 * screen_size_ follows the real window, and windowed_size_ keeps the size to restore on leaving
 * fullscreen. After leaving fullscreen, a pending geometry is forced onto the window on every
 * event pass and every resize until WINDOW_GEOMETRY_SETTLE_MS has passed, so sizes reported in the
 * meantime are overridden.
 */
#include "core/engine.hpp"

#include <algorithm>

#include <SDL.h>

#include "core/sdl_window_system.hpp"

namespace voxmire {
namespace {

// The position that centres a window of `size` on an area of `area` (never off the left or top).
WindowPosition centred_position(WindowSize area, WindowSize size) {
    // Example: a 1280x720 window on a 1920x1080 area is placed at (320, 180). A window larger than
    // the area gets 0 on that axis.
    return WindowPosition{std::max(0, (area.width - size.width) / 2), std::max(0, (area.height - size.height) / 2)};
}

}  // namespace

Engine::Engine(const EngineOptions& options) : Engine(make_sdl_window_system(), make_sdl_platform_input(), options) {}

Engine::Engine(std::unique_ptr<WindowSystem> window, std::unique_ptr<PlatformInput> platform_input,
               const EngineOptions& options)
    : window_(std::move(window)),
      title_(options.title),
      screen_size_{options.width, options.height},
      windowed_size_(options.windowed_size.value_or(screen_size_)),
      is_fullscreen_mode_(options.fullscreen) {
    window_->open_window(title_, screen_size_, is_fullscreen_mode_);
    if (options.minimum_size) {
        window_->set_minimum_size(*options.minimum_size);
    }
    // The window may not be opened at the requested size, so the size actually reported replaces
    // it.
    screen_size_ = real_window_size();
    window_->set_caption(title_);
    // Starts the clock so that the first tick measures from construction.
    last_tick_ms_ = window_->ticks_ms();
    set_mouse_capture(true);
    input_.emplace(std::move(platform_input));
}

Engine::~Engine() = default;

double Engine::tick() {
    const std::uint64_t now = window_->ticks_ms();
    // Example: 16 ms elapsed gives 0.016 s and an fps of 62.5. With no time elapsed, fps keeps its
    // last value instead of dividing by zero.
    const double seconds = static_cast<double>(now - last_tick_ms_) / 1000.0;
    last_tick_ms_ = now;
    if (seconds > 0.0) {
        fps = 1.0 / seconds;
    }
    return seconds;
}

// The next tick then counts only time from this call onward.
void Engine::reset_frame_clock() { last_tick_ms_ = window_->ticks_ms(); }

const std::vector<SDL_Event>& Engine::handle_events() {
    // Per-frame state is cleared before polling, so a pause request lasts exactly one frame.
    input_->reset();
    pause_menu_requested = false;
    events_.clear();
    SDL_Event event;
    while (window_->poll_event(event)) {
        events_.push_back(event);
        input_->process_event(event);
        react_to_event(event);
    }
    // Runs after all of the pass's events, so a resize reported during the pass cannot outlast the
    // pending geometry.
    apply_pending_geometry();
    if (is_mouse_captured_) {
        window_->warp_mouse(screen_size_.width / 2, screen_size_.height / 2);
    }
    input_->update();
    return events_;
}

void Engine::react_to_event(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        is_running = false;
    } else if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
        switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
                pause_menu_requested = true;
                break;
            case SDLK_F1:
                toggle_fullscreen_mode();
                break;
            case SDLK_F2:
                show_debug = !show_debug;
                break;
            case SDLK_PRINTSCREEN:
            case SDLK_F12:
                screenshot_requested = true;
                break;
            default:
                break;
        }
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        handle_video_resize(WindowSize{event.window.data1, event.window.data2});
    }
}

void Engine::set_mouse_capture(bool should_capture) {
    is_mouse_captured_ = should_capture;
    window_->set_mouse_capture(should_capture);
}

void Engine::toggle_fullscreen_mode() {
    const bool was_fullscreen = is_fullscreen_mode_;
    // Both sizes are copied before the switch changes them; the old screen size is the fullscreen
    // area used for centring.
    const WindowSize remembered_windowed = windowed_size_;
    const WindowSize remembered_screen = screen_size_;
    if (was_fullscreen) {
        window_->set_window_mode(windowed_size_, false);
    } else {
        // Remembers the current window size, to restore it on leaving fullscreen.
        windowed_size_ = screen_size_;
        window_->set_window_mode(window_->desktop_size(), true);
    }
    is_fullscreen_mode_ = !was_fullscreen;
    screen_size_ = real_window_size();
    if (was_fullscreen) {
        start_geometry_settle(remembered_windowed, remembered_screen);
    } else {
        // Entering fullscreen drops any geometry still settling.
        pending_geometry_.reset();
    }
    was_resized = true;
    // Changing the mode loses the grab.
    set_mouse_capture(is_mouse_captured_);
}

void Engine::handle_video_resize(WindowSize size) {
    // Sizes of zero or below are ignored.
    if (size.width <= 0 || size.height <= 0) {
        return;
    }
    // While a geometry is settling, the window is forced back to it and the reported size is
    // ignored.
    if (apply_pending_geometry()) {
        return;
    }
    // In fullscreen, the window's own size wins over the size carried by the event.
    const WindowSize new_size = is_fullscreen_mode_ ? real_window_size() : size;
    // An unchanged size leaves was_resized alone.
    if (new_size == screen_size_) {
        return;
    }
    screen_size_ = new_size;
    if (!is_fullscreen_mode_) {
        windowed_size_ = new_size;
    }
    was_resized = true;
}

void Engine::set_caption(const std::string& text) { window_->set_caption(text); }

// A full-screen compositor may give the window another size than the one requested, so the
// window's own size wins; the drawable surface stands in when that cannot be read.
WindowSize Engine::real_window_size() const {
    const auto size = window_->window_size();
    if (size && size->width > 0 && size->height > 0) {
        return *size;
    }
    return window_->surface_size();
}

void Engine::start_geometry_settle(WindowSize windowed, WindowSize former_fullscreen) {
    screen_size_ = windowed;
    windowed_size_ = windowed;
    // The deadline counts from now on the window system's clock.
    pending_geometry_ = PendingGeometry{windowed, centred_position(former_fullscreen, windowed),
                                        window_->ticks_ms() + WINDOW_GEOMETRY_SETTLE_MS};
    apply_pending_geometry();
}

bool Engine::apply_pending_geometry() {
    if (!pending_geometry_) {
        return false;
    }
    // The geometry expires once fullscreen is on again or the deadline has passed; returning false
    // lets the caller handle the resize normally.
    if (is_fullscreen_mode_ || window_->ticks_ms() > pending_geometry_->deadline_ms) {
        pending_geometry_.reset();
        return false;
    }
    window_->set_window_geometry(pending_geometry_->size, pending_geometry_->position);
    screen_size_ = pending_geometry_->size;
    windowed_size_ = pending_geometry_->size;
    return true;
}

}  // namespace voxmire
