#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.hpp"
#include "core/world_names.hpp"
#include "support/folder_entries.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/sdl_events.hpp"
#include "support/settings_store.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_drawing.hpp"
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
    for (SDL_Event event : testing::left_click_events(point.x, point.y)) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
}

ui::Point middle(const ui::Rect& rect) { return {rect.center_x(), rect.center_y()}; }

// The world's lock held by another process, as by a second running game, until destroyed.
class WorldLockHeldElsewhere {
public:
    explicit WorldLockHeldElsewhere(const std::filesystem::path& lock_file) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)::write(ready[1], &locked, 1);
            char done = 0;
            (void)::read(release[0], &done, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char locked = 0;
        EXPECT_EQ(::read(ready[0], &locked, 1), 1);
        EXPECT_EQ(locked, 'y');
        ::close(ready[0]);
    }
    ~WorldLockHeldElsewhere() {
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    WorldLockHeldElsewhere(const WorldLockHeldElsewhere&) = delete;
    WorldLockHeldElsewhere& operator=(const WorldLockHeldElsewhere&) = delete;

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

void push_key(SDL_Keycode key, std::string_view text = {}) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    if (!text.empty()) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        std::memcpy(typed.text.text, text.data(), text.size());
        ASSERT_EQ(SDL_PushEvent(&typed), 1) << SDL_GetError();
    }
}

// The real start menu (on the window library's dummy driver) with the game's own launch check
// over a save folder of the test's: the player types a world name and presses "Launch World".
class StartMenuWorldRefusalTest : public ::testing::Test {
protected:
    std::filesystem::path world_dir(const std::string& name) const { return saves_.path() / name; }

    // A world as a game of this version leaves it, with world.json replaced by `metadata` when given.
    void make_world(const std::string& name, const std::optional<std::string>& metadata = std::nullopt) const {
        {
            WorldSaveManager manager(name, CHUNK_SIZE, saves_.path());
            WorldSession::load_or_create(manager, 5);
        }
        if (metadata) {
            std::ofstream(world_dir(name) / "world.json", std::ios::binary | std::ios::trunc) << *metadata;
        }
    }

    // Types `world_name` into the world setup screen, presses "Launch World" and draws the frame.
    void type_name_and_launch(ui::StartMenu& menu, const std::string& world_name) {
        push_click(middle(menu.main_menu_screen->buttons[0].rect));
        push_click(middle(menu.world_setup_screen->world_name_input.rect));
        for (std::size_t index = 0; index < WORLD_NAME_MAX_LENGTH; ++index) {
            push_key(SDLK_BACKSPACE);
        }
        for (const char character : world_name) {
            push_key(static_cast<SDL_Keycode>(character), std::string_view(&character, 1));
        }
        push_click(middle(menu.world_setup_screen->buttons[0].rect));
        menu.handle_events();
        menu.update(0.016);
        menu.draw();
    }

    testing::ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
    testing::TempDir saves_;
    testing::TestSettingsStore settings_{"{}"};
};

TEST_F(StartMenuWorldRefusalTest, EachRefusalKeepsTheMenuOpenWithItsMessageAndWritesNothing) {
    make_world("Held");
    make_world("Future", R"({"seed": 5, "format_version": 3, "world_name": "Future", "chunk_size": 16})");
    make_world("Damaged", R"({"seed": 5, "format_ver)");
    // A world from elsewhere whose regions are another world's: opening it would remove that
    // world's in-flight files and later write over its chunks.
    make_world("Other");
    std::ofstream(world_dir("Other") / "regions" / "0_0_0.npz.1.2.tmp") << "another game's in-flight file";
    make_world("Linked");
    std::filesystem::remove_all(world_dir("Linked") / "regions");
    std::filesystem::create_directory_symlink(world_dir("Other") / "regions", world_dir("Linked") / "regions");
    const WorldLockHeldElsewhere second_game(world_dir("Held") / WORLD_LOCK_FILE_NAME);
    const struct {
        const char* picture;
        std::string typed_name;
        std::string message;
    } cases[] = {
        {"world_in_use", "Held",
         "The world folder " + world_dir("Held").string() + " is in use by another running game; close it first."},
        {"reserved_name", "CON", "world_name must not be a device name reserved by Windows: 'CON'"},
        {"invalid_character", "a/b", "world_name contains a character that is not valid for save folders: 'a/b'"},
        {"newer_format", "Future", "Unsupported world format version 3; expected 2."},
        {"damaged_metadata", "Damaged",
         "World metadata is not valid JSON: " + (world_dir("Damaged") / "world.json").string()},
        {"linked_regions", "Linked",
         "World folder entry 'regions' must be a plain folder, not a link or another kind of entry: " +
             (world_dir("Linked") / "regions").string()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed_name);
        const auto before = testing::folder_entries(saves_.path());
        std::optional<OpenedWorld> opened;
        ui::StartMenu menu(ui::DEFAULT_WINDOWED_SIZE, "Voxmire", settings_.store(),
                           world_opening_launch_check(saves_.path(), opened));
        const std::string log = testing::capture_log_output([&] { type_name_and_launch(menu, row.typed_name); });
        EXPECT_TRUE(menu.running);
        EXPECT_FALSE(menu.should_start_game);
        EXPECT_EQ(menu.current_screen, ui::ScreenId::WORLD_SETUP);
        EXPECT_EQ(menu.world_setup_screen->status, row.message);
        EXPECT_NE(log.find("World not launched: " + row.message), std::string::npos) << log;
        EXPECT_FALSE(opened.has_value());
        EXPECT_EQ(testing::folder_entries(saves_.path()), before);
        // The message is drawn: the status line's lines hold it whole or shortened at its end.
        const std::vector<std::string> lines = menu.world_setup_screen->status_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(row.message.starts_with(lines.front().substr(0, lines.front().find("..."))));
        testing::save_picture(menu.frame(), "start_menu_refusal_" + std::string(row.picture));
    }
    // The same menu and check launch a world that can be opened, and it is open (locked) then.
    std::optional<OpenedWorld> opened;
    ui::StartMenu menu(ui::DEFAULT_WINDOWED_SIZE, "Voxmire", settings_.store(),
                       world_opening_launch_check(saves_.path(), opened));
    type_name_and_launch(menu, "Fresh");
    EXPECT_FALSE(menu.running);
    EXPECT_EQ(menu.selected_settings["name"], "Fresh");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->save_manager->world_dir(), world_dir("Fresh"));
    EXPECT_TRUE(std::filesystem::exists(world_dir("Fresh") / "world.json"));
    EXPECT_EQ(menu.world_setup_screen->status, "");
}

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
            menu_display, EngineOptions{.width = 320, .height = 240, .title = "Voxmire", .fullscreen = false,
                                        .windowed_size = std::nullopt, .minimum_size = std::nullopt});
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
