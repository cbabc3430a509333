/*
 * Checks update_hud_overlay, which draws one HUD frame and returns a texture update, or nullptr
 * when the HUD is off. A counting debug source shows whether the debug panel was read, and the
 * fake scene records the screen sizes it was asked to lay nameplates out for.
 */
#include "app/hud_overlay.hpp"

#include <gtest/gtest.h>

#include "app/runtime_options.hpp"
#include "support/fake_game_session.hpp"
#include "support/scripted_window.hpp"
#include "support/ui_drawing.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/hud/hud.hpp"

namespace voxmire {
namespace {

// info() is called only when the debug panel is drawn, so reads tells the tests whether the panel
// was used.
class HudOverlayPairs final : public ui::DebugInfoSource {
public:
    ui::DebugPairs info() override {
        ++reads;
        return {};
    }
    int reads = 0;
};

class HudOverlayTest : public ::testing::Test {
protected:
    testing::ScriptedEngine engine_;
    testing::FakeGameSession session_;
    HudOverlayPairs pairs_;
    ui::DebugOverlay debug_overlay_{ui::TextSize{1024, 768}, pairs_, testing::test_font_cache()};
    // The HUD gets a clock fixed at 1000 and no pointer position, so its frames depend only on the
    // calls made in each test.
    ui::HUD hud_{ui::TextSize{1024, 768}, testing::test_font_cache(),
                 ui::HudSources{[] { return 1000U; }, [] { return std::optional<ui::Point>(); }}};
};

TEST_F(HudOverlayTest, DisabledHudIsNeverTouched) {
    RuntimeOptions options;
    options.hud_enabled = false;
    engine_.engine->show_debug = true;
    // The debug toggle is on, yet with the HUD disabled the call returns nullptr. The HUD revision
    // stays at 0, no nameplates are laid out and the debug source is never read.
    EXPECT_EQ(update_hud_overlay(options, hud_, session_.scene, session_.player, *engine_.engine, &debug_overlay_,
                                 nullptr, nullptr, "Preparing advanced shaders (1/3)"),
              nullptr);
    EXPECT_EQ(hud_.revision(), 0);
    EXPECT_TRUE(session_.scene.nameplate_screen_sizes.empty());
    EXPECT_EQ(pairs_.reads, 0);
}

TEST_F(HudOverlayTest, EnabledHudDrawsTheFrameWithTheDebugPanelOnlyWhileToggledOn) {
    const RuntimeOptions options;
    // The first frame has to be a full upload, and nameplates are laid out once at the 1024 × 768
    // screen size.
    const HudTextureUpdatePtr first =
        update_hud_overlay(options, hud_, session_.scene, session_.player, *engine_.engine, &debug_overlay_, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->full_upload);
    EXPECT_EQ(session_.scene.nameplate_screen_sizes, (std::vector<ScreenPoint>{{1024, 768}}));
    EXPECT_EQ(pairs_.reads, 0);

    engine_.engine->show_debug = true;
    const HudTextureUpdatePtr with_debug =
        update_hud_overlay(options, hud_, session_.scene, session_.player, *engine_.engine, &debug_overlay_, nullptr);
    EXPECT_GT(pairs_.reads, 0);
    // Once show_debug is set the debug source is read, and the frame comes back as a new update
    // object.
    EXPECT_NE(with_debug, first);
}

}  // namespace
}  // namespace voxmire
