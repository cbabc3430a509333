// The blocking load of a whole chunk window (the first one, and one reloaded after a render
// distance change), as fast as the machine allows: saved chunks are read one region file per
// batch on up to N threads, then the missing chunks are generated 16 columns per job on the
// runtime generation pool, or on a pool of N fresh workers that lives for one call.
//
// Results reach the caller through a callback, one chunk at a time, each produced only after
// the previous call returned; when the callback throws, the snapshot threads are joined and a
// temporary pool is ended before the error leaves. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"
#include "world/chunk_streaming/chunk_loading/saved_chunk_snapshot_loader.hpp"

namespace voxmire {

class ChunkMaterializer;
class ChunkStreamingDiagnostics;
class RuntimeChunkGenerationPool;
class StartupGenerationPrefetch;
class WorldGenerator;

// Column jobs per start-up generation job.
inline constexpr std::size_t STARTUP_GENERATION_COLUMNS_PER_JOB = 16;

using StartupChunkConsumer = std::function<void(std::shared_ptr<Chunk> chunk)>;
// A coordinate and its saved chunk, or none when it has none.
using SavedChunkConsumer = std::function<void(const ChunkCoord& coord, std::shared_ptr<Chunk> chunk)>;

class StartupChunkLoader {
public:
    // Every collaborator must outlive the loader; the pool and the diagnostics may be none.
    StartupChunkLoader(int generation_worker_count, std::int64_t world_seed, const SavedChunkSnapshotLoader& snapshots,
                       const WorldGenerator& generator, const ChunkMaterializer& materializer,
                       RuntimeChunkGenerationPool* runtime_generation_pool = nullptr,
                       ChunkStreamingDiagnostics* diagnostics = nullptr);
    ~StartupChunkLoader();

    // The owning loader replaces these; set only while no load runs.
    void set_runtime_generation_pool(RuntimeChunkGenerationPool* pool) { runtime_generation_pool_ = pool; }
    void set_world_generator(const WorldGenerator& generator, const ChunkMaterializer& materializer);
    // Batches submitted ahead for the next load_chunks, which takes those it would submit
    // itself and cancels the rest; set only while no load runs.
    void set_generation_prefetch(std::unique_ptr<StartupGenerationPrefetch> prefetch);

    // One chunk per coordinate (near to far): saved chunks in coordinate order, then generated
    // ones in batch completion order. Errors other than unreadable saves end the call.
    void load_chunks(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume);
    // Every coordinate in input order with its saved chunk or none; region batches in parallel.
    void load_saved_chunks(std::span<const ChunkCoord> coords, const SavedChunkConsumer& consume);
    bool can_skip_snapshot_lookup() const { return snapshots_.can_skip_snapshot_lookup(); }

    // One batch per region file in the order of the regions' first coordinates, coordinates in
    // input order; slices of 128 when the store cannot name regions.
    std::vector<std::vector<ChunkCoord>> build_snapshot_load_batches(std::span<const ChunkCoord> coords) const;
    // One job per (cx, cz) column in first-seen order.
    static std::vector<ChunkColumnGenerationJob> build_generation_jobs(std::span<const ChunkCoord> coords);
    // Consecutive slices of 16 jobs, the last one shorter.
    static std::vector<StartupGenerationBatchJob> build_generation_batch_jobs(
        std::span<const ChunkColumnGenerationJob> jobs);
    // The batches a load submits to generate `coords`: the two steps above.
    static std::vector<StartupGenerationBatchJob> build_startup_generation_batches(std::span<const ChunkCoord> coords);

    // The single steps, on the calling thread. A batch's chunks are built in their shared
    // homes on the thread that reads the batch: moving a chunk copies its arrays, so the
    // thread that consumes the batch only takes the pointers.
    std::vector<std::pair<ChunkCoord, std::shared_ptr<Chunk>>> load_saved_chunk_batch(
        std::span<const ChunkCoord> coords) const;
    std::shared_ptr<Chunk> load_saved_chunk(const ChunkCoord& coord) const;
    std::pair<std::optional<ChunkSnapshot>, double> load_snapshot(const ChunkCoord& coord) const;
    std::shared_ptr<Chunk> load_or_generate_chunk(const ChunkCoord& coord) const;
    std::shared_ptr<Chunk> generate_chunk(const ChunkCoord& coord) const;

private:
    void load_on_calling_thread(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume) const;
    void generate_in_batches(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume,
                             StartupGenerationPrefetch* prefetch);
    std::shared_ptr<Chunk> create_chunk_from_snapshot(const ChunkSnapshot& snapshot, double snapshot_seconds) const;
    std::shared_ptr<Chunk> create_chunk_from_generated_blocks(const ChunkCoord& coord, const ChunkBytes& blocks) const;
    std::shared_ptr<Chunk> create_chunk_from_generated_payload(const ChunkCoord& coord,
                                                               const GeneratedVerticalChunkColumn& column) const;
    ChunkSnapshotLoadTimingRecorder timing_recorder() const;
    double now() const;

    int generation_worker_count_;
    std::int64_t world_seed_;
    const SavedChunkSnapshotLoader& snapshots_;
    const WorldGenerator* generator_;
    const ChunkMaterializer* materializer_;
    RuntimeChunkGenerationPool* runtime_generation_pool_;
    ChunkStreamingDiagnostics* diagnostics_;
    std::unique_ptr<StartupGenerationPrefetch> prefetch_;
};

}  // namespace voxmire
