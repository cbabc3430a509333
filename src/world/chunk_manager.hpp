// The one object through which the game drives chunk streaming. It builds the streaming
// components and wires them to each other, fixes the order and the budgets of one streaming
// update, and chooses the next window centre: the committed window moves towards the player one
// chunk on one axis per commit, so every commit handles one entering and one removed slab.
//
// Every operation belongs to the main thread. Loader threads and generation workers reach its
// state only through the upload queue and the scheduler's locked bookkeeping; the saver thread
// only through the saver's queues. The facade takes no locks of its own.
//
// Lifecycle: built (loader threads running, the process pool started when N > 1 unless the
// game started it earlier, so that the workers load while the renderer starts; no committed
// window); load_startup_chunks commits the first window and must come before update; update
// then streams; shutdown_runtime_generation stops the pool before the game's final flush.
// Destruction cancels queued loads, joins the loader threads, ends the pool and lets the saver
// write what is still queued; the game flushes before it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/loading_progress.hpp"
#include "core/render_distances.hpp"
#include "utils/constants.hpp"
#include "utils/math_utils.hpp"
#include "world/biome_registry.hpp"
#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_loader.hpp"
#include "world/chunk_streaming/chunk_manager_diagnostics_view.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_flusher.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_startup/initial_chunk_window_loader.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_windows/chunk_window_layout.hpp"
#include "world/chunk_streaming/chunk_windows/chunk_window_streamer.hpp"
#include "world/chunk_streaming/upload_queue.hpp"
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

namespace voxmire {

class ChunkSaveStore;
class ChunkSnapshotReader;
class ChunkStreamingDiagnostics;
class ChunkUploadRenderer;
class RuntimeChunkGenerationPool;
class StartupGenerationPrefetch;
class WorldGenerator;

inline constexpr std::int64_t SNAPSHOT_SAVE_QUEUE_ITEMS_PER_UPDATE = 8;
inline constexpr std::int64_t PENDING_WINDOW_PREUPLOAD_CHUNKS_PER_UPDATE = 128;

// N = max(1, min(6, cpu_count - 1)) for none (an unknown count, 0, counts as 2), else at least 1.
int resolve_generation_worker_count(std::optional<int> generation_worker_count, unsigned cpu_count);
// The generation pool of a chunk manager with these settings, started before the manager (and
// before the renderer it needs): none when N (resolved as above) is 1 or less. The manager checks
// that it fits (see its constructor). WorkerProcessError when a worker cannot be started.
std::shared_ptr<RuntimeChunkGenerationPool> start_chunk_generation_pool(std::optional<int> generation_worker_count,
                                                                       std::int64_t world_seed,
                                                                       std::optional<int> coarse_voxel_scale,
                                                                       bool highest_occupied_y_enabled);
// The largest window prefetch_startup_generation submits.
inline constexpr std::int64_t MAX_PREFETCHED_WINDOW_CHUNKS = 65'536;
// The first window's generation batches at the position, submitted now to a pool started ahead,
// so that its workers generate while the renderer starts; for the manager built with that pool
// and these distances (set_startup_generation_prefetch). None without a pool, and for a world
// whose save may hold chunks of the window (it has region files, or cannot say): such a world
// reads its saves first; none for a window above MAX_PREFETCHED_WINDOW_CHUNKS. Submit errors
// propagate.
std::unique_ptr<StartupGenerationPrefetch> prefetch_startup_generation(
    const std::shared_ptr<RuntimeChunkGenerationPool>& pool, RenderDistances render_distances,
    const Vec3& player_world_pos, const ChunkSnapshotReader* saves);
// The inactive cache bound of a window: max(64, 2 x capacity).
std::int64_t inactive_cache_limit(const ChunkWindowLayout& layout);

class ChunkManager final : public ChunkManagerDiagnosticsView {
public:
    // ArgumentError "chunk_size must be greater than zero." for a size of 0 or less and "chunk_size
    // must be 16, got {n}." for another size (chunks are compiled for 16), before anything starts.
    // The distances come validated (the renderer's, or a settings apply's). The renderer, the
    // save store and the diagnostics must outlive the manager; none disables saves.
    // `started_generation_pool` is a pool started ahead (start_chunk_generation_pool), used
    // instead of a new one; ArgumentError when its worker count, seed, coarse scale or
    // highest-Y flag differ from what this manager would start.
    explicit ChunkManager(ChunkUploadRenderer& renderer, int chunk_size = CHUNK_SIZE,
                          RenderDistances render_distances = {},
                          std::optional<int> generation_worker_count = std::nullopt,
                          std::int64_t world_seed = DEFAULT_WORLD_SEED, ChunkSaveStore* save_manager = nullptr,
                          ChunkStreamingDiagnostics* chunk_streaming_diagnostics = nullptr,
                          std::shared_ptr<RuntimeChunkGenerationPool> started_generation_pool = nullptr);
    ~ChunkManager() override;
    ChunkManager(const ChunkManager&) = delete;
    ChunkManager& operator=(const ChunkManager&) = delete;

