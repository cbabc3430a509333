// Time to the first playable frame: fresh processes of this binary run the game's start-up with
// the benchmark hooks in a 1280 x 1024 window (Xvfb's screen) and report when each milestone
// arrives, counted from the moment the process was started. Each settings preset ("normal", the
// default, and "low") runs with a cold program-binary cache (an empty
// VOXMIRE_SHADER_BINARY_CACHE_DIR) and then warm (the folder the cold run filled).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/first_frame_child.hpp"
#include "app/game_main.hpp"
#include "core/paths.hpp"
#include "core/settings_manager.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace voxmire::bench {
namespace {

constexpr int FIRST_FRAME_WIDTH = 1280;
constexpr int FIRST_FRAME_HEIGHT = 1024;
constexpr const char* FIRST_FRAME_MILESTONES[] = {"main_started",         "engine_ready",
                                                  "renderer_ready",       "shader_cache_checked",
                                                  "world_ready",          "shader_helper_started",
                                                  "first_gameplay_frame_presented"};

double monotonic_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One milestone as the child wrote it: its name, the monotonic time and its details.
struct MilestoneRecord {
    double at_ms = 0.0;
    nlohmann::json details;
};

// The folders of one preset's runs: the cold run fills the cache folder that the warm run reads.
struct FirstFrameFolders {
    testing::TempDir root;
    fs::path cache() const { return root.path() / "shader_binary_cache"; }
};

std::map<std::string, std::unique_ptr<FirstFrameFolders>>& filled_caches() {
    static std::map<std::string, std::unique_ptr<FirstFrameFolders>> caches;
    return caches;
}

// Runs one child and returns its milestones by name, and its exit status.
std::map<std::string, MilestoneRecord> run_first_frame_child(const std::string& quality, const fs::path& cache,
                                                             double& started_ms, int& status) {
    const testing::TempDir run;
    const fs::path milestones = run.path() / "milestones.jsonl";
    std::vector<std::string> arguments = {
        executable_path().string(), FIRST_FRAME_CHILD_ARGUMENT, quality, run.path().string(),
        milestones.string()};
    fs::create_directories(cache);
    std::vector<std::string> environment = {"VOXMIRE_SHADER_BINARY_CACHE_DIR=" + cache.string(),
                                            "XDG_DATA_HOME=" + run.path().string(), "SDL_AUDIODRIVER=dummy"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!text.starts_with("VOXMIRE_SHADER_BINARY_CACHE_DIR=") && !text.starts_with("XDG_DATA_HOME=") &&
            !text.starts_with("SDL_AUDIODRIVER=")) {
            environment.push_back(text);
        }
    }
    const auto pointers = [](std::vector<std::string>& items) {
        std::vector<char*> result;
        for (std::string& item : items) {
            result.push_back(item.data());
        }
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    started_ms = monotonic_ms();
    pid_t pid = -1;
    const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    status = -1;
    if (spawn_error != 0) {
        return {};
    }
    int raw_status = 0;
    waitpid(pid, &raw_status, 0);
    status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;

    std::map<std::string, MilestoneRecord> records;
    std::ifstream lines(milestones);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        records[record.at("name").get<std::string>()] = {record.at("at_ms").get<double>(), record.at("details")};
    }
    return records;
}

// One start-up per iteration; counters give each milestone's time from process start in ms.
void BM_FirstFrame(benchmark::State& state, const std::string& quality, bool warm) {
    std::unique_ptr<FirstFrameFolders>& filled = filled_caches()[quality];
    for (auto _ : state) {
        if (!warm || !filled) {
            // A cold run starts from an empty folder and leaves it for the warm runs.
            state.PauseTiming();
            filled = std::make_unique<FirstFrameFolders>();
            state.ResumeTiming();
            if (warm) {
                state.PauseTiming();
                double ignored_start = 0.0;
                int ignored_status = 0;
                run_first_frame_child(quality, filled->cache(), ignored_start, ignored_status);
                state.ResumeTiming();
            }
        }
        double started_ms = 0.0;
        int status = 0;
        const std::map<std::string, MilestoneRecord> records =
            run_first_frame_child(quality, filled->cache(), started_ms, status);
        const auto last = records.find("first_gameplay_frame_presented");
        if (status != 0 || last == records.end()) {
            state.SkipWithError(("the start-up failed with status " + std::to_string(status)).c_str());
            return;
        }
        state.SetIterationTime((last->second.at_ms - started_ms) / 1000.0);
        for (const char* name : FIRST_FRAME_MILESTONES) {
            const auto found = records.find(name);
            if (found != records.end()) {
                state.counters[std::string(name) + "_ms"] = found->second.at_ms - started_ms;
            }
        }
        const auto world = records.find("world_ready");
        if (world != records.end()) {
            state.counters["committed_chunks"] = world->second.details.value("committed_chunks", 0.0);
            // The initial window's load alone, behind the loading screen.
            const auto checked = records.find("shader_cache_checked");
            if (checked != records.end()) {
                state.counters["world_load_ms"] = world->second.at_ms - checked->second.at_ms;
            }
        }
        const auto helper = records.find("shader_helper_started");
        if (helper != records.end()) {
            state.counters["shader_helper_started"] = helper->second.details.value("started", false) ? 1.0 : 0.0;
        }
        state.counters["startup_basic_active"] = last->second.details.value("startup_basic_active", false) ? 1.0 : 0.0;
    }
}

BENCHMARK_CAPTURE(BM_FirstFrame, normal_cold, std::string("normal"), false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, normal_warm, std::string("normal"), true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, low_cold, std::string("low"), false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, low_warm, std::string("low"), true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

std::optional<int> run_first_frame_child_if_requested(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != FIRST_FRAME_CHILD_ARGUMENT) {
        return std::nullopt;
    }
    const std::string quality = argv[2];
    const fs::path folder = argv[3];
    std::ofstream milestones(argv[4]);
    const fs::path settings_path = folder / "settings.json";
    std::ofstream(settings_path) << nlohmann::json({{"graphics", {{"quality", quality}}}}).dump(2);
    SettingsManager settings(settings_path, folder / "settings.json.example");
    FirstPlayableBenchmarkHooks hooks{
        .settings_manager = settings,
        .selected_settings = nlohmann::ordered_json({{"graphics_quality", quality},
                                                     {"name", "first_frame"},
                                                     {"seed", 1337},
                                                     {"display_fullscreen", false},
                                                     {"display_size", {FIRST_FRAME_WIDTH, FIRST_FRAME_HEIGHT}},
                                                     {"display_windowed_size", {FIRST_FRAME_WIDTH, FIRST_FRAME_HEIGHT}}}),
        .save_root = folder / "saves",
        .on_milestone =
            [&milestones](const std::string& name, const nlohmann::ordered_json& details) {
                milestones << nlohmann::json({{"name", name}, {"at_ms", monotonic_ms()}, {"details", details}}).dump()
                           << std::endl;
            },
        .generation_worker_count = std::nullopt,
    };
    run_game_main(RuntimeOptions{}, &hooks);
    return 0;
}

}  // namespace voxmire::bench
