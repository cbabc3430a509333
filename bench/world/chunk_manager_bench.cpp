// The chunk manager with the recording renderer (no GPU work) and real generation workers:
// the initial window load at render distance 12 (V 6, 8,125 chunks), cold and from saved
// regions, with one worker and with six; the same window of a new world as the game loads it
// (workers started ahead), warm and in a fresh process; and steady streaming along +X, one chunk
// per update, with the main-thread time of every update (wall clock, and CPU time of the working
// updates).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"
#include "core/process/worker_channel.hpp"
#include "core/process/worker_process.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/startup_window_child.hpp"
#include "support/recording_renderer.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_manager.hpp"
#include "world/world_generator.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

constexpr int RENDER_DISTANCE = 12;
constexpr int VERTICAL_RENDER_DISTANCE = 6;
constexpr std::int64_t SEED = 90210;

RenderDistances window_distances() { return RenderDistances::from_chunks(RENDER_DISTANCE, VERTICAL_RENDER_DISTANCE); }

Vec3 surface_position(double x, double z) {
    const WorldGenerator generator(SEED);
    const auto height = generator.get_surface_height(static_cast<std::int64_t>(x), static_cast<std::int64_t>(z));
    return {x, static_cast<double>(height) + 2.0, z};
}

// A save folder holding every chunk of the window at the origin, written once per process.
const testing::TempDir& saved_world() {
    static const testing::TempDir dir;
    static const bool written = [] {
        WorldSaveManager save_manager("bench", CHUNK_SIZE, dir.path());
        testing::RecordingRenderer renderer(RENDER_DISTANCE, VERTICAL_RENDER_DISTANCE);
        ChunkManager manager(renderer, CHUNK_SIZE, window_distances(), 6, SEED, &save_manager);
        manager.load_startup_chunks(surface_position(8.0, 8.0));
        for (const ChunkCoord& coord : manager.committed_chunk_window()) {
            manager.mark_chunk_needs_snapshot_save(coord);
        }
        manager.flush_pending_materialized_chunk_snapshots();
        manager.shutdown_runtime_generation();
        return true;
    }();
    benchmark::DoNotOptimize(written);
    return dir;
}

// The first window of a new world as the game loads it: six workers whose pool the game started
// before its window and renderer, so they are ready (the time they took shows as
// workers_ready_ms, outside the load), and the load's own time. The main thread's minor page
// faults during the load are counted.
struct StartupWindowRun {
    double workers_ready_ms = 0.0;
    double load_ms = 0.0;
    std::int64_t main_thread_minor_faults = 0;
};

std::int64_t main_thread_minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

StartupWindowRun load_startup_window_as_the_game_does(const std::filesystem::path& save_root) {
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    StartupWindowRun run;
    const auto started = Clock::now();
    std::shared_ptr<RuntimeChunkGenerationPool> pool = start_chunk_generation_pool(6, SEED, 4, true);
    pool->wait_until_ready();
    run.workers_ready_ms = ms_since(started);
    WorldSaveManager save_manager("bench", CHUNK_SIZE, save_root);
    testing::RecordingRenderer renderer(RENDER_DISTANCE, VERTICAL_RENDER_DISTANCE);
    ChunkManager manager(renderer, CHUNK_SIZE, window_distances(), 6, SEED, &save_manager,
                         nullptr, std::move(pool));
    const Vec3 position = surface_position(8.0, 8.0);
    const std::int64_t faults_before = main_thread_minor_faults();
    const auto load_started = Clock::now();
    manager.load_startup_chunks(position);
    run.load_ms = ms_since(load_started);
    run.main_thread_minor_faults = main_thread_minor_faults() - faults_before;
    return run;
}

