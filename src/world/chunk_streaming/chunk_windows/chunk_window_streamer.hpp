// The committed chunk window (centre, coordinate set, revision, latest delta) and the one
// pending window being prepared to replace it. While the player crosses a chunk border the
// committed window stays visible; the next window is planned, its missing chunks are loaded in
// the background and delivered here, its sky light is prepared in short slices, its entering
// slab is uploaded ahead of time (into spare ring slots when the move is one chunk on one
// axis), and one call then publishes the whole window: the renderer never shows a partial one.
//
// Main thread only. Every collaborator must outlive the streamer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "world/chunk_streaming/chunk_windows/chunk_window_layout.hpp"
#include "world/chunk_streaming/chunk_windows/pending_chunk_window.hpp"
#include "world/chunk_streaming/profiles/chunk_streaming_profiles.hpp"
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

namespace voxmire {

class ChunkRendererSynchronizer;
class ChunkStore;
class ChunkStreamingDiagnostics;

inline constexpr double PENDING_WINDOW_SKY_LIGHT_PREPARE_BUDGET_MS = 4.0;
inline constexpr double PENDING_WINDOW_COMPLETION_PREPARE_BUDGET_MS = 4.0;
inline constexpr std::int64_t PENDING_WINDOW_PREUPLOAD_BATCH_SIZE = 64;

// The latest committed-window change. The unknown delta (-1, -1, none, none) tells a consumer
// to resynchronise with the whole committed window.
struct CommittedChunkWindowDelta {
    std::int64_t previous_revision = -1;
    std::int64_t revision = -1;
    std::vector<ChunkCoord> entering_chunk_coords;
    std::vector<ChunkCoord> removed_chunk_coords;

    friend bool operator==(const CommittedChunkWindowDelta&, const CommittedChunkWindowDelta&) = default;
};

// What a chunk looked like when it was preuploaded. Array identities are serial numbers given
// to each array object, so a replaced array never equals the one it replaced.
struct PreuploadedChunkKey {
    std::uint64_t blocks_identity = 0;
    std::int64_t block_revision = 0;
    std::uint64_t sky_light_identity = 0;
    std::int64_t sky_light_revision = 0;

    static PreuploadedChunkKey of(const Chunk& chunk);
    friend bool operator==(const PreuploadedChunkKey&, const PreuploadedChunkKey&) = default;
};

class ChunkWindowStreamer final : public MaterializedChunkPlacer {
public:
    // Queues the missing coordinates (near to far) of a new plan, with its centre.
    using QueueMissingChunks = std::function<void(const std::vector<ChunkCoord>&, const ChunkCoord&)>;
    // Cancels the outdated load requests.
    using CancelLoads = std::function<void()>;

    ChunkWindowStreamer(ChunkRendererSynchronizer& synchronizer, std::shared_ptr<const ChunkWindowLayout> layout,
                        ChunkStore& store, QueueMissingChunks queue_missing_chunks,
                        ChunkStreamingDiagnostics* diagnostics = nullptr);

    const std::shared_ptr<const ChunkWindowLayout>& layout() const { return layout_; }
    void set_chunk_window_layout(std::shared_ptr<const ChunkWindowLayout> layout);

    const ChunkCoordSet& committed_chunk_window() const override { return committed_chunk_window_; }
    std::int64_t committed_chunk_window_revision() const { return committed_chunk_window_revision_; }
    const std::optional<ChunkCoord>& committed_window_center_chunk_coord() const { return committed_center_; }
    const CommittedChunkWindowDelta& last_committed_chunk_window_delta() const { return last_delta_; }
    const PendingChunkWindow* pending_window() const { return pending_window_.get(); }
    const ChunkWindowRequestProfile& last_request_profile() const { return last_request_profile_; }
    const ChunkWindowCommitProfile& last_commit_profile() const { return last_commit_profile_; }
    double last_sky_light_prepare_ms() const { return last_sky_light_prepare_ms_; }
    // Preupload bookkeeping of the current pending window.
    std::size_t preupload_cursor() const { return preupload_cursor_; }
    std::size_t preuploaded_chunk_count() const { return preuploaded_keys_.size(); }

    // (min voxel, max voxel) of the committed window; none without a committed centre.
    std::optional<LoadedWorldBounds> get_loaded_world_bounds() const;

