/*
 * Tests ChunkStreamingDiagnosticsCollector and the two report formatters. Threads call record_*
 * methods to add to counters. update turns those counters into a ChunkStreamingSnapshot that
 * covers only the time since the previous snapshot, and it also reads live sizes from a chunk
 * manager view. update keeps returning the stored snapshot until the interval has passed, unless
 * it is forced. A separate startup record sits between begin_startup_chunk_loading and
 * finish_startup_chunk_loading and is not reset by update. The fixture's clock reads now, so tests
 * move time forward by hand.
 */
#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/metrics/fake_chunk_manager_view.hpp"

namespace voxmire {
namespace {

using testing::FakeChunkManagerView;

struct CollectorTest : ::testing::Test {
    double now = 10.0;
    // now is declared before collector, so it is initialised first. The captured this lets the
    // collector see every later change to now. The interval is 1.0 second.
    ChunkStreamingDiagnosticsCollector collector{1.0, [this] { return now; }};
    FakeChunkManagerView manager;

    // This returns a reference to the collector's stored snapshot, which the next update replaces;
    // the test at 714 copies it for that reason.
    const ChunkStreamingSnapshot& forced() { return collector.update(manager, true); }
};

TEST_F(CollectorTest, CountersFollowTheirClampingRules) {
    struct Case {
        const char* name;
        std::function<void(ChunkStreamingDiagnosticsCollector&)> record;
        std::function<bool(const ChunkStreamingSnapshot&)> holds;
    };
    const std::vector<Case> cases{
        {"materialisation keeps the per-chunk maximum",
         [](auto& c) { c.record_generated_chunk_materialization(4, 0.02); },
         [](const auto& s) {
             // Four chunks in 0.02 s average 5 ms each. The maximum is that per-chunk 5 ms, not
             // the 20 ms total.
             return s.generated_chunk_materializations == 4 && s.average_chunk_materialization_ms == 5.0 &&
                    s.max_chunk_materialization_ms == 5.0;
         }},
        {"materialisation of no chunk records nothing, not even the time",
         [](auto& c) { c.record_generated_chunk_materialization(0, 0.02); c.record_generated_chunk_materialization(-2, 1.0); },
         [](const auto& s) { return s == ChunkStreamingSnapshot{}; }},
        {"stale count from requested minus active minus in flight",
         [](auto& c) { c.record_load_request_started(0.5, 8, 5, std::nullopt, 1); },
         [](const auto& s) {
             // 8 requested minus 5 active minus 1 in flight leaves 2 stale coords. A wait of 0.5 s
             // is 500 ms.
             return s.started_load_requests == 1 && s.stale_load_request_coords == 2 &&
                    s.skipped_in_flight_load_request_chunks == 1 && s.average_load_request_wait_ms == 500.0;
         }},
        {"more active than requested is no stale count",
         [](auto& c) { c.record_load_request_started(0.0, 8, 10, std::nullopt, 0); },
         [](const auto& s) { return s.started_load_requests == 1 && s.stale_load_request_coords == 0; }},
        {"a given stale count wins and is clamped",
         [](auto& c) { c.record_load_request_started(0.0, 8, 0, 3); c.record_load_request_started(0.0, 8, 0, -4); },
         [](const auto& s) { return s.stale_load_request_coords == 3; }},
        {"a negative wait counts as 0.0",
         [](auto& c) { c.record_load_request_started(-0.5, 1, 1); },
         [](const auto& s) { return s.started_load_requests == 1 && s.max_load_request_wait_ms == 0.0; }},
        {"generation averages and maxima",
         [](auto& c) { c.record_generated_chunk(0.002); c.record_generated_chunk(0.004); c.record_generated_chunk(-1.0); },
         [](const auto& s) {
             // The negative time is counted as 0 but the chunk is still counted, so the average is
             // (2 + 4 + 0) / 3 = 2 ms and the maximum is 4 ms.
             return s.generated_chunks == 3 && s.average_generation_ms == 2.0 && s.max_generation_ms == 4.0;
         }},
        {"window commits keep the largest upload",
         [](auto& c) { c.record_window_commit(10, 0.01); c.record_window_commit(-3, 0.03); c.record_window_commit(5, 0.0); },
         [](const auto& s) {
             // The -3 counts as 0, so 10 + 0 + 5 = 15 chunks over 3 commits gives an average of 5.
             // The maximum time, 30 ms, comes from the commit with the negative count.
             return s.committed_windows == 3 && s.committed_upload_chunks == 15 && s.max_commit_upload_chunks == 10 &&
                    s.average_commit_upload_chunks == 5.0 && s.max_commit_upload_ms == 30.0;
         }},
        {"submitted jobs and queue processing are not clamped",
         [](auto& c) { c.record_process_generation_job_submitted(-2); c.record_queue_process(3, -1, 2); },
         [](const auto& s) {
             // These values are stored as given, negatives included.
             return s.process_generation_submitted_jobs == -2 && s.processed_queue_items == 3 &&
                    s.render_updates == -1 && s.stale_cached_chunks == 2;
         }},
        {"queued requests, stale skips and region reads are clamped",
         [](auto& c) {
             // The negative request count becomes 0 while its 7 chunks are kept. The negative skip
             // counts one skip with 0 chunks. Region reads are -3, clamped to 0, plus the default
             // of 1.
             c.record_load_requests_queued(-1, 7);
             c.record_stale_load_request_skipped(-5);
             c.record_region_file_reads(-3);
             c.record_region_file_reads();
         },
         [](const auto& s) {
             return s.queued_load_requests == 0 && s.queued_load_request_chunks == 7 &&
                    s.skipped_stale_load_requests == 1 && s.skipped_stale_load_request_chunks == 0 &&
                    s.region_file_reads == 1;
         }},
        {"loads, pool jobs and save flushes",
         [](auto& c) { c.record_loaded_chunk(0.001); c.record_process_generation_job_completed(0.008); c.record_save_flush(0.25); },
         [](const auto& s) {
             return s.loaded_chunks == 1 && s.max_load_ms == 1.0 && s.process_generation_completed_jobs == 1 &&
                    s.average_process_generation_ms == 8.0 && s.save_flushes == 1 && s.max_save_flush_ms == 250.0;
         }},
    };
    for (const Case& c : cases) {
        // A new collector with a clock fixed at 0 for each case, so the forced update holds only
        // that case's records.
        ChunkStreamingDiagnosticsCollector fresh(1.0, [] { return 0.0; });
        c.record(fresh);
        EXPECT_TRUE(c.holds(fresh.update(manager, true))) << c.name;
    }
}

TEST_F(CollectorTest, UpdateWithinTheIntervalReturnsTheSameSnapshotAndForceCoversOnlyTheTimeSince) {
    collector.record_generated_chunk(0.001);
    now += 0.5;
    // Half an interval has passed, so update returns the stored snapshot, which is still empty and
    // is the same object snapshot() returns.
    const ChunkStreamingSnapshot& early = collector.update(manager);
    EXPECT_EQ(&early, &collector.snapshot());
    EXPECT_EQ(early, ChunkStreamingSnapshot{});

    collector.record_generated_chunk(0.001);
    now += 0.5;
    // One full interval after construction, so a new snapshot covers both records.
    EXPECT_EQ(collector.update(manager).generated_chunks, 2);
    now += 0.25;
    // A quarter interval later the stored snapshot is returned again, while new records keep
    // adding to the running counters.
    EXPECT_EQ(collector.update(manager).generated_chunks, 2);  // stored, counters keep running
    collector.record_generated_chunk(0.001);
    // The forced snapshot covers only the record made since 11.0, and forcing again at once gives
    // 0.
    EXPECT_EQ(forced().generated_chunks, 1);
    EXPECT_EQ(forced().generated_chunks, 0);
}

TEST_F(CollectorTest, StartupRecordFollowsBeginAndFinish) {
    // finish without a begin leaves the record empty.
    collector.finish_startup_chunk_loading();
    EXPECT_EQ(collector.startup_loading_snapshot(), StartupChunkLoadingSnapshot{});

    collector.record_startup_generation(3, 1.0);
    // A negative total gives the same empty record, so begin also clears the earlier generation
    // record.
    collector.begin_startup_chunk_loading(-4);  // replaces what came before
    EXPECT_EQ(collector.startup_loading_snapshot(), StartupChunkLoadingSnapshot{});
    collector.begin_startup_chunk_loading(8125);
    // Zero or negative chunk counts record nothing, not even their time.
    collector.record_startup_gpu_upload(0.1, 0);
    collector.record_startup_generation(0, 1.0);
    collector.record_startup_materialization(-1, 1.0);
    // Two lookups with one hit. The negative time counts as 0, giving 2 ms in total and a 1 ms
    // average.
    collector.record_startup_snapshot_load(0.002, true);
    collector.record_startup_snapshot_load(-0.002, false);
    // The negative open time counts as 0.
    collector.record_startup_snapshot_load_timing({.file_check_seconds = 0.001, .npz_open_seconds = -1.0, .copy_seconds = 0.003});
    // 4 ms plus 2 ms over two calls gives a 3 ms average.
    collector.record_startup_progress_callback(0.004);
    collector.record_startup_progress_callback(0.002);
    now += 2.5;
    // total_ms is fixed by the first finish, 2.5 s after begin, so it is 2500 ms. The second
    // finish does not change it.
    collector.finish_startup_chunk_loading();
    now += 1.0;
    collector.finish_startup_chunk_loading();

    const StartupChunkLoadingSnapshot s = collector.startup_loading_snapshot();
    EXPECT_EQ(s.total_chunks, 8125);
    EXPECT_EQ(s.uploaded_chunks, 0);
    EXPECT_EQ(s.gpu_upload_ms, 0.0);
    EXPECT_EQ(s.generated_chunks, 0);
    EXPECT_EQ(s.materialized_chunks, 0);
    EXPECT_EQ(s.snapshot_lookup_count, 2);
    EXPECT_EQ(s.snapshot_chunks, 1);
    EXPECT_EQ(s.snapshot_load_ms, 2.0);
    EXPECT_EQ(s.average_snapshot_lookup_ms(), 1.0);
    EXPECT_EQ(s.snapshot_file_check_ms, 1.0);
    EXPECT_EQ(s.snapshot_npz_open_ms, 0.0);
    EXPECT_EQ(s.snapshot_copy_ms, 3.0);
    EXPECT_EQ(s.progress_callback_count, 2);
    EXPECT_EQ(s.average_progress_callback_ms(), 3.0);
    EXPECT_EQ(s.total_ms, 2500.0);
}

TEST(ChunkStreamingReportText, StartupReportIsLaidOutExactly) {
    const StartupChunkLoadingSnapshot s{
        .total_chunks = 8125, .snapshot_lookup_count = 8125, .generated_chunks = 8125,
        .materialized_chunks = 8125, .uploaded_chunks = 8125, .snapshot_load_ms = 4062.5,
        .snapshot_file_check_ms = 12.0, .snapshot_npz_open_ms = 0.25, .snapshot_metadata_read_ms = 1.0,
        .snapshot_array_read_ms = 2.5, .snapshot_header_validation_ms = 1.5, .snapshot_array_validation_ms = 2.0,
        .snapshot_copy_ms = 123456.789, .generation_ms = 1625.0, .materialization_ms = 812.5, .voxel_clear_ms = 3.0,
        .sky_light_ms = 40.0, .gpu_upload_ms = 81.25, .final_commit_ms = 5.0, .progress_callback_count = 30,
        .progress_callback_ms = 90.0, .total_ms = 2000.0};
    // Each per-chunk average here divides by 8125: 4062.5 gives 0.50, 1625 gives 0.20, 812.5 gives
    // 0.10 and 81.25 gives 0.01. The read time is the metadata plus array reads, 1.0 + 2.5 = 3.50.
    // "0 saved" follows from snapshot_chunks being left at 0. Fields widen for large values such
    // as 123456.79 instead of being cut. Other reads 0.00 here, where the listed times add up to
    // more than the total.
    EXPECT_EQ(format_startup_chunk_loading(s),
              "Startup Chunk Loading\n"
              "- Chunks       : 8125 total | 0 saved | 8125 generated | 8125 uploaded\n"
              "- Snapshot Load:  4062.50 ms worker total |   0.50 ms avg\n"
              "- Snapshot I/O :    12.00 ms exists |     0.25 ms open |     3.50 ms read\n"
              "- Snapshot Check:     1.50 ms header |     2.00 ms arrays | 123456.79 ms copy\n"
              "- Generation   :  1625.00 ms total |   0.20 ms avg\n"
              "- Chunk Build  :   812.50 ms total |   0.10 ms avg\n"
              "- Voxel Clear  :     3.00 ms\n"
              "- Sky Light    :    40.00 ms\n"
              "- GPU Upload   :    81.25 ms total |   0.01 ms avg\n"
              "- Final Commit :     5.00 ms\n"
              "- Progress UI  :    90.00 ms total |   3.00 ms avg | 30 calls\n"
              "- Other        :     0.00 ms\n"
              "- Total        :  2000.00 ms");
    StartupChunkLoadingSnapshot other;
    other.total_ms = 10.0;
    other.sky_light_ms = 4.0;
    // Other is the total minus the listed parts: 10 - 4 = 6.
    EXPECT_EQ(other.other_ms(), 6.0);
}

TEST(ChunkStreamingReportText, StreamingReportIsLaidOutExactly) {
    ChunkStreamingSnapshot s;
    s.generated_chunks = 1234567;
    s.average_generation_ms = 2.5;
    s.process_generation_completed_jobs = 4;
    s.process_generation_submitted_jobs = 6;
    s.committed_windows = 2;
    s.committed_upload_chunks = 15;
    s.average_commit_upload_chunks = 7.5;
    s.max_commit_upload_chunks = 10;
    s.pending_worker_chunks = 3;
    s.process_generation_pending_jobs = 12;
    s.upload_queue_size = 1234567;
    s.committed_chunks = 8125;
    s.chunk_window_capacity = 8125;
    s.generation_worker_count = 3;
    s.load_request_version = 17;
    // Fields left unset print as zero. Large counts such as 1234567 widen their columns, and the
    // average commit size is printed with one decimal.
    EXPECT_EQ(format_chunk_streaming_snapshot(s),
              "Chunk Streaming\n"
              "- Generated      : 1234567 @   2.50 ms avg\n"
              "- Process Jobs   :      4 /      6 done\n"
              "- Process Gen    :   0.00 ms avg\n"
              "- Chunk Build    :   0.00 ms avg\n"
              "- Loaded         :      0 @   0.00 ms avg\n"
              "- Load Requests  :      0 /      0 started\n"
              "- Load Wait      :   0.00 ms avg\n"
              "- Stale Requests :      0 /      0 coords\n"
              "- In-Flight Skip :      0 coords\n"
              "- Queue Items    :      0\n"
              "- Commits        :      2 /     15 chunks |    7.5 avg |     10 max\n"
              "- Commit Upload  :   0.00 ms avg\n"
              "- Save Flush     :   0.00 ms avg\n"
              "- Region Reads   :      0\n"
              "- Pending Missing:      0 /      0\n"
              "- Queues         : L    0 | W    3 | P   12 | U 1234567\n"
              "- Load Version   :     17\n"
              "- Stored Chunks  : C 8125 | S    0 | Cache    0\n"
              "- Need Save      :      0\n"
              "- Workers        :      3\n"
              "- Window Cap     :   8125");
}

TEST_F(CollectorTest, LiveValuesAreReadFromTheChunkManagerWithoutTheLockHeld) {
    // Each live value is distinct, so a field read from the wrong source shows up.
    manager.pending_missing = 5;
    manager.pending_window = 9;
    manager.committed = 100;
    manager.staged = 9;
    manager.cached = 4;
    manager.load_queue = 2;
    manager.pending_worker = 6;
    manager.in_flight_worker = 3;
    manager.version = 11;
    manager.pool_pending = 7;
    manager.upload_queue = 8;
    manager.needing_save = 1;
    manager.workers = 3;
    manager.capacity = 125;
    // Recording from inside the reads deadlocks if the collector's lock were held.
    manager.on_read = [this] { collector.record_region_file_reads(1); };
    const ChunkStreamingSnapshot first = forced();
    // The records made during the first update's reads land in the counters after that snapshot is
    // taken, not in it.
    EXPECT_EQ(first.region_file_reads, 0);
    EXPECT_EQ((std::vector<std::int64_t>{first.pending_missing_chunks, first.pending_window_chunks,
                                         first.committed_chunks, first.staged_chunks, first.cached_chunks,
                                         first.load_queue_size, first.pending_worker_chunks,
                                         first.in_flight_worker_chunks, first.load_request_version,
                                         first.process_generation_pending_jobs, first.upload_queue_size,
                                         first.chunks_needing_save, first.generation_worker_count,
                                         first.chunk_window_capacity}),
              (std::vector<std::int64_t>{5, 9, 100, 9, 4, 2, 6, 3, 11, 7, 8, 1, 3, 125}));
    manager.on_read = nullptr;
    // The next forced update shows the 14 reads made by the first update, one per live value.
    EXPECT_EQ(forced().region_file_reads, 14);
}

TEST_F(CollectorTest, EightThreadsRecordingAtOnceGiveExactTotals) {
    constexpr int threads = 8;
    constexpr int calls = 5000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Eight threads each make 5000 calls of each recording while the main thread takes
        // snapshots.
        workers.emplace_back([this] {
            for (int i = 0; i < calls; ++i) {
                collector.record_generated_chunk(0.001);
                collector.record_window_commit(2, 0.0);
                collector.record_startup_snapshot_load(0.0, true);
            }
        });
    }
    // The main thread takes snapshots meanwhile; every recording lands in exactly one.
    std::int64_t generated = 0;
    std::int64_t uploaded = 0;
    // Fifty forced snapshots are taken during the recording and a final one after the joins. Their
    // sums must be exactly 40000 chunks and 2 × 40000 uploads.
    for (int i = 0; i < 50; ++i) {
        const ChunkStreamingSnapshot& s = forced();
        generated += s.generated_chunks;
        uploaded += s.committed_upload_chunks;
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const ChunkStreamingSnapshot& last = forced();
    EXPECT_EQ(generated + last.generated_chunks, threads * calls);
    EXPECT_EQ(uploaded + last.committed_upload_chunks, 2 * threads * calls);
    // The startup record is never reset by update, so it holds all 40000 snapshot loads.
    EXPECT_EQ(collector.startup_loading_snapshot().snapshot_chunks, threads * calls);
}

}  // namespace
}  // namespace voxmire
