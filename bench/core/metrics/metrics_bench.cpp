// Recording into the chunk-streaming collector runs on the loader threads, and the frame
// profile runs every frame: both must stay cheap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include <unistd.h>

#include "common/allocation_counter.hpp"
#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"
#include "core/metrics/gameplay_profiler.hpp"

namespace {

voxmire::ChunkStreamingDiagnosticsCollector& shared_collector() {
    static voxmire::ChunkStreamingDiagnosticsCollector collector;
    return collector;
}

// Uncontended with one thread, contended with eight threads recording at once.
void BM_RecordGeneratedChunk(benchmark::State& state) {
    voxmire::ChunkStreamingDiagnosticsCollector& collector = shared_collector();
    for (auto _ : state) {
        collector.record_generated_chunk(0.001);
    }
}
BENCHMARK(BM_RecordGeneratedChunk)->Threads(1)->Threads(8)->UseRealTime();

std::filesystem::path profile_path() {
    return std::filesystem::temp_directory_path() / ("voxmire-bench-profile-" + std::to_string(::getpid()) + ".jsonl");
}

// An ordinary frame between heartbeats: two comparisons, nothing written, nothing allocated.
void BM_RecordFrameWithoutWriting(benchmark::State& state) {
    const auto path = profile_path();
    {
        voxmire::GameplayProfiler profiler(path, {.spike_threshold_ms = 25.0,
                                                  .sample_interval_seconds = 1.0,
                                                  .clock = [] { return 0.0; }});
        voxmire::GameplayFrameSample sample;
        sample.total_loop_seconds = 0.016;
        sample.render_profile = voxmire::RenderProfileFrame{.cpu_total_seconds = 0.0123};
        const std::uint64_t allocations_before = voxmire::bench::thread_allocation_count();
        for (auto _ : state) {
            profiler.record_frame(sample);
        }
        state.counters["allocations_per_frame"] = benchmark::Counter(
            static_cast<double>(voxmire::bench::thread_allocation_count() - allocations_before),
            benchmark::Counter::kAvgIterations);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RecordFrameWithoutWriting);

// A written line on every frame: a heartbeat (held back and written as the held-back room
// fills) or, with the argument 1, a spike that goes to the file at once.
void BM_RecordFrameWritingALine(benchmark::State& state) {
    const bool spike = state.range(0) != 0;
    const auto path = profile_path();
    {
        voxmire::GameplayProfiler profiler(path, {.spike_threshold_ms = 25.0,
                                                  .sample_interval_seconds = 0.0,
                                                  .clock = [] { return 0.0; }});
        voxmire::GameplayFrameSample sample;
        sample.total_loop_seconds = spike ? 0.030 : 0.016;
        sample.camera_x = 12.3F;
        sample.render_profile = voxmire::RenderProfileFrame{.cpu_total_seconds = 0.0123};
        for (auto _ : state) {
            profiler.record_frame(sample);
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RecordFrameWritingALine)->Arg(0)->Arg(1);

}  // namespace
