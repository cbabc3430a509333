// Time to the first playable frame: fresh processes of this binary run the game's start-up with
// the benchmark hooks in a 1280 x 1024 window (Xvfb's screen) and report when each milestone
// arrives, counted from the moment the process was started. Each settings preset ("normal", the
// default, and "low") runs cold: an empty program-binary cache (VOXMIRE_SHADER_BINARY_CACHE_DIR)
// and an empty driver cache (MESA_SHADER_CACHE_DIR), as a player's first start; and warm: after
// a first start in fresh folders that ran on until its precompile workers were done and the
// family was installed and prewarmed (that run's blocking prewarm is reported as
// "install_run_prewarm_ms"), as a player's second start. "first_frame_by_family" tells whether
// the family (1) or the start-up basic program (0) drew the first frame.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/first_frame_child.hpp"
#include "app/game_main.hpp"
#include "core/paths.hpp"
#include "core/settings_manager.hpp"
#include "support/temp_dir.hpp"

// Declared here because POSIX provides it without a header declaration; the spawn walks it to copy
// the parent's environment into the child's.
extern char** environ;

namespace fs = std::filesystem;

namespace voxmire::bench {
namespace {

// Passed to the child as both its display size and its windowed size.
constexpr int FIRST_FRAME_WIDTH = 1280;
constexpr int FIRST_FRAME_HEIGHT = 1024;
// Each of these names that the child wrote becomes a "<name>_ms" counter, and names it did not
// write are skipped. "shader_family_installed" is not in this list; it is looked up separately in
// the install run.
constexpr const char* FIRST_FRAME_MILESTONES[] = {"main_started",         "engine_ready",
                                                  "renderer_ready",       "shader_cache_checked",
                                                  "world_ready",          "shader_helper_started",
                                                  "first_gameplay_frame_presented"};

// Child milestone times are subtracted from the parent's start time, so both processes must read
// this same monotonic clock.
double monotonic_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One milestone as the child wrote it: its name, the monotonic time and its details.
struct MilestoneRecord {
    // The child's monotonic_ms() at the moment its on_milestone hook ran.
    double at_ms = 0.0;
    // Read with value() and a default, so a missing key counts as 0 or false.
    nlohmann::json details;
};

// The caches one start-up reads and fills: the program-binary cache and the driver's own.
struct FirstFrameCaches {
    // Both cache folders live under this one temporary folder, so every new FirstFrameCaches
    // starts with empty caches.
    testing::TempDir root;
    fs::path binaries() const { return root.path() / "shader_binary_cache"; }
    fs::path driver() const { return root.path() / "mesa_shader_cache"; }
};

// How long the child runs: to its first presented frame, or on until the family is installed.
constexpr const char* UNTIL_FIRST_FRAME = "first_frame";
// These are passed as the child's last argument. The child tests only for UNTIL_FAMILY_INSTALLED,
// so any other text means it stops after its first frame.
constexpr const char* UNTIL_FAMILY_INSTALLED = "family_installed";

struct ChildRun {
    // Keyed by milestone name; a name written twice keeps its last record.
    std::map<std::string, MilestoneRecord> milestones;
    // The parent's clock just before posix_spawn, so every offset includes process creation.
    double started_ms = 0.0;
    // Stays -1 when the spawn failed or the child ended by a signal.
    int status = -1;
    // From the log line of the blocking prewarm, when the run had one.
    std::optional<double> prewarm_ms;
};

// Searches every file named game.log anywhere under the folder. The last matching line read wins,
// and the result is empty when no line matches. For example, "Prewarmed voxel compute shader
// family in 412.5 ms" gives 412.5.
std::optional<double> logged_prewarm_ms(const fs::path& folder) {
    static const std::regex prewarmed(R"(Prewarmed \w+ compute shader family in ([0-9.]+) ms)");
    std::optional<double> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename() != "game.log") {
            continue;
        }
        std::ifstream log(entry.path());
        std::smatch match;
        for (std::string line; std::getline(log, line);) {
            if (std::regex_search(line, match, prewarmed)) {
                found = std::stod(match[1].str());
            }
        }
    }
    return found;
}

