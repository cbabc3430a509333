/*
 * Implements WindowSystem over SDL2. SdlModules opens the video, timer and event subsystems,
 * checks that the chosen video driver can show a window, and opens the font module.
 * SdlWindowSystem holds one SdlModules, the icon, the window and its OpenGL context, and
 * open_window must run before the methods that use window_. Members are built in declaration order
 * and destroyed in reverse, so the context and window go first and the modules close last.
 */
#include "core/sdl_window_system.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>

#include <SDL.h>
#include <SDL_ttf.h>

#include "core/opengl_context.hpp"
#include "core/window_icon.hpp"

namespace voxmire {
namespace {

// Opened and closed as one set. SDL counts each subsystem's users, so quitting these drops only
// this holder's references.
constexpr Uint32 ENGINE_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS;

[[noreturn]] void throw_sdl_error() { throw std::runtime_error(SDL_GetError()); }

// The four-iterator std::equal also requires equal lengths: "Dummy" matches "dummy", but "dummy2"
// does not.
bool same_name(std::string_view first, std::string_view second) {
    return std::equal(first.begin(), first.end(), second.begin(), second.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}


// The library modules the engine uses, held for the engine's lifetime. The library counts
// references, so the start menu and the sound may hold the same modules at the same time.
class SdlModules {
public:
    // A constructor that throws gets no destructor call, so each failure after the subsystems open
    // closes them itself before the error leaves.
    SdlModules() {
        if (SDL_InitSubSystem(ENGINE_SUBSYSTEMS) != 0) {
            throw_sdl_error();
        }
        try {
            require_display();
        } catch (...) {
            SDL_QuitSubSystem(ENGINE_SUBSYSTEMS);
            throw;
        }
        if (TTF_Init() != 0) {
            SDL_QuitSubSystem(ENGINE_SUBSYSTEMS);
            throw_sdl_error();
        }
    }
    SdlModules(const SdlModules&) = delete;
    SdlModules& operator=(const SdlModules&) = delete;
    ~SdlModules() {
        TTF_Quit();
        SDL_QuitSubSystem(ENGINE_SUBSYSTEMS);
    }
};

class SdlWindowSystem final : public WindowSystem {
public:
    SdlWindowSystem() = default;
    SdlWindowSystem(const SdlWindowSystem&) = delete;
    SdlWindowSystem& operator=(const SdlWindowSystem&) = delete;

    // The context is deleted while its window still exists. Either may be null when open_window
    // failed part way or never ran.
    ~SdlWindowSystem() override {
        if (context_ != nullptr) {
            SDL_GL_DeleteContext(context_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
    }

    // SDL applies GL attributes when it creates the window and context, so they are set first.
    void open_window(const std::string& title, WindowSize size, bool fullscreen) override {
        request_cache_sharing_opengl_context();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        const Uint32 mode = fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE;
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_OPENGL | mode);
        if (window_ == nullptr) {
            throw_sdl_error();
        }
        icon_.apply_to(window_);
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            throw_sdl_error();
        }
        // No frame cap, not even the display's: the swap never waits for a vertical blank.
        // A driver that refuses keeps its own setting.
        SDL_GL_SetSwapInterval(0);
    }

    void set_minimum_size(WindowSize size) override { SDL_SetWindowMinimumSize(window_, size.width, size.height); }

    // Full screen is a borderless desktop-sized window: no video mode change, and the window
    // keeps its OpenGL context either way.
    void set_window_mode(WindowSize size, bool fullscreen) override {
        if (fullscreen) {
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
                throw_sdl_error();
            }
            return;
        }
        // Leaving full screen then makes the window resizable and gives it the requested size;
        // entering full screen ignores the size.
        if (SDL_SetWindowFullscreen(window_, 0) != 0) {
            throw_sdl_error();
        }
        SDL_SetWindowResizable(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, size.width, size.height);
    }

    std::optional<WindowSize> window_size() const override {
        WindowSize size;
        SDL_GetWindowSize(window_, &size.width, &size.height);
        // A zero or negative dimension gives no size rather than an empty one.
        if (size.width <= 0 || size.height <= 0) {
            return std::nullopt;
        }
        return size;
    }

    WindowSize surface_size() const override {
        WindowSize size;
        // The drawable size is in pixels and can differ from the window size on high-DPI displays.
        SDL_GL_GetDrawableSize(window_, &size.width, &size.height);
        return size;
    }

    WindowSize desktop_size() const override {
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_DisplayMode mode;
        // A negative index means SDL could not tell which display holds the window; the first
        // display is used then.
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
            throw_sdl_error();
        }
        return WindowSize{mode.w, mode.h};
    }

    void set_window_geometry(WindowSize size, WindowPosition position) override {
        SDL_SetWindowSize(window_, size.width, size.height);
        SDL_SetWindowPosition(window_, position.x, position.y);
    }

    // Relative mode gives unbounded motion while the cursor is hidden; the explicit grab and
    // cursor state also hold where the platform has no relative mode.
    void set_mouse_capture(bool captured) override {
        SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowGrab(window_, captured ? SDL_TRUE : SDL_FALSE);
        SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
    }

    void warp_mouse(int x, int y) override { SDL_WarpMouseInWindow(window_, x, y); }

    void set_caption(const std::string& text) override { SDL_SetWindowTitle(window_, text.c_str()); }

    bool poll_event(SDL_Event& event) override { return SDL_PollEvent(&event) == 1; }

    std::uint64_t ticks_ms() const override { return SDL_GetTicks64(); }

    SDL_Window* native_window() const override { return window_; }

private:
    SdlModules modules_;
    WindowIcon icon_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

}  // namespace

// The deadline is fixed before the first pump, and the button state is read again after each 5 ms
// sleep. With a 100 ms limit there are about 20 checks, and the function returns at the deadline
// even if a button is still held.
void await_mouse_release(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    SDL_PumpEvents();
    while (SDL_GetMouseState(nullptr, nullptr) != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SDL_PumpEvents();
    }
}

void require_display() {
    const char* chosen = SDL_GetCurrentVideoDriver();
    // A null driver name becomes empty text, which is neither refused name and so passes.
    const std::string driver = chosen != nullptr ? chosen : "";
    if (!video_driver_shows_windows(driver, SDL_GetHint(SDL_HINT_VIDEODRIVER))) {
        throw std::runtime_error("No display available: SDL chose its '" + driver +
                                 "' video driver, which shows no window (set DISPLAY or WAYLAND_DISPLAY).");
    }
}

std::unique_ptr<WindowSystem> make_sdl_window_system() { return std::make_unique<SdlWindowSystem>(); }

// The two refused drivers pass only when named in the requested list. For example, driver
// "offscreen" with "x11,offscreen" misses on "x11", matches the second entry and returns true; a
// null or empty list returns false.
bool video_driver_shows_windows(std::string_view driver, const char* requested) {
    if (!same_name(driver, "offscreen") && !same_name(driver, "dummy")) {
        return true;
    }
    std::string_view list = requested != nullptr ? requested : "";
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (same_name(list.substr(0, comma), driver)) {
            return true;
        }
        // With no comma left, substr took the whole remainder as the last entry, so the list is
        // emptied and the loop ends.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

}  // namespace voxmire
