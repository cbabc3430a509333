// The Launch World check and the opening of a world whose files are as costly to read as their
// size caps allow: what a player waits for in the start menu. Each run times the check
// (WorldSession::check_can_open), the manager's opening, the load of world.json
// (WorldSession::load_or_create) and of the mob pages, and reports the check's and the opening's
// seconds apart, the peak memory above what the process held before (VmHWM, reset before the
// timed runs), whether the check refused the world and whether the opening set a file aside.
// The files are written again before each run, since an opening moves a refused page or commit
// list aside. Wide objects: an ordered object's key lookup is linear, so the readers bound the
// members per object; the cases a reader once took seconds to minutes over are now refused in
// the scan, and objects at the bound filling a cap show the worst left.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"
#include "support/placed_items_metadata.hpp"
#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/placed_item.hpp"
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

// As the game writes it, one value per line: the most placed items a world holds, the largest
// world.json of play that the check approves.
std::string game_world_json_at_the_limit() {
    return save_json_text(testing::metadata_with_placed_items(WORLD_PLACED_ITEMS_MAX, "Bench"));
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

// Files of the world "Bench", by path inside its folder.
using WorldFiles = std::vector<std::pair<std::string, std::string>>;

// The world folder as the game left it, holding `files`.
void write_world(const fs::path& save_root, const WorldFiles& files) {
    fs::remove_all(save_root / "Bench");
    {
        WorldSaveManager manager("Bench", CHUNK_SIZE, save_root);
    }
    for (const auto& [name, text] : files) {
        std::ofstream(save_root / "Bench" / name, std::ios::binary | std::ios::trunc) << text;
    }
}

// Whether the opening set a file aside as unusable (a commit list or a mob page).
bool holds_entries_set_aside(const fs::path& world_dir) {
    for (const auto& entry : fs::recursive_directory_iterator(world_dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".invalid") != std::string::npos || name.find(".corrupt") != std::string::npos) {
            return true;
        }
    }
    return false;
}

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void check_and_open(benchmark::State& state, const WorldFiles& files) {
    BenchDir dir;
    std::size_t bytes = 0;
    for (const auto& file : files) {
        bytes += file.second.size();
    }
    write_world(dir.path(), files);
    // What building the fixture freed goes back to the system, or the runs would reuse it unseen.
    malloc_trim(0);
    const std::int64_t resident_before = status_kilobytes("VmRSS");
    reset_peak_resident_size();
    int refusals = 0;
    bool set_aside = false;
    double check_seconds = 0.0;
    double opening_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        write_world(dir.path(), files);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto checked = start;
        try {
            WorldSession::check_can_open(dir.path(), "Bench", CHUNK_SIZE, {});
            checked = std::chrono::steady_clock::now();
            WorldSaveManager manager("Bench", CHUNK_SIZE, dir.path());
            const WorldStartupState opened = WorldSession::load_or_create(manager, 5);
            benchmark::DoNotOptimize(opened.metadata.size());
            benchmark::DoNotOptimize(manager.load_mob_state_metadata().size());
        } catch (const SaveLoadError&) {
            ++refusals;
        }
        const auto end = std::chrono::steady_clock::now();
        if (checked == start) {
            checked = end;
        }
        check_seconds += seconds_between(start, checked);
        opening_seconds += seconds_between(checked, end);
        state.PauseTiming();
        set_aside = set_aside || holds_entries_set_aside(dir.path() / "Bench");
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_extra_MB"] = static_cast<double>(status_kilobytes("VmHWM") - resident_before) / 1000.0;
    state.counters["refused"] = refusals > 0 ? 1 : 0;
    state.counters["set_aside"] = set_aside ? 1 : 0;
    state.counters["check_s"] = benchmark::Counter(check_seconds, benchmark::Counter::kAvgIterations);
    state.counters["opening_s"] = benchmark::Counter(opening_seconds, benchmark::Counter::kAvgIterations);
}

void check_and_open(benchmark::State& state, const std::string& world_json) {
    check_and_open(state, WorldFiles{{std::string(WORLD_METADATA_FILE_NAME), world_json}});
}

// `count` more members of an object, written compact with keys of up to four letters and digits
// (distinct keys, each found by a search of all before it): about ten bytes a member, as the
// crafted files that once froze the readers hold them.
std::string numbered_members(std::size_t count) {
    static constexpr std::string_view DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        std::string key;
        for (std::size_t rest = index; key.empty() || rest > 0; rest /= DIGITS.size()) {
            key += DIGITS[rest % DIGITS.size()];
        }
        text += ",\"" + key + "\":0";
    }
    return text;
}

// The members of a world.json the check approves, before any further member.
std::string world_json_head() {
    return R"({"format_version": 2, "world_name": "Bench", "chunk_size": 16, "seed": 5, "generator_version": 1,)"
           R"( "world_time": 12.5, "mob_storage_version": 1, "placed_items": [])";
}

std::string mob_page_head(int page_id) {
    return R"({"format_version": 1, "page_id": )" + std::to_string(page_id) + R"(, "mobs": [])";
}

