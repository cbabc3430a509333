/*
 * Builds the chunk manager, which owns the world-streaming parts: window layout, optional
 * generation worker pool, snapshot saver, chunk store, renderer synchronizer, loader, load
 * scheduler, window streamer, main-thread queue processor, snapshot flusher and startup window
 * loader. It passes them shared state such as the upload queue and the layout. Free functions can
 * start the worker pool and a startup prefetch before the manager exists; the constructor adopts
 * that pool only if its settings match. Each update runs a fixed order of stages: save results,
 * window request, queue processing, pre-upload, commit, completion preparation, snapshot queueing,
 * save results again. The window moves one chunk per request toward the player.
 */
#include "world/chunk_manager.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/chunk_save_store.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"
#include "world/chunk_streaming/chunk_upload_renderer.hpp"
#include "world/lighting/sky_light.hpp"
#include "world/world_generator.hpp"

namespace voxmire {
namespace {

using Clock = std::chrono::steady_clock;

// The most generation workers an automatic count chooses.
constexpr int MAX_AUTOMATIC_GENERATION_WORKERS = 6;
// What an unreadable CPU count counts as.
constexpr unsigned UNKNOWN_CPU_COUNT = 2;

// A zero or negative size and any other size get different messages; 16 is the only value that
// passes, so the parameter exists only to be checked.
int checked_chunk_size(int chunk_size) {
    if (chunk_size <= 0) {
        throw ArgumentError("chunk_size must be greater than zero.");
    }
    if (chunk_size != CHUNK_SIZE) {
        throw ArgumentError(fmt::format("chunk_size must be {}, got {}.", CHUNK_SIZE, chunk_size));
    }
    return chunk_size;
}

// The committed chunks only: sky-light repair after an edit never reads staged chunks.
class CommittedChunksView final : public SkyLightChunkView {
public:
    explicit CommittedChunksView(const ChunkMap& committed) : committed_(committed) {}
    // Throws LookupError for an uncommitted coordinate instead of handing back a missing chunk, so
    // sky-light repair fails loudly if it reaches outside the committed window.
    Chunk& chunk_at(const ChunkCoord& coord) const override {
        const auto it = committed_.find(coord);
        if (it == committed_.end()) {
            throw LookupError(fmt::format("chunk ({}, {}, {}) is not committed", coord.x, coord.y, coord.z));
        }
        return *it->second;
    }

private:
    const ChunkMap& committed_;
};

// Times the stages of a profiled update; reads no clock when profiling is off.
class StageTimer {
public:
    // When profiling is off the mark stays a default time point and is never read, so lap() costs
    // nothing.
    explicit StageTimer(bool on) : on_(on), mark_(on ? Clock::now() : Clock::time_point{}) {}
    // Milliseconds since the previous lap (or the start).
    double lap() {
        if (!on_) {
            return 0.0;
        }
        const Clock::time_point now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - mark_).count();
        mark_ = now;
        return ms;
    }

private:
    bool on_;
    Clock::time_point mark_;
};

void copy_streamer_profiles(const ChunkWindowStreamer& streamer, ChunkManagerUpdateProfile& profile) {
    const ChunkWindowRequestProfile& request = streamer.last_request_profile();
    const ChunkWindowCommitProfile& commit = streamer.last_commit_profile();
// The field list macro expands once per copied field and picks one of these two macros per field,
// copying it from either the request profile or the commit profile into the same-named update
// profile field.
#define VOXMIRE_COPY_REQUEST_FIELD(type, field, frame_field, record_field) profile.field = request.record_field;
#define VOXMIRE_COPY_COMMIT_FIELD(type, field, frame_field, record_field) profile.field = commit.record_field;
    VOXMIRE_CHUNK_WINDOW_COPIED_FIELDS(VOXMIRE_COPY_REQUEST_FIELD, VOXMIRE_COPY_COMMIT_FIELD)
#undef VOXMIRE_COPY_COMMIT_FIELD
#undef VOXMIRE_COPY_REQUEST_FIELD
}

// Validates the chunk size before the layout is made, so a bad size throws ArgumentError and no
// layout is built.
std::shared_ptr<const ChunkWindowLayout> build_layout(int chunk_size, RenderDistances distances) {
    return std::make_shared<const ChunkWindowLayout>(checked_chunk_size(chunk_size), distances.horizontal(),
                                                     distances.vertical());
}

std::shared_ptr<RuntimeChunkGenerationPool> build_pool(int worker_count, std::int64_t world_seed, int chunk_size,
                                                       const ChunkUploadRenderer& renderer,
                                                       std::shared_ptr<RuntimeChunkGenerationPool> started) {
    // With no pool started ahead, one worker (or fewer) means no pool at all and loading runs
    // without workers; two or more get a new pool.
    if (!started) {
        if (worker_count <= 1) {
            return nullptr;
        }
        return std::make_shared<RuntimeChunkGenerationPool>(worker_count, world_seed, chunk_size, renderer.coarse_scale(),
                                                            renderer.uses_highest_occupied_y_acceleration());
    }
    // Workers built for other settings would make chunks with wrong blocks or summaries.
    if (started->worker_count() != worker_count || started->world_seed() != world_seed ||
        started->chunk_size() != chunk_size || started->coarse_voxel_scale() != renderer.coarse_scale() ||
        started->highest_occupied_y_enabled() != renderer.uses_highest_occupied_y_acceleration()) {
        throw ArgumentError("The generation pool started ahead does not fit the chunk manager's settings.");
    }
    // The ahead-started pool is reused as it is, with its running workers, so it is shared rather
    // than rebuilt.
    return started;
}

}  // namespace

