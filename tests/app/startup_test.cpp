#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/engine.hpp"
#include "core/logger.hpp"
#include "core/world_names.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/folder_entries.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/sdl_events.hpp"
#include "support/settings_store.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_thread.hpp"
#include "support/ui_drawing.hpp"
#include "core/atomic_file.hpp"
#include "ui/start_menu/start_menu.hpp"
#include "utils/errors.hpp"
#include "world/placed_item.hpp"
#include "world/region_file.hpp"
#include "world/save_files.hpp"
#include "world/world_save_manager.hpp"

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
        // The message is drawn: the status line's lines hold it whole.
        EXPECT_TRUE(testing::lines_hold_whole_text(menu.world_setup_screen->status_lines(), row.message));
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

// The open check refuses only a newer format: a world of an older one launches, its folder is
// moved aside with a warning and the world starts anew under the same name.
TEST_F(StartMenuWorldRefusalTest, OlderFormatWorldLaunchesResetWithItsWarning) {
    const std::string old_metadata =
        R"({"seed": 123456789, "format_version": 1, "world_name": "Old", "chunk_size": 16})";
    make_world("Old", old_metadata);
    std::optional<OpenedWorld> opened;
    ui::StartMenu menu(ui::DEFAULT_WINDOWED_SIZE, "Voxmire", settings_.store(),
                       world_opening_launch_check(saves_.path(), opened));
    const std::string log = testing::capture_log_output([&] { type_name_and_launch(menu, "Old"); });
    EXPECT_FALSE(menu.running);
    EXPECT_EQ(menu.world_setup_screen->status, "");
    EXPECT_EQ(log.find("World not launched"), std::string::npos) << log;
    const std::filesystem::path backup = world_dir("Old").string() + ".format1.bak";
    EXPECT_NE(log.find("Resetting world 'Old' from format 1 to 2."), std::string::npos) << log;
    EXPECT_NE(log.find("Moved the world folder " + world_dir("Old").string() + " to " + backup.string()),
              std::string::npos)
        << log;
    ASSERT_TRUE(std::filesystem::exists(backup / "world.json"));
    EXPECT_EQ(read_file_bytes(backup / "world.json"), old_metadata);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->save_manager->world_dir(), world_dir("Old"));
    EXPECT_EQ(opened->state.seed, menu.selected_settings["seed"].get<std::int64_t>());
    EXPECT_EQ(opened->state.metadata["format_version"], 2);
    EXPECT_EQ(opened->save_manager->load_world_metadata(), opened->state.metadata);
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

// --- Crafted world folders -------------------------------------------------------------------
// A world folder someone else made, unpacked into the saves folder and launched: every entry in
// it is untrusted. Whatever it holds, the launch either refuses it with a message or opens it and
// saves into it, and nothing outside it changes.

namespace voxmire {
namespace {

namespace fs = std::filesystem;

struct CraftedWorldPaths {
    fs::path saves;
    // The crafted world, "Crafted", made by the game and then changed by hand.
    fs::path world;
    // Another world of the player, made by the game, with a save of another game in flight.
    fs::path other;
    // A folder of the player beside the saves folder.
    fs::path outside;
    // Another disk, where a player may keep a world and link it into the saves folder.
    fs::path disk;
};

struct CraftedWorldCase {
    const char* name;
    // Changes the game-made world; runs on the thread that then opens it and commits, so that
    // temporary_save_path names that thread's own temporaries.
    std::function<void(const CraftedWorldPaths&)> craft;
    // The refusal's message; empty when the world opens and takes a commit.
    std::string refusal;
    // Lines the opening logs, level first; "{any}" matches any text.
    std::vector<std::string> logged;
    // The world's entries the opening removes, and whether it moves the move list aside.
    std::vector<std::string> removed_at_opening;
    bool list_moved_aside = false;
    // The world's entries the opening moves, (from, to).
    std::vector<std::pair<std::string, std::string>> moved_at_opening = {};
    // Whether the launch is tried by an ordinary user (the test may run as root).
    bool unprivileged = false;
};

void PrintTo(const CraftedWorldCase& row, std::ostream* out) { *out << row.name; }

// In the texts of a case: the world folder, and the temporary name suffix of the opening thread.
std::string crafted_case_text(std::string text, const CraftedWorldPaths& paths, const std::string& own_suffix) {
    for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{world}", paths.world.string()},
                                            std::pair<std::string, std::string>{"{own}", own_suffix}}) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

// Whether a line of `log` ends with `expected`, whose "{any}" stands for any text.
bool log_has_line(const std::string& log, const std::string& expected) {
    const auto any = expected.find("{any}");
    const std::string start = expected.substr(0, any);
    const std::string end = any == std::string::npos ? "" : expected.substr(any + 5);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(start);
        if (at != std::string::npos && line.ends_with(end) && at + start.size() + end.size() <= line.size() &&
            (any != std::string::npos || at + start.size() == line.size())) {
            return true;
        }
    }
    return false;
}

