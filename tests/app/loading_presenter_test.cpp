/*
 * Checks LoadingPresenter, which draws loading-screen frames while a world loads but limits how
 * often it draws. A scripted window clock sets the time of each progress report, and the fake
 * renderer records the byte size of every frame it presents. Forced reports and the final report,
 * where completed equals total, are drawn anyway. The presenter also pumps window events, so a
 * quit stops all drawing and a resize reaches the HUD, the loading screen and any overlays
 * registered with set_overlays.
 */
#include "app/loading_presenter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "support/fake_game_session.hpp"
#include "support/scripted_window.hpp"
#include "support/sdl_events.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/hud/hud.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "ui/loading_screen/loading_screen.hpp"

namespace voxmire {
namespace {

class PresenterDebugPairs final : public ui::DebugInfoSource {
public:
    ui::DebugPairs info() override { return {}; }
};

// The total defaults to 99, so loading_step(99) is the final report of a load.
LoadingProgress loading_step(std::int64_t completed, std::int64_t total = 99) {
    return {"Loading world", completed, total, "Chunks"};
}

// The presenter over the real engine (scripted window and clock), the real HUD, loading screen
// and overlays, and a recording renderer.
class LoadingPresenterTest : public ::testing::Test {
protected:
    LoadingPresenterTest()
        : settings_("{}"),
          hud_(ui::TextSize{1024, 768}, testing::test_font_cache(),
               ui::HudSources{[] { return 1000U; }, [] { return std::optional<ui::Point>(); }}),
          loading_screen_(ui::TextSize{1024, 768}, testing::test_font_cache()),
          pause_menu_(ui::TextSize{1024, 768}, testing::test_font_cache(), settings_.store()),
          inventory_screen_(ui::TextSize{1024, 768}, std::make_shared<PlayerInventory>(), testing::test_font_cache()),
          debug_overlay_(ui::TextSize{1024, 768}, debug_pairs_, testing::test_font_cache()),
          presenter_(*engine_.engine, session_.renderer, hud_, loading_screen_) {}

    // Each presented frame adds one byte count to the renderer's record, so the size of that
    // record is the number of frames drawn.
    std::size_t presented() const { return session_.renderer.presented_byte_counts.size(); }

    testing::ScriptedEngine engine_;
    testing::FakeGameSession session_;
    testing::TestSettingsStore settings_;
    PresenterDebugPairs debug_pairs_;
    ui::HUD hud_;
    ui::LoadingScreen loading_screen_;
    ui::InGameMenu pause_menu_;
    ui::InventoryMenu inventory_screen_;
    ui::DebugOverlay debug_overlay_;
    LoadingPresenter presenter_;
};

// Ticks run from 5000 + 1/4 = 5000 up to 5000 + 99/4 = 5024, so every report lands within 33 ms of
// the first. Only step 1 and the final step 99 are drawn, the last one at 5024. Each frame is 1024
// × 768 pixels at 4 bytes per pixel.
TEST_F(LoadingPresenterTest, ReportsWithin33MsDrawOnlyTheFirstAndTheFinal) {
    for (std::int64_t step = 1; step <= 99; ++step) {
        engine_.window->ticks = 5000 + static_cast<std::uint64_t>(step / 4);
        presenter_.show_progress(loading_step(step));
        if (step == 1) {
            EXPECT_EQ(presented(), 1U);
        }
    }
    EXPECT_EQ(presented(), 2U);
    EXPECT_EQ(presenter_.last_present_ms(), 5024);
    EXPECT_EQ(session_.renderer.presented_byte_counts[0], 1024U * 768U * 4U);
}

TEST_F(LoadingPresenterTest, ForcedReportsAndReportsAfterTheIntervalAreDrawn) {
    engine_.window->ticks = 5000;
    presenter_.show_progress(loading_step(1));
    // 5032 is only 32 ms after the frame drawn at 5000, one short of the 33 ms interval, so step 2
    // is skipped.
    engine_.window->ticks = 5032;
    presenter_.show_progress(loading_step(2));
    EXPECT_EQ(presented(), 1U);
    presenter_.show_progress(loading_step(3), true);
    EXPECT_EQ(presented(), 2U);
    // Tick 5065 is 33 ms after the forced frame at 5032, which is enough for an unforced report to
    // draw.
    engine_.window->ticks = 5032 + 33;
    presenter_.show_progress(loading_step(4));
    EXPECT_EQ(presented(), 3U);

    // This presenter has a 100 ms interval and its own timing state. Its first report draws at
    // once, and the next comes 99 ms later, so it is held back and the count only rises to 4.
    LoadingPresenter slow(*engine_.engine, session_.renderer, hud_, loading_screen_, 100);
    slow.show_progress(loading_step(5));
    engine_.window->ticks += 99;
    slow.show_progress(loading_step(6));
    EXPECT_EQ(presented(), 4U);
}

// A frame that takes 50 ms to draw: reports every 10 ms draw a frame only after 150 ms of
// loading, so drawing takes at most a quarter of the load; forced and final reports still draw.
TEST_F(LoadingPresenterTest, ASlowFrameHoldsBackTheNextFramesForThreeTimesItsCost) {
    // The hook runs before each present: it records the start tick and then advances the clock by
    // 50 ms to simulate a slow draw.
    std::vector<std::uint64_t> starts;
    session_.log.before_call = [&](std::string_view call) {
        if (call == "renderer.present_loading_screen") {
            starts.push_back(engine_.window->ticks);
            engine_.window->ticks += 50;
        }
    };
    engine_.window->ticks = 5000;
    for (std::int64_t step = 1; step < 99; ++step) {
        presenter_.show_progress(loading_step(step));
        engine_.window->ticks += 10;
    }
    ASSERT_GE(starts.size(), 3U);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // 50 ms of drawing plus 150 ms held back gives a 200 ms gap between frames. Reports arrive
        // every 10 ms, so the next draw may start up to 10 ms later, which sets the upper bound of
        // 210.
        EXPECT_GE(starts[i] - starts[i - 1], 200U) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 210U) << i;
    }
    const std::size_t unforced = starts.size();
    // A forced report and then the final report (step 99) both draw right away, even though the
    // slow-frame hold is still in effect.
    presenter_.show_progress(loading_step(50), true);
    presenter_.show_progress(loading_step(99));
    EXPECT_EQ(starts.size(), unforced + 2);
}

