/*
 * Runs the whole start menu on SDL. Tests queue real SDL events with SDL_PushEvent, then let
 * handle_events or run_start_menu consume the queue, and check screen changes, the launch
 * selection, full-screen switching, applying settings and the saved settings file. StartMenuTest
 * uses SDL's dummy video driver over a settings store the test writes. StartMenuGlTest opens a
 * real display, draws each screen in both themes, saves the window's pixels and compares them with
 * the menu's own frame. Events are all queued before the call that reads them, so one call may
 * handle a click together with the clicks after it.
 */
#include "ui/start_menu/start_menu.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/scoped_env.hpp"
#include "support/sdl_events.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/start/start_screen.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

Point middle(const Rect& rect) { return {rect.center_x(), rect.center_y()}; }

// Fails the test with SDL's reason if the event could not be queued.
void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

void push_click(Point point) {
    for (const SDL_Event& event : testing::left_click_events(point.x, point.y)) {
        push(event);
    }
}

// The key-down goes first and the text event second, the order SDL reports typing in. event{}
// zeroes the text buffer, so copying fewer bytes than it holds leaves a terminator.
void push_key(SDL_Keycode key, std::string_view text = {}) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    push(event);
    if (!text.empty()) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        std::memcpy(typed.text.text, text.data(), text.size());
        push(typed);
    }
}

void push_typing(std::string_view text) {
    for (const char character : text) {
        // Each character serves as its own keycode and as a one-byte text event.
        push_key(static_cast<SDL_Keycode>(character), std::string_view(&character, 1));
    }
}

// For a resize, data1 and data2 carry the new width and height; other kinds leave them 0.
void push_window_event(Uint8 kind, int width = 0, int height = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.data1 = width;
    event.window.data2 = height;
    push(event);
}

std::string file_text(const std::filesystem::path& path) {
    std::ostringstream text;
    // Reads the settings file back so a test can check what Apply saved.
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The real menu on the window library's dummy driver, over a settings file of the test's own.
class StartMenuTest : public ::testing::Test {
protected:
    void open(const std::string& settings_text) {
        settings_ = std::make_unique<testing::TestSettingsStore>(settings_text);
        menu_ = std::make_unique<StartMenu>(DEFAULT_WINDOWED_SIZE, "Voxmire", settings_->store());
    }

    // Declared first, so the dummy driver is set before any menu is made; members are destroyed in
    // reverse, so it stays set until the menu is gone.
    testing::ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<testing::TestSettingsStore> settings_;
    std::unique_ptr<StartMenu> menu_;
};

TEST_F(StartMenuTest, ScriptedLaunchReturnsTheSelection) {
    open(R"({"graphics": {"quality": "normal"}, "world": {"name": "Old World", "seed": 5}})");
    StartMenu& menu = *menu_;
    // With no display setting stored, the menu opens full screen at the desktop size.
    EXPECT_TRUE(menu.is_fullscreen_mode);
    EXPECT_EQ(menu.window_size(), menu.desktop_size());
    push_click(middle(menu.main_menu_screen->buttons[0].rect));
    push_click(middle(menu.world_setup_screen->world_name_input.rect));
    // The stored name "Old World" has 9 characters and the seed 5 one digit, matching the
    // backspaces.
    for (int index = 0; index < 9; ++index) {
        push_key(SDLK_BACKSPACE);
    }
    push_typing("My World");
    push_key(SDLK_RETURN);
    push_click(middle(menu.world_setup_screen->world_seed_input.rect));
    push_key(SDLK_BACKSPACE);
    push_typing("-42");
    push_key(SDLK_RETURN);
    // Escape after the seed does not leave world setup, since the launch click that follows still
    // lands.
    push_key(SDLK_ESCAPE);
    push_click(middle(menu.world_setup_screen->buttons[0].rect));

    // run_start_menu consumes the queued events and returns once the launch button is clicked.
    const StartMenuResult result = menu.run_start_menu();
    const TextSize desktop = menu.desktop_size();
    EXPECT_TRUE(result.launch);
    // In full screen, display_size is the desktop size while the windowed size stays at 1024x768.
    EXPECT_EQ(result.selection, nlohmann::ordered_json::parse(fmt::format(
                                    R"({{"graphics_quality": "normal", "name": "My World", "seed": -42,
                                        "display_fullscreen": true, "display_size": [{}, {}],
                                        "display_windowed_size": [1024, 768]}})",
                                    desktop.width, desktop.height)));
    // The frame that ended the loop was still drawn, on the world setup screen.
    EXPECT_EQ(menu.current_screen_name(), "start");
    EXPECT_EQ(menu.frame().pixel(1, 1), color_from_theme(MENU_THEME_DARK.bg));
}

