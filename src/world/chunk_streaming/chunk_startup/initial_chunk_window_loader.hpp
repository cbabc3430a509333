// Builds and publishes a whole chunk window in one blocking call: at start-up and after a
// render-distance change. The window always has the chosen distances, so play starts with one
// complete, lit, uploaded window. Every chunk is in memory before sky light is computed (a
// missing neighbour would count as opaque and leave dark borders), and the renderer's loaded
// bounds change only after light and voxels are uploaded, still inside the upload batch, so the
// batch's end derives the renderer's summaries once, for the new bounds.
//
// Each load discards every materialised chunk and all snapshot-save bookkeeping: the caller
// flushes unsaved edits first.
//
// Main thread only; it blocks while the start-up snapshot threads and the generation processes
// work for it. Every collaborator must outlive the loader.
#pragma once

#include <memory>
#include <vector>

#include "core/loading_progress.hpp"
#include "utils/math_utils.hpp"
#include "utils/monotonic_clock.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

class ChunkLoadScheduler;
class ChunkLoader;
class ChunkRendererSynchronizer;
class ChunkSnapshotSaver;
class ChunkStore;
class ChunkWindowLayout;
class ChunkWindowStreamer;

// The window around the centre chunk, near to far, as the load takes it.
std::vector<ChunkCoord> initial_chunk_window_coords(const ChunkWindowLayout& layout, const ChunkCoord& center);

// The least time between two unforced progress reports.
inline constexpr double LOADING_PROGRESS_INTERVAL_SECONDS = 0.1;

struct InitialChunkWindowLoaderParts {
    ChunkLoader& chunk_loader;
    ChunkLoadScheduler& scheduler;
    ChunkSnapshotSaver& snapshot_saver;
    ChunkStore& store;
    ChunkRendererSynchronizer& synchronizer;
    ChunkWindowStreamer& streamer;
};

class InitialChunkWindowLoader {
public:
    // `clock` paces the unforced progress reports and times the diagnostics stages.
    InitialChunkWindowLoader(InitialChunkWindowLoaderParts parts, std::shared_ptr<const ChunkWindowLayout> layout,
                             MonotonicClock clock = steady_clock_seconds);

    // The chunk manager puts in the new layout on a render-distance change.
    void set_chunk_window_layout(std::shared_ptr<const ChunkWindowLayout> layout) { layout_ = std::move(layout); }
    const std::shared_ptr<const ChunkWindowLayout>& layout() const { return layout_; }

    // When it returns, the window around the position is committed, lit and uploaded. An error
    // while loading, lighting or uploading leaves after the upload batch is closed and commits
    // nothing. Progress: "Preparing world" 0 (forced), "Loading world" per chunk (forced at the
    // last), "Uploading world" and "Finalizing world" with the total (forced); unforced reports
    // at most every LOADING_PROGRESS_INTERVAL_SECONDS.
    void load(const Vec3& player_world_pos, const LoadingProgressCallback& on_progress = {});

private:
    InitialChunkWindowLoaderParts parts_;
    std::shared_ptr<const ChunkWindowLayout> layout_;
    MonotonicClock clock_;
};

}  // namespace voxmire
