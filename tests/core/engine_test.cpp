/*
 * Runs Engine against a scripted window system and a fake platform input. Both share state objects
 * with the fixture, so each test can script events, clock ticks, desktop and window sizes, then
 * inspect what the engine asked for. That includes mouse capture calls, pointer warps, geometry
 * calls and mode changes. The tests cover opening and full-screen starts, the frame clock, hot
 * keys and quit, input feeding, pointer centring, resize filtering, and the windowed/full-screen
 * round trip. They also cover the window-geometry settle period after leaving full screen.
 */
#include "core/engine.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/fake_platform_input.hpp"
#include "support/scripted_window.hpp"
#include "support/sdl_events.hpp"

namespace voxmire {
namespace {

using testing::key_down_event;
using testing::resize_event;

class EngineTest : public ::testing::Test {
protected:
    std::unique_ptr<Engine> make_engine(const EngineOptions& options) {
        // The fakes receive copies of the shared pointers, so window_ and platform_ record
        // everything the engine does through them.
        return std::make_unique<Engine>(std::make_unique<testing::ScriptedWindowSystem>(window_),
                                        std::make_unique<testing::FakePlatformInput>(platform_), options);
    }

    static EngineOptions windowed(int width, int height) {
        EngineOptions options;
        options.width = width;
        options.height = height;
        options.title = "Voxmire";
        return options;
    }

    // A full-screen start on the scripted 1920 x 1080 desktop.
    static EngineOptions fullscreen(int width, int height, std::optional<WindowSize> windowed_size = std::nullopt) {
        // Without a windowed_size, the requested width and height are remembered as the windowed
        // size, as the full-screen start test shows.
        EngineOptions options = windowed(width, height);
        options.fullscreen = true;
        options.windowed_size = windowed_size;
        return options;
    }

    const std::vector<SDL_Event>& pump(Engine& engine, std::vector<SDL_Event> events) {
        // Scripted events are appended, then one handle_events call processes them all; its
        // returned events are what the engine reports for that pump.
        window_->events.insert(window_->events.end(), events.begin(), events.end());
        return engine.handle_events();
    }

    std::shared_ptr<testing::ScriptedWindowState> window_ = std::make_shared<testing::ScriptedWindowState>();
    std::shared_ptr<testing::FakePlatformState> platform_ = std::make_shared<testing::FakePlatformState>();
};

TEST_F(EngineTest, OpensAtTheRequestedSizeWithTheMouseCaptured) {
    const auto engine = make_engine(windowed(1024, 768));
    EXPECT_EQ(window_->windows_opened, 1);
    EXPECT_EQ(window_->caption, "Voxmire");
    EXPECT_EQ(engine->title(), "Voxmire");
    EXPECT_EQ(engine->screen_size(), (WindowSize{1024, 768}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1024, 768}));
    EXPECT_FALSE(engine->is_fullscreen_mode());
    EXPECT_TRUE(engine->is_mouse_captured());
    // Capture is applied exactly once while opening.
    EXPECT_EQ(window_->capture_calls, std::vector<bool>{true});
    EXPECT_TRUE(engine->is_running);
    EXPECT_FALSE(engine->was_resized || engine->show_debug || engine->pause_menu_requested ||
                 engine->screenshot_requested);
}

TEST_F(EngineTest, FullScreenStartTakesTheRealSizeAndRemembersTheWindowedOne) {
    const auto engine = make_engine(fullscreen(1024, 768));
    EXPECT_TRUE(engine->is_fullscreen_mode());
    EXPECT_EQ(engine->screen_size(), (WindowSize{1920, 1080}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1024, 768}));

    // An explicit windowed size overrides the requested width and height.
    EXPECT_EQ(make_engine(fullscreen(1024, 768, WindowSize{800, 600}))->windowed_size(), (WindowSize{800, 600}));
}

TEST_F(EngineTest, FrameClockHasMillisecondResolutionAndNoCap) {
    const auto engine = make_engine(windowed(1024, 768));
    // After 16 ms on the scripted clock, tick returns 0.016 s and fps becomes 1 / 0.016 = 62.5.
    window_->ticks += 16;
    EXPECT_DOUBLE_EQ(engine->tick(), 0.016);
    EXPECT_DOUBLE_EQ(engine->fps, 62.5);
    // A frame faster than a millisecond measures nothing and leaves the rate alone.
    EXPECT_EQ(engine->tick(), 0.0);
    EXPECT_DOUBLE_EQ(engine->fps, 62.5);

    window_->ticks += 2000;
    // The reset moves the reference point to now, so the 2000 ms gap is never counted and the next
    // tick sees only 5 ms.
    engine->reset_frame_clock();
    window_->ticks += 5;
    EXPECT_DOUBLE_EQ(engine->tick(), 0.005);
}

