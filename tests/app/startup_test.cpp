#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <nlohmann/json.hpp>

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

// The display module itself: needs the X server of the GL runs.
TEST(StartupDisplayGlTest, MenuDisplayIsClosedThenReopenedWithoutItsPendingEvents) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "another part of this process holds the display";
    }
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Event stale{};
    stale.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&stale), 1);

    reset_menu_display_for_game_window();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0U);
    clear_pending_menu_events();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0U);
    SDL_Event event{};
    EXPECT_EQ(SDL_PollEvent(&event), 0);

    // Harmless when there is nothing to drop and the display is already open.
    clear_pending_menu_events();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0U);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace voxmire
