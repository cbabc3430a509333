/*
 * Loads the chunk window around the player's chunk in one blocking pass. It drops every chunk and
 * pending job left from the previous window, then has the loader deliver chunks near to far, each
 * committed to the store as it arrives. It then computes sky light over the whole window, uploads
 * the chunks and commits the window to the streamer, all inside one renderer upload batch.
 * CommittedChunksView lets sky light read the store. ProgressReporter paces the caller's callback,
 * and StartupRecord brackets the diagnostics record around the whole call.
 */
#include "world/chunk_streaming/chunk_startup/initial_chunk_window_loader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_loader.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"
#include "world/chunk_streaming/chunk_windows/chunk_window_layout.hpp"
#include "world/chunk_streaming/chunk_windows/chunk_window_streamer.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire {
namespace {

// The committed chunks as sky light reads them; the start-up window has no staged chunks.
class CommittedChunksView final : public SkyLightChunkView {
public:
    explicit CommittedChunksView(const ChunkStore& store) : store_(store) {}
    Chunk& chunk_at(const ChunkCoord& coord) const override { return *store_.get_staged_or_committed_chunk(coord); }

private:
    const ChunkStore& store_;
};

// Paces the progress reports and times the callback for the diagnostics.
class ProgressReporter {
public:
    ProgressReporter(const LoadingProgressCallback& callback, std::int64_t total, const MonotonicClock& clock,
                     ChunkStreamingDiagnostics* diagnostics)
        : callback_(callback), total_(total), clock_(clock), diagnostics_(diagnostics) {}

    // The first report is always sent; after that, unforced reports closer than
    // LOADING_PROGRESS_INTERVAL_SECONDS to the last sent one are dropped. For example, with the
    // last report at 1.00 s, an unforced one at 1.05 s is skipped and one at 1.12 s goes out.
    void report(const char* phase, std::int64_t completed, bool force = false) {
        if (!callback_) {
            return;
        }
        const double now = clock_();
        if (!force && last_report_at_ && now - *last_report_at_ < LOADING_PROGRESS_INTERVAL_SECONDS) {
            return;
        }
        last_report_at_ = now;
        // The clock is read again after the callback, so the diagnostics get only the callback's
        // own time, not the pacing check.
        callback_(LoadingProgress{phase, completed, total_, std::nullopt}, force);
        if (diagnostics_ != nullptr) {
            diagnostics_->record_startup_progress_callback(clock_() - now);
        }
    }

private:
    // The callback and clock are held by reference; the reporter lives only inside load(), whose
    // argument and member they are.
    const LoadingProgressCallback& callback_;
    std::int64_t total_;
    const MonotonicClock& clock_;
    ChunkStreamingDiagnostics* diagnostics_;
    std::optional<double> last_report_at_;
};

// Ends the diagnostics' start-up record however the load is left.
class StartupRecord {
public:
    // The record is opened in the constructor and closed in the destructor, so it also ends when
    // load() leaves by an exception.
    StartupRecord(ChunkStreamingDiagnostics* diagnostics, std::int64_t total) : diagnostics_(diagnostics) {
        if (diagnostics_ != nullptr) {
            diagnostics_->begin_startup_chunk_loading(total);
        }
    }
    ~StartupRecord() {
        if (diagnostics_ != nullptr) {
            diagnostics_->finish_startup_chunk_loading();
        }
    }
    StartupRecord(const StartupRecord&) = delete;
    StartupRecord& operator=(const StartupRecord&) = delete;

private:
    ChunkStreamingDiagnostics* diagnostics_;
};

}  // namespace

// The layout's near-to-far sequence is copied into a vector, which fixes the order in which the
// loader is asked for chunks.
std::vector<ChunkCoord> initial_chunk_window_coords(const ChunkWindowLayout& layout, const ChunkCoord& center) {
    const auto near_to_far = layout.iter_chunk_window_near_to_far(center);
    return {near_to_far.begin(), near_to_far.end()};
}

InitialChunkWindowLoader::InitialChunkWindowLoader(InitialChunkWindowLoaderParts parts,
                                                   std::shared_ptr<const ChunkWindowLayout> layout,
                                                   MonotonicClock clock)
    : parts_(parts), layout_(std::move(layout)), clock_(std::move(clock)) {}