// Lets a caller start generation workers before the manager exists; resolves the count the same
// way the constructor does, so a pool started with the same arguments and seed passes the
// constructor's match check. Returns null when the count resolves to one.
std::shared_ptr<RuntimeChunkGenerationPool> start_chunk_generation_pool(std::optional<int> generation_worker_count,
                                                                       std::int64_t world_seed,
                                                                       std::optional<int> coarse_voxel_scale,
                                                                       bool highest_occupied_y_enabled) {
    const int workers = resolve_generation_worker_count(generation_worker_count, std::thread::hardware_concurrency());
    if (workers <= 1) {
        return nullptr;
    }
    return std::make_shared<RuntimeChunkGenerationPool>(workers, world_seed, CHUNK_SIZE, coarse_voxel_scale,
                                                        highest_occupied_y_enabled);
}

std::unique_ptr<StartupGenerationPrefetch> prefetch_startup_generation(
    const std::shared_ptr<RuntimeChunkGenerationPool>& pool, RenderDistances render_distances,
    const Vec3& player_world_pos, const ChunkSnapshotReader* saves) {
    // Prefetching needs workers; without a pool there is nothing to prefetch with.
    if (!pool) {
        return nullptr;
    }
    if (saves != nullptr) {
        const std::optional<bool> has_region_files = saves->probe_region_files();
        // Prefetch runs only when the probe positively reports no region files; an unknown answer
        // (nullopt) or existing files both skip it.
        if (!has_region_files.has_value() || *has_region_files) {
            return nullptr;
        }
    }
    // The renderer has not yet refused distances it cannot hold, and a layout lists its whole
    // window: count first, as the distances may be as large as an int.
    if (render_distances.window_chunk_count() > MAX_PREFETCHED_WINDOW_CHUNKS) {
        return nullptr;
    }
    // Uses the player's chunk as the window center, the same center the startup load uses when no
    // window is committed yet.
    const std::shared_ptr<const ChunkWindowLayout> layout = build_layout(CHUNK_SIZE, render_distances);
    const std::vector<ChunkCoord> coords = initial_chunk_window_coords(
        *layout, layout->get_chunk_coord(player_world_pos[0], player_world_pos[1], player_world_pos[2]));
    return std::make_unique<StartupGenerationPrefetch>(pool,
                                                       StartupChunkLoader::build_startup_generation_batches(coords));
}