TEST_F(StartMenuTest, QuitDialogHoldsEveryClickAndEndsWithoutSelection) {
    open("{}");
    StartMenu& menu = *menu_;
    const Point start_game = middle(menu.main_menu_screen->buttons[0].rect);
    const Point quit_game = middle(menu.main_menu_screen->buttons[2].rect);

    // Both clicks are handled in one call: the first opens the dialog, which then takes the
    // second, so the screen stays MAIN.
    push_click(quit_game);
    push_click(start_game);
    menu.handle_events();
    EXPECT_TRUE(menu.is_quit_confirmation_open);
    EXPECT_EQ(menu.current_screen, ScreenId::MAIN);

    // No closes the dialog, and the start click in the same batch then reaches the title screen.
    push_click(middle(menu.quit_confirmation_dialog->no_button.rect));
    push_click(start_game);
    menu.handle_events();
    EXPECT_FALSE(menu.is_quit_confirmation_open);
    EXPECT_EQ(menu.current_screen, ScreenId::WORLD_SETUP);

    // Screens are addressed by name here; "title" is not a name and throws below.
    menu.show_screen("main");
    push_click(quit_game);
    push_click(middle(menu.quit_confirmation_dialog->yes_button.rect));
    const StartMenuResult by_yes = menu.run_start_menu();
    EXPECT_FALSE(by_yes.launch);
    EXPECT_EQ(by_yes.selection, nlohmann::ordered_json::object());

    // "Yes" leaves the dialog open; the next run starts under it.
    EXPECT_TRUE(menu.is_quit_confirmation_open);
    menu.hide_quit_confirmation();
    // A window close ends the run without a selection.
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    push_click(start_game);
    const StartMenuResult by_close = menu.run_start_menu();
    EXPECT_FALSE(by_close.launch);
    EXPECT_EQ(by_close.selection, nlohmann::ordered_json::object());
    // The events after the close in the same frame were still handled.
    EXPECT_EQ(menu.current_screen, ScreenId::WORLD_SETUP);
    EXPECT_THROW(menu.show_screen("title"), ArgumentError);
}

TEST_F(StartMenuTest, FullScreenSwitchKeepsTheWindowedSize) {
    open("{}");
    StartMenu& menu = *menu_;
    const TextSize desktop = menu.desktop_size();

    // F1 leaves full screen for the default windowed size, and the layout then matches the
    // 1024x768 row of the layout table.
    push_key(SDLK_F1);
    menu.handle_events();
    EXPECT_FALSE(menu.is_fullscreen_mode);
    EXPECT_EQ(menu.window_size(), (TextSize{1024, 768}));
    menu.draw();
    EXPECT_EQ(menu.frame().width(), 1024);
    EXPECT_EQ(menu.layout.menu_rect, (Rect{23, 77, 978, 614}));

    // Sizes with a zero or negative side are ignored, so 1280x720 stays.
    push_window_event(SDL_WINDOWEVENT_RESIZED, 1280, 720);
    push_window_event(SDL_WINDOWEVENT_RESIZED, 0, 500);
    push_window_event(SDL_WINDOWEVENT_RESIZED, 700, -1);
    menu.handle_events();
    EXPECT_EQ(menu.windowed_size, (TextSize{1280, 720}));
    EXPECT_EQ(menu.window_size(), (TextSize{1280, 720}));

    menu.toggle_fullscreen_mode();
    EXPECT_TRUE(menu.is_fullscreen_mode);
    EXPECT_EQ(menu.window_size(), desktop);
    // In full screen, a resize changes neither the remembered windowed size nor the window, and
    // the layout still covers the desktop.
    menu.handle_video_resize({800, 600});
    EXPECT_EQ(menu.windowed_size, (TextSize{1280, 720}));
    EXPECT_EQ(menu.window_size(), desktop);
    EXPECT_EQ(menu.layout.window_rect, (Rect{0, 0, desktop.width, desktop.height}));

    // Switching back restores 1280x720. There the scale is 720 / 600 = 1.2 and the menu top is
    // (720 − 648) / 2 = 36, so the footer line at y 498 at scale 1, 468 below the menu top, lands
    // at 36 + 561.6 ≈ 598, the limit checked last.
    menu.toggle_fullscreen_mode();
    EXPECT_EQ(menu.window_size(), (TextSize{1280, 720}));
    // In windowed mode, display_size is the window size, equal here to the windowed size.
    const nlohmann::ordered_json payload = menu.start_menu_payload();
    EXPECT_EQ(payload["display_fullscreen"], false);
    EXPECT_EQ(payload["display_size"], nlohmann::ordered_json::parse("[1280, 720]"));
    EXPECT_EQ(payload["display_windowed_size"], nlohmann::ordered_json::parse("[1280, 720]"));
    // The settings dropdowns may open down to the footer line above the buttons, not further.
    EXPECT_EQ(menu.settings_controls->antialiasing_samples_dropdown.list_bottom_limit, 598);
}

