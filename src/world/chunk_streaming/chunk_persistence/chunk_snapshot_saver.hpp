// Saving chunks that changed in play: which coordinates need a save (with a revision per
// coordinate, raised by every mark), the "ChunkSaver" thread that writes detached snapshots
// into their region files in coalesced batches, and the results it hands back to the main
// thread, where save failures are raised.
//
// A game's saver holds its saves for the world metadata: the player's record must reach the
// disk with the chunk edits it belongs to, or a process killed in between would keep placed
// blocks in the chunks and in the inventory both (or in neither). The saver then writes
// snapshots only as one commit with world metadata, also after a failed save: what a commit
// cannot write is written again only by a later commit, never on its own. Metadata taken before
// the main thread saw a failed batch counts on edits that batch never wrote, so the thread
// refuses its commit; the refusal fails like a failed batch, and the edits are queued again
// before the next metadata.
//
// Every operation but queued_snapshot() belongs to the main thread; the thread only takes
// requests, writes and puts results. The bookkeeping lock is never held while a snapshot is
// taken or a file is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <atomic>

#include <nlohmann/json_fwd.hpp>

#include "utils/blocking_queue.hpp"
#include "world/chunk_snapshot.hpp"

namespace voxmire {

class ChunkSnapshotStore;
class ChunkStreamingDiagnostics;

inline constexpr double SAVE_BATCH_COALESCE_SECONDS = 0.01;
inline constexpr std::size_t SAVE_BATCH_MAX_REQUESTS = 1024;

// A snapshot to write, or (no snapshot) the world metadata that commits the requests before it.
struct ChunkSaveRequest {
    ChunkCoord coord;
    std::int64_t revision = 0;
    std::shared_ptr<const ChunkSnapshot> snapshot;
    std::shared_ptr<const nlohmann::ordered_json> world_metadata;
    // With world metadata: the failed batches the main thread had seen when it took it.
    std::uint64_t failed_batches_seen = 0;
};

struct ChunkSaveSuccess {
    ChunkCoord coord;
    std::int64_t revision = 0;
};

// `failed_batches` counts the thread's failed batches, this one included.
struct ChunkSaveFailure {
    ChunkCoord coord;
    std::int64_t revision = 0;
    std::exception_ptr error;
    std::uint64_t failed_batches = 0;
};

// A commit of world metadata without snapshots that failed.
struct WorldMetadataSaveFailure {
    std::exception_ptr error;
    std::uint64_t failed_batches = 0;
};

using ChunkSaveResult = std::variant<ChunkSaveSuccess, ChunkSaveFailure, WorldMetadataSaveFailure>;

// The chunk in memory at a coordinate, as a detached snapshot of its blocks and fluid states,
// or nothing when no chunk of that coordinate is in memory. Called on the main thread, only
// once the bookkeeping has decided that a save request is needed.
using ChunkSnapshotLookup = std::function<std::optional<ChunkSnapshot>(const ChunkCoord&)>;

class ChunkSnapshotSaver {
public:
    // Without a store nothing is tracked, no thread starts and every queueing returns 0.
    // Both pointers must outlive the saver.
    explicit ChunkSnapshotSaver(ChunkSnapshotStore* store = nullptr, ChunkStreamingDiagnostics* diagnostics = nullptr);
    // Writes every request still queued, then joins the "ChunkSaver" thread. Results that
    // were never processed are dropped, and so are (with a warning) saves still waiting for
    // world metadata: written alone they would split the save.
    ~ChunkSnapshotSaver();
    ChunkSnapshotSaver(const ChunkSnapshotSaver&) = delete;
    ChunkSnapshotSaver& operator=(const ChunkSnapshotSaver&) = delete;

    bool can_save_snapshots() const { return store_ != nullptr; }