TEST_F(EngineTest, HotKeysAndCloseActOnTheirPump) {
    const auto engine = make_engine(windowed(1024, 768));
    // Escape requests the pause menu, F2 shows the debug view, F12 requests a screenshot, and 'a'
    // has no hot-key role; all four events are still returned.
    const auto& events = pump(*engine, {key_down_event(SDLK_ESCAPE), key_down_event(SDLK_F2),
                                        key_down_event(SDLK_F12), key_down_event(SDLK_a)});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].key.keysym.sym, SDLK_a);
    EXPECT_TRUE(engine->pause_menu_requested);
    EXPECT_TRUE(engine->show_debug);
    EXPECT_TRUE(engine->screenshot_requested);
    EXPECT_TRUE(engine->is_running);

    engine->screenshot_requested = false;
    // A second F2 turns the debug view off, and PrintScreen requests a screenshot just as F12
    // does.
    pump(*engine, {key_down_event(SDLK_F2), key_down_event(SDLK_PRINTSCREEN), key_down_event(SDLK_ESCAPE, true)});
    EXPECT_FALSE(engine->pause_menu_requested);
    EXPECT_FALSE(engine->show_debug);
    EXPECT_TRUE(engine->screenshot_requested);

    // A quit event clears is_running.
    pump(*engine, {testing::quit_event()});
    EXPECT_FALSE(engine->is_running);
}

TEST_F(EngineTest, PumpFeedsTheInputState) {
    const auto engine = make_engine(windowed(1024, 768));
    platform_->held_keys = {SDLK_w};
    platform_->pending_motion = MouseMotion{3, 4};
    // Digits 3 then 7 select index 6: the last digit of the pump wins, counted from zero. Held
    // keys and relative motion come from the fake platform.
    pump(*engine, {key_down_event(SDLK_3), key_down_event(SDLK_7), key_down_event(SDLK_w)});
    EXPECT_EQ(engine->input().hotbar_select_index, 6);
    EXPECT_TRUE(engine->input().was_key_pressed(SDLK_w));
    EXPECT_EQ(engine->input().mouse_rel, (MouseMotion{3, 4}));
    pump(*engine, {});
    // The hotbar selection lasts only for the pump that saw it.
    EXPECT_EQ(engine->input().hotbar_select_index, std::nullopt);
}

TEST_F(EngineTest, CapturedPointerReturnsToTheCentreAndAReleasedOneStays) {
    const auto engine = make_engine(windowed(1025, 767));
    pump(*engine, {});
    // The centre uses integer halving: 1025/2 = 512 and 767/2 = 383.
    EXPECT_EQ(window_->warps, (std::vector<std::pair<int, int>>{{512, 383}}));

    engine->set_mouse_capture(false);
    EXPECT_EQ(window_->capture_calls.back(), false);
    pump(*engine, {});
    // Once capture is released, pumping warps nothing more.
    EXPECT_EQ(window_->warps.size(), 1u);
}

TEST_F(EngineTest, ResizeEvents) {
    const auto engine = make_engine(windowed(1024, 768));
    // A resize to the current size and resizes with a zero or negative dimension are all ignored.
    pump(*engine, {resize_event(1024, 768), resize_event(0, 500), resize_event(640, -1)});
    EXPECT_FALSE(engine->was_resized);
    EXPECT_EQ(engine->screen_size(), (WindowSize{1024, 768}));

    pump(*engine, {resize_event(1280, 720)});
    EXPECT_TRUE(engine->was_resized);
    EXPECT_EQ(engine->screen_size(), (WindowSize{1280, 720}));
    // In windowed mode a real resize updates the remembered windowed size too.
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1280, 720}));
}

TEST_F(EngineTest, ResizeInFullScreenTakesTheWindowsRealSize) {
    const auto engine = make_engine(fullscreen(1024, 768));
    // The compositor gave the window another size than the event claims.
    window_->window = WindowSize{1920, 1050};
    pump(*engine, {resize_event(1920, 1080)});
    EXPECT_EQ(engine->screen_size(), (WindowSize{1920, 1050}));
    // Full-screen resizes never change the remembered windowed size.
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1024, 768}));

    // Unreadable window size: the drawable surface stands in.
    window_->window_size_readable = false;
    // When the window size cannot be read, the drawable surface size is used.
    window_->surface = WindowSize{1910, 1070};
    pump(*engine, {resize_event(1920, 1080)});
    EXPECT_EQ(engine->screen_size(), (WindowSize{1910, 1070}));
}