TEST_F(StartMenuTest, ApplyingLightThemeRethemesAtOnceAndSaves) {
    open(R"({"ui": {"theme": "dark"}})");
    StartMenu& menu = *menu_;
    // buttons[1] on the title screen opens the settings screen.
    push_click(middle(menu.main_menu_screen->buttons[1].rect));
    menu.handle_events();
    ASSERT_EQ(menu.current_screen, ScreenId::SETTINGS);

    Dropdown& theme = menu.settings_controls->theme_dropdown;
    push_click(middle(theme.rect));
    menu.handle_events();
    ASSERT_TRUE(theme.is_open);
    // The option click and the Apply click are queued together, so the new theme is applied in the
    // same batch.
    push_click(middle(theme.option_rects()[1]));
    push_click(middle(menu.settings_screen->settings_footer.apply_button->rect));
    menu.handle_events();
    // The frame is redrawn before its corner pixel is read.
    menu.draw();
    EXPECT_EQ(menu.theme_mode, "light");
    EXPECT_EQ(menu.frame().pixel(1, 1), (Color{240, 242, 248, 255}));
    EXPECT_EQ(menu.theme_state().menu_panel, color_from_theme(MENU_THEME_LIGHT.dropdown_option));
    EXPECT_EQ(menu.main_menu_screen->theme, MENU_THEME_LIGHT);
    // Apply also writes the theme into the settings file on disk.
    EXPECT_EQ(nlohmann::json::parse(file_text(settings_->path()))["ui"]["theme"], "light");
    // The status names the section that was applied.
    EXPECT_EQ(menu.settings_screen->settings_footer.apply_status.message(), "Applied Gameplay Settings");
}

