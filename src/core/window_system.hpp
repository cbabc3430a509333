// What the engine asks of the window library: one game window with its OpenGL context, the
// event queue, the millisecond ticks and the mouse. The engine holds the game's rules (hot keys,
// resize, the full-screen switch and its settle); an implementation only carries them out, so
// tests can run those rules against a scripted window. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace voxmire {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The smallest window the menus and overlays are laid out for; windows never get smaller.
inline constexpr WindowSize MINIMUM_WINDOW_SIZE{800, 600};

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Opens the one game window with a double-buffered OpenGL context made current, whose swap
    // does not wait for the display: full screen at the desktop size, or resizable at `size`.
    // Called once; fails with the library's error.
    virtual void open_window(const std::string& title, WindowSize size, bool fullscreen) = 0;
    // Keeps the open window from being made smaller than `size`; windows without such a limit
    // ignore it.
    virtual void set_minimum_size(WindowSize /*size*/) {}
    // Switches the open window between full screen at the desktop size and a resizable window
    // of `size`. The window and its OpenGL context stay the same objects.
    virtual void set_window_mode(WindowSize size, bool fullscreen) = 0;
    // The library's current window size; absent when it cannot be read.
    virtual std::optional<WindowSize> window_size() const = 0;
    // The size of the window's drawable surface.
    virtual WindowSize surface_size() const = 0;
    // The current size of the desktop the window is on.
    virtual WindowSize desktop_size() const = 0;
    // Moves and resizes the window; failures are ignored, as the caller takes the size as set.
    virtual void set_window_geometry(WindowSize size, WindowPosition position) = 0;
    // A captured mouse is hidden, grabbed by the window and reports relative motion.
    virtual void set_mouse_capture(bool captured) = 0;
    virtual void warp_mouse(int x, int y) = 0;
    virtual void set_caption(const std::string& text) = 0;
    // Takes the next pending event; false when none is left.
    virtual bool poll_event(SDL_Event& event) = 0;
    // Milliseconds since the library started.
    virtual std::uint64_t ticks_ms() const = 0;
    // The game window for the renderer (buffer swap, screenshots); null without a real window.
    virtual SDL_Window* native_window() const = 0;
};

}  // namespace voxmire
