// A player's whole session with the packaged game, driven through the X display as a user plays
// it: the start menu's settings and world setup, walking, looking, placing a lamp, screenshots
// by F12, "Save & Quit", and a second start that finds the lamp again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "core/rendering/compute_shader_variants.hpp"
#include "support/menu_click_points.hpp"
#include "support/packaged_game.hpp"
#include "ui/drawing/surface.hpp"
#include "utils/constants.hpp"
#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"
#include "world/chunk_snapshot.hpp"
#include "world/region_file.hpp"
#include "world/world_generator.hpp"
#include "world/world_session.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

using namespace std::chrono_literals;
using testing::DisplayPlayer;
using testing::PackagedGame;

constexpr const char* END_TO_END_WORLD = "e2e";
// Start-up loads the initial chunk window and compiles the start-up program on a software
// rasteriser, on a machine that other suites share.
constexpr auto END_TO_END_START_UP_LIMIT = std::chrono::seconds(1200);
constexpr auto END_TO_END_STEP_LIMIT = std::chrono::seconds(120);
// A first start builds the shader family in the precompile workers, each program compiled and
// dispatched once on the software rasteriser, beside the game.
constexpr auto END_TO_END_SHADER_FAMILY_LIMIT = std::chrono::seconds(1200);
// The camera turns by the mouse sensitivity (0.1 degrees per pixel by default): 450 pixels down
// looks 45 degrees down, at the ground about two blocks ahead, within the 3-block reach.
constexpr int END_TO_END_LOOK_DOWN_PIXELS = 450;
constexpr int END_TO_END_LOOK_STEPS = 3;
constexpr int LAMP_HOTBAR_SLOT = 4;
// Frames with the walk key held: a frame on the software rasteriser takes seconds, and each
// advances the game by at most a quarter of a second.
constexpr std::size_t END_TO_END_WALK_FRAMES = 4;

void end_to_end_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// The names (/proc/<pid>/comm) of the running child processes of `parent`, by process id.
std::map<std::string, std::string> child_process_names(long long parent) {
    std::map<std::string, std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = testing::file_text(entry.path() / "stat");
        // The parent id is the second field after the closing parenthesis of the name.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(name_end + 1));
        std::string state;
        std::string parent_id;
        fields >> state >> parent_id;
        if (parent_id == std::to_string(parent)) {
            names[entry.path().filename().string()] = testing::file_text(entry.path() / "comm");
        }
    }
    return names;
}

std::string describe_process_names(const std::map<std::string, std::string>& names) {
    std::string text;
    for (const auto& [pid, name] : names) {
        text += pid + ": " + name;
    }
    return text.empty() ? "none" : text;
}

// Every chunk the world's region files hold.
std::map<ChunkCoord, ChunkSnapshot> end_to_end_saved_chunks(const fs::path& world_dir) {
    std::map<ChunkCoord, ChunkSnapshot> chunks;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(world_dir / "regions", missing)) {
        if (entry.path().extension() != ".npz") {
            continue;
        }
        const std::string bytes = testing::file_text(entry.path());
        RegionReadBuffers buffers;
        RegionFileReader reader(bytes, entry.path(), buffers);
        const RegionFileHeader header = reader.read_header();
        reader.read_arrays();
        for (const auto& [coord, row] : reader.validate_arrays(header.region_coord)) {
            chunks[coord] = *reader.snapshot_of_row(coord, row);
        }
    }
    return chunks;
}

struct CellChange {
    WorldCell cell;
    int generated = 0;
    int saved = 0;
};

// The world as saved, with every chunk that was not saved as the generator makes it.
class SavedWorld {
public:
    SavedWorld(const fs::path& world_dir, std::int64_t seed) : generator_(seed), saved_(end_to_end_saved_chunks(world_dir)) {}

    bool empty() const { return saved_.empty(); }