    // From now on every request waits on the thread until world metadata from `source` is
    // queued after it, and is then written with it as one commit. Main thread, before the first
    // queueing; `source` is called on the main thread and must outlive the saver's use.
    void hold_saves_for_world_metadata(std::function<nlohmann::ordered_json()> source);
    bool holds_saves_for_world_metadata() const { return static_cast<bool>(world_metadata_source_); }
    // Whether a snapshot save was queued after the last world metadata.
    bool saves_wait_for_world_metadata() const { return saves_since_world_metadata_; }
    // Whether every coordinate that needs a save has a save of its current revision queued (or
    // written): world metadata taken now describes a world whose chunks are all on their way.
    bool every_needed_save_queued() const;
    // Queues the source's metadata behind every request queued so far; the thread writes them
    // together. Nothing without a store or a source.
    void queue_world_metadata_commit();
    // Queues a save of every given chunk that needs one and of every failed save of a chunk out
    // of memory, then (holding) the source's metadata behind them, without processing results:
    // every edit is on its way with the record it belongs to. Returns the saves queued.
    std::size_t queue_every_needed_save_with_world_metadata(std::span<const ChunkCoord> chunks,
                                                            const ChunkSnapshotLookup& chunk_for_coord);

    // The chunk's content changed and must be saved: its revision goes up by one (1 at the
    // first mark) and it becomes a candidate unless it already is one.
    void mark_chunk_needs_snapshot_save(const ChunkCoord& coord);
    // Forgets every mark, revision and candidate. Only while no request is queued or being
    // written (revisions start again at 1).
    void clear_snapshot_save_state();

    // Processes finished results (a failure raises), then inspects at most 4 x the limit
    // candidates, oldest first, and queues at most `max_save_requests` saves of those still
    // needing one whose chunk is in memory. A limit of 0 or less returns 0 at once.
    std::size_t queue_snapshot_saves_from_candidates(const ChunkSnapshotLookup& chunk_for_coord,
                                                     std::int64_t max_save_requests);
    // Processes finished results, then queues a save for every given coordinate that needs one,
    // and for every coordinate out of memory whose only copy is the snapshot of a failed save.
    std::size_t queue_materialized_chunks_needing_snapshot_save(std::span<const ChunkCoord> chunks,
                                                                const ChunkSnapshotLookup& chunk_for_coord);
    // Queues a save of one chunk (one about to leave memory) when it needs one.
    bool queue_chunk_snapshot_save_if_needed(const ChunkCoord& coord, const std::function<ChunkSnapshot()>& snapshot);
    // Saves the given chunks that need it, and the failed saves of chunks out of memory, as one
    // batch on the calling thread; a failure forgets their queued revisions and passes on.
    // Holding, the batch is one commit with the source's metadata, made also without chunks when
    // `world_metadata_unsaved` (the last metadata commit failed). Only while no request waits
    // on the thread.
    void save_materialized_chunks_needing_snapshot_save_now(std::span<const ChunkCoord> chunks,
                                                            const ChunkSnapshotLookup& chunk_for_coord,
                                                            bool world_metadata_unsaved = false);

    // Applies finished results in order; the first failure's error is raised at once and the
    // results behind it stay queued for the next call.
    void process_save_results();
    // Blocks until every request ever queued has been written or has failed; saves still
    // waiting for world metadata get it from the source first.
    void wait_for_queued_saves();

    // Any thread: the newest snapshot of the coordinate that has been handed to a save that
    // has not been written yet (queued, being written, or failed), so that a chunk loaded again
    // meanwhile is read from it rather than from an older region file.
    std::shared_ptr<const ChunkSnapshot> queued_snapshot(const ChunkCoord& coord) const;
    // Any thread: whether queued_snapshot() answers for any coordinate.
    bool holds_queued_snapshots() const;

