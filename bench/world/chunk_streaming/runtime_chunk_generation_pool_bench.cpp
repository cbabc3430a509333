// Generation through the worker pool against generation on one thread, over the 625 columns of
// a render-distance-12 window (chunk Y -5 to 7), each column with the summaries a runtime job
// carries, with one worker and with six; the CPU work of one column's hand-over; and the round
// trip of a one-chunk column job. Pools start before the timed loop. Per column, the window
// benchmarks also count the CPU time, minor page faults and waits of the parent process (all its
// threads) and of the workers, which do not depend on the machine's load as wall time does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/process_usage.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"

namespace {

using namespace voxmire;

constexpr int COARSE_SCALE = 4;
constexpr std::int64_t RENDER_DISTANCE = 12;

std::vector<ChunkColumnGenerationJob> window_jobs() {
    std::vector<std::int64_t> ys;
    for (std::int64_t y = -5; y <= 7; ++y) {
        ys.push_back(y);
    }
    std::vector<ChunkColumnGenerationJob> jobs;
    for (std::int64_t z = -RENDER_DISTANCE; z <= RENDER_DISTANCE; ++z) {
        for (std::int64_t x = -RENDER_DISTANCE; x <= RENDER_DISTANCE; ++x) {
            jobs.push_back({x, z, ys});
        }
    }
    return jobs;
}

// Every worker has started and served a job before the timing begins.
void warm_up(RuntimeChunkGenerationPool& pool) {
    std::vector<PendingColumnGeneration> pending;
    for (int i = 0; i < pool.worker_count() * 4; ++i) {
        pending.push_back(pool.submit({i, 0, {0}}));
    }
    for (PendingColumnGeneration& result : pending) {
        result.get();
    }
}

bench::ProcessUsage workers_usage(const RuntimeChunkGenerationPool& pool) {
    bench::ProcessUsage total;
    for (const long long pid : pool.worker_pids()) {
        total = total + bench::process_usage(pid);
    }
    return total;
}

void report_usage_per_column(benchmark::State& state, const std::string& prefix, const bench::ProcessUsage& used,
                             std::size_t columns_per_iteration) {
    const double columns = static_cast<double>(state.iterations()) * static_cast<double>(columns_per_iteration);
    state.counters[prefix + "cpu_us"] = used.cpu_seconds * 1e6 / columns;
    state.counters[prefix + "faults"] = static_cast<double>(used.minor_faults) / columns;
    state.counters[prefix + "waits"] = static_cast<double>(used.voluntary_switches) / columns;
}

}  // namespace

// Items processed = columns.
static void BM_WindowColumnsInProcessOneThread(benchmark::State& state) {
    const WorldGenerator generator(1337);
    const std::vector<ChunkColumnGenerationJob> jobs = window_jobs();
    const bench::ProcessUsage before = bench::own_process_usage();
    for (auto _ : state) {
        for (const ChunkColumnGenerationJob& job : jobs) {
            GeneratedVerticalChunkColumn column =
                generator.generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
            auto& summaries = column.upload_summaries_by_coord.emplace();
            for (const auto& [coord, blocks] : column.blocks_by_coord) {
                summaries.emplace_back(coord, build_generated_chunk_upload_summaries(blocks, coord, COARSE_SCALE, true));
            }
            benchmark::DoNotOptimize(column);
        }
    }
    report_usage_per_column(state, "", bench::own_process_usage() - before, jobs.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jobs.size()));
}
BENCHMARK(BM_WindowColumnsInProcessOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_WindowColumnsThroughPool(benchmark::State& state) {
    RuntimeChunkGenerationPool pool(static_cast<int>(state.range(0)), 1337, CHUNK_SIZE, COARSE_SCALE, true);
    warm_up(pool);
    const std::vector<ChunkColumnGenerationJob> jobs = window_jobs();
    const bench::ProcessUsage parent_before = bench::own_process_usage();
    const bench::ProcessUsage workers_before = workers_usage(pool);
    for (auto _ : state) {
        std::vector<PendingColumnGeneration> pending;
        pending.reserve(jobs.size());
        for (const ChunkColumnGenerationJob& job : jobs) {
            pending.push_back(pool.submit(job));
        }
        for (PendingColumnGeneration& result : pending) {
            benchmark::DoNotOptimize(result.get());
        }
    }
    report_usage_per_column(state, "parent_", bench::own_process_usage() - parent_before, jobs.size());
    report_usage_per_column(state, "workers_", workers_usage(pool) - workers_before, jobs.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jobs.size()));
}
BENCHMARK(BM_WindowColumnsThroughPool)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hand-over's own CPU work for one column of the window (13 chunks with summaries): the
// worker's encoding of its result and the parent's decoding, without the pipe. Items = columns.
static void BM_ColumnResultEncodeAndDecode(benchmark::State& state) {
    const WorldGenerator generator(1337);
    const ChunkColumnGenerationJob job = window_jobs()[300];
    GeneratedVerticalChunkColumn column =
        generator.generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
    auto& summaries = column.upload_summaries_by_coord.emplace();
    for (const auto& [coord, blocks] : column.blocks_by_coord) {
        summaries.emplace_back(coord, build_generated_chunk_upload_summaries(blocks, coord, COARSE_SCALE, true));
    }
    for (auto _ : state) {
        MessageWriter writer;
        write_generation_job(writer, job);
        write_generated_column(writer, column);
        const Bytes payload = writer.take();
        MessageReader reader(payload);
        benchmark::DoNotOptimize(decode_column_generation_result(reader));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColumnResultEncodeAndDecode)->Unit(benchmark::kMicrosecond);

static void BM_OneChunkColumnJobRoundTrip(benchmark::State& state) {
    RuntimeChunkGenerationPool pool(1, 1337, CHUNK_SIZE, COARSE_SCALE, true);
    warm_up(pool);
    const ChunkColumnGenerationJob job{3, -2, {0}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool.submit(job).get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneChunkColumnJobRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
