/*
 * Tests the startup load of the first chunk window, both through the chunk manager's
 * `load_startup_chunks` and through a directly built loader with an injected clock. Each test runs
 * a real `ChunkManager` wired to a recording renderer, recording diagnostics and a save manager in
 * a temporary directory. It then compares the recorded renderer calls, progress reports and
 * diagnostic events with the expected order. It also checks the committed window, its revision and
 * its bounds after the load, after a failure and after a second load elsewhere.
 */
#include "world/chunk_streaming/chunk_startup/initial_chunk_window_loader.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_renderer.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "support/temp_dir.hpp"
#include "utils/text_format.hpp"
#include "world/chunk_manager.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

// One progress callback invocation, kept with its force flag; the defaulted equality lets whole
// vectors of reports be compared in one assertion.
struct Report {
    LoadingProgress progress;
    bool force = false;
    friend bool operator==(const Report&, const Report&) = default;
};

// Formats a coordinate the same way the recording renderer logs it, so `{0, 0, 0}` becomes "(0, 0,
// 0)" as in the expected call strings.
std::string initial_chunk_window_loader_coord_text(const ChunkCoord& c) { return format_tuple({c.x, c.y, c.z}); }

// Builds the expected single bulk-upload log line, for example `{(0, 0, 0), (1, 0, 0)}` gives
// "upload_chunks (0, 0, 0) (1, 0, 0)"; coordinate order matters because the line is compared as
// text.
std::string upload_call(const std::vector<ChunkCoord>& coords) {
    std::string call = "upload_chunks";
    for (const ChunkCoord& c : coords) {
        call += " " + initial_chunk_window_loader_coord_text(c);
    }
    return call;
}

// The facade wires the loader to the real components; N = 1 loads on the calling thread, in
// the near-to-far order.
class InitialWindowLoadTest : public ::testing::Test {
protected:
    // A render distance of 0 gives a one-chunk window; the wide fixture passes 1, which gives the
    // 27-chunk (3 by 3 by 3) window the other tests count on.
    explicit InitialWindowLoadTest(int render_distance = 0)
        : renderer(render_distance, render_distance),
          manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(render_distance, render_distance), 1, 11,
                  &save_manager, &diagnostics) {}

    // Exposes the manager's own components so a test can build a separate loader around them with
    // its own clock.
    InitialChunkWindowLoaderParts parts() {
        return {manager.chunk_loader(),
                manager.chunk_load_scheduler(),
                manager.chunk_snapshot_saver(),
                manager.chunk_store(),
                manager.chunk_renderer_synchronizer(),
                manager.chunk_window_streamer()};
    }
    // Appends every callback invocation to `reports` in call order, so tests can check both the
    // sequence of phases and which reports were forced.
    LoadingProgressCallback recorder() {
        return [this](const LoadingProgress& progress, bool force) { reports.push_back({progress, force}); };
    }

    // Declaration order is construction order: `manager` takes the renderer, save manager and
    // diagnostics by address, so all of them must stay declared above it.
    testing::TempDir dir;
    WorldSaveManager save_manager{"startup", CHUNK_SIZE, dir.path()};
    testing::RecordingStreamingDiagnostics diagnostics;
    testing::RecordingRenderer renderer;
    ChunkManager manager;
    std::vector<Report> reports;
};

class InitialWindowLoadWideTest : public InitialWindowLoadTest {
protected:
    InitialWindowLoadWideTest() : InitialWindowLoadTest(1) {}
};