    int block_at(const WorldCell& cell) const {
        const ChunkCoord coord = chunk_of_cell(cell);
        const auto [x, y, z] = local_of_cell(cell);
        const std::size_t index = chunk_index(x, y, z);
        const auto saved = saved_.find(coord);
        if (saved != saved_.end()) {
            return saved->second.blocks[index];
        }
        return generated(coord)[index];
    }

    // Every cell of a saved chunk whose block the generator would not have put there.
    std::vector<CellChange> changes() const {
        std::vector<CellChange> found;
        for (const auto& [coord, snapshot] : saved_) {
            const ChunkBytes& original = generated(coord);
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                for (int y = 0; y < CHUNK_SIZE; ++y) {
                    for (int x = 0; x < CHUNK_SIZE; ++x) {
                        const std::size_t index = chunk_index(x, y, z);
                        if (snapshot.blocks[index] != original[index]) {
                            found.push_back({{coord.x * CHUNK_SIZE + x, coord.y * CHUNK_SIZE + y, coord.z * CHUNK_SIZE + z},
                                             original[index], snapshot.blocks[index]});
                        }
                    }
                }
            }
        }
        return found;
    }

    bool touches_solid_block(const WorldCell& cell) const {
        const WorldCell neighbours[] = {{cell.x - 1, cell.y, cell.z}, {cell.x + 1, cell.y, cell.z},
                                        {cell.x, cell.y - 1, cell.z}, {cell.x, cell.y + 1, cell.z},
                                        {cell.x, cell.y, cell.z - 1}, {cell.x, cell.y, cell.z + 1}};
        return std::ranges::any_of(neighbours, [this](const WorldCell& n) { return is_solid(block_at(n)); });
    }

private:
    static std::size_t chunk_index(std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::size_t>(x + CHUNK_SIZE * (y + CHUNK_SIZE * z));
    }

    const ChunkBytes& generated(const ChunkCoord& coord) const {
        auto found = generated_.find(coord);
        if (found == generated_.end()) {
            found = generated_.emplace(coord, generator_.generate_chunk(coord)).first;
        }
        return found->second;
    }

    WorldGenerator generator_;
    std::map<ChunkCoord, ChunkSnapshot> saved_;
    mutable std::map<ChunkCoord, ChunkBytes> generated_;
};

// The mean absolute difference per colour channel over a square in the middle of two
// same-sized pictures, 0 to 255.
double centre_difference(const ui::Surface& first, const ui::Surface& second, int half_size) {
    const int cx = first.width() / 2;
    const int cy = first.height() / 2;
    double total = 0.0;
    int count = 0;
    for (int y = cy - half_size; y < cy + half_size; ++y) {
        for (int x = cx - half_size; x < cx + half_size; ++x) {
            const ui::Color a = first.pixel(x, y);
            const ui::Color b = second.pixel(x, y);
            total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            count += 3;
        }
    }
    return total / count;
}

// The screenshots are looked at by people: each is kept under the test binary's "pictures".
fs::path keep_picture(const fs::path& screenshot, const std::string& name) {
    const fs::path pictures = executable_path().parent_path() / "pictures";
    fs::create_directories(pictures);
    const fs::path kept = pictures / (name + ".png");
    fs::copy_file(screenshot, kept, fs::copy_options::overwrite_existing);
    return kept;
}