// Each call gets its own run folder for settings, saves, data and the milestone file. The two runs
// of a warm case therefore share only the caches.
ChildRun run_first_frame_child(const std::string& quality, const FirstFrameCaches& caches, const char* until) {
    const testing::TempDir run;
    const fs::path milestones = run.path() / "milestones.jsonl";
    // Six arguments in the order run_first_frame_child_if_requested expects: the binary's path,
    // the child flag, quality, run folder, milestone file, and the stopping point.
    std::vector<std::string> arguments = {executable_path().string(), FIRST_FRAME_CHILD_ARGUMENT, quality,
                                          run.path().string(), milestones.string(), until};
    // The cache folders are created before the spawn, so the child finds them already there.
    fs::create_directories(caches.binaries());
    fs::create_directories(caches.driver());
    // Inherited entries with these prefixes are dropped, so the child sees only the values set
    // below and never a second copy of the same variable.
    const std::vector<std::string> replaced = {"VOXMIRE_SHADER_BINARY_CACHE_DIR=", "MESA_SHADER_CACHE_DIR=",
                                               "XDG_DATA_HOME=", "SDL_AUDIODRIVER="};
    // The data folder points into the run folder, which logged_prewarm_ms searches afterwards. The
    // dummy audio driver keeps the child from opening a sound device.
    std::vector<std::string> environment = {"VOXMIRE_SHADER_BINARY_CACHE_DIR=" + caches.binaries().string(),
                                            "MESA_SHADER_CACHE_DIR=" + caches.driver().string(),
                                            "XDG_DATA_HOME=" + run.path().string(), "SDL_AUDIODRIVER=dummy"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (std::none_of(replaced.begin(), replaced.end(),
                         [&](const std::string& prefix) { return text.starts_with(prefix); })) {
            environment.push_back(text);
        }
    }
    // Pointers into the strings themselves, ending with the null entry that posix_spawn needs. The
    // vectors must not change until the spawn returns.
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
    // The child's stdout is discarded so it cannot mix into the benchmark report; stderr still
    // passes through.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun result;
    result.started_ms = monotonic_ms();
    pid_t pid = -1;
    // argv[0] is an absolute path from executable_path, so no PATH search is involved.
    const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With no child started, the result keeps status -1 and no milestones, which both callers
    // treat as a failure.
    if (spawn_error != 0) {
        return result;
    }
    int raw_status = 0;
    // Blocks with no timeout until the child exits.
    waitpid(pid, &raw_status, 0);
    result.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;

    // Read only after the child has exited. Each line is one JSON object from the on_milestone
    // hook, and at() throws if a key is absent.
    std::ifstream lines(milestones);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        result.milestones[record.at("name").get<std::string>()] = {record.at("at_ms").get<double>(),
                                                                   record.at("details")};
    }
    result.prewarm_ms = logged_prewarm_ms(run.path());
    return result;
}

