#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "core/engine.hpp"
#include "support/settings_store.hpp"
#include "ui/start_menu/start_menu.hpp"

namespace voxmire {
namespace {

using StartupSelection = nlohmann::ordered_json;

TEST(StartScreenDisplayTest, DisplaySizeFallsBackToTheInitialWindowUnlessValid) {
    const struct {
        const char* name;
        StartupSelection selection;
        StartScreenDisplayOptions expected;
    } cases[] = {
        {"missing", StartupSelection::object(), {{1024, 768}, false}},
        {"zero width", StartupSelection{{"display_size", {0, 600}}}, {{1024, 768}, false}},
        {"not numeric", StartupSelection{{"display_size", {"a", 5}}}, {{1024, 768}, false}},
        {"negative", StartupSelection{{"display_size", {800, -1}}}, {{1024, 768}, false}},
        {"three members", StartupSelection{{"display_size", {800, 600, 1}}}, {{1024, 768}, false}},
        {"not a pair", StartupSelection{{"display_size", "1280x720"}}, {{1024, 768}, false}},
        {"too wide for a window", StartupSelection{{"display_size", {4294967296.0, 720}}}, {{1024, 768}, false}},
        {"floats truncate", StartupSelection{{"display_size", {1280.9, 720}}}, {{1280, 720}, false}},
        {"whole-number text", StartupSelection{{"display_size", {" 1600", "900"}}}, {{1600, 900}, false}},
        {"full screen", StartupSelection{{"display_fullscreen", true}, {"display_size", {1920, 1080}}}, {{1920, 1080}, true}},
        {"full screen as 1", StartupSelection{{"display_fullscreen", 1}}, {{1024, 768}, true}},
        {"empty text is false", StartupSelection::parse(R"({"display_fullscreen": ""})"), {{1024, 768}, false}},
        {"null is false", StartupSelection{{"display_fullscreen", nullptr}}, {{1024, 768}, false}},
        {"not an object", StartupSelection::array(), {{1024, 768}, false}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(start_screen_display_options(row.selection), row.expected);
    }
}

TEST(StartScreenDisplayTest, WindowedSizeComesFromTheSelectionElseFromTheMode) {
    const StartupSelection remembered{{"display_windowed_size", {1280.5, 800}}};
    EXPECT_EQ(start_screen_windowed_size(remembered, true, {1920, 1080}), (WindowSize{1280, 800}));
    EXPECT_EQ(start_screen_windowed_size(remembered, false, {1600, 900}), (WindowSize{1280, 800}));
    const StartupSelection invalid{{"display_windowed_size", {0, 800}}};
    EXPECT_EQ(start_screen_windowed_size(invalid, true, {1920, 1080}), (WindowSize{1024, 768}));
    EXPECT_EQ(start_screen_windowed_size(StartupSelection::object(), true, {1920, 1080}), (WindowSize{1024, 768}));
    EXPECT_EQ(start_screen_windowed_size(StartupSelection::object(), false, {1600, 900}), (WindowSize{1600, 900}));
}

void push_click(ui::Point point) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.x = point.x;
    event.button.y = point.y;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    event.type = SDL_MOUSEBUTTONUP;
    event.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

ui::Point middle(const ui::Rect& rect) { return {rect.center_x(), rect.center_y()}; }

// The start menu, launched by scripted clicks, then the game window, as the game's start-up
// hands the display from one to the other, many times in one process. Alone on an X server
// that resets when its last client leaves, a hand-over that closes the display module fails
// about one time in ten on a busy machine (the game window then gets no X11 driver). Between
// rounds the next round's hold is taken before the game window closes, as the game's own
// start-up holds the display before its menu opens.
TEST(StartupDisplayGlTest, MenuToGameHandOverKeepsTheMenusDriverEveryTime) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "another part of this process holds the display";
    }
    constexpr int HAND_OVERS = 50;
    testing::TestSettingsStore settings("{}");
    std::optional<DisplayModuleHold> menu_display(std::in_place);
    for (int round = 0; round < HAND_OVERS; ++round) {
        SCOPED_TRACE(round);
        std::string menu_driver;
        {
            ui::StartMenu menu(ui::DEFAULT_WINDOWED_SIZE, "Voxmire", settings.store());
            menu_driver = SDL_GetCurrentVideoDriver();
            push_click(middle(menu.main_menu_screen->buttons[0].rect));
            push_click(middle(menu.world_setup_screen->buttons[0].rect));
            ASSERT_TRUE(menu.run_start_menu().launch);
            // A click that arrives after the launch must not reach the game.
            push_click(middle(menu.world_setup_screen->buttons[0].rect));
        }
        std::unique_ptr<Engine> engine = open_game_window_after_start_menu(
            menu_display, EngineOptions{.width = 320, .height = 240, .title = "Voxmire", .fullscreen = false, .windowed_size = std::nullopt});
        EXPECT_FALSE(menu_display.has_value());
        EXPECT_EQ(std::string(SDL_GetCurrentVideoDriver()), menu_driver);
        ASSERT_NE(engine->window().native_window(), nullptr);
        EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
        SDL_Event event{};
        while (SDL_PollEvent(&event) != 0) {
            EXPECT_NE(event.type, SDL_MOUSEBUTTONDOWN) << "a menu click reached the game";
        }
        if (round + 1 < HAND_OVERS) {
            menu_display.emplace();
        }
    }
    SDL_Quit();
}

}  // namespace
}  // namespace voxmire