    std::vector<ChunkCoord> chunk_coords_needing_save() const;
    // The current revision of a coordinate that needs a save.
    std::optional<std::int64_t> chunk_save_revision(const ChunkCoord& coord) const;

private:
    using SnapshotSource = std::function<std::optional<ChunkSnapshot>()>;
    std::optional<ChunkSaveRequest> create_request_if_needed(const ChunkCoord& coord, const SnapshotSource& snapshot);
    void forget_queued_revision(const ChunkCoord& coord, std::int64_t revision);
    void forget_queued_revisions(const std::vector<ChunkSaveRequest>& requests);
    std::vector<ChunkCoord> coords_to_scan(std::span<const ChunkCoord> chunks) const;
    std::optional<ChunkSaveRequest> create_scan_request(const ChunkCoord& coord, const ChunkSnapshotLookup& chunk_for_coord);
    std::size_t queue_scanned_saves(std::span<const ChunkCoord> chunks, const ChunkSnapshotLookup& chunk_for_coord);
    void drop_held_requests(const std::vector<ChunkSaveRequest>& held);
    void record_successful_save(const ChunkCoord& coord, std::int64_t revision);
    void put_request(ChunkSaveRequest request);
    // Writes the batch's snapshots through the store, committed with the metadata when given;
    // reports the region reads it caused.
    void save_requests(const std::vector<ChunkSaveRequest>& requests,
                       const nlohmann::ordered_json* world_metadata = nullptr);
    // Writes the requests (the last metadata among them commits them) and puts their results.
    // Thread only.
    void write_batch(const std::vector<ChunkSaveRequest>& batch);
    void publish_pending(const std::vector<ChunkSaveRequest>& requests);
    void forget_written(const std::vector<ChunkSaveRequest>& requests);
    void run_saver_thread();
    std::vector<ChunkSaveRequest> drain_available_save_requests(ChunkSaveRequest first);

    ChunkSnapshotStore* store_;
    ChunkStreamingDiagnostics* diagnostics_;

    // The save state lock: revisions, queued revisions and the candidate FIFO.
    mutable std::mutex save_state_mutex_;
    std::unordered_map<ChunkCoord, std::int64_t, ChunkCoordHash> chunk_save_revisions_;
    std::unordered_map<ChunkCoord, std::int64_t, ChunkCoordHash> queued_chunk_save_revisions_;
    std::deque<ChunkCoord> candidates_;
    std::unordered_set<ChunkCoord, ChunkCoordHash> candidate_set_;

    mutable std::mutex pending_mutex_;
    std::unordered_map<ChunkCoord, std::shared_ptr<const ChunkSnapshot>, ChunkCoordHash> pending_snapshots_;

    std::function<nlohmann::ordered_json()> world_metadata_source_;
    // Failed batches: written by the thread; the count the main thread has seen in results.
    std::uint64_t failed_batches_ = 0;
    std::uint64_t failed_batches_seen_ = 0;
    // Read by the thread: set before it sees any request of the hold.
    std::atomic<bool> hold_for_world_metadata_{false};
    bool saves_since_world_metadata_ = false;

    BlockingQueue<ChunkSaveRequest> save_queue_;
    BlockingQueue<ChunkSaveResult> save_result_queue_;
    std::thread save_worker_thread_;
};

// The local cells that player edits changed, per chunk, so the fluid simulation can wake the
// liquids around them when the chunk is committed again. Main thread only; never saved.
class RecentBlockEditTracker {
public:
    using LocalCell = std::array<int, 3>;
    struct LocalCellHash {
        std::size_t operator()(const LocalCell& c) const noexcept {
            return static_cast<std::size_t>((c[0] * 31 + c[1]) * 31 + c[2]);
        }
    };
    using LocalCells = std::unordered_set<LocalCell, LocalCellHash>;

    void record(const ChunkCoord& coord, int lx, int ly, int lz);
    // The chunk's recorded cells, forgotten once returned (empty when there are none).
    LocalCells consume_for_chunk(const ChunkCoord& coord);
    const std::unordered_map<ChunkCoord, LocalCells, ChunkCoordHash>& edited_blocks_by_chunk() const {
        return edited_blocks_by_chunk_;
    }

private:
    std::unordered_map<ChunkCoord, LocalCells, ChunkCoordHash> edited_blocks_by_chunk_;
};

}  // namespace voxmire
