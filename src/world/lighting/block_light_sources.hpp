// Where the block-light sources of the committed window are, and the background rebuild of the
// whole field.
//
// BlockLightSourceIndex finds voxel sources (emissive blocks with a positive range) from each
// chunk's cached list of source cells, rescanning a chunk only when its block revision changed,
// and keeps placed sources (emissive placed items) apart. A rebuild copies the block arrays the
// sources can reach into detached snapshots on the main thread; one worker process floods them;
// BlockLightRebuildScheduler keeps at most one running job and the newest waiting request and
// hands back only results whose revisions are still current. Main thread only, no locks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/process/message.hpp"
#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"
#include "world/lighting/block_light.hpp"
#include "world/lighting/block_light_source.hpp"

namespace voxmire {

// The largest range of an emissive block (8.0, the lamp), or 0.0 without any.
inline constexpr double MAX_BLOCK_LIGHT_SOURCE_RANGE = [] {
    double largest = 0.0;
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        if (block_table_detail::light_source_row(definition)) {
            largest = std::max(largest, definition.emissive_range);
        }
    }
    return largest;
}();

// The source a block id gives at a cell: emissive with a positive range, else none.
std::optional<BlockLightSource> block_light_source_for_block(std::int64_t block_id, const WorldCell& world_position);

class BlockLightSourceIndex {
public:
    // Brings the voxel sources in line with the whole window: forgets chunks that left it, then
    // rescans chunks whose block revision changed. True when the voxel sources changed.
    bool sync_committed_chunks(const CommittedChunkLookup& committed_chunks);
    // One window change without walking the window: removed chunks are forgotten, entering
    // chunks present in the map are synced. True when the voxel sources changed.
    bool sync_chunk_window_delta(const CommittedChunkLookup& committed_chunks,
                                 std::span<const ChunkCoord> entering_chunk_coords,
                                 std::span<const ChunkCoord> removed_chunk_coords);
    // Records the block now at one edited cell of the chunk at `chunk_coord` (not checked against
    // the cell). True when the source at the cell changed; the chunk is then rescanned at its
    // next sync.
    bool update_block(const ChunkCoord& chunk_coord, const WorldCell& world_position, std::int64_t block_id);
    // The voxel source indexed at a cell under a chunk; placed sources are not consulted.
    std::optional<BlockLightSource> source_at(const ChunkCoord& chunk_coord, const WorldCell& world_position) const;

    // Placed sources, kept under the chunk of their cell whether or not it is committed. A cell
    // holds at most one: adding at an occupied cell replaces its source.
    void add_placed_source(const BlockLightSource& source);
    // The removed source, or absent (nothing changes) when the cell has none.
    std::optional<BlockLightSource> remove_placed_source(const WorldCell& world_position);
    void replace_placed_sources(std::span<const BlockLightSource> sources);

    // The sources of every rebuild: voxel sources, then placed sources, of chunks present in the
    // map, each ascending by chunk and then by cell. A source whose own chunk is absent is left
    // out even where its light could reach into the window.
    std::vector<BlockLightSource> iter_sources_affecting_chunks(const CommittedChunkLookup& committed_chunks) const;
    // Whether some indexed source (committed or not) reaches the cell: within its level in face
    // steps, one step beyond the last cell it lights.
    bool has_source_affecting_position(const WorldCell& world_position) const;
    // Whether a source of a committed chunk may hold light in one of the chunks; conservative
    // (a cube around each source), never missing a chunk.
    bool has_source_affecting_chunks(const CommittedChunkLookup& committed_chunks,
                                     std::span<const ChunkCoord> chunk_coords) const;
    bool has_sources() const { return !sources_by_chunk_.empty() || !placed_sources_by_chunk_.empty(); }

    // How many placed sources have each range, and the largest of those ranges (0.0 for none).
    const std::map<double, int>& placed_source_range_counts() const { return placed_source_range_counts_; }
    double max_placed_source_range() const { return max_placed_source_range_; }

private:
    using SourcesByCell = std::map<WorldCell, BlockLightSource>;

    bool sync_chunk(const ChunkCoord& coord, Chunk& chunk);
    bool remove_chunk(const ChunkCoord& coord);
    void increment_placed_source_range(double light_range);
    void decrement_placed_source_range(double light_range);

    std::map<ChunkCoord, SourcesByCell> sources_by_chunk_;
    std::map<ChunkCoord, SourcesByCell> placed_sources_by_chunk_;
    std::map<double, int> placed_source_range_counts_;
    double max_placed_source_range_ = 0.0;
    std::unordered_map<ChunkCoord, std::int64_t, ChunkCoordHash> chunk_revisions_;
};

// A detached copy of one chunk's block ids for a background job.
struct BlockLightChunkSnapshot {
    static constexpr int size = CHUNK_SIZE;

    ChunkCoord coord;
    std::int64_t block_revision = 0;
    ChunkBytes blocks{};