    // --- streaming ---
    // One streaming step for the player's world position; needs a committed window. A request
    // and its commit never fall into one update. Failed saves and loads raise here.
    void update(const Vec3& player_world_pos);
    // Resets all streaming state and loads, lights, uploads and commits the whole window.
    void load_startup_chunks(const Vec3& player_world_pos, const LoadingProgressCallback& on_progress = {});
    // For the next load_startup_chunks only, which takes the prefetched batches it would submit
    // itself (the same pool, the same batches) and cancels the others; set before that load.
    void set_startup_generation_prefetch(std::unique_ptr<StartupGenerationPrefetch> prefetch);
    bool render_distances_match(RenderDistances distances) const;
    // False when the normalised pair is the current one; otherwise a new layout and a full
    // reload at the position. The caller resizes the renderer and flushes unsaved edits first.
    bool reconfigure_render_distances(RenderDistances distances,
                                      const Vec3& player_world_pos, const LoadingProgressCallback& on_progress = {});
    // Cancels queued loads, waits for running ones, drains the upload queue into the store and,
    // in every case, shuts the process pool down; an earlier error propagates after that.
    void shutdown_runtime_generation();

    // --- saves and edits ---
    std::size_t queue_materialized_chunk_snapshot_saves(std::optional<std::int64_t> max_save_requests);
    void flush_pending_materialized_chunk_snapshots();
    void mark_chunk_needs_snapshot_save(const ChunkCoord& coord) { chunk_snapshot_saver_.mark_chunk_needs_snapshot_save(coord); }
    // A committed chunk changed: one render update through the upload queue.
    void mark_chunk_needs_render_update(const std::shared_ptr<Chunk>& chunk);
    // Called after the chunk already holds the new block. When sky-light blocking changed, the
    // committed light is repaired and the pending window's light preparation discarded; the
    // chunk and every chunk whose light changed reach the GPU in one batch.
    void mark_block_change_needs_render_update(const std::shared_ptr<Chunk>& chunk, const WorldCell& world_cell,
                                               int previous_block_id);
    void record_edited_block(const ChunkCoord& coord, int lx, int ly, int lz) {
        recent_block_edit_tracker_.record(coord, lx, ly, lz);
    }
    RecentBlockEditTracker::LocalCells consume_edited_blocks_for_chunk(const ChunkCoord& coord) {
        return recent_block_edit_tracker_.consume_for_chunk(coord);
    }

    // --- queries ---
    ChunkCoord get_chunk_coord(double x, double y, double z) const { return layout_->get_chunk_coord(x, y, z); }
    ChunkCoord get_chunk_coord(const WorldCell& cell) const { return layout_->get_chunk_coord(cell); }
    std::optional<LoadedWorldBounds> get_loaded_world_bounds() const { return chunk_window_streamer_.get_loaded_world_bounds(); }
    BiomeType get_biome_at(std::int64_t world_x, std::int64_t world_z) const {
        return chunk_loader_.get_biome_at(world_x, world_z);
    }

    // --- configuration ---
    ChunkUploadRenderer& renderer() const { return renderer_; }
    int chunk_size() const { return chunk_size_; }
    int render_distance() const { return render_distance_; }
    int vertical_render_distance() const { return vertical_render_distance_; }
    const std::shared_ptr<const ChunkWindowLayout>& chunk_window_layout() const { return layout_; }
    std::int64_t world_seed() const { return world_seed_; }
    ChunkSaveStore* save_manager() const { return save_manager_; }
    ChunkStreamingDiagnostics* chunk_streaming_diagnostics() const { return diagnostics_; }

