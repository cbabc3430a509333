/*
 * Checks that the click-point geometry written for the tests (StartMenuClickPoints and
 * PauseMenuClickPoints) gives the same rectangles that the real start menu and pause menu lay out.
 * Each check runs at all five window sizes below. A click aimed at a point therefore lands on the
 * control the menu hit-tests there.
 */
#include "support/menu_click_points.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/start_menu/start_menu.hpp"

namespace voxmire::testing {
namespace {

// Window sizes the game meets: Xvfb's screen, the default window, the design size, a wide
// desktop and the smallest window the game allows.
constexpr ui::TextSize CLICK_POINT_WINDOW_SIZES[] = {{1280, 1024}, {1024, 768}, {900, 600}, {1920, 1080}, {800, 600}};

// Label for SCOPED_TRACE, so a failure names its window size, for example "1024 x 768".
std::string click_point_size_text(ui::TextSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// The written geometry agrees with the real start menu's controls at every size, so a click
// lands where the menu takes it.
TEST(MenuClickPointsTest, StartMenuPointsMatchTheMenusControls) {
    // Sets SDL's video driver to the dummy one while the test runs, so the start menu can be built
    // without a real display.
    const ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    // An empty JSON object as the settings, so every control is laid out from the game's defaults.
    TestSettingsStore settings("{}");
    for (const ui::TextSize size : CLICK_POINT_WINDOW_SIZES) {
        SCOPED_TRACE(click_point_size_text(size));
        ui::StartMenu menu(size, "Voxmire", settings.store());
        // From full screen at the desktop size to a window of the size asked for.
        menu.toggle_fullscreen_mode();
        // ASSERT returns from the whole test, so a size the menu could not reach stops the later
        // sizes too, instead of comparing against the wrong layout.
        ASSERT_EQ(menu.window_size(), size);
        const StartMenuClickPoints points(size.width, size.height);

        EXPECT_EQ(points.menu(), menu.layout.menu_rect);
        EXPECT_EQ(points.start_game_button(), menu.main_menu_screen->buttons.at(0).rect);
        EXPECT_EQ(points.settings_button(), menu.main_menu_screen->buttons.at(1).rect);
        EXPECT_EQ(points.quit_game_button(), menu.main_menu_screen->buttons.at(2).rect);
        EXPECT_EQ(points.world_name_field(), menu.world_setup_screen->world_name_input.rect);
        EXPECT_EQ(points.world_seed_field(), menu.world_setup_screen->world_seed_input.rect);
        EXPECT_EQ(points.launch_world_button(), menu.world_setup_screen->buttons.at(0).rect);
        // The four settings tabs, compared index by index with the tab bar's buttons.
        for (int tab = 0; tab < 4; ++tab) {
            EXPECT_EQ(points.settings_tab(tab), menu.settings_screen->settings_tabs.buttons.at(tab)->rect) << tab;
        }
        const ui::Dropdown& preset = menu.settings_controls->graphics_quality_dropdown;
        EXPECT_EQ(points.graphics_preset_dropdown(), preset.rect);
        const std::vector<ui::Rect> options = preset.option_rects();
        // Guards the indexing below: options[option] with option up to 3 is only read once exactly
        // four rects are known to exist.
        ASSERT_EQ(options.size(), 4U);
        for (int option = 0; option < 4; ++option) {
            EXPECT_EQ(points.graphics_preset_option(option), options[option]) << option;
        }
        EXPECT_EQ(points.settings_apply_button(), menu.settings_screen->settings_footer.apply_button->rect);
        EXPECT_EQ(points.settings_back_button(), menu.settings_screen->settings_footer.back_button->rect);
    }
}

// The pause page is built straight from the in-game menu with the test font cache, without the
// video driver setting the start menu test uses.
TEST(MenuClickPointsTest, PausePagePointsMatchTheMenusButtons) {
    TestSettingsStore settings("{}");
    for (const ui::TextSize size : CLICK_POINT_WINDOW_SIZES) {
        SCOPED_TRACE(click_point_size_text(size));
        ui::InGameMenu menu(size, test_font_cache(), settings.store());
        // The menu is opened before its buttons and panel are read.
        menu.open();
        const PauseMenuClickPoints points(size.width, size.height);
        const std::vector<ui::MenuButton>& buttons = menu.buttons();
        // The count and the first and last labels pin the button order, so buttons[0], [1] and [2]
        // really are resume, settings and save-and-quit when they are compared below.
        ASSERT_EQ(buttons.size(), 3U);
        EXPECT_EQ(buttons[0].label(), "Resume");
        EXPECT_EQ(buttons[2].label(), "Save & Quit");
        EXPECT_EQ(points.panel(), menu.panel_rect());
        EXPECT_EQ(points.resume_button(), buttons[0].rect);
        EXPECT_EQ(points.settings_button(), buttons[1].rect);
        EXPECT_EQ(points.save_and_quit_button(), buttons[2].rect);
    }
}

}  // namespace
}  // namespace voxmire::testing