// An explicit count is clamped to at least 1, e.g. 0 or -3 gives 1. Automatic: CPU count minus
// one, capped at 6 and at least 1; 8 CPUs give 6, 4 give 3, 2 give 1, and an unreadable count (0)
// is treated as 2 and so gives 1.
int resolve_generation_worker_count(std::optional<int> generation_worker_count, unsigned cpu_count) {
    if (generation_worker_count) {
        return std::max(1, *generation_worker_count);
    }
    const int cpus = static_cast<int>(cpu_count == 0 ? UNKNOWN_CPU_COUNT : cpu_count);
    return std::max(1, std::min(MAX_AUTOMATIC_GENERATION_WORKERS, cpus - 1));
}

// Keeps room for twice the window's chunks out of the window, with MIN_CACHED_CHUNKS as the floor
// for small windows.
std::int64_t inactive_cache_limit(const ChunkWindowLayout& layout) {
    return std::max<std::int64_t>(MIN_CACHED_CHUNKS, 2 * layout.chunk_window_capacity());
}

// Members that read others in this list (render distances read layout_, the pool reads the
// resolved worker count, the store reads the saver) rely on those being declared earlier in the
// class, since members are built in declaration order. The streamer's callback captures this and
// forwards missing coordinates to the load scheduler.
ChunkManager::ChunkManager(ChunkUploadRenderer& renderer, int chunk_size, RenderDistances render_distances,
                           std::optional<int> generation_worker_count,
                           std::int64_t world_seed, ChunkSaveStore* save_manager,
                           ChunkStreamingDiagnostics* chunk_streaming_diagnostics,
                           std::shared_ptr<RuntimeChunkGenerationPool> started_generation_pool)
    : renderer_(renderer),
      chunk_size_(checked_chunk_size(chunk_size)),
      layout_(build_layout(chunk_size, render_distances)),
      render_distance_(layout_->render_distance()),
      vertical_render_distance_(layout_->vertical_render_distance()),
      generation_worker_count_(resolve_generation_worker_count(generation_worker_count, std::thread::hardware_concurrency())),
      world_seed_(world_seed),
      save_manager_(save_manager),
      diagnostics_(chunk_streaming_diagnostics),
      runtime_generation_pool_(build_pool(generation_worker_count_, world_seed_, chunk_size_, renderer_,
                                          std::move(started_generation_pool))),
      chunk_snapshot_saver_(save_manager_, diagnostics_),
      chunk_store_(chunk_snapshot_saver_, inactive_cache_limit(*layout_)),
      chunk_renderer_synchronizer_(renderer_, chunk_store_),
      chunk_loader_(ChunkLoaderOptions{
          .generation_worker_count = generation_worker_count_,
          .world_seed = world_seed_,
          .save_manager = save_manager_,
          .snapshot_saver = &chunk_snapshot_saver_,
          .runtime_generation_pool = runtime_generation_pool_,
          .coarse_voxel_scale = renderer_.coarse_scale(),
          .highest_occupied_y_enabled = renderer_.uses_highest_occupied_y_acceleration(),
          .diagnostics = diagnostics_,
      }),
      chunk_load_scheduler_(generation_worker_count_, chunk_loader_, upload_queue_, diagnostics_),
      chunk_window_streamer_(
          chunk_renderer_synchronizer_, layout_, chunk_store_,
          [this](const std::vector<ChunkCoord>& coords, const ChunkCoord& center) { queue_missing_chunks(coords, center); },
          diagnostics_),
      main_thread_chunk_queue_processor_(upload_queue_, chunk_load_scheduler_, chunk_window_streamer_,
                                         chunk_renderer_synchronizer_, chunk_store_, render_distance_, diagnostics_),
      chunk_snapshot_flusher_(chunk_snapshot_saver_, main_thread_chunk_queue_processor_, chunk_store_, diagnostics_),
      initial_chunk_window_loader_(
          InitialChunkWindowLoaderParts{chunk_loader_, chunk_load_scheduler_, chunk_snapshot_saver_, chunk_store_,
                                        chunk_renderer_synchronizer_, chunk_window_streamer_},
          layout_) {}

ChunkManager::~ChunkManager() = default;

void ChunkManager::set_world_generator(std::unique_ptr<WorldGenerator> generator) {
    chunk_loader_.set_world_generator(std::move(generator));
}