TEST_F(InitialWindowLoadTest, OneChunkWindowCallByCall) {
    // The position (8, 8, 8) lies inside chunk (0, 0, 0); with a one-chunk window the bounds span
    // exactly that chunk, from 0 to 16 on each axis.
    manager.load_startup_chunks({8.0, 8.0, 8.0}, recorder());

    EXPECT_EQ(renderer.calls(),
              (std::vector<std::string>{"clear_voxel_volume", "begin_chunk_upload_batch", "upload_chunks (0, 0, 0)",
                                        "set_loaded_world_bounds (0, 0, 0) (16, 16, 16)", "end_chunk_upload_batch"}));
    // With a single step, every phase reports a total of 1 and is forced, so none of them can be
    // throttled away.
    const auto report = [](const char* phase, std::int64_t done) {
        return Report{LoadingProgress{phase, done, 1, std::nullopt}, true};
    };
    EXPECT_EQ(reports, (std::vector<Report>{report("Preparing world", 0), report("Loading world", 1),
                                            report("Uploading world", 1), report("Finalizing world", 1)}));
    EXPECT_EQ(diagnostics.startup_events, (std::vector<std::string>{"begin 1", "voxel_clear", "sky_light",
                                                                    "gpu_upload 1", "final_commit", "finish"}));
    EXPECT_EQ(diagnostics.progress_callbacks, 4);
    EXPECT_EQ(manager.committed_chunk_window(), (ChunkCoordSet{{0, 0, 0}}));
    EXPECT_EQ(manager.committed_window_center_chunk_coord(), (ChunkCoord{0, 0, 0}));
    // The startup commit counts as revision 1 but records no delta, since there was no earlier
    // window to differ from.
    EXPECT_EQ(manager.committed_chunk_window_revision(), 1);
    EXPECT_EQ(manager.last_committed_chunk_window_delta(), CommittedChunkWindowDelta{});
    EXPECT_TRUE(renderer.shows_current(*manager.committed_chunks().at({0, 0, 0})));
}

// The bounds are set before the batch closes: a renderer derives its distance data when the
// batch closes, and bounds set after that would make it derive them a second time.
TEST_F(InitialWindowLoadWideTest, LightBeforeUploadInHandOutOrderAndBoundsInsideTheBatch) {
    // (-3, 20, 40) falls in chunk (-1, 1, 2) at 16 units per chunk; the 3-chunk span around it
    // gives bounds x -32..16, y 0..48, z 16..64. No callback is passed, so no progress report is
    // made.
    manager.load_startup_chunks({-3.0, 20.0, 40.0});
    const ChunkCoord center{-1, 1, 2};
    const auto near_to_far = manager.chunk_window_layout()->iter_chunk_window_near_to_far(center);
    const std::vector<ChunkCoord> order(near_to_far.begin(), near_to_far.end());
    // Five calls means the whole window went up in one `upload_chunks` between the clear, the
    // batch begin, the bounds and the batch end.
    ASSERT_EQ(renderer.calls().size(), 5U);
    EXPECT_EQ(renderer.calls()[2], upload_call(order));
    EXPECT_EQ(renderer.calls()[3], "set_loaded_world_bounds (-32, 0, 16) (16, 48, 64)");
    EXPECT_EQ(renderer.calls().back(), "end_chunk_upload_batch");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(diagnostics.progress_callbacks, 0);
    // Every chunk was lit as part of the whole window before the upload read it.
    for (const ChunkCoord& coord : order) {
        const Chunk& chunk = *manager.committed_chunks().at(coord);
        EXPECT_TRUE(renderer.shows_current(chunk)) << initial_chunk_window_loader_coord_text(coord);
    }
    // Only the top layer (y == 2) is checked for sky light, and only that at least one chunk there
    // has it.
    EXPECT_TRUE(std::ranges::any_of(order, [&](const ChunkCoord& coord) {
        return coord.y == 2 && manager.committed_chunks().at(coord)->sky_light() != nullptr;
    }));
}

TEST_F(InitialWindowLoadWideTest, UnforcedReportsAtMostEveryTenthOfASecond) {
    // Each reading of the clock advances it by 0.04 s, so some reports fall within 0.1 s of
    // the last one made.
    int readings = 0;
    // The clock returns 0.0, 0.04, 0.08 and so on, one step per reading, so report timing depends
    // only on how often the loader reads it.
    InitialChunkWindowLoader loader(parts(), manager.chunk_window_layout(), [&readings] { return 0.04 * readings++; });
    loader.load({0.0, 0.0, 0.0}, recorder());

    std::vector<std::int64_t> loading_counts;
    for (const Report& r : reports) {
        if (r.progress.phase == "Loading world") {
            loading_counts.push_back(r.progress.completed_steps);
            // Only the final Loading report (27 of 27) may be forced; every earlier one must go
            // through the time throttle.
            EXPECT_EQ(r.force, r.progress.completed_steps == 27);
        }
        EXPECT_EQ(r.progress.total_steps, 27);
    }
    ASSERT_FALSE(loading_counts.empty());
    EXPECT_EQ(loading_counts.back(), 27);
    // The last count is skipped because the forced final report ignores the interval; between the
    // others a gap of 1 would mean two reports less than 0.1 s apart.
    for (std::size_t i = 1; i + 1 < loading_counts.size(); ++i) {
        EXPECT_GT(loading_counts[i] - loading_counts[i - 1], 1) << "two reports less than 0.1 s apart";
    }
    EXPECT_EQ(reports.front().progress.phase, "Preparing world");
    EXPECT_EQ(reports[reports.size() - 2].progress.phase, "Uploading world");
    EXPECT_EQ(reports.back().progress.phase, "Finalizing world");
}