// The "Performance Snapshot" blocks the game printed, and the median of the profile's
// `total_loop_ms - render_ms`: the loop's cost besides rendering.
void report_performance(const fs::path& standard_output, const fs::path& profile) {
    std::istringstream lines(testing::file_text(standard_output));
    std::string snapshots;
    bool in_snapshot = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Performance Snapshot") != std::string::npos) {
            in_snapshot = true;
        } else if (line.empty()) {
            in_snapshot = false;
        }
        if (in_snapshot) {
            snapshots += line + "\n";
        }
    }
    std::vector<double> non_render_ms;
    std::istringstream records(testing::file_text(profile));
    for (std::string line; std::getline(records, line);) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.contains("total_loop_ms") && record.contains("render_ms")) {
            non_render_ms.push_back(record["total_loop_ms"].get<double>() - record["render_ms"].get<double>());
        }
    }
    std::cout << snapshots;
    if (!non_render_ms.empty()) {
        std::ranges::sort(non_render_ms);
        const std::size_t middle = non_render_ms.size() / 2;
        const double median = non_render_ms.size() % 2 == 1
                                  ? non_render_ms[middle]
                                  : (non_render_ms[middle - 1] + non_render_ms[middle]) / 2.0;
        std::cout << "Median total_loop_ms - render_ms over " << non_render_ms.size() << " profiled frames: " << median
                  << " ms\n";
        ::testing::Test::RecordProperty("median_loop_ms_besides_render", std::to_string(median));
    }
}

class RunGameEndToEndGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display (Xvfb)";
        }
    }

    // Starts the game and waits for the start menu's window; the pointer then rests in its
    // corner, away from every control.
    std::optional<DisplayPlayer> start_at_title_screen(const std::vector<std::string>& arguments = {}) {
        if (!game_.start(arguments)) {
            return std::nullopt;
        }
        std::optional<DisplayPlayer> menu = DisplayPlayer::find_window(game_.pid(), std::string(TITLE), 120s);
        expect_relaunched_with_large_pages();
        if (menu) {
            menu->focus();
            // The menu draws its first frame once its window is shown.
            end_to_end_pause(1s);
        }
        return menu;
    }

    // Where the kernel gives huge pages only on request, the running game (the same process, after
    // its relaunch) has asked glibc for them; the packaged game's environment has no such entry.
    void expect_relaunched_with_large_pages() const {
        if (testing::file_text("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") == std::string::npos) {
            return;
        }
        const fs::path process = fs::path("/proc") / std::to_string(game_.pid());
        // The relaunched game keeps its name for ps, top and pkill.
        EXPECT_EQ(testing::file_text(process / "comm"), "voxmire\n");
        // Nothing opened before the relaunch stays open after it.
        std::error_code error;
        for (const auto& descriptor : fs::directory_iterator(process / "fd", error)) {
            const std::string target = fs::read_symlink(descriptor.path(), error).string();
            EXPECT_EQ(target.find("transparent_hugepage"), std::string::npos) << target;
        }
        std::string environment = testing::file_text(process / "environ");
        std::ranges::replace(environment, '\0', '\n');
        EXPECT_NE(("\n" + environment).find("\nGLIBC_TUNABLES=glibc.malloc.hugetlb=1\n"), std::string::npos)
            << environment;
    }

    // The playing game has its generation workers, fresh processes of its own executable; ps, top
    // and pkill show them under the game's name, like the game itself. A worker started a moment
    // ago is still loading and has not named itself yet.
    void expect_workers_named_like_the_game() const {
        std::map<std::string, std::string> names;
        for (int attempt = 0; attempt < 50; ++attempt) {
            names = child_process_names(game_.pid());
            if (!names.empty() && std::ranges::all_of(names, [](const auto& entry) { return entry.second == "voxmire\n"; })) {
                return;
            }
            end_to_end_pause(200ms);
        }
        ADD_FAILURE() << "the game's worker processes are not all named \"voxmire\": " << describe_process_names(names);
    }

    // From the title screen: "Start Game", then optionally the world name, then "Launch World";
    // waits for the game's loop and returns its window.
    std::optional<DisplayPlayer> launch_world(const DisplayPlayer& menu, const std::optional<std::string>& world_name) {
        const ui::Rect window = menu.geometry();
        const testing::StartMenuClickPoints points(window.width, window.height);
        const std::size_t log_start = game_.log_text().size();
        session_log_start_ = log_start;
        menu.click_at(testing::click_point(points.start_game_button()));
        if (world_name) {
            menu.click_at(testing::click_point(points.world_name_field()));
            menu.key("BackSpace", 48);
            menu.type(*world_name);
            menu.key("Return");
        }
        menu.click_at(testing::click_point(points.launch_world_button()));
        if (!game_.wait_for_log("Starting game", END_TO_END_START_UP_LIMIT, log_start)) {
            ADD_FAILURE() << "the game did not start its loop:\n" << game_.log_text() << "\nstderr:\n"
                          << testing::file_text(game_.standard_error_path());
            return std::nullopt;
        }
        // The start menu's window is gone; the game's is the only one of the process now.
        expect_workers_named_like_the_game();
        std::optional<DisplayPlayer> play = DisplayPlayer::find_window(game_.pid(), std::string(TITLE), 60s);
        if (play) {
            play->focus();
            end_to_end_pause(1s);
        }
        return play;
    }

    // Until the selected shader family is installed the game draws with its start-up basic
    // program (flat shading); views compared across sessions must come from the same program.
    // The install logs its line and ends with a blocking prewarm, so every frame that reads
    // input after the line appeared is drawn by the family.
    void wait_for_shader_family() {
        const auto start = std::chrono::steady_clock::now();
        while (true) {
            const bool alive = game_.running();
            const std::string log = game_.log_text();
            for (const std::string_view family : COMPUTE_SHADER_FAMILY_TEXT) {
                if (log.find(activated_line(family), session_log_start_) != std::string::npos) {
                    return;
                }
            }
            const std::size_t failed = log.find("Failed to activate", session_log_start_);
            if (failed != std::string::npos || !alive ||
                std::chrono::steady_clock::now() - start > END_TO_END_SHADER_FAMILY_LIMIT) {
                const std::string why = failed != std::string::npos ? "its activation failed"
                                        : !alive                    ? "the game ended"
                                                                    : "none within the time limit";
                ADD_FAILURE() << "no shader family was installed (" << why
                              << "), so the screenshots would be drawn by the start-up basic program:\n"
                              << log.substr(session_log_start_);
                return;
            }
            end_to_end_pause(100ms);
        }
    }

    static std::string activated_line(std::string_view family) {
        return "Activated " + std::string(family) + " compute shader family";
    }

    // F12 and the screenshot it writes, kept under "pictures" with the name.
    std::optional<fs::path> screenshot(const DisplayPlayer& play, const std::string& name) {
        const std::size_t before = game_.screenshots().size();
        play.key("F12");
        const std::optional<fs::path> written = game_.wait_for_screenshot(before, END_TO_END_STEP_LIMIT);
        if (!written) {
            ADD_FAILURE() << "F12 wrote no screenshot for " << name;
            return std::nullopt;
        }
        std::cout << "Screenshot " << name << ": " << keep_picture(*written, name).string() << "\n";
        return written;
    }

    // The game's frame clock: with "--profile-spike-ms 0" every frame writes one profile line
    // once it has been drawn, and the next frame reads the input right after. The game reads
    // the keys and buttons held once a frame, and frames on the software rasteriser take
    // seconds, so a step that holds one waits for frames, not for time.
    std::vector<std::string> frame_clock_arguments(const std::string& name) {
        profile_ = game_.home() / (name + ".jsonl");
        return {"--profile-output", profile_.string(), "--profile-spike-ms", "0"};
    }

    std::size_t frames_drawn() const {
        const std::string text = testing::file_text(profile_);
        return static_cast<std::size_t>(std::ranges::count(text, '\n'));
    }

    // Waits until `count` more frames have been drawn, and at least `at_least`.
    void wait_for_frames(std::size_t count, std::chrono::milliseconds at_least = 0ms) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t target = frames_drawn() + count;
        while (frames_drawn() < target || std::chrono::steady_clock::now() - start < at_least) {
            if (std::chrono::steady_clock::now() - start > END_TO_END_STEP_LIMIT) {
                ADD_FAILURE() << "the game drew fewer than " << count << " frames in " << END_TO_END_STEP_LIMIT.count()
                              << " s";
                return;
            }
            end_to_end_pause(5ms);
        }
    }

    // Escape opens the pause menu; "Save & Quit" ends the game, which must end with status 0
    // after logging the full save of the world.
    void save_and_quit(const DisplayPlayer& play) {
        const std::size_t log_start = game_.log_text().size();
        play.key("Escape");
        wait_for_frames(2, 1500ms);
        const ui::Rect window = play.geometry();
        const testing::PauseMenuClickPoints pause(window.width, window.height);
        play.click_at(testing::click_point(pause.save_and_quit_button()));
        const testing::GameExit exit = game_.wait(END_TO_END_STEP_LIMIT);
        EXPECT_TRUE(exit.finished) << "still running after Save & Quit";
        EXPECT_FALSE(exit.signalled);
        EXPECT_EQ(exit.status, 0) << testing::file_text(game_.standard_error_path());
        const std::string log = game_.log_text();
        EXPECT_NE(log.find("World saved: " + game_.world_dir(END_TO_END_WORLD).string(), log_start), std::string::npos)
            << log.substr(log_start);
        // The workers' programs must be loadable by the game's own context: a family that was
        // precompiled and then refused would stay unavailable for good.
        EXPECT_EQ(log.find("Failed to activate"), std::string::npos) << log;
    }

    // The saved world differs from the generated one in exactly one cell, a lamp resting on or
    // against a solid block; returns that cell.
    std::optional<WorldCell> expect_one_lamp_placed(std::int64_t seed) {
        const SavedWorld world(game_.world_dir(END_TO_END_WORLD), seed);
        EXPECT_FALSE(world.empty()) << "no chunk was saved";
        const std::vector<CellChange> changes = world.changes();
        EXPECT_EQ(changes.size(), 1U);
        if (changes.size() != 1) {
            return std::nullopt;
        }
        const CellChange& lamp = changes.front();
        EXPECT_EQ(lamp.saved, block_id(BlockType::LAMP));
        EXPECT_FALSE(is_solid(lamp.generated)) << "the lamp replaced block " << lamp.generated;
        EXPECT_TRUE(world.touches_solid_block(lamp.cell));
        return lamp.cell;
    }

    nlohmann::json world_metadata() const {
        return nlohmann::json::parse(testing::file_text(game_.world_dir(END_TO_END_WORLD) / "world.json"));
    }

    PackagedGame game_;
    fs::path profile_;
    // Where the running session's log begins.
    std::size_t session_log_start_ = 0;
};