// Arg: 0 in this process after one earlier window (warm), 1 in a fresh process of this binary,
// its first window (cold). A new world each time; manual time is the load's.
void BM_StartupWindowAsTheGameLoadsIt(benchmark::State& state) {
    const bool fresh_process = state.range(0) == 1;
    StartupWindowRun total;
    if (!fresh_process) {
        const testing::TempDir first;
        load_startup_window_as_the_game_does(first.path());
    }
    for (auto _ : state) {
        const testing::TempDir dir;
        StartupWindowRun run;
        if (fresh_process) {
            WorkerProcess child(bench::STARTUP_WINDOW_CHILD_KIND);
            child.send(Message{message_type::JOB, MessageWriter().write_string(dir.path().string()).take()});
            const Message reply = child.receive();
            MessageReader reader(reply.payload);
            if (reply.type != message_type::RESULT) {
                state.SkipWithError("the fresh process failed its window");
                break;
            }
            run.workers_ready_ms = reader.read_double();
            run.load_ms = reader.read_double();
            run.main_thread_minor_faults = reader.read<std::int64_t>();
        } else {
            run = load_startup_window_as_the_game_does(dir.path());
        }
        state.SetIterationTime(run.load_ms / 1000.0);
        total.workers_ready_ms += run.workers_ready_ms;
        total.load_ms += run.load_ms;
        total.main_thread_minor_faults += run.main_thread_minor_faults;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["workers_ready_ms"] = total.workers_ready_ms / n;
    state.counters["load_ms"] = total.load_ms / n;
    state.counters["main_minor_faults"] = static_cast<double>(total.main_thread_minor_faults) / n;
}
BENCHMARK(BM_StartupWindowAsTheGameLoadsIt)
    ->ArgName("fresh_process")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Args: worker count, 0 cold or 1 from saved regions.
void BM_InitialWindowLoad(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const bool from_saves = state.range(1) == 1;
    const testing::TempDir cold_dir;
    const std::filesystem::path root = from_saves ? saved_world().path() : cold_dir.path();
    StartupChunkLoadingSnapshot totals;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh save manager per load: no region is cached from an earlier one.
        auto save_manager = std::make_unique<WorldSaveManager>("bench", CHUNK_SIZE, root);
        ChunkStreamingDiagnosticsCollector diagnostics;
        testing::RecordingRenderer renderer(RENDER_DISTANCE, VERTICAL_RENDER_DISTANCE);
        auto manager = std::make_unique<ChunkManager>(renderer, CHUNK_SIZE, window_distances(), workers, SEED,
                                                      save_manager.get(), &diagnostics);
        state.ResumeTiming();
        manager->load_startup_chunks(surface_position(8.0, 8.0));
        state.PauseTiming();
        const StartupChunkLoadingSnapshot s = diagnostics.startup_loading_snapshot();
        totals.generation_ms += s.generation_ms;
        totals.materialization_ms += s.materialization_ms;
        totals.sky_light_ms += s.sky_light_ms;
        totals.gpu_upload_ms += s.gpu_upload_ms;
        totals.final_commit_ms += s.final_commit_ms;
        totals.snapshot_load_ms += s.snapshot_load_ms;
        totals.total_ms += s.total_ms;
        benchmark::DoNotOptimize(manager->committed_chunk_window().size());
        manager.reset();
        save_manager.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["chunks"] = static_cast<double>(
        ChunkWindowLayout(CHUNK_SIZE, RENDER_DISTANCE, VERTICAL_RENDER_DISTANCE).chunk_window_capacity());
    state.counters["generation_ms"] = totals.generation_ms / n;
    state.counters["materialization_ms"] = totals.materialization_ms / n;
    state.counters["snapshot_load_ms"] = totals.snapshot_load_ms / n;
    state.counters["sky_light_ms"] = totals.sky_light_ms / n;
    state.counters["upload_ms"] = totals.gpu_upload_ms / n;
    state.counters["commit_ms"] = totals.final_commit_ms / n;
    state.counters["total_ms"] = totals.total_ms / n;
}
BENCHMARK(BM_InitialWindowLoad)
    ->ArgNames({"workers", "saved"})
    ->Args({1, 0})
    ->Args({6, 0})
    ->Args({1, 1})
    ->Args({6, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// CPU time of the calling thread: on a loaded machine it leaves out the time the thread waited
// for a core, which the wall-clock stage times of the update profile include.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

const char* largest_stage(const ChunkManagerUpdateProfile& p) {
    const std::array<std::pair<const char*, double>, 9> stages{{
        {"save_results_before", p.save_results_before_ms},
        {"chunk_coord", p.chunk_coord_ms},
        {"request_pending_window", p.request_pending_window_ms},
        {"queue_process", p.queue_process_ms},
        {"preupload_pending_chunks", p.preupload_pending_chunks_ms},
        {"pending_window_completion_prepare", p.pending_window_completion_prepare_ms},
        {"commit_pending_window", p.commit_pending_window_ms},
        {"snapshot_queue", p.snapshot_queue_ms},
        {"save_results_after", p.save_results_after_ms},
    }};
    return std::max_element(stages.begin(), stages.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The camera moves one chunk along +X per update, updates back to back, until the window has
// made `commits` X steps; the automatic worker count.
void BM_SteadyStreamingAlongX(benchmark::State& state) {
    const int commits = static_cast<int>(state.range(0));
    const testing::TempDir dir;
    WorldSaveManager save_manager("bench", CHUNK_SIZE, dir.path());
    testing::RecordingRenderer renderer(RENDER_DISTANCE, VERTICAL_RENDER_DISTANCE);
    ChunkManager manager(renderer, CHUNK_SIZE, window_distances(), std::nullopt, SEED, &save_manager);
    const Vec3 start = surface_position(8.0, 8.0);
    manager.load_startup_chunks(start);
    manager.set_update_profiling_enabled(true);

    std::vector<double> update_ms;
    std::vector<double> working_update_ms;
    std::vector<double> working_update_cpu_ms;
    std::int64_t committed_chunks = 0;
    std::int64_t made_commits = 0;
    double max_ms = 0.0;
    std::string max_stage;
    double camera_x = start[0];
    for (auto _ : state) {
        const std::int64_t goal = made_commits + commits;
        while (made_commits < goal) {
            camera_x += 16.0;
            const std::int64_t before = manager.committed_chunk_window_revision();
            const double cpu_before = thread_cpu_ms();
            manager.update({camera_x, start[1], start[2]});
            const double cpu_ms = thread_cpu_ms() - cpu_before;
            const ChunkManagerUpdateProfile& profile = manager.last_update_profile();
            update_ms.push_back(profile.total_ms());
            // Most back-to-back updates only wait for the workers; these did streaming work.
            if (profile.request_target_chunks > 0 || profile.preuploaded_pending_chunks > 0 ||
                profile.commit_entering_chunks > 0 || profile.sky_light_prepare_ms > 0.0) {
                working_update_ms.push_back(profile.total_ms());
                working_update_cpu_ms.push_back(cpu_ms);
            }
            if (profile.total_ms() > max_ms) {
                max_ms = profile.total_ms();
                max_stage = largest_stage(profile);
            }
            if (manager.committed_chunk_window_revision() != before) {
                ++made_commits;
                committed_chunks += profile.commit_entering_chunks;
            }
        }
    }
    const auto percentile = [](std::vector<double> values, double q) {
        std::sort(values.begin(), values.end());
        const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
        return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
    };
    state.counters["chunks_per_s"] = benchmark::Counter(static_cast<double>(committed_chunks), benchmark::Counter::kIsRate);
    state.counters["updates_per_step"] = static_cast<double>(update_ms.size()) / static_cast<double>(made_commits);
    state.counters["update_p50_ms"] = percentile(update_ms, 0.5);
    state.counters["update_p99_ms"] = percentile(update_ms, 0.99);
    state.counters["working_updates"] = static_cast<double>(working_update_ms.size());
    state.counters["working_p50_ms"] = percentile(working_update_ms, 0.5);
    state.counters["working_p99_ms"] = percentile(working_update_ms, 0.99);
    state.counters["working_cpu_p99_ms"] = percentile(working_update_cpu_ms, 0.99);
    state.counters["update_max_ms"] = max_ms;
    state.SetLabel("max in " + max_stage);
    manager.shutdown_runtime_generation();
}
BENCHMARK(BM_SteadyStreamingAlongX)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int bench::run_startup_window_child(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        const std::string save_root = request.read_string();
        request.expect_end();
        const StartupWindowRun run = load_startup_window_as_the_game_does(save_root);
        return MessageWriter()
            .write_double(run.workers_ready_ms)
            .write_double(run.load_ms)
            .write<std::int64_t>(run.main_thread_minor_faults)
            .take();
    });
}

}  // namespace voxmire