void InitialChunkWindowLoader::load(const Vec3& player_world_pos, const LoadingProgressCallback& on_progress) {
    const ChunkCoord center = layout_->get_chunk_coord(player_world_pos[0], player_world_pos[1], player_world_pos[2]);
    const std::vector<ChunkCoord> coords = initial_chunk_window_coords(*layout_, center);
    ChunkCoordSet chunk_window(coords.begin(), coords.end());
    // The total is the set's size, so a coordinate that appears twice in the list counts once.
    const auto total = static_cast<std::int64_t>(chunk_window.size());

    ChunkStreamingDiagnostics* const diagnostics = parts_.chunk_loader.diagnostics();
    const StartupRecord record(diagnostics, total);
    ProgressReporter progress(on_progress, total, clock_, diagnostics);
    // Stage times only when a collector listens.
    const auto timed = [&](auto&& stage) {
        const double start = diagnostics != nullptr ? clock_() : 0.0;
        stage();
        return diagnostics != nullptr ? clock_() - start : 0.0;
    };

    progress.report("Preparing world", 0, true);

    // Everything left from an earlier window is dropped before loading: pending loads, the pending
    // window, render updates, save bookkeeping, then the materialised chunks.
    parts_.scheduler.cancel_pending_chunk_loads();
    parts_.streamer.set_pending_window(nullptr);
    parts_.synchronizer.clear_pending_render_updates();
    parts_.snapshot_saver.clear_snapshot_save_state();
    parts_.store.clear_materialized_chunks();
    const double clear_seconds = timed([&] { parts_.synchronizer.clear_voxel_volume(); });
    if (diagnostics != nullptr) {
        diagnostics->record_startup_voxel_clear(clear_seconds);
    }

    parts_.synchronizer.begin_chunk_upload_batch();
    // Any error inside the batch closes it in the catch and is rethrown. The window commit is the
    // last step, so a failure before it leaves nothing committed.
    try {
        std::vector<std::shared_ptr<Chunk>> startup_chunks;
        startup_chunks.reserve(coords.size());
        // Each chunk is committed as it is delivered. The report is forced once the delivered
        // count reaches the total, so the final "Loading world" count is always shown.
        parts_.chunk_loader.load_startup_chunks(coords, [&](std::shared_ptr<Chunk> chunk) {
            parts_.store.set_committed_chunk(chunk);
            startup_chunks.push_back(std::move(chunk));
            const auto count = static_cast<std::int64_t>(startup_chunks.size());
            progress.report("Loading world", count, count >= total);
        });
        progress.report("Uploading world", total, true);

        const double light_seconds = timed([&] {
            const CommittedChunksView view(parts_.store);
            // The light is first built from the whole window and only then applied, so it reads
            // every chunk before writing to any.
            apply_chunk_window_sky_light(view, chunk_window, build_chunk_window_sky_light(view, chunk_window));
        });
        if (diagnostics != nullptr) {
            diagnostics->record_startup_sky_light(light_seconds);
        }
        // The chunks are uploaded in delivery order, all within the open batch.
        const double upload_seconds = timed([&] { parts_.synchronizer.upload_chunks(startup_chunks); });
        if (diagnostics != nullptr) {
            diagnostics->record_startup_gpu_upload(upload_seconds, static_cast<std::int64_t>(startup_chunks.size()));
        }
        // Committed inside the batch: the new bounds move the renderer's ring origin, and a
        // coarse distance pass run when the batch closed before them would be thrown away and
        // run again at the first frame (over a second on a software driver).
        const double commit_seconds =
            timed([&] { parts_.streamer.commit_initial_window(center, std::move(chunk_window)); });
        if (diagnostics != nullptr) {
            diagnostics->record_startup_final_commit(commit_seconds);
        }
    } catch (...) {
        parts_.synchronizer.end_chunk_upload_batch();
        throw;
    }
    parts_.synchronizer.end_chunk_upload_batch();
    // This report comes after the batch has closed, so it covers the renderer work done when the
    // batch ends.
    progress.report("Finalizing world", total, true);
}

}  // namespace voxmire
