// The game window and everything tied to it: the OpenGL window, the frame clock, the event pump
// with the game's hot keys, mouse capture, and the switch between full screen and a window.
// One engine exists from the end of the start menu to shutdown; it is used from the main thread
// only. The game loop and the menu mediators read and clear its request flags directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/input_manager.hpp"
#include "core/window_system.hpp"

union SDL_Event;

namespace voxmire {

// How long after leaving full screen the remembered window geometry is re-applied, and resize
// events are ignored, while the desktop settles.
inline constexpr std::uint64_t WINDOW_GEOMETRY_SETTLE_MS = 500;

struct EngineOptions {
    int width = 1024;
    int height = 768;
    std::string title = "Engine";
    bool fullscreen = false;
    // The size to return to when leaving full screen; the opening size when absent.
    std::optional<WindowSize> windowed_size;
    // The smallest size the window may be made; none when absent.
    std::optional<WindowSize> minimum_size;
};

class Engine {
public:
    // Opens the game window through the window library, with its icon, and captures the mouse.
    explicit Engine(const EngineOptions& options = {});
    // The same over another window system and input source (tests).
    Engine(std::unique_ptr<WindowSystem> window, std::unique_ptr<PlatformInput> platform_input,
           const EngineOptions& options = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // Seconds since the previous tick at millisecond resolution (a very fast frame gives 0.0);
    // no frame cap. Sets `fps` when positive.
    double tick();
    // Drops the time elapsed since the previous tick, so blocking work is not simulated.
    void reset_frame_clock();

    // One pump: fills the input state, acts on the hot keys and resizes, and returns this
    // pump's raw window events in arrival order (valid until the next pump).
    const std::vector<SDL_Event>& handle_events();

    void set_mouse_capture(bool should_capture);
    // Switches between full screen and a window without re-creating either the window or its
    // OpenGL context.
    void toggle_fullscreen_mode();
    void handle_video_resize(WindowSize size);
    void set_caption(const std::string& text);

    const std::string& title() const { return title_; }
    // The window's real drawable size in pixels.
    WindowSize screen_size() const { return screen_size_; }
    WindowSize windowed_size() const { return windowed_size_; }
    bool is_fullscreen_mode() const { return is_fullscreen_mode_; }
    bool is_mouse_captured() const { return is_mouse_captured_; }
    InputManager& input() { return *input_; }
    const InputManager& input() const { return *input_; }
    WindowSystem& window() { return *window_; }

    // 1 / the last positive frame time; informative only.
    double fps = 0.0;
    // True until the window is closed or the game stops itself; only ever goes to false.
    bool is_running = true;
    // Set when `screen_size` changed; cleared by whoever resizes the overlays.
    bool was_resized = false;
    // The debug overlay, flipped by F2.
    bool show_debug = false;
    // Escape was pressed in this pump.
    bool pause_menu_requested = false;
    // Print Screen or F12 was pressed; cleared by the game loop when it takes the screenshot.
    bool screenshot_requested = false;

private:
    struct PendingGeometry {
        WindowSize size;
        WindowPosition position;
        std::uint64_t deadline_ms = 0;
    };

    void react_to_event(const SDL_Event& event);
    WindowSize real_window_size() const;
    void start_geometry_settle(WindowSize windowed, WindowSize former_fullscreen);
    // Re-applies a pending geometry; true while the settle is still running.
    bool apply_pending_geometry();

    std::unique_ptr<WindowSystem> window_;
    std::string title_;
    WindowSize screen_size_;
    WindowSize windowed_size_;
    bool is_fullscreen_mode_ = false;
    bool is_mouse_captured_ = false;
    std::uint64_t last_tick_ms_ = 0;
    std::optional<PendingGeometry> pending_geometry_;
    std::optional<InputManager> input_;
    std::vector<SDL_Event> events_;
};

}  // namespace voxmire