TEST_F(StartMenuTest, SettingsOperationsKeepStatusAndEditsAsThePlayerExpects) {
    open(R"({"gameplay": {"difficulty": "normal"}})");
    StartMenu& menu = *menu_;
    // The settings screen exists from construction, so the reference can be taken before it is
    // shown.
    SettingsScreen& screen = *menu.settings_screen;
    menu.show_settings_screen();

    // An unchanged section still applies and reports; Apply stays plain.
    push_click(middle(screen.settings_tabs.buttons[3]->rect));
    menu.handle_events();
    ASSERT_EQ(menu.current_settings_section(), SettingsSection::SOUND);
    EXPECT_FALSE(menu.active_settings_section_has_unapplied_changes());
    push_click(middle(screen.settings_footer.apply_button->rect));
    menu.handle_events();
    EXPECT_EQ(screen.settings_footer.apply_status.message(), "Applied Sound Settings");
    EXPECT_FALSE(menu.active_settings_section_has_unapplied_changes());
    // The status fades on frame time and a slider change hides it at once.
    menu.update(2.0);
    EXPECT_EQ(screen.settings_footer.apply_status.message(), "Applied Sound Settings");
    const Rect volume = menu.settings_controls->global_volume_slider.rect;
    // A press 4 right of the slider's left edge and 6 above its bottom changes the volume, which
    // clears the status at once.
    push_click({volume.left() + 4, volume.bottom() - 6});
    menu.handle_events();
    EXPECT_EQ(screen.settings_footer.apply_status.message(), "");

    // A changed difficulty highlights Apply on its own section only; Back drops it.
    menu.switch_settings_section(SettingsSection::GAMEPLAY);
    Dropdown& difficulty = menu.settings_controls->difficulty_dropdown;
    const std::size_t stored = difficulty.selected_index;
    // Edits the dropdown directly, wrapping past the last option, so no event is involved.
    difficulty.selected_index = (stored + 1) % difficulty.options().size();
    EXPECT_TRUE(menu.active_settings_section_has_unapplied_changes());
    difficulty.is_open = true;
    // Switching sections closes an open dropdown, and unapplied changes are reported only for the
    // active section.
    menu.switch_settings_section(SettingsSection::GRAPHICS);
    EXPECT_FALSE(difficulty.is_open);
    EXPECT_FALSE(menu.active_settings_section_has_unapplied_changes());
    menu.switch_settings_section(SettingsSection::GAMEPLAY);
    EXPECT_TRUE(menu.active_settings_section_has_unapplied_changes());
    // Back returns to MAIN and reverts the unapplied difficulty to its stored index.
    push_click(middle(screen.settings_footer.back_button->rect));
    menu.handle_events();
    EXPECT_EQ(menu.current_screen, ScreenId::MAIN);
    EXPECT_EQ(difficulty.selected_index, stored);
    menu.show_settings_screen();
    // Reopening the settings keeps the section last shown.
    EXPECT_EQ(menu.current_settings_section(), SettingsSection::GAMEPLAY);
}

TEST_F(StartMenuTest, LowestDropdownsOpenUpwardSoEveryOptionCanBeChosen) {
    // The custom preset is stored so that the antialiasing samples dropdown is enabled.
    open(R"({"graphics": {"quality": "custom"}})");
    StartMenu& menu = *menu_;
    menu.show_settings_screen();
    menu.switch_settings_section(SettingsSection::GRAPHICS);
    Dropdown& samples = menu.settings_controls->antialiasing_samples_dropdown;
    ASSERT_TRUE(samples.is_enabled);
    push_click(middle(samples.rect));
    menu.handle_events();
    ASSERT_TRUE(samples.is_open);
    const Rect last = samples.option_rects().back();
    // The list fits in the window and its last option ends above the dropdown, so the list opened
    // upward.
    EXPECT_LE(samples.options_background_rect().bottom(), menu.window_size().height);
    EXPECT_LT(last.bottom(), samples.rect.top());
    push_click(middle(last));
    menu.handle_events();
    EXPECT_EQ(samples.selected_index, samples.options().size() - 1);
    // The last option can be chosen, and it counts as an unapplied graphics change.
    EXPECT_TRUE(menu.active_settings_section_has_unapplied_changes());
}