TEST_F(RunGameEndToEndGlTest, APlacedLampIsSavedAndSeenAgainAfterARestart) {
    // First start: the "Low" preset through the settings screen, then a new world "e2e".
    std::vector<std::string> arguments = frame_clock_arguments("first_session");
    arguments.emplace_back("--show-perf");
    std::optional<DisplayPlayer> menu = start_at_title_screen(arguments);
    ASSERT_TRUE(menu) << testing::file_text(game_.standard_error_path());
    const ui::Rect menu_window = menu->geometry();
    const testing::StartMenuClickPoints points(menu_window.width, menu_window.height);
    menu->click_at(testing::click_point(points.settings_button()));
    menu->click_at(testing::click_point(points.settings_tab(1)));
    menu->click_at(testing::click_point(points.graphics_preset_dropdown()));
    menu->click_at(testing::click_point(points.graphics_preset_option(0)));
    menu->click_at(testing::click_point(points.settings_apply_button()));
    menu->click_at(testing::click_point(points.settings_back_button()));
    end_to_end_pause(500ms);
    EXPECT_EQ(nlohmann::json::parse(testing::file_text(game_.settings_path()))["graphics"],
              nlohmann::json({{"quality", "low"}}));

    std::optional<DisplayPlayer> play = launch_world(*menu, std::string(END_TO_END_WORLD));
    ASSERT_TRUE(play);
    const ui::Rect game_window = play->geometry();
    const std::optional<fs::path> at_spawn = screenshot(*play, "end_to_end_1_at_spawn");
    wait_for_shader_family();

    play->key_down("w");
    wait_for_frames(END_TO_END_WALK_FRAMES, 1s);
    play->key_up("w");
    // Each turn is read by a frame before the next one starts.
    for (int step = 0; step < END_TO_END_LOOK_STEPS; ++step) {
        play->move_pointer_by(0, END_TO_END_LOOK_DOWN_PIXELS / END_TO_END_LOOK_STEPS);
        wait_for_frames(2);
    }
    play->key("5");
    wait_for_frames(2, 500ms);
    const std::optional<fs::path> before_placing = screenshot(*play, "end_to_end_2_before_placing");
    // Pressed just after a frame has read the input, released just after the next: one or two
    // frames see the button held, fewer than a second placement's cooldown takes. One lamp.
    wait_for_frames(1);
    play->button_down(3);
    wait_for_frames(1);
    play->button_up(3);
    const std::optional<fs::path> after_placing = screenshot(*play, "end_to_end_3_after_placing");
    save_and_quit(*play);
    report_performance(game_.standard_output_path(), profile_);

    const nlohmann::json metadata = world_metadata();
    const std::int64_t seed = metadata.at("seed").get<std::int64_t>();
    const std::optional<WorldCell> lamp = expect_one_lamp_placed(seed);
    const nlohmann::json& player = metadata.at("player");
    const double walked = std::hypot(player.at("position").at(0).get<double>() - DEFAULT_PLAYER_ORIGIN[0],
                                     player.at("position").at(2).get<double>() - DEFAULT_PLAYER_ORIGIN[2]);
    EXPECT_GE(walked, 1.0) << player.at("position");
    EXPECT_EQ(player.at("inventory").at("hotbar").at(LAMP_HOTBAR_SLOT),
              nlohmann::json({{"content", block_type_name(BlockType::LAMP)}, {"count", 63}}));

    // Second start: the world name is remembered; the view is the one the player left.
    menu = start_at_title_screen(frame_clock_arguments("second_session"));
    ASSERT_TRUE(menu) << testing::file_text(game_.standard_error_path());
    play = launch_world(*menu, std::nullopt);
    ASSERT_TRUE(play);
    EXPECT_NE(game_.log_text().find(std::string("Selected world name: ") + END_TO_END_WORLD), std::string::npos);
    wait_for_shader_family();
    const std::optional<fs::path> restarted = screenshot(*play, "end_to_end_4_after_restart");
    save_and_quit(*play);

    const std::optional<WorldCell> lamp_again = expect_one_lamp_placed(seed);
    ASSERT_TRUE(lamp && lamp_again);
    EXPECT_EQ(*lamp, *lamp_again);
    ASSERT_TRUE(at_spawn && before_placing && after_placing && restarted);
    const ui::Surface before = ui::load_image(*before_placing);
    const ui::Surface placed = ui::load_image(*after_placing);
    const ui::Surface again = ui::load_image(*restarted);
    // F12 writes the whole window.
    EXPECT_EQ(placed.width(), game_window.width);
    EXPECT_EQ(placed.height(), game_window.height);
    ASSERT_EQ(again.width(), placed.width());
    ASSERT_EQ(again.height(), placed.height());
    const int half_size = placed.height() / 16;
    const double same_view = centre_difference(placed, again, half_size);
    const double lamp_added = centre_difference(before, again, half_size);
    std::cout << "Centre difference after placing vs after restart: " << same_view
              << "; before placing vs after restart: " << lamp_added << "\n";
    EXPECT_LT(same_view, 8.0);
    EXPECT_GT(lamp_added, 3.0 * same_view + 10.0);
}

}  // namespace
}  // namespace voxmire
