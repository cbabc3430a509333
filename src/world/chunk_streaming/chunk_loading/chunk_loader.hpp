// Turns chunk coordinates into materialised chunks: a saved (or still held) snapshot first,
// otherwise generated per X/Z column, on the calling thread when there is no generation pool,
// else in the runtime pool. It owns the world generator, the snapshot loader, the materializer
// and the start-up loader that share them, and the memory its chunks are made in (each chunk
// keeps that memory alive while it lives).
//
// Threads: load_or_generate_chunks and the single-coordinate operations run on loader threads,
// several at once; the pool pointer may be replaced on the main thread meanwhile. Start-up loads,
// set_world_generator and replacing the pool belong to the main thread; a generator is replaced
// only while no load runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "world/biome_registry.hpp"
#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_loading/saved_chunk_snapshot_loader.hpp"
#include "world/chunk_streaming/chunk_loading/startup_chunk_loader.hpp"

namespace voxmire {

class ChunkMaterializer;
class ChunkSnapshotSaver;
class SlotArena;
class ChunkStreamingDiagnostics;
class RuntimeChunkGenerationPool;
class WorldGenerator;

struct ChunkLoaderOptions {
    int generation_worker_count = 1;
    std::int64_t world_seed = 0;
    // None: a world without persistence.
    ChunkSnapshotReader* save_manager = nullptr;
    // Snapshots handed to saves not yet written are served before the disk.
    const ChunkSnapshotSaver* snapshot_saver = nullptr;
    std::shared_ptr<RuntimeChunkGenerationPool> runtime_generation_pool;
    std::optional<int> coarse_voxel_scale;
    bool highest_occupied_y_enabled = false;
    ChunkStreamingDiagnostics* diagnostics = nullptr;
};

class ChunkLoader : public ChunkBatchLoader {
public:
    // The save manager, the saver and the diagnostics must outlive the loader.
    explicit ChunkLoader(ChunkLoaderOptions options);
    ChunkLoader(const ChunkLoader&) = delete;
    ChunkLoader& operator=(const ChunkLoader&) = delete;
    ~ChunkLoader() override;

    // Saved chunks in coordinate order, then generated ones job by job, each job in Y order.
    // Read and generation errors are ChunkLoadFailures (a generation error names its column's
    // first coordinate); materialisation errors pass unchanged.
    std::vector<std::shared_ptr<Chunk>> load_or_generate_chunks(std::span<const ChunkCoord> coords) override;
    // Main thread: the whole window, one chunk at a time (see StartupChunkLoader::load_chunks).
    void load_startup_chunks(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume);
    // Main thread, before the start-up load it is for (see StartupChunkLoader::set_generation_prefetch).
    void set_startup_generation_prefetch(std::unique_ptr<StartupGenerationPrefetch> prefetch);

    std::shared_ptr<RuntimeChunkGenerationPool> runtime_generation_pool() const;
    // Main thread, while no start-up load runs; running loads keep the pool they took.
    void set_runtime_generation_pool(std::shared_ptr<RuntimeChunkGenerationPool> pool);
    const WorldGenerator& world_generator() const { return *generator_; }
    // Main thread, while no load runs. Chunks made earlier keep the generator they refer to.
    void set_world_generator(std::unique_ptr<WorldGenerator> generator);

    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord& coord,
                                                     const ChunkSnapshotLoadTimingRecorder& timing = {}) const;
    ChunkSnapshotMap load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                          const ChunkSnapshotLoadTimingRecorder& timing = {}) const;
    std::shared_ptr<Chunk> load_or_generate_chunk(const ChunkCoord& coord) const;
    std::shared_ptr<Chunk> generate_chunk(const ChunkCoord& coord) const;
    std::shared_ptr<Chunk> create_chunk_from_generated_blocks(const ChunkCoord& coord, const ChunkBytes& blocks) const;
    BiomeType get_biome_at(std::int64_t world_x, std::int64_t world_z) const;

    ChunkStreamingDiagnostics* diagnostics() const { return diagnostics_; }
    const SavedChunkSnapshotLoader& saved_snapshot_loader() const { return snapshot_loader_; }
    const ChunkMaterializer& chunk_materializer() const { return *materializer_; }

private:
    using GeneratedJobs = std::vector<std::shared_ptr<Chunk>>;

    ChunkSnapshotMap read_snapshots(std::span<const ChunkCoord> coords) const;
    void generate_directly(std::span<const ChunkColumnGenerationJob> jobs, GeneratedJobs& chunks) const;
    void generate_in_pool(RuntimeChunkGenerationPool& pool, std::span<const ChunkColumnGenerationJob> jobs,
                          GeneratedJobs& chunks) const;
    void create_job_chunks(const ChunkColumnGenerationJob& job, GeneratedVerticalChunkColumn column,
                           double generation_seconds, GeneratedJobs& chunks) const;
    double now() const;

    int generation_worker_count_;
    std::int64_t world_seed_;
    std::optional<int> coarse_voxel_scale_;
    bool highest_occupied_y_enabled_;
    ChunkStreamingDiagnostics* diagnostics_;

    std::shared_ptr<SlotArena> chunk_memory_;
    std::unique_ptr<WorldGenerator> generator_;
    std::unique_ptr<ChunkMaterializer> materializer_;
    // Replaced generators and materializers: chunks made with them still point at them.
    std::vector<std::pair<std::unique_ptr<WorldGenerator>, std::unique_ptr<ChunkMaterializer>>> retired_;
    SavedChunkSnapshotLoader snapshot_loader_;
    StartupChunkLoader startup_chunk_loader_;

    mutable std::mutex pool_mutex_;
    std::shared_ptr<RuntimeChunkGenerationPool> runtime_generation_pool_;
};

}  // namespace voxmire