// `text` followed by a member "junk": an array of objects of JSON_MAX_OBJECT_MEMBERS members
// with keys of two letters each (equal lengths compare slowest), as many as keep it within
// `cap` bytes; written compact or, in the game's layout, one value per line as the game writes.
std::string with_widest_objects(const std::string& head, std::uint64_t cap, bool game_layout) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::size_t index = 0; index < JSON_MAX_OBJECT_MEMBERS; ++index) {
        object[std::string{static_cast<char>('a' + index / 16), static_cast<char>('a' + index % 16)}] = 0;
    }
    nlohmann::ordered_json file = nlohmann::ordered_json::parse(head + "}");
    const std::string one = game_layout ? save_json_text(nlohmann::ordered_json::array({object})) : object.dump();
    const std::size_t fits = cap / one.size();
    file["junk"] = nlohmann::ordered_json::array();
    for (std::size_t copy = 0; copy < fits; ++copy) {
        file["junk"].push_back(object);
    }
    std::string text = game_layout ? save_json_text(file) : file.dump();
    while (text.size() > cap) {
        file["junk"].erase(file["junk"].size() - 1);
        text = game_layout ? save_json_text(file) : file.dump();
    }
    return text;
}

void BM_LaunchCheckAndOpeningGameWorldJsonAtPlacedItemLimit(benchmark::State& state) {
    check_and_open(state, game_world_json_at_the_limit());
}
BENCHMARK(BM_LaunchCheckAndOpeningGameWorldJsonAtPlacedItemLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckCraftedWorldJsonAtCap(benchmark::State& state) {
    check_and_open(state, crafted_world_json_at_cap());
}
BENCHMARK(BM_LaunchCheckCraftedWorldJsonAtCap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cases a wide object once froze, each now refused by the scan before it parses anything.
void BM_LaunchCheckWorldJsonOf100000Keys(benchmark::State& state) {
    check_and_open(state, world_json_head() + numbered_members(100000) + "}");
}
BENCHMARK(BM_LaunchCheckWorldJsonOf100000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckWorldJsonOf200000Keys(benchmark::State& state) {
    check_and_open(state, world_json_head() + numbered_members(200000) + "}");
}
BENCHMARK(BM_LaunchCheckWorldJsonOf200000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckCommitListOf150000Keys(benchmark::State& state) {
    check_and_open(state, WorldFiles{{std::string(SAVE_COMMIT_FILE_NAME),
                                      R"({"moves": [])" + numbered_members(150000) + "}"}});
}
BENCHMARK(BM_LaunchCheckCommitListOf150000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckThreeMobPagesOf95000Keys(benchmark::State& state) {
    WorldFiles files;
    for (int page = 0; page < 3; ++page) {
        files.emplace_back(fmt::format("mobs/{}.json", page), mob_page_head(page) + numbered_members(95000) + "}");
    }
    check_and_open(state, files);
}
BENCHMARK(BM_LaunchCheckThreeMobPagesOf95000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

// The only file without a size cap: the settings, read before the start menu opens.
void BM_SettingsLoadOneObjectOf420000Keys(benchmark::State& state) {
    BenchDir dir;
    const fs::path path = dir.path() / "settings.json";
    const std::string text = R"({"ui": {"theme": "dark")" + numbered_members(420000) + "}}";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    int refusals = 0;
    for (auto _ : state) {
        try {
            SettingsManager settings(path);
            benchmark::DoNotOptimize(settings.data().size());
        } catch (const ArgumentError&) {
            ++refusals;
        }
    }
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["refused"] = refusals > 0 ? 1 : 0;
}
BENCHMARK(BM_SettingsLoadOneObjectOf420000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worst left inside the bound: each file filled to its cap with objects at the bound.
void BM_LaunchCheckAndOpeningWidestObjectsWorldJsonAsTheGameWrites(benchmark::State& state) {
    check_and_open(state, with_widest_objects(world_json_head(), WORLD_METADATA_MAX_BYTES, true));
}
BENCHMARK(BM_LaunchCheckAndOpeningWidestObjectsWorldJsonAsTheGameWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compact, so most members per byte; refused once parsed, as it could not be saved again.
void BM_LaunchCheckWidestObjectsCompactWorldJson(benchmark::State& state) {
    check_and_open(state, with_widest_objects(world_json_head(), WORLD_METADATA_MAX_BYTES, false));
}
BENCHMARK(BM_LaunchCheckWidestObjectsCompactWorldJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckAndOpeningWidestObjectsCommitList(benchmark::State& state) {
    check_and_open(state, WorldFiles{{std::string(SAVE_COMMIT_FILE_NAME),
                                      with_widest_objects(R"({"moves": [])", SAVE_COMMIT_MAX_BYTES, false)}});
}
BENCHMARK(BM_LaunchCheckAndOpeningWidestObjectsCommitList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaunchCheckAndOpeningWidestObjectsThreeMobPages(benchmark::State& state) {
    WorldFiles files;
    for (int page = 0; page < 3; ++page) {
        files.emplace_back(fmt::format("mobs/{}.json", page),
                           with_widest_objects(mob_page_head(page), MOB_PAGE_MAX_BYTES, false));
    }
    check_and_open(state, files);
}
BENCHMARK(BM_LaunchCheckAndOpeningWidestObjectsThreeMobPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