// The menu on a real display, drawn in both themes; every screen's picture is kept.
class StartMenuGlTest : public ::testing::Test {
protected:
    // The window's own pixels, as presented.
    static Surface window_pixels(StartMenu& menu) {
        // The window surface belongs to the window and is not freed; only the converted copy is.
        SDL_Surface* shown = SDL_GetWindowSurface(menu.window());
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_RGBA32, 0);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
        // Rows are copied one at a time because the converted surface's pitch can exceed width ×
        // 4.
        for (int row = 0; row < rgba->h; ++row) {
            std::memcpy(bytes.data() + static_cast<std::size_t>(row) * rgba->w * 4,
                        static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(row) * rgba->pitch,
                        static_cast<std::size_t>(rgba->w) * 4);
        }
        const int width = rgba->w;
        const int height = rgba->h;
        SDL_FreeSurface(rgba);
        return Surface::from_rgba(width, height, std::move(bytes));
    }

    static void capture(StartMenu& menu, const MenuTheme& theme, const std::string& name) {
        menu.draw();
        const Surface shown = window_pixels(menu);
        testing::save_picture(shown, "start_menu_" + name);
        // The window has no alpha channel; its colours are the frame's.
        std::vector<std::uint8_t> shown_bytes = shown.rgba_bytes();
        std::vector<std::uint8_t> frame_bytes = menu.frame().rgba_bytes();
        ASSERT_EQ(shown_bytes.size(), frame_bytes.size()) << name;
        // Alpha is set to 255 in both copies before comparing.
        for (std::size_t alpha = 3; alpha < shown_bytes.size(); alpha += 4) {
            shown_bytes[alpha] = frame_bytes[alpha] = 255;
        }
        EXPECT_TRUE(shown_bytes == frame_bytes) << name;
        const Rect menu_rect = menu.layout.menu_rect;
        const Color corner = shown.pixel(2, 2);
        if (menu.is_quit_confirmation_open) {
            // The background under black at alpha 160.
            const Color bg = color_from_theme(theme.bg);
            // Under black at alpha 160, 95 / 255 of the background remains; a tolerance of 1
            // covers rounding.
            EXPECT_NEAR(corner.r, bg.r * 95 / 255.0, 1.0) << name;
            EXPECT_NEAR(corner.g, bg.g * 95 / 255.0, 1.0) << name;
            EXPECT_NEAR(corner.b, bg.b * 95 / 255.0, 1.0) << name;
        } else {
            EXPECT_EQ(corner, color_from_theme(theme.bg)) << name;
            // Near the panel's top-right corner: the panel colour, which the settings content shares.
            EXPECT_EQ(shown.pixel(menu_rect.right() - 40, menu_rect.top() + 20),
                      color_from_theme(theme.dropdown_option))
                << name;
        }
    }
};

TEST_F(StartMenuGlTest, EveryScreenInBothThemes) {
    for (const std::string mode : {"dark", "light"}) {
        testing::TestSettingsStore settings(R"({"graphics": {"quality": "custom"}, "ui": {"theme": ")" + mode +
                                            R"("}})");
        StartMenu menu(DEFAULT_WINDOWED_SIZE, "Voxmire", settings.store());
        const MenuTheme& theme = menu_theme_by_mode(mode);
        // At 1280x1024 the scale is 1280 / 900 ≈ 1.42, giving the same menu rectangle as the
        // layout table.
        EXPECT_EQ(menu.window_size(), (TextSize{1280, 1024}));
        EXPECT_EQ(menu.layout.menu_rect, (Rect{29, 128, 1223, 768}));
        capture(menu, theme, mode + "_title");
        menu.show_quit_confirmation();
        capture(menu, theme, mode + "_quit_dialog");
        menu.show_screen(ScreenId::WORLD_SETUP);
        // Scaled from {300, 215, 300, 42}: x = 29 + 280 × 1.42 ≈ 427, y = 128 + 185 × 1.42 ≈ 391,
        // size 427 by 60. The launch button's 350 below the menu top becomes 626.
        EXPECT_EQ(menu.world_setup_screen->world_name_input.rect, (Rect{427, 391, 427, 60}));
        EXPECT_EQ(menu.world_setup_screen->buttons[0].rect, (Rect{462, 626, 356, 80}));
        capture(menu, theme, mode + "_world_setup");
        menu.show_settings_screen();
        for (const SettingsSection section : SETTINGS_SECTION_ORDER) {
            menu.switch_settings_section(section);
            capture(menu, theme, mode + "_settings_" + std::string(to_text(section)));
        }
        menu.switch_settings_section(SettingsSection::GRAPHICS);
        // The list is opened directly so it is pictured and checked to stay within the 1024-pixel
        // window.
        menu.settings_controls->antialiasing_mode_dropdown.is_open = true;
        capture(menu, theme, mode + "_settings_open_list");
        EXPECT_LE(menu.settings_controls->antialiasing_mode_dropdown.options_background_rect().bottom(), 1024);
    }
}

}  // namespace
}  // namespace voxmire::ui