void ChunkManager::queue_missing_chunks(const std::vector<ChunkCoord>& coords, const ChunkCoord& /*center*/) {
    // The plan builder hands them over near to far already.
    if (!coords.empty()) {
        // An empty list is not passed on; the center argument is not used.
        chunk_load_scheduler_.queue_chunks(coords);
    }
}

// No new step while a window is pending; with no committed window, one is always due.
bool ChunkManager::is_window_step_due(const ChunkCoord& player_chunk) const {
    if (pending_window() != nullptr) {
        return false;
    }
    const std::optional<ChunkCoord>& center = committed_window_center_chunk_coord();
    if (!center) {
        return true;
    }
    // Any horizontal change of chunk is due, but a vertical one only from max(1, vertical
    // distance) chunks away: with vertical distance 4, dy = 3 is not due and dy = -4 is; with 0,
    // any dy is due.
    if (player_chunk.x != center->x || player_chunk.z != center->z) {
        return true;
    }
    const std::int64_t dy = player_chunk.y - center->y;
    return dy != 0 && std::abs(dy) >= std::max(1, vertical_render_distance_);
}

// Moves the committed center one chunk along the axis with the largest offset. Example: offset (3,
// 1, -2) with vertical distance 4 gives dy 0 (|1| < 4), priorities {3, -2, 0}, axis X, so x grows
// by 1.
ChunkCoord ChunkManager::next_window_center(const ChunkCoord& player_chunk) const {
    const std::optional<ChunkCoord>& center = committed_window_center_chunk_coord();
    if (!center) {
        return player_chunk;
    }
    const ChunkCoord d = player_chunk - *center;
    const std::int64_t dy = std::abs(d.y) >= std::max(1, vertical_render_distance_) ? d.y : 0;
    // X, then Z, then Y: a tie goes to the earlier axis.
    const std::array<std::int64_t, 3> by_priority{d.x, d.z, dy};
    std::size_t axis = 0;
    for (std::size_t i = 1; i < by_priority.size(); ++i) {
        // Strict greater-than keeps the earlier axis on a tie: offsets {2, -2, 5} with dy 5 pick
        // Y, but {2, -2, 0} pick X.
        if (std::abs(by_priority[i]) > std::abs(by_priority[axis])) {
            axis = i;
        }
    }
    // A zero offset on the chosen axis leaves the center unchanged; is_window_step_due does not
    // return true in that case.
    const std::int64_t step = by_priority[axis] > 0 ? 1 : (by_priority[axis] < 0 ? -1 : 0);
    ChunkCoord next = *center;
    (axis == 0 ? next.x : axis == 1 ? next.z : next.y) += step;
    return next;
}

