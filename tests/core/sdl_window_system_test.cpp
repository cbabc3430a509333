#include "core/sdl_window_system.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

namespace voxmire {

TEST(SdlWindowSystemTest, WindowlessDriversOnlyWhenAskedFor) {
    struct Case {
        const char* driver;
        const char* requested;
        bool allowed;
    };
    const Case cases[] = {
        {"x11", nullptr, true},
        {"wayland", "", true},
        {"offscreen", nullptr, false},
        {"dummy", nullptr, false},
        {"offscreen", "", false},
        {"offscreen", "x11,wayland", false},
        {"offscreen", "offscreen", true},
        {"offscreen", "x11,OffScreen", true},
        {"dummy", "dummy,", true},
        {"dummy", "dumm", false},
        {"OFFSCREEN", "offscreen", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(video_driver_shows_windows(c.driver, c.requested), c.allowed)
            << c.driver << " with SDL_VIDEODRIVER " << (c.requested != nullptr ? c.requested : "unset");
    }
}

namespace {

bool left_held() { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }

// Takes in events until `done` holds or `limit` passes.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        SDL_PumpEvents();
        if (done() || std::chrono::steady_clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// A button pressed on a window whose release comes while the window closes, as when a menu
// button acts on its press and the menu window goes: SDL must not keep the button held.
TEST(MouseReleaseGlTest, ReleaseDuringWindowCloseIsNotLost) {
    // SDL drops a press that comes within 10 ms of the window taking the focus, as the click that
    // only focused it; xdotool can press that soon after the pointer enters.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("mouse release probe", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // The pointer enters the window once the server has mapped it; a press before that goes elsewhere.
    ASSERT_EQ(std::system("xdotool mousemove 100 100"), 0);
    ASSERT_TRUE(pump_until([&] { return SDL_GetMouseFocus() == window; }, std::chrono::seconds(2)));
    ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
    const bool pressed = pump_until(left_held, std::chrono::seconds(2));

    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(std::system("xdotool mouseup 1"), 0);
    });
    await_mouse_release(std::chrono::seconds(1));
    SDL_DestroyWindow(window);
    releaser.join();

    SDL_Window* next = SDL_CreateWindow("mouse release probe", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(next, nullptr) << SDL_GetError();
    pump_until([] { return false; }, std::chrono::milliseconds(100));
    const bool held_after = left_held();
    SDL_DestroyWindow(next);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
    ASSERT_TRUE(pressed) << "the press never reached the window";
    EXPECT_FALSE(held_after);
}

}  // namespace voxmire