    // The block id at a local cell, or air outside the chunk.
    int get_block_local(int lx, int ly, int lz) const;

    friend bool operator==(const BlockLightChunkSnapshot&, const BlockLightChunkSnapshot&) = default;
};

struct BlockLightRebuildInput {
    static constexpr int chunk_size = CHUNK_SIZE;

    std::int64_t rebuild_revision = 0;
    std::int64_t chunk_window_revision = 0;
    std::vector<BlockLightChunkSnapshot> chunks;  // ascending by coordinate
    std::vector<BlockLightSource> sources;        // in the caller's order

    friend bool operator==(const BlockLightRebuildInput&, const BlockLightRebuildInput&) = default;
};

struct BlockLightRebuildResult {
    std::int64_t rebuild_revision = 0;
    std::int64_t chunk_window_revision = 0;
    BlockLightField light_by_chunk;  // one array for each chunk in which a cell was recorded
};

// Every present chunk within Chebyshev radius level - 1 of some source, ascending.
std::vector<ChunkCoord> select_block_light_rebuild_chunk_coords(const CommittedChunkLookup& committed_chunks,
                                                                std::span<const BlockLightSource> sources);
// Copies the selected chunks, so that the job sees one consistent state however the live
// chunks change while it runs. Main thread.
BlockLightRebuildInput create_block_light_rebuild_input(std::int64_t rebuild_revision, std::int64_t chunk_window_revision,
                                                        const CommittedChunkLookup& committed_chunks,
                                                        std::span<const BlockLightSource> sources);
// The job: a fresh BlockLightManager floods the snapshots. Touches no live chunk.
BlockLightRebuildResult build_block_light_rebuild_result(const BlockLightRebuildInput& rebuild_input);

// The payloads that carry an input to the worker and its result back. Decoding checks every
// length and the chunk size against the data; a malformed payload is a WorkerProcessError.
Bytes encode_block_light_rebuild_input(const BlockLightRebuildInput& rebuild_input);
BlockLightRebuildInput decode_block_light_rebuild_input(MessageReader& payload);
Bytes encode_block_light_rebuild_result(const BlockLightRebuildResult& result);
BlockLightRebuildResult decode_block_light_rebuild_result(MessageReader& payload);

// A job that the scheduler polls.
class BlockLightRebuildFuture {
public:
    virtual ~BlockLightRebuildFuture() = default;
    // Whether the job has finished, successfully or not; never waits.
    virtual bool done() const = 0;
    // The job's result, or its error raised; called once, after done() turned true.
    virtual BlockLightRebuildResult result() = 0;
};

// Runs build_block_light_rebuild_result jobs: the worker process, or a test double.
class BlockLightRebuildExecutor {
public:
    virtual ~BlockLightRebuildExecutor() = default;
    virtual std::unique_ptr<BlockLightRebuildFuture> submit(BlockLightRebuildInput rebuild_input) = 0;
    // Stops the executor, cancelling jobs that have not started when `cancel_futures` is set and
    // waiting for a running job when `wait` is set.
    virtual void shutdown(bool wait = true, bool cancel_futures = true) = 0;
};

// Idle, busy, or busy with one waiting input. Never installs a result itself. Main thread only.
class BlockLightRebuildScheduler {
public:
    // Owns an executor of one fresh worker process.
    BlockLightRebuildScheduler();
    // Uses the executor without owning it; it must outlive the scheduler.
    explicit BlockLightRebuildScheduler(BlockLightRebuildExecutor& executor);
    BlockLightRebuildScheduler(const BlockLightRebuildScheduler&) = delete;
    BlockLightRebuildScheduler& operator=(const BlockLightRebuildScheduler&) = delete;
    ~BlockLightRebuildScheduler();

    // Runs the input now when idle; otherwise it waits, replacing any input that was waiting.
    // StateError after shutdown.
    void request_rebuild(BlockLightRebuildInput rebuild_input);
    // Absent while no job has finished. Otherwise clears the job and starts the waiting input;
    // then raises the job's error, or returns its result when both revisions are current (a
    // stale result is dropped).
    std::optional<BlockLightRebuildResult> poll_completed_result(std::int64_t current_rebuild_revision,
                                                                 std::int64_t current_chunk_window_revision);
    // A job that is running or not yet polled, or a waiting input.
    bool has_pending_work() const { return active_job_ != nullptr || queued_input_.has_value(); }
    // Final; drops the waiting input and stops an owned executor. Later calls do nothing.
    void shutdown(bool wait = true, bool cancel_futures = true);

private:
    void submit(BlockLightRebuildInput rebuild_input);

    std::unique_ptr<BlockLightRebuildExecutor> owned_executor_;
    BlockLightRebuildExecutor& executor_;
    std::unique_ptr<BlockLightRebuildFuture> active_job_;
    std::optional<BlockLightRebuildInput> queued_input_;
    bool is_shutdown_ = false;
};

}  // namespace voxmire