void ChunkManager::update(const Vec3& player_world_pos) {
    const bool profile = update_profiling_enabled_;
    StageTimer timer(profile);
    ChunkManagerUpdateProfile record;
    if (profile) {
        chunk_window_streamer_.reset_last_profiles();
    }

    // Save results are drained both first and last so completions are seen by this update's
    // flusher and do not wait a frame.
    chunk_snapshot_saver_.process_save_results();
    record.save_results_before_ms = timer.lap();

    const ChunkCoord player_chunk = get_chunk_coord(player_world_pos[0], player_world_pos[1], player_world_pos[2]);
    record.chunk_coord_ms = timer.lap();

    bool requested = false;
    if (is_window_step_due(player_chunk)) {
        // The callback passed here is the load scheduler's pending-load cancellation.
        chunk_window_streamer_.request_pending_chunk_window(
            next_window_center(player_chunk), [this] { chunk_load_scheduler_.cancel_pending_chunk_loads(); }, nullptr,
            profile);
        requested = true;
    }
    const double request_ms = timer.lap();
    record.request_pending_window_ms = requested ? request_ms : 0.0;

    // Runs after the request so newly queued loads for the new window can be handled in the same
    // update.
    main_thread_chunk_queue_processor_.process();
    record.queue_process_ms = timer.lap();

    const std::int64_t preuploaded = chunk_window_streamer_.preupload_ready_pending_chunks(
        max_pending_window_preupload_chunks_per_update_, PENDING_WINDOW_PREUPLOAD_BATCH_SIZE,
        PENDING_WINDOW_SKY_LIGHT_PREPARE_BUDGET_MS);
    record.preupload_pending_chunks_ms = timer.lap();
    record.preuploaded_pending_chunks = preuploaded;

    // A window requested in this update is never committed in the same update; its commit time is
    // then recorded as 0.
    if (!requested) {
        chunk_window_streamer_.commit_pending_window_if_ready(profile);
    }
    const double commit_ms = timer.lap();
    record.commit_pending_window_ms = requested ? 0.0 : commit_ms;
    // Steps 5 and 6 both may have prepared light (the commit only for a renderer without bulk uploads).
    record.sky_light_prepare_ms = chunk_window_streamer_.last_sky_light_prepare_ms();

    // Completion preparation spends its budget only when a window is pending and this update
    // pre-uploaded nothing, so the two stages do not both run in one update.
    if (pending_window() != nullptr && preuploaded == 0) {
        chunk_window_streamer_.prepare_pending_window_renderer_completion(PENDING_WINDOW_COMPLETION_PREPARE_BUDGET_MS);
    }
    record.pending_window_completion_prepare_ms = timer.lap();

    // Queues at most the configured number of snapshot saves per update; the manager's own queue
    // method lets callers pass another limit.
    chunk_snapshot_flusher_.queue_materialized_chunk_snapshot_saves(max_snapshot_save_queue_items_per_update_);
    record.snapshot_queue_ms = timer.lap();

    chunk_snapshot_saver_.process_save_results();
    record.save_results_after_ms = timer.lap();

    // Profiles are written only when profiling was on at the start; otherwise last_update_profile_
    // keeps its previous value.
    if (profile) {
        copy_streamer_profiles(chunk_window_streamer_, record);
        last_update_profile_ = record;
    }
}

void ChunkManager::load_startup_chunks(const Vec3& player_world_pos, const LoadingProgressCallback& on_progress) {
    initial_chunk_window_loader_.load(player_world_pos, on_progress);
}

void ChunkManager::set_startup_generation_prefetch(std::unique_ptr<StartupGenerationPrefetch> prefetch) {
    chunk_loader_.set_startup_generation_prefetch(std::move(prefetch));
}

bool ChunkManager::render_distances_match(RenderDistances distances) const {
    return distances.horizontal() == render_distance_ && distances.vertical() == vertical_render_distance_;
}

// Returns false and reloads nothing when both distances already match. Otherwise the new layout
// must reach the store, streamer, startup loader and queue processor before the startup load,
// which reads it; the store's cache limit follows the new window size.
bool ChunkManager::reconfigure_render_distances(RenderDistances distances,
                                                const Vec3& player_world_pos, const LoadingProgressCallback& on_progress) {
    if (render_distances_match(distances)) {
        return false;
    }
    layout_ = build_layout(chunk_size_, distances);
    render_distance_ = layout_->render_distance();
    vertical_render_distance_ = layout_->vertical_render_distance();
    chunk_store_.set_max_cached_chunks(inactive_cache_limit(*layout_));
    chunk_window_streamer_.set_chunk_window_layout(layout_);
    initial_chunk_window_loader_.set_chunk_window_layout(layout_);
    main_thread_chunk_queue_processor_.set_render_distance(render_distance_);
    load_startup_chunks(player_world_pos, on_progress);
    return true;
}