    // The start-up window, every chunk of which is already uploaded.
    void commit_initial_window(const ChunkCoord& center, ChunkCoordSet chunk_window);
    // Nothing when a pending window of this very centre exists. The target layout defaults to
    // the current one.
    void request_pending_chunk_window(const ChunkCoord& center, const CancelLoads& cancel_loads,
                                      std::shared_ptr<const ChunkWindowLayout> target_layout = nullptr,
                                      bool profile = false);
    // After a block edit that changes sky transmission: the pending light restarts from scratch.
    void invalidate_pending_sky_light();
    // Returns the number of chunks uploaded.
    std::int64_t preupload_ready_pending_chunks(std::int64_t max_chunks,
                                                std::int64_t batch_size = PENDING_WINDOW_PREUPLOAD_BATCH_SIZE,
                                                double sky_light_budget_ms = PENDING_WINDOW_SKY_LIGHT_PREPARE_BUDGET_MS);
    bool prepare_pending_window_renderer_completion(double budget_ms = PENDING_WINDOW_COMPLETION_PREPARE_BUDGET_MS);
    void commit_pending_window_if_ready(bool profile = false);
    // A chunk the active load request asked for.
    void handle_materialized_chunk(std::shared_ptr<Chunk> chunk) override;

    // Staged chunks outside the committed window go to the inactive cache; the rest are dropped.
    void cache_staged_chunks();
    void synchronize_renderer_loaded_world_bounds();
    void mark_committed_chunk_window_changed() { ++committed_chunk_window_revision_; }
    void invalidate_committed_chunk_window_delta() { last_delta_ = CommittedChunkWindowDelta{}; }

    // Direct assignments of the window state (a reload drops the pending window this way). A
    // dropped or replaced pending window resets the renderer's pending-window preparation.
    void set_pending_window(std::unique_ptr<PendingChunkWindow> pending_window);
    void set_committed_chunk_window(ChunkCoordSet chunk_window);
    // The last delta becomes unknown: consumers resynchronise.
    void set_committed_chunk_window_revision(std::int64_t revision);
    void set_committed_window_center_chunk_coord(std::optional<ChunkCoord> center) { committed_center_ = center; }
    // Empties the request and commit records; a profiled update starts with this, so stages
    // that do not run report zeros.
    void reset_last_profiles();

private:
    void reset_preupload_bookkeeping(std::uint64_t pending_window_serial);
    // A running sky-light preparation reads the committed window in place: replacing that
    // window restarts it.
    void replace_committed_chunk_window(ChunkCoordSet chunk_window);
    bool uses_spare_slot_path(const PendingChunkWindow& pending) const;
    // Advances the pending window's light under the budget (none: to completion); true when the
    // map is complete.
    bool advance_pending_window_sky_light(PendingChunkWindow& pending, std::optional<double> budget_ms);
    bool is_preuploaded_and_current(const ChunkCoord& coord, const Chunk& chunk) const;
    void record_delta(std::int64_t previous_revision, std::vector<ChunkCoord> entering,
                      std::vector<ChunkCoord> removed);

    ChunkRendererSynchronizer& synchronizer_;
    std::shared_ptr<const ChunkWindowLayout> layout_;
    ChunkStore& store_;
    QueueMissingChunks queue_missing_chunks_;
    ChunkStreamingDiagnostics* diagnostics_;
    PendingChunkWindowBuilder builder_;
    std::shared_ptr<const SkyLightChunkView> staged_then_committed_view_;

    ChunkCoordSet committed_chunk_window_;
    std::int64_t committed_chunk_window_revision_ = 0;
    std::optional<ChunkCoord> committed_center_;
    CommittedChunkWindowDelta last_delta_;
    std::unique_ptr<PendingChunkWindow> pending_window_;
    // Serial of the current pending window object (0: none), so bookkeeping never matches a
    // later window that happens to reuse an address.
    std::uint64_t pending_window_serial_ = 0;
    std::uint64_t next_pending_window_serial_ = 1;

    ChunkWindowRequestProfile last_request_profile_;
    ChunkWindowCommitProfile last_commit_profile_;
    double last_sky_light_prepare_ms_ = 0.0;

    std::uint64_t preupload_owner_serial_ = 0;
    std::unordered_map<ChunkCoord, PreuploadedChunkKey, ChunkCoordHash> preuploaded_keys_;
    std::size_t preupload_cursor_ = 0;
};

}  // namespace voxmire
