// The Launch World check and the opening of a world whose world.json is at the size cap: what a
// player waits for in the start menu. Each run times the check (WorldSession::check_can_open),
// the manager's opening and the load of world.json (WorldSession::load_or_create), and reports
// the peak memory above what the process held before (VmHWM, reset before the timed runs).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "support/placed_items_metadata.hpp"
#include "utils/errors.hpp"
#include "world/save_files.hpp"
#include "world/world_save_manager.hpp"
#include "world/world_session.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class BenchDir {
public:
    BenchDir() : path_(fs::temp_directory_path() / ("voxmire-bench-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~BenchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
std::int64_t status_kilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Lets VmHWM start again from the current resident size.
void reset_peak_resident_size() { std::ofstream("/proc/self/clear_refs") << "5"; }

// As the game writes it: the most placed items that fit the cap, one value per line.
std::string game_world_json_at_cap() {
    return save_json_text(testing::metadata_with_placed_items(testing::placed_items_at_the_cap("Bench"), "Bench"));
}

// Crafted: the cap filled with the values that cost most to parse (an empty array per 3 bytes).
// Refused by the check, which parses it whole first.
std::string crafted_world_json_at_cap() {
    std::string text = R"({"format_version": 2, "world_name": "Bench", "chunk_size": 16, "seed": 5, "junk": [[])";
    while (text.size() + 3 + 2 < WORLD_METADATA_MAX_BYTES) {
        text += ",[]";
    }
    return text + "]}";
}

void check_and_open(benchmark::State& state, const std::string& world_json) {
    BenchDir dir;
    {
        WorldSaveManager manager("Bench", CHUNK_SIZE, dir.path());
    }
    std::ofstream(dir.path() / "Bench" / "world.json", std::ios::binary | std::ios::trunc) << world_json;
    // What building the fixture freed goes back to the system, or the runs would reuse it unseen.
    malloc_trim(0);
    const std::int64_t resident_before = status_kilobytes("VmRSS");
    reset_peak_resident_size();
    bool refused = false;
    for (auto _ : state) {
        try {
            WorldSession::check_can_open(dir.path(), "Bench", CHUNK_SIZE, {});
            WorldSaveManager manager("Bench", CHUNK_SIZE, dir.path());
            const WorldStartupState opened = WorldSession::load_or_create(manager, 5);
            benchmark::DoNotOptimize(opened.metadata.size());
        } catch (const SaveLoadError&) {
            refused = true;
        }
    }
    state.counters["file_MiB"] = static_cast<double>(world_json.size()) / (1 << 20);
    state.counters["peak_extra_MB"] = static_cast<double>(status_kilobytes("VmHWM") - resident_before) / 1000.0;
    state.counters["refused"] = refused ? 1 : 0;
}

void BM_LaunchCheckAndOpeningGameWorldJsonAtCap(benchmark::State& state) {
    check_and_open(state, game_world_json_at_cap());
}
BENCHMARK(BM_LaunchCheckAndOpeningGameWorldJsonAtCap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckCraftedWorldJsonAtCap(benchmark::State& state) {
    check_and_open(state, crafted_world_json_at_cap());
}
BENCHMARK(BM_LaunchCheckCraftedWorldJsonAtCap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