    std::int64_t max_snapshot_save_queue_items_per_update() const { return max_snapshot_save_queue_items_per_update_; }
    void set_max_snapshot_save_queue_items_per_update(std::int64_t value) { max_snapshot_save_queue_items_per_update_ = value; }
    std::int64_t max_pending_window_preupload_chunks_per_update() const {
        return max_pending_window_preupload_chunks_per_update_;
    }
    void set_max_pending_window_preupload_chunks_per_update(std::int64_t value) {
        max_pending_window_preupload_chunks_per_update_ = value;
    }
    std::int64_t max_cached_chunks() const { return chunk_store_.max_cached_chunks(); }
    void set_max_cached_chunks(std::int64_t value) { chunk_store_.set_max_cached_chunks(value); }
    int max_render_updates_per_update() const { return main_thread_chunk_queue_processor_.max_render_updates_per_update(); }
    void set_max_render_updates_per_update(int value) {
        main_thread_chunk_queue_processor_.set_max_render_updates_per_update(value);
    }
    std::int64_t max_materialized_queue_items_per_update() const {
        return main_thread_chunk_queue_processor_.max_materialized_queue_items_per_update();
    }
    void set_max_materialized_queue_items_per_update(std::int64_t value) {
        main_thread_chunk_queue_processor_.set_max_materialized_queue_items_per_update(value);
    }

    // Set by the game loop when a frame profile is written; last_update_profile() keeps the
    // latest profiled update (all zero before one).
    bool update_profiling_enabled() const { return update_profiling_enabled_; }
    void set_update_profiling_enabled(bool enabled) { update_profiling_enabled_ = enabled; }

    const WorldGenerator& world_generator() const { return chunk_loader_.world_generator(); }
    // Only while no load runs.
    void set_world_generator(std::unique_ptr<WorldGenerator> generator);

    // --- the committed window, read through from the streamer ---
    const ChunkCoordSet& committed_chunk_window() const { return chunk_window_streamer_.committed_chunk_window(); }
    std::int64_t committed_chunk_window_revision() const { return chunk_window_streamer_.committed_chunk_window_revision(); }
    const CommittedChunkWindowDelta& last_committed_chunk_window_delta() const {
        return chunk_window_streamer_.last_committed_chunk_window_delta();
    }
    const std::optional<ChunkCoord>& committed_window_center_chunk_coord() const {
        return chunk_window_streamer_.committed_window_center_chunk_coord();
    }
    const PendingChunkWindow* pending_window() const { return chunk_window_streamer_.pending_window(); }
    void set_committed_chunk_window(ChunkCoordSet chunk_window) {
        chunk_window_streamer_.set_committed_chunk_window(std::move(chunk_window));
    }
    // The last delta becomes unknown.
    void set_committed_chunk_window_revision(std::int64_t revision) {
        chunk_window_streamer_.set_committed_chunk_window_revision(revision);
    }
    void set_committed_window_center_chunk_coord(std::optional<ChunkCoord> center) {
        chunk_window_streamer_.set_committed_window_center_chunk_coord(center);
    }
    void set_pending_window(std::unique_ptr<PendingChunkWindow> pending_window) {
        chunk_window_streamer_.set_pending_window(std::move(pending_window));
    }

    std::vector<ChunkCoord> chunk_coords_needing_save() const { return chunk_snapshot_saver_.chunk_coords_needing_save(); }
    const ChunkCoordSet& chunk_coords_needing_render_update() const {
        return chunk_renderer_synchronizer_.chunk_coords_needing_render_update();
    }
    const auto& edited_blocks_by_chunk() const { return recent_block_edit_tracker_.edited_blocks_by_chunk(); }

    // The chunk store's own containers, valid for the manager's life.
    ChunkMap& committed_chunks() { return chunk_store_.committed_chunks(); }
    const ChunkMap& committed_chunks() const { return chunk_store_.committed_chunks(); }
    ChunkMap& staged_chunks() { return chunk_store_.staged_chunks(); }
    const InsertionOrderedChunkMap& inactive_chunk_cache() const { return chunk_store_.inactive_chunk_cache(); }