// One start-up per iteration; counters give each milestone's time from process start in ms.
void BM_FirstFrame(benchmark::State& state, const std::string& quality, bool warm) {
    // Runs once per registration, because each registration sets Iterations(1).
    for (auto _ : state) {
        // Under UseManualTime the reported time comes only from SetIterationTime. The pause keeps
        // set-up and the install run out of the measured CPU time.
        state.PauseTiming();
        // Fresh, empty caches for every iteration: the run is cold unless the warm step below
        // fills them.
        const FirstFrameCaches caches;
        if (warm) {
            // A first start in the same caches, kept running until the family is installed, so
            // both caches hold what a second start would find.
            const ChildRun install = run_first_frame_child(quality, caches, UNTIL_FAMILY_INSTALLED);
            const auto installed = install.milestones.find("shader_family_installed");
            if (install.status != 0 || installed == install.milestones.end()) {
                state.SkipWithError("the first start did not install the shader family");
                return;
            }
            state.counters["install_run_family_installed_ms"] = installed->second.at_ms - install.started_ms;
            // This reads 0 when that run logged no blocking prewarm.
            state.counters["install_run_prewarm_ms"] = install.prewarm_ms.value_or(0.0);
        }
        state.ResumeTiming();
        // Uses the caches the install run filled when warm, or the empty ones when cold.
        const ChildRun measured = run_first_frame_child(quality, caches, UNTIL_FIRST_FRAME);
        const std::map<std::string, MilestoneRecord>& records = measured.milestones;
        const double started_ms = measured.started_ms;
        const auto last = records.find("first_gameplay_frame_presented");
        // A status of -1 here means the spawn failed or the child was killed by a signal.
        if (measured.status != 0 || last == records.end()) {
            state.SkipWithError(("the start-up failed with status " + std::to_string(measured.status)).c_str());
            return;
        }
        // Seconds from the spawn to the first presented frame. For example, a start at 1000.0 ms
        // and a frame at 3450.0 ms give 2.45 s, reported as 2450 ms because of kMillisecond.
        state.SetIterationTime((last->second.at_ms - started_ms) / 1000.0);
        for (const char* name : FIRST_FRAME_MILESTONES) {
            const auto found = records.find(name);
            if (found != records.end()) {
                state.counters[std::string(name) + "_ms"] = found->second.at_ms - started_ms;
            }
        }
        const auto world = records.find("world_ready");
        if (world != records.end()) {
            // This is 0 when the world_ready details do not carry the count.
            state.counters["committed_chunks"] = world->second.details.value("committed_chunks", 0.0);
            // The initial window's load alone, behind the loading screen.
            const auto checked = records.find("shader_cache_checked");
            if (checked != records.end()) {
                // For example, world_ready at 1800 ms and shader_cache_checked at 1200 ms give 600
                // ms.
                state.counters["world_load_ms"] = world->second.at_ms - checked->second.at_ms;
            }
        }
        const auto helper = records.find("shader_helper_started");
        if (helper != records.end()) {
            // This is 1 only when the milestone's details say "started" is true.
            state.counters["shader_helper_started"] = helper->second.details.value("started", false) ? 1.0 : 0.0;
        }
        // A frame whose details lack "startup_basic_active" counts as drawn by the family.
        const bool by_family = !last->second.details.value("startup_basic_active", false);
        state.counters["first_frame_by_family"] = by_family ? 1.0 : 0.0;
        state.SetLabel(by_family ? "first frame drawn by the shader family"
                                 : "first frame drawn by the start-up basic program");
        // Set only when the measured run itself logged a blocking prewarm.
        if (measured.prewarm_ms) {
            state.counters["prewarm_ms"] = *measured.prewarm_ms;
        }
    }
}

// UseManualTime makes the reported time the frame offset set above, not the loop's wall time.
BENCHMARK_CAPTURE(BM_FirstFrame, normal_cold, std::string("normal"), false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, normal_warm, std::string("normal"), true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, low_cold, std::string("low"), false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, low_warm, std::string("low"), true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Any other argument count, or a different second argument, leaves the process to run as the
// benchmark runner.
std::optional<int> run_first_frame_child_if_requested(int argc, char** argv) {
    if (argc != 6 || std::string(argv[1]) != FIRST_FRAME_CHILD_ARGUMENT) {
        return std::nullopt;
    }
    const std::string quality = argv[2];
    const fs::path folder = argv[3];
    // Opened, and emptied, before the start-up begins.
    std::ofstream milestones(argv[4]);
    // Any last argument other than "family_installed" makes the child stop at its first presented
    // frame.
    const bool until_installed = std::string(argv[5]) == UNTIL_FAMILY_INSTALLED;
    const fs::path settings_path = folder / "settings.json";
    // The temporary stream closes at the end of this statement, so the file holds only the quality
    // and is complete before SettingsManager reads it.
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
                // One JSON line per milestone, timed on the parent's clock. endl flushes each
                // line, so lines already written stay in the file even if the child dies later.
                milestones << nlohmann::json({{"name", name}, {"at_ms", monotonic_ms()}, {"details", details}}).dump()
                           << std::endl;
            },
        .generation_worker_count = std::nullopt,
        .stop_after_first_presented_frame = !until_installed,
        .stop_after_shader_family_installed = until_installed,
    };
    // The game's result is not passed on: the exit status is 0 whenever it returns. The parent
    // also requires the milestone it waited for.
    run_game_main(RuntimeOptions{}, &hooks);
    return 0;
}

}  // namespace voxmire::bench