void write_crafted_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void replace_with_link(const fs::path& entry, const fs::path& target) {
    fs::remove_all(entry);
    fs::create_symlink(target, entry);
}

void replace_with_fifo(const fs::path& entry) {
    fs::remove_all(entry);
    if (::mkfifo(entry.c_str(), 0644) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo " + entry.string());
    }
}

// The world's world.json with one member changed.
std::string world_json_with(const CraftedWorldPaths& paths, const char* member, nlohmann::ordered_json value) {
    auto metadata = nlohmann::ordered_json::parse(read_file_bytes(paths.world / "world.json"));
    metadata[member] = std::move(value);
    return metadata.dump();
}

// The world's world.json with one member's value given as JSON text, which stays as written (a
// value nested this deep cannot be built and dumped without deep recursion).
std::string world_json_with_text(const CraftedWorldPaths& paths, const char* member, const std::string& value_text) {
    const std::string placeholder = R"("crafted value")";
    std::string text = world_json_with(paths, member, "crafted value");
    text.replace(text.find(placeholder), placeholder.size(), value_text);
    return text;
}

// An array nested `depth` levels deep: 2 x `depth` bytes.
std::string nested_array_text(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a game that ended during a commit leaves: its temporaries "{target}{suffix}" with
// world.json staged as `staged_world_json`, and the move list with `region_row` (JSON text)
// first, as a commit orders its moves.
void leave_interrupted_commit(const CraftedWorldPaths& paths, const std::string& suffix, const std::string& region_row,
                              const std::string& staged_world_json) {
    write_crafted_file(paths.world / ("world.json" + suffix), staged_world_json);
    write_crafted_file(paths.world / SAVE_COMMIT_FILE_NAME,
                       R"({"moves": [)" + region_row + R"(, {"from": "world.json)" + suffix + R"(", "to": "world.json"}]})");
}

// A folder with a file in it, where a temporary file would be.
void make_temporary_named_folder(const fs::path& folder) {
    fs::create_directories(folder);
    write_crafted_file(folder / "chunk", "not a region");
}

constexpr const char* ENDED_GAME_SUFFIX = ".4242.17.tmp";

std::string plain_folder_refusal(const std::string& entry) {
    return "World folder entry '" + entry + "' must be a plain folder, not a link or another kind of entry: {world}/" +
           entry;
}

std::string regular_file_refusal(const std::string& entry) {
    return "World folder entry '" + entry +
           "' must be a regular file, not a link, a folder or another kind of entry: {world}/" + entry;
}

std::string removed_leftover_line(const std::string& entry) {
    return "[INFO] Removed {world}/" + entry + ", left by a process that ended while saving.";
}

const std::string INVALID_LIST_LINE =
    "[WARNING] Save commit list {world}/save_commit.json is invalid ({any}); moved it to "
    "{world}/save_commit.json.invalid.";

std::string damaged_region_line(const std::string& entry) {
    return "[WARNING] Region file {world}/" + entry + " could not be loaded ({any}); moved it to {world}/" + entry +
           ".corrupt before saving over it.";
}

std::string damaged_mob_page_line(const std::string& entry) {
    return "[WARNING] Mob page {world}/" + entry + " could not be loaded ({any}); moved it to {world}/" + entry +
           ".corrupt.";
}

std::string not_a_mob_page_line(const std::string& entry) {
    return "[WARNING] Mob folder entry {world}/" + entry + " is not named as a mob page; it is not loaded.";
}

std::string cannot_be_written_refusal(const std::string& folder) {
    return "The world folder {world}" + folder + " cannot be written: Permission denied";
}

std::string cannot_be_listed_refusal(const std::string& folder) {
    return "The world folder {world}" + folder + " cannot be read: Permission denied";
}

std::string cannot_be_read_refusal(const std::string& file) {
    return "The world file {world}/" + file + " cannot be read: Permission denied";
}

const std::string WORLD_FOLDER_REFUSAL =
    "World folder {world} must be a plain folder, not a link or another kind of entry.";

// The world given to an ordinary user, with `folder` of it left without write permission.
void make_read_only(const CraftedWorldPaths& paths, const fs::path& folder) {
    testing::give_to_unprivileged_user(paths.world);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// The world given to an ordinary user, with `entry` of it given the permissions `perms`.
void restrict_entry(const CraftedWorldPaths& paths, const fs::path& entry, fs::perms perms) {
    testing::give_to_unprivileged_user(paths.world);
    fs::permissions(entry, perms);
}

constexpr fs::perms WRITE_AND_SEARCH_ONLY = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                            fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;

const std::string EMPTY_MOB_PAGE = R"({"format_version": 1, "page_id": 0, "mobs": []})";

// Cases of entries that no read takes or no save can write.
std::vector<CraftedWorldCase> unreadable_and_unwritable_cases() {
    using Paths = CraftedWorldPaths;
    const std::string region = "regions/0_0_0.npz";
    return {
        // A region entry no read takes is a damaged region: set aside at the first save of its
        // region, the entry itself, and the commit of that region with another one succeeds.
        {"RegionFileLinkedOutsideTheSaves",
         [](const Paths& p) { replace_with_link(p.world / "regions" / "0_0_0.npz", p.outside / "0_0_0.npz"); }, "",
         {damaged_region_line(region)}, {}},
        {"RegionFileIsAFifo", [](const Paths& p) { replace_with_fifo(p.world / "regions" / "0_0_0.npz"); }, "",
         {damaged_region_line(region)}, {}},
        {"RegionFileIsAFolder",
         [](const Paths& p) {
             fs::remove(p.world / "regions" / "0_0_0.npz");
             make_temporary_named_folder(p.world / "regions" / "0_0_0.npz");
         },
         "", {damaged_region_line(region)}, {}},
        {"RegionFileLinkedToDevZero",
         [](const Paths& p) { replace_with_link(p.world / "regions" / "0_0_0.npz", "/dev/zero"); }, "",
         {damaged_region_line(region)}, {}},
        {"RegionFileOverTheCap",
         [](const Paths& p) { fs::resize_file(p.world / "regions" / "0_0_0.npz", REGION_FILE_MAX_BYTES + 1); }, "",
         {damaged_region_line(region)}, {}},
        // Copied from read-only media: refused before anything is read or written.
        {"WorldFolderCannotBeWritten", [](const Paths& p) { make_read_only(p, p.world); }, cannot_be_written_refusal(""),
         {}, {}, false, {}, true},
        {"RegionsCannotBeWritten", [](const Paths& p) { make_read_only(p, p.world / "regions"); },
         cannot_be_written_refusal("/regions"), {}, {}, false, {}, true},
        {"MobsCannotBeWritten", [](const Paths& p) { make_read_only(p, p.world / "mobs"); },
         cannot_be_written_refusal("/mobs"), {}, {}, false, {}, true},
        // What the session would read and cannot: refused before anything changes, not generated
        // anew and then failing every save of its region.
        {"RegionFileCannotBeRead",
         [](const Paths& p) { restrict_entry(p, p.world / "regions" / "0_0_0.npz", fs::perms::none); },
         cannot_be_read_refusal("regions/0_0_0.npz"), {}, {}, false, {}, true},
        {"MobPageCannotBeRead",
         [](const Paths& p) {
             write_crafted_file(p.world / "mobs" / "0.json", EMPTY_MOB_PAGE);
             write_crafted_file(p.world / "mobs" / "0.json.4242.17.tmp", "a leftover the opening would remove");
             restrict_entry(p, p.world / "mobs" / "0.json", fs::perms::none);
         },
         cannot_be_read_refusal("mobs/0.json"), {}, {}, false, {}, true},
        {"MobsCannotBeListed",
         [](const Paths& p) {
             write_crafted_file(p.world / "mobs" / "0.json.4242.17.tmp", "a leftover the opening would remove");
             restrict_entry(p, p.world / "mobs", WRITE_AND_SEARCH_ONLY);
         },
         cannot_be_listed_refusal("/mobs"), {}, {}, false, {}, true},
        // Two rows for world.json: the check judged the first, the opening would have moved both.
        {"ListWithTwoWorldJsonRows",
         [](const Paths& p) {
             write_crafted_file(p.world / "world.json.4242.17.tmp", world_json_with(p, "seed", 77));
             write_crafted_file(p.world / "world.json.4242.18.tmp", world_json_with(p, "format_version", 3));
             write_crafted_file(p.world / SAVE_COMMIT_FILE_NAME,
                                R"({"moves": [{"from": "world.json.4242.17.tmp", "to": "world.json"}, )"
                                R"({"from": "world.json.4242.18.tmp", "to": "world.json"}]})");
         },
         "",
         {INVALID_LIST_LINE, removed_leftover_line("world.json.4242.17.tmp"),
          removed_leftover_line("world.json.4242.18.tmp")},
         {"world.json.4242.17.tmp", "world.json.4242.18.tmp"},
         true},
        // Mob pages the load would refuse are set aside at the opening; names the game does not
        // write are not read and stay.
        {"MobPageLinkedOutsideTheSaves",
         [](const Paths& p) { fs::create_symlink(p.outside / "0_0_0.npz", p.world / "mobs" / "0.json"); }, "",
         {damaged_mob_page_line("mobs/0.json")}, {}, false, {{"mobs/0.json", "mobs/0.json.corrupt"}}},
        {"MobPageIsAFifo", [](const Paths& p) { replace_with_fifo(p.world / "mobs" / "0.json"); }, "",
         {damaged_mob_page_line("mobs/0.json")}, {}, false, {{"mobs/0.json", "mobs/0.json.corrupt"}}},
        {"MobFolderEntryNamedDotDotJson",
         [](const Paths& p) { write_crafted_file(p.world / "mobs" / "..json", EMPTY_MOB_PAGE); }, "",
         {not_a_mob_page_line("mobs/..json")}, {}},
        {"MobFolderEntryNamedZeroZeroJson",
         [](const Paths& p) { write_crafted_file(p.world / "mobs" / "00.json", EMPTY_MOB_PAGE); }, "",
         {not_a_mob_page_line("mobs/00.json")}, {}},
    };
}

// A world.json of torches as the game writes it, WORLD_METADATA_MAX_BYTES - 5 bytes long: `rows`
// rows in cells of one text length, the first `lengthened` of them one digit longer.
struct TorchesUnderTheCap {
    std::size_t rows = 0;
    std::size_t lengthened = 0;
};

nlohmann::ordered_json crafted_torch_world(std::size_t rows, std::size_t lengthened) {
    auto items = nlohmann::ordered_json::array();
    for (std::size_t index = 0; index < rows; ++index) {
        const auto x = static_cast<std::int64_t>(index) + (index < lengthened ? 10000000 : 1000000);
        items.push_back({{"item", "torch"}, {"cell", {x, 64, 7}}, {"attached_face", {0, 1, 0}}});
    }
    return {{"seed", 5},           {"generator_version", 1},   {"world_time", 0.0}, {"mob_storage_version", 1},
            {"placed_items", items}, {"format_version", 2}, {"world_name", "Crafted"}, {"chunk_size", 16}};
}

TorchesUnderTheCap torches_five_bytes_under_the_cap() {
    const auto size = [](std::size_t rows) { return save_json_text(crafted_torch_world(rows, 0)).size(); };
    const std::size_t row = size(2) - size(1);
    const std::size_t room = WORLD_METADATA_MAX_BYTES - 5 - size(1);
    return {1 + room / row, room % row};
}

std::string torches_five_bytes_under_the_cap_text() {
    const TorchesUnderTheCap layout = torches_five_bytes_under_the_cap();
    std::string text = save_json_text(crafted_torch_world(layout.rows, layout.lengthened));
    if (text.size() != WORLD_METADATA_MAX_BYTES - 5) {
        throw std::logic_error(fmt::format("The crafted world.json takes {} bytes.", text.size()));
    }
    return text;
}

std::vector<CraftedWorldCase> crafted_world_cases() {
    using Paths = CraftedWorldPaths;
    return {
        // The world folder's own entry is judged too: a link is never followed, wherever it leads.
        {"WorldFolderLinkedByThePlayer",
         [](const Paths& p) {
             fs::rename(p.world, p.disk / "Crafted");
             fs::create_directory_symlink(p.disk / "Crafted", p.world);
         },
         WORLD_FOLDER_REFUSAL, {}, {}},
        {"WorldFolderLinkedToAnEmptyFolderOutside",
         [](const Paths& p) {
             fs::create_directory(p.outside / "Empty");
             replace_with_link(p.world, p.outside / "Empty");
         },
         WORLD_FOLDER_REFUSAL, {}, {}},
        {"WorldFolderLinkedToTheFilesOfThePlayer",
         [](const Paths& p) {
             fs::create_directories(p.outside / "Unpacked" / "mobs");
             write_crafted_file(p.outside / "Unpacked" / "mobs" / "3.json", "the player's notes");
             write_crafted_file(p.outside / "Unpacked" / "world.json.2024.12.tmp", "the player's draft");
             replace_with_link(p.world, p.outside / "Unpacked");
         },
         WORLD_FOLDER_REFUSAL, {}, {}},
        {"WorldFolderLinkDangles", [](const Paths& p) { replace_with_link(p.world, p.outside / "Gone"); },
         WORLD_FOLDER_REFUSAL, {}, {}},
        {"WorldFolderLinkedToAnotherWorld", [](const Paths& p) { replace_with_link(p.world, p.other); },
         WORLD_FOLDER_REFUSAL, {}, {}},
        {"WorldFolderIsAFifo", [](const Paths& p) { replace_with_fifo(p.world); }, WORLD_FOLDER_REFUSAL, {}, {}},
        {"RegionsLinkedToAnotherWorld",
         [](const Paths& p) { replace_with_link(p.world / "regions", p.other / "regions"); },
         plain_folder_refusal("regions"), {}, {}},
        {"RegionsLinkedOutsideTheSaves", [](const Paths& p) { replace_with_link(p.world / "regions", p.outside); },
         plain_folder_refusal("regions"), {}, {}},
        {"MobsLinkedOutsideTheSaves", [](const Paths& p) { replace_with_link(p.world / "mobs", p.outside); },
         plain_folder_refusal("mobs"), {}, {}},
        {"DanglingLinksNamedLikeOwnTemporaries",
         [](const Paths& p) {
             fs::create_symlink(p.outside / "planted_world.json", temporary_save_path(p.world / "world.json"));
             fs::create_symlink(p.outside / "planted_region.npz", temporary_save_path(p.world / "regions" / "0_0_0.npz"));
         },
         "",
         {removed_leftover_line("world.json{own}"), removed_leftover_line("regions/0_0_0.npz{own}")},
         {"world.json{own}", "regions/0_0_0.npz{own}"}},
        {"DanglingSessionLockLink",
         [](const Paths& p) { replace_with_link(p.world / WORLD_LOCK_FILE_NAME, p.outside / "planted.lock"); },
         regular_file_refusal("session.lock"), {}, {}},
        {"WorldJsonIsAFifo", [](const Paths& p) { replace_with_fifo(p.world / "world.json"); },
         regular_file_refusal("world.json"), {}, {}},
        {"SaveCommitListIsAFifo", [](const Paths& p) { replace_with_fifo(p.world / SAVE_COMMIT_FILE_NAME); },
         regular_file_refusal("save_commit.json"), {}, {}},
        {"SaveCommitListLinkedToDevZero",
         [](const Paths& p) { replace_with_link(p.world / SAVE_COMMIT_FILE_NAME, "/dev/zero"); },
         regular_file_refusal("save_commit.json"), {}, {}},
        {"ListRowWithANulByte",
         [](const Paths& p) {
             leave_interrupted_commit(p, ENDED_GAME_SUFFIX,
                                      R"({"from": "regions/0_0_0\u0000.npz.4242.17.tmp", "to": "regions/0_0_0\u0000.npz"})",
                                      world_json_with(p, "seed", 77));
         },
         "",
         {INVALID_LIST_LINE, removed_leftover_line("world.json.4242.17.tmp")},
         {"world.json.4242.17.tmp"},
         true},
        {"ListRowWithABackslash",
         [](const Paths& p) {
             leave_interrupted_commit(p, ENDED_GAME_SUFFIX,
                                      R"({"from": "regions/..\\..\\Other\\regions\\0_0_0.npz.4242.17.tmp", )"
                                      R"("to": "regions/..\\..\\Other\\regions\\0_0_0.npz"})",
                                      world_json_with(p, "seed", 77));
         },
         "",
         {INVALID_LIST_LINE, removed_leftover_line("world.json.4242.17.tmp")},
         {"world.json.4242.17.tmp"},
         true},
        {"ListStagingANewerFormat",
         [](const Paths& p) {
             const RegionChunks staged{
                 {{0, 0, 0}, std::make_shared<const ChunkSnapshot>(testing::patterned_snapshot({0, 0, 0}, 99))}};
             write_crafted_file(p.world / "regions" / "0_0_0.npz.4242.17.tmp", encode_region_file({0, 0, 0}, staged));
             leave_interrupted_commit(p, ENDED_GAME_SUFFIX,
                                      R"({"from": "regions/0_0_0.npz.4242.17.tmp", "to": "regions/0_0_0.npz"})",
                                      world_json_with(p, "format_version", 3));
         },
         "Unsupported world format version 3; expected 2.", {}, {}},
        {"ListWithAFolderSource",
         [](const Paths& p) {
             make_temporary_named_folder(p.world / "regions" / "0_0_0.npz.123.456.tmp");
             leave_interrupted_commit(p, ".123.456.tmp",
                                      R"({"from": "regions/0_0_0.npz.123.456.tmp", "to": "regions/0_0_0.npz"})",
                                      world_json_with(p, "seed", 77));
         },
         "",
         {INVALID_LIST_LINE, removed_leftover_line("regions/0_0_0.npz.123.456.tmp"),
          removed_leftover_line("world.json.123.456.tmp")},
         {"regions/0_0_0.npz.123.456.tmp", "world.json.123.456.tmp"},
         true},
        // About 100 KB each: copying the player record or dumping the seed for its message would
        // recurse once per level.
        {"PlayerNested50000Deep",
         [](const Paths& p) {
             write_crafted_file(p.world / "world.json", world_json_with_text(p, "player", nested_array_text(50000)));
         },
         "World metadata is not valid JSON: {world}/world.json", {}, {}},
        {"SeedNested50000Deep",
         [](const Paths& p) {
             write_crafted_file(p.world / "world.json", world_json_with_text(p, "seed", nested_array_text(50000)));
         },
         "World metadata is not valid JSON: {world}/world.json", {}, {}},
        // Rows the scene's restore would refuse once the opening had made its changes.
        {"PlacedItemRowNamingNoItem",
         [](const Paths& p) {
             write_crafted_file(p.world / "world.json",
                                world_json_with(p, "placed_items",
                                                nlohmann::ordered_json::array({{{"item", "lantern"},
                                                                                {"cell", {0, 0, 0}},
                                                                                {"attached_face", {0, 1, 0}}}})));
         },
         R"(Placed item row 0 names no item: {"item":"lantern","cell":[0,0,0],"attached_face":[0,1,0]}.)", {}, {}},
        {"WorldJsonWithoutPlacedItems",
         [](const Paths& p) {
             auto metadata = nlohmann::ordered_json::parse(read_file_bytes(p.world / "world.json"));
             metadata.erase("placed_items");
             write_crafted_file(p.world / "world.json", metadata.dump());
         },
         "World metadata must contain a placed_items list.", {}, {}},
        {"FolderNamedLikeOwnTemporary",
         [](const Paths& p) { make_temporary_named_folder(temporary_save_path(p.world / "regions" / "0_0_0.npz")); },
         "",
         {removed_leftover_line("regions/0_0_0.npz{own}")},
         {"regions/0_0_0.npz{own}"}},
        // Only more torches than play can place fill the cap: refused, so that no save of it fails.
        {"WorldJsonFiveBytesUnderTheCapAsTheGameWritesIt",
         [](const Paths& p) { write_crafted_file(p.world / "world.json", torches_five_bytes_under_the_cap_text()); },
         fmt::format("World metadata holds {} placed items, more than the {} a world can hold.",
                     torches_five_bytes_under_the_cap().rows, WORLD_PLACED_ITEMS_MAX),
         {},
         {}},
    };
}

// Chunks of region (0, 0, 0), the one a case damages, and of region (1, 0, 0).
std::vector<ChunkSnapshot> edited_chunks() {
    return {testing::patterned_snapshot({0, 0, 0}, 31), testing::patterned_snapshot({1, 0, 0}, 32),
            testing::patterned_snapshot({REGION_CHUNKS_PER_AXIS, 0, 0}, 33)};
}

// What happened on the thread that crafted, opened and committed.
struct CraftedWorldRun {
    std::string own_suffix;
    // Everything beside the world once crafted: a link's target and the saves folder included.
    std::map<std::string, std::string> outside_before;
    std::map<std::string, std::string> world_before;
    std::map<std::string, std::string> world_after_opening;
    std::optional<std::string> refusal;
    bool committed = false;
    std::string commit_error;
    // Why the case could not run as an ordinary user; empty when it ran.
    std::string skipped;
};

const nlohmann::ordered_json CRAFTED_WORLD_SELECTION{{"name", "Crafted"}, {"seed", 5}};

// Everything under the folder holding the saves folder but the world's own entry.
std::map<std::string, std::string> entries_beside_the_world(const CraftedWorldPaths& paths) {
    return testing::folder_entries(paths.saves.parent_path(), {paths.world});
}

// The world's entries; a world folder that is no folder by its own entry alone, never followed.
std::map<std::string, std::string> world_entries(const fs::path& world) {
    const fs::file_status status = fs::symlink_status(world);
    if (fs::is_directory(status)) {
        return testing::folder_entries(world);
    }
    return {{"", fs::is_symlink(status) ? "link to " + fs::read_symlink(world).string() : "other"}};
}

// Crafts the world, opens it as "Launch World" does (as an ordinary user where the case says
// so) and, when it opens, loads its mobs and commits edited chunks with the loaded metadata as
// the scene and the chunk saver do; the manager is dropped at the end.
CraftedWorldRun craft_open_and_commit(const CraftedWorldCase& row, const CraftedWorldPaths& paths) {
    CraftedWorldRun run;
    run.own_suffix = temporary_save_path(fs::path()).string();
    row.craft(paths);
    run.outside_before = entries_beside_the_world(paths);
    run.world_before = world_entries(paths.world);
    std::optional<OpenedWorld> opened;
    {
        // The game's logger is open long before Launch World, its files made by the player.
        Logger::instance();
        std::optional<testing::UnprivilegedThreadScope> unprivileged;
        if (row.unprivileged && !unprivileged.emplace().active()) {
            run.skipped = unprivileged->why_not();
            return run;
        }
        run.refusal = world_opening_launch_check(paths.saves, opened)(CRAFTED_WORLD_SELECTION);
    }
    run.world_after_opening = world_entries(paths.world);
    if (opened) {
        try {
            // As the scene's loading does, then the chunk saver's commit.
            opened->save_manager->load_mob_state_metadata();
            opened->save_manager->commit_chunk_snapshots(edited_chunks(), opened->state.metadata);
            run.committed = true;
        } catch (const std::exception& error) {
            run.commit_error = describe_exception(error);
        }
    }
    return run;
}

// The process's address space capped a little above its size while it lives: a reader of an
// endless file (a link to /dev/zero) fails an allocation at the cap within a second instead of
// taking the machine's memory (it fills gigabytes a second) before the time limit ends the case.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(std::uint64_t headroom_bytes) {
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        if (pages == 0 || ::getrlimit(RLIMIT_AS, &previous_) != 0) {
            return;
        }
        rlimit capped = previous_;
        capped.rlim_cur = std::min<rlim_t>(previous_.rlim_cur,
                                           pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom_bytes);
        capped_ = ::setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() {
        if (capped_) {
            ::setrlimit(RLIMIT_AS, &previous_);
        }
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
    rlimit previous_{};
    bool capped_ = false;
};

constexpr std::uint64_t CRAFTED_CASE_MEMORY_HEADROOM = std::uint64_t{1} << 30;
constexpr auto CRAFTED_CASE_TIME_LIMIT = std::chrono::seconds(5);

// The case's run once it ended. A reader blocked on a FIFO of the world is let go by a writer
// that comes and goes; anything else that still runs cannot be stopped from outside, and waiting
// for it would hang the run, so the process ends then (leaving its temporary folders).
CraftedWorldRun finished_run(std::future<CraftedWorldRun>& running, const fs::path& world) {
    if (running.wait_for(CRAFTED_CASE_TIME_LIMIT) == std::future_status::ready) {
        return running.get();
    }
    ADD_FAILURE() << "The case did not end within " << CRAFTED_CASE_TIME_LIMIT.count() << " s.";
    const auto deadline = std::chrono::steady_clock::now() + CRAFTED_CASE_TIME_LIMIT;
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        for (const fs::path& entry : {world / "world.json", world / SAVE_COMMIT_FILE_NAME}) {
            std::error_code ignored;
            if (fs::is_fifo(fs::symlink_status(entry, ignored))) {
                const int fd = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    }
    if (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::printf("The case still runs after its FIFOs were let go; ending the test process.\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    return running.get();
}

// The world after an opening that removed the case's entries and moved its list aside.
std::map<std::string, std::string> world_after_expected_opening(std::map<std::string, std::string> world,
                                                                const CraftedWorldCase& row,
                                                                const CraftedWorldPaths& paths,
                                                                const std::string& own_suffix) {
    for (const std::string& removed : row.removed_at_opening) {
        const std::string name = crafted_case_text(removed, paths, own_suffix);
        std::erase_if(world, [&](const auto& entry) { return entry.first == name || entry.first.starts_with(name + "/"); });
    }
    if (row.list_moved_aside) {
        const std::string list(SAVE_COMMIT_FILE_NAME);
        world[list + ".invalid"] = world.at(list);
        world.erase(list);
    }
    for (const auto& [from, to] : row.moved_at_opening) {
        world[to] = world.at(from);
        world.erase(from);
    }
    return world;
}

class CraftedWorldFolderTest : public ::testing::TestWithParam<CraftedWorldCase> {
protected:
    void SetUp() override {
        make_game_world("Other", 1);
        write_crafted_file(paths_.other / "regions" / "0_0_0.npz.4242.4242.tmp", "another game's save in flight");
        make_game_world("Crafted", 2);
        fs::create_directories(paths_.outside);
        write_crafted_file(paths_.outside / "thesis.2024.12.tmp", "the player's thesis");
        write_crafted_file(paths_.outside / "0_0_0.npz", "the player's own file");
        fs::create_directories(paths_.disk);
    }

    // A world as the game leaves it, its chunk (0, 0, 0) saved.
    void make_game_world(const std::string& name, int pattern) const {
        WorldSaveManager manager(name, CHUNK_SIZE, paths_.saves);
        WorldSession::load_or_create(manager, 5);
        manager.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, pattern));
    }

    testing::TempDir base_;
    const CraftedWorldPaths paths_{base_.path() / "saves", base_.path() / "saves" / "Crafted",
                                   base_.path() / "saves" / "Other", base_.path() / "outside", base_.path() / "disk"};
};

TEST_P(CraftedWorldFolderTest, LaunchRefusesOrOpensAndSavesWithoutReachingOutsideTheWorld) {
    const CraftedWorldCase& row = GetParam();
    std::optional<CraftedWorldRun> run;
    const std::string log = testing::capture_log_output([&] {
        const AddressSpaceCap cap(CRAFTED_CASE_MEMORY_HEADROOM);
        std::future<CraftedWorldRun> running =
            std::async(std::launch::async, craft_open_and_commit, std::cref(row), std::cref(paths_));
        run = finished_run(running, paths_.world);
    });
    if (!run->skipped.empty()) {
        GTEST_SKIP() << "Cannot launch as an ordinary user: " << run->skipped;
    }
    const auto text = [&](const std::string& case_text) { return crafted_case_text(case_text, paths_, run->own_suffix); };
    // Sentinels keep their bytes and nothing new appears, also at a link's target.
    EXPECT_EQ(entries_beside_the_world(paths_), run->outside_before);
    for (const std::string& line : row.logged) {
        EXPECT_TRUE(log_has_line(log, text(line))) << text(line) << "\nin the log:\n" << log;
    }
    if (!row.refusal.empty()) {
        EXPECT_EQ(run->refusal.value_or("<opened>"), text(row.refusal));
        EXPECT_EQ(run->world_after_opening, run->world_before);
        return;
    }
    EXPECT_EQ(run->refusal, std::nullopt);
    EXPECT_EQ(run->world_after_opening, world_after_expected_opening(run->world_before, row, paths_, run->own_suffix));
    ASSERT_TRUE(run->committed) << run->commit_error;
    // The commit went into the world's own files, not through a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(paths_.world / "world.json")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(paths_.world / "regions" / "0_0_0.npz")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(paths_.world / "regions" / "1_0_0.npz")));
    // Launched again, the world opens with the commit's chunks.
    std::optional<OpenedWorld> reopened;
    ASSERT_EQ(world_opening_launch_check(paths_.saves, reopened)(CRAFTED_WORLD_SELECTION), std::nullopt);
    EXPECT_NO_THROW(reopened->save_manager->load_mob_state_metadata());
    for (const ChunkSnapshot& edited : edited_chunks()) {
        EXPECT_TRUE(reopened->save_manager->load_chunk_snapshot(edited.coord) == edited);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CraftedWorldFolderTest, ::testing::ValuesIn(crafted_world_cases()),
                         [](const ::testing::TestParamInfo<CraftedWorldCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(UnreadableOrUnwritable, CraftedWorldFolderTest,
                         ::testing::ValuesIn(unreadable_and_unwritable_cases()),
                         [](const ::testing::TestParamInfo<CraftedWorldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace voxmire