TEST_F(InitialWindowLoadWideTest, FailuresCloseTheBatchAndCommitNothing) {
    // Both cases reuse the same manager, so each pass also shows that a failed load leaves nothing
    // that disturbs the next one.
    for (const std::string name : {"upload", "progress callback"}) {
        renderer.clear_calls();
        diagnostics.startup_events.clear();
        if (name == "upload") {
            renderer.fail_next_upload("upload failed");
        }
        const LoadingProgressCallback fail_at_fifth = [&](const LoadingProgress& progress, bool) {
            // Throws on the first Loading report at 5 or more completed steps, partway through the
            // window.
            if (name == "progress callback" && progress.phase == "Loading world" && progress.completed_steps >= 5) {
                throw std::runtime_error("closed");
            }
        };
        EXPECT_THROW(manager.load_startup_chunks({0.0, 0.0, 0.0}, fail_at_fifth), std::runtime_error) << name;
        // Even when the load throws, the upload batch must be closed and the batch depth must
        // return to zero.
        EXPECT_EQ(renderer.calls().back(), "end_chunk_upload_batch") << name;
        EXPECT_EQ(renderer.chunk_batch_depth(), 0) << name;
        EXPECT_EQ(renderer.loaded_world_bounds(), std::nullopt) << name;
        EXPECT_TRUE(manager.committed_chunk_window().empty()) << name;
        EXPECT_EQ(manager.committed_chunk_window_revision(), 0) << name;
        EXPECT_EQ(manager.get_loaded_world_bounds(), std::nullopt) << name;
        // Diagnostics still record "finish" on the failure path.
        EXPECT_EQ(diagnostics.startup_events.back(), "finish") << name;
    }
    // The window loads once nothing fails.
    manager.load_startup_chunks({0.0, 0.0, 0.0});
    EXPECT_EQ(manager.committed_chunk_window().size(), 27U);
}

TEST_F(InitialWindowLoadWideTest, SecondLoadElsewhereKeepsNothingOfTheFirst) {
    manager.load_startup_chunks({0.0, 0.0, 0.0});
    const ChunkCoordSet first = manager.committed_chunk_window();
    // The save mark and the move to x = 20 (chunk 1) leave a snapshot to save and a pending
    // window, both of which the next startup load must throw away.
    manager.mark_chunk_needs_snapshot_save({0, 0, 0});
    manager.update({20.0, 0.0, 0.0});
    ASSERT_NE(manager.pending_window(), nullptr);
    renderer.clear_calls();

    // (1000, 0, 1000) lies in chunk (62, 0, 62), since 1000 / 16 = 62.5; the window x 61..63 gives
    // bounds 976..1024, and y -1..1 gives -16..32.
    manager.load_startup_chunks({1000.0, 0.0, 1000.0});
    EXPECT_EQ(manager.pending_window(), nullptr);
    // The pending-window preparation left by `update` is reset before anything else reaches the
    // renderer.
    EXPECT_EQ(renderer.calls().front(), "reset_pending_window_upload_preparation");
    EXPECT_EQ(renderer.calls().end()[-2], "set_loaded_world_bounds (976, -16, 976) (1024, 32, 1024)");
    EXPECT_EQ(renderer.calls().back(), "end_chunk_upload_batch");
    for (const auto& [coord, chunk] : manager.committed_chunks()) {
        EXPECT_FALSE(first.contains(coord)) << initial_chunk_window_loader_coord_text(coord);
    }
    EXPECT_EQ(manager.committed_chunks().size(), 27U);
    EXPECT_TRUE(manager.staged_chunks().empty());
    EXPECT_EQ(manager.inactive_chunk_cache().size(), 0U);
    EXPECT_TRUE(manager.chunk_coords_needing_save().empty());
    // The second startup commit raises the revision to 2 and, like the first, records no delta.
    EXPECT_EQ(manager.committed_chunk_window_revision(), 2);
    EXPECT_EQ(manager.last_committed_chunk_window_delta(), CommittedChunkWindowDelta{});
    EXPECT_EQ(manager.chunk_load_scheduler().pending_chunk_count(), 0U);
}

}  // namespace
}  // namespace voxmire