TEST_F(LoadingPresenterTest, AClosedWindowDrawsNothingEvenForFinalReports) {
    engine_.queue({testing::quit_event()});
    // While this report is handled the presenter pumps the queued quit event, and the engine stops
    // running.
    presenter_.show_progress(loading_step(1));
    EXPECT_FALSE(engine_.engine->is_running);
    // Once the engine has stopped, even a forced final report draws nothing.
    presenter_.show_progress(loading_step(99), true);
    EXPECT_EQ(presented(), 0U);
}

TEST_F(LoadingPresenterTest, AResizeDuringALoadResizesEveryOverlay) {
    presenter_.set_overlays({&pause_menu_, &inventory_screen_, &debug_overlay_});
    engine_.queue({testing::resize_event(1280, 720)});
    presenter_.show_progress(loading_step(1));

    // The presenter handles the resize itself and clears was_resized, so the main loop will not
    // handle the same resize again.
    EXPECT_FALSE(engine_.engine->was_resized);
    ASSERT_EQ(session_.renderer.sizes.size(), 1U);
    EXPECT_EQ(session_.renderer.sizes[0], (PixelSize{1280, 720}));
    const ui::TextSize resized{1280, 720};
    EXPECT_EQ(hud_.screen_size(), resized);
    EXPECT_EQ(loading_screen_.screen_size(), resized);
    EXPECT_EQ(pause_menu_.screen_size(), resized);
    EXPECT_EQ(inventory_screen_.screen_size(), resized);
    // The debug overlay is placed against the new right edge, so its x position follows the
    // 1280-pixel width.
    EXPECT_EQ(debug_overlay_.get_position().x, 1280 - ui::DebugOverlay::MIN_WIDTH - ui::DebugOverlay::MARGIN);
    ASSERT_EQ(presented(), 1U);
    // The frame drawn after the resize is presented at the new size: 1280 × 720 × 4 bytes.
    EXPECT_EQ(session_.renderer.presented_byte_counts[0], 1280U * 720U * 4U);

    // Overlays not built yet are skipped.
    LoadingPresenter early(*engine_.engine, session_.renderer, hud_, loading_screen_);
    engine_.queue({testing::resize_event(800, 600)});
    early.show_progress(loading_step(2));
    EXPECT_EQ(hud_.screen_size(), (ui::TextSize{800, 600}));
    EXPECT_EQ(pause_menu_.screen_size(), resized);
}

}  // namespace
}  // namespace voxmire