void ChunkManager::shutdown_runtime_generation() {
    std::exception_ptr error;
    // A failure while cancelling, waiting or draining the queue is held back so the pool is still
    // shut down and detached, then rethrown.
    try {
        chunk_load_scheduler_.cancel_pending_chunk_loads();
        chunk_load_scheduler_.wait_for_queued_chunk_loads();
        main_thread_chunk_queue_processor_.process(true);
    } catch (...) {
        error = std::current_exception();
    }
    if (runtime_generation_pool_) {
        runtime_generation_pool_->shutdown(true, true);
        // The loader drops its pool reference before the manager resets its own, so no part is
        // left holding a shut-down pool.
        chunk_loader_.set_runtime_generation_pool(nullptr);
        runtime_generation_pool_.reset();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

std::size_t ChunkManager::queue_materialized_chunk_snapshot_saves(std::optional<std::int64_t> max_save_requests) {
    return chunk_snapshot_flusher_.queue_materialized_chunk_snapshot_saves(max_save_requests);
}

void ChunkManager::flush_pending_materialized_chunk_snapshots() {
    chunk_snapshot_flusher_.flush_pending_materialized_chunk_snapshots();
}

void ChunkManager::mark_chunk_needs_render_update(const std::shared_ptr<Chunk>& chunk) {
    chunk_renderer_synchronizer_.mark_chunk_needs_render_update(chunk, committed_chunk_window(), upload_queue_);
}

void ChunkManager::mark_block_change_needs_render_update(const std::shared_ptr<Chunk>& chunk,
                                                         const WorldCell& world_cell, int previous_block_id) {
    // The edit is already applied: the chunk now holds the new block, and the old id comes from
    // the caller.
    const auto [lx, ly, lz] = local_of_cell(world_cell);
    const int current_block_id = chunk->get_block_local(lx, ly, lz);
    ChunkCoordSet changed;
    // Sky-light repair runs only when the edit changes whether the cell blocks sky light; swapping
    // one blocker for another skips it.
    if (blocks_sky_light(previous_block_id) != blocks_sky_light(current_block_id)) {
        changed = update_sky_light_after_block_change(CommittedChunksView(committed_chunks()), committed_chunk_window(),
                                                      world_cell, current_block_id);
        // The pending preparation may have read the old transmission.
        chunk_window_streamer_.invalidate_pending_sky_light();
    }
    // The edited chunk is always in the set, even when light repair touched no chunk, so its mesh
    // is updated with the others as one unit.
    changed.insert(chunk->coord());
    chunk_renderer_synchronizer_.mark_chunks_need_atomic_render_update(chunk, changed, committed_chunk_window(),
                                                                       upload_queue_);
}

std::int64_t ChunkManager::pending_missing_chunk_count() const {
    // Counts are 0 while no window is pending.
    return pending_window() != nullptr ? static_cast<std::int64_t>(pending_window()->missing_chunk_coords.size()) : 0;
}

std::int64_t ChunkManager::pending_window_chunk_count() const {
    return pending_window() != nullptr ? static_cast<std::int64_t>(pending_window()->chunk_window.size()) : 0;
}

std::int64_t ChunkManager::committed_chunk_count() const { return static_cast<std::int64_t>(committed_chunks().size()); }

std::int64_t ChunkManager::staged_chunk_count() const {
    return static_cast<std::int64_t>(chunk_store_.staged_chunks().size());
}

std::int64_t ChunkManager::cached_chunk_count() const {
    return static_cast<std::int64_t>(inactive_chunk_cache().size());
}

std::int64_t ChunkManager::load_queue_size() const {
    return static_cast<std::int64_t>(chunk_load_scheduler_.load_queue_size());
}

std::int64_t ChunkManager::pending_worker_chunk_count() const {
    return static_cast<std::int64_t>(chunk_load_scheduler_.pending_chunk_count());
}

std::int64_t ChunkManager::in_flight_worker_chunk_count() const {
    return static_cast<std::int64_t>(chunk_load_scheduler_.in_flight_chunk_count());
}

std::int64_t ChunkManager::load_request_version() const { return chunk_load_scheduler_.current_load_request_version(); }

std::int64_t ChunkManager::process_generation_pending_jobs() const {
    // Without a worker pool there are no pending jobs, so this reports 0.
    return runtime_generation_pool_ ? static_cast<std::int64_t>(runtime_generation_pool_->pending_job_count()) : 0;
}

std::int64_t ChunkManager::upload_queue_size() const { return static_cast<std::int64_t>(upload_queue_.size()); }

std::int64_t ChunkManager::chunks_needing_save_count() const {
    // Counts chunk coordinates the saver still marks as needing a save, whether or not a save is
    // already queued.
    return static_cast<std::int64_t>(chunk_snapshot_saver_.chunk_coords_needing_save().size());
}

}  // namespace voxmire