TEST_F(EngineTest, FullScreenRoundTripKeepsTheWindowAndItsSize) {
    const auto engine = make_engine(windowed(1280, 720));
    // Capture is turned off first, to show the switch re-applies the current state rather than
    // forcing it back on.
    engine->set_mouse_capture(false);

    pump(*engine, {key_down_event(SDLK_F1)});
    EXPECT_TRUE(engine->is_fullscreen_mode());
    EXPECT_TRUE(window_->fullscreen);
    EXPECT_EQ(engine->screen_size(), (WindowSize{1920, 1080}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1280, 720}));
    EXPECT_TRUE(engine->was_resized);
    // The capture state is applied again after the switch, unchanged.
    EXPECT_EQ(window_->capture_calls.back(), false);

    engine->was_resized = false;
    pump(*engine, {key_down_event(SDLK_F1)});
    EXPECT_FALSE(engine->is_fullscreen_mode());
    EXPECT_FALSE(window_->fullscreen);
    EXPECT_EQ(engine->screen_size(), (WindowSize{1280, 720}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1280, 720}));
    EXPECT_TRUE(engine->was_resized);
    // Both switches reuse the one window: two mode changes, no reopen.
    EXPECT_EQ(window_->windows_opened, 1);
    EXPECT_EQ(window_->mode_changes, 2);
}

TEST_F(EngineTest, LaterEventsOfTheSamePumpSeeTheNewMode) {
    const auto engine = make_engine(windowed(1024, 768));
    window_->desktop = WindowSize{1600, 900};
    // The 800×600 resize comes after the switch in the same pump, so it is handled as a
    // full-screen resize and the remembered windowed size stays 1024×768.
    pump(*engine, {key_down_event(SDLK_F1), resize_event(800, 600)});
    EXPECT_TRUE(engine->is_fullscreen_mode());
    EXPECT_EQ(engine->screen_size(), (WindowSize{1600, 900}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1024, 768}));
}

TEST_F(EngineTest, LeavingFullScreenSettlesTheWindowGeometryFor500Ms) {
    const auto engine = make_engine(fullscreen(1920, 1080, WindowSize{1280, 720}));
    const std::uint64_t left_at = window_->ticks;

    pump(*engine, {key_down_event(SDLK_F1)});
    // Centred on the 1920×1080 desktop: (1920−1280)/2 = 320 and (1080−720)/2 = 180.
    const std::pair<WindowSize, WindowPosition> centred{{1280, 720}, {320, 180}};
    ASSERT_FALSE(window_->geometry_calls.empty());
    EXPECT_EQ(window_->geometry_calls.front(), centred);
    EXPECT_EQ(engine->screen_size(), (WindowSize{1280, 720}));

    // The desktop still reports sizes of the full-screen window: ignored, geometry re-applied.
    window_->geometry_calls.clear();
    // Exactly at the deadline the settle still applies: the bound is inclusive.
    window_->ticks = left_at + WINDOW_GEOMETRY_SETTLE_MS;
    window_->window = WindowSize{1920, 1080};
    // Both stale resizes are ignored, and geometry is re-applied with the centred size and
    // position.
    pump(*engine, {resize_event(1920, 1080), resize_event(1900, 1000)});
    EXPECT_EQ(engine->screen_size(), (WindowSize{1280, 720}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1280, 720}));
    EXPECT_EQ(window_->geometry_calls.size(), 3u);
    EXPECT_EQ(window_->geometry_calls.back(), centred);

    // Past the deadline the settle is over: nothing is re-applied and resizes count again.
    window_->geometry_calls.clear();
    // One millisecond past the deadline ends the settle.
    window_->ticks = left_at + WINDOW_GEOMETRY_SETTLE_MS + 1;
    engine->was_resized = false;
    pump(*engine, {resize_event(1000, 700)});
    EXPECT_TRUE(window_->geometry_calls.empty());
    EXPECT_TRUE(engine->was_resized);
    EXPECT_EQ(engine->screen_size(), (WindowSize{1000, 700}));
    EXPECT_EQ(engine->windowed_size(), (WindowSize{1000, 700}));
}

TEST_F(EngineTest, EnteringFullScreenDropsAPendingSettle) {
    // A remembered 2400×1400 window would centre at (−240, −160) on a 1920×1080 desktop, so the
    // position is clamped to the corner.
    const auto engine = make_engine(fullscreen(1920, 1080, WindowSize{2400, 1400}));
    pump(*engine, {key_down_event(SDLK_F1)});
    // A window larger than the former full-screen area is placed at the corner, never off it.
    EXPECT_EQ(window_->geometry_calls.front().second, (WindowPosition{0, 0}));

    pump(*engine, {key_down_event(SDLK_F1)});
    window_->geometry_calls.clear();
    // After full screen is entered again, an empty pump re-applies no geometry, so the pending
    // settle is gone.
    pump(*engine, {});
    EXPECT_TRUE(window_->geometry_calls.empty());
    EXPECT_TRUE(engine->is_fullscreen_mode());
    EXPECT_EQ(engine->screen_size(), (WindowSize{1920, 1080}));
}

}  // namespace
}  // namespace voxmire