    // --- components ---
    RecentBlockEditTracker& recent_block_edit_tracker() { return recent_block_edit_tracker_; }
    // None when N is 1 or after shutdown_runtime_generation.
    RuntimeChunkGenerationPool* runtime_generation_pool() const { return runtime_generation_pool_.get(); }
    ChunkSnapshotSaver& chunk_snapshot_saver() { return chunk_snapshot_saver_; }
    ChunkStore& chunk_store() { return chunk_store_; }
    ChunkRendererSynchronizer& chunk_renderer_synchronizer() { return chunk_renderer_synchronizer_; }
    UploadQueue& upload_queue() { return upload_queue_; }
    ChunkLoader& chunk_loader() { return chunk_loader_; }
    ChunkLoadScheduler& chunk_load_scheduler() { return chunk_load_scheduler_; }
    ChunkWindowStreamer& chunk_window_streamer() { return chunk_window_streamer_; }
    MainThreadChunkQueueProcessor& main_thread_chunk_queue_processor() { return main_thread_chunk_queue_processor_; }
    ChunkSnapshotFlusher& chunk_snapshot_flusher() { return chunk_snapshot_flusher_; }
    InitialChunkWindowLoader& initial_chunk_window_loader() { return initial_chunk_window_loader_; }

    // --- ChunkManagerDiagnosticsView ---
    std::int64_t pending_missing_chunk_count() const override;
    std::int64_t pending_window_chunk_count() const override;
    std::int64_t committed_chunk_count() const override;
    std::int64_t staged_chunk_count() const override;
    std::int64_t cached_chunk_count() const override;
    std::int64_t load_queue_size() const override;
    std::int64_t pending_worker_chunk_count() const override;
    std::int64_t in_flight_worker_chunk_count() const override;
    std::int64_t load_request_version() const override;
    std::int64_t process_generation_pending_jobs() const override;
    std::int64_t upload_queue_size() const override;
    std::int64_t chunks_needing_save_count() const override;
    // At least 1.
    std::int64_t generation_worker_count() const override { return generation_worker_count_; }
    std::int64_t chunk_window_capacity() const override { return layout_->chunk_window_capacity(); }
    ChunkManagerUpdateProfile last_update_profile() const override { return last_update_profile_; }

    // The rules of one update, public for the tests of their tables.
    bool is_window_step_due(const ChunkCoord& player_chunk) const;
    ChunkCoord next_window_center(const ChunkCoord& player_chunk) const;

private:
    void queue_missing_chunks(const std::vector<ChunkCoord>& coords, const ChunkCoord& center);

    ChunkUploadRenderer& renderer_;
    int chunk_size_;
    std::shared_ptr<const ChunkWindowLayout> layout_;
    int render_distance_;
    int vertical_render_distance_;
    int generation_worker_count_;
    std::int64_t world_seed_;
    ChunkSaveStore* save_manager_;
    ChunkStreamingDiagnostics* diagnostics_;
    std::int64_t max_snapshot_save_queue_items_per_update_ = SNAPSHOT_SAVE_QUEUE_ITEMS_PER_UPDATE;
    std::int64_t max_pending_window_preupload_chunks_per_update_ = PENDING_WINDOW_PREUPLOAD_CHUNKS_PER_UPDATE;
    bool update_profiling_enabled_ = false;
    ChunkManagerUpdateProfile last_update_profile_;

    // Declared in construction order; destroyed the other way round, so the loader threads are
    // joined before the loader, the queue and the pool they use go away.
    RecentBlockEditTracker recent_block_edit_tracker_;
    std::shared_ptr<RuntimeChunkGenerationPool> runtime_generation_pool_;
    ChunkSnapshotSaver chunk_snapshot_saver_;
    ChunkStore chunk_store_;
    ChunkRendererSynchronizer chunk_renderer_synchronizer_;
    UploadQueue upload_queue_;
    ChunkLoader chunk_loader_;
    ChunkLoadScheduler chunk_load_scheduler_;
    ChunkWindowStreamer chunk_window_streamer_;
    MainThreadChunkQueueProcessor main_thread_chunk_queue_processor_;
    ChunkSnapshotFlusher chunk_snapshot_flusher_;
    InitialChunkWindowLoader initial_chunk_window_loader_;
};

}  // namespace voxmire
