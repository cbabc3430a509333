/*
 * Implements the batch load path: snapshots for every coordinate are read in one call, each hit is
 * materialised at once, and the misses are grouped by X/Z into column jobs. Those jobs run on the
 * calling thread or in the runtime worker pool, and each column's chunks are then materialised
 * from the shared result. The generator, materializer and chunk memory are shared with the
 * start-up loader, so replacing the generator updates both and keeps the old pair alive. Every
 * timing goes through now(), which returns zero without diagnostics.
 */
#include "world/chunk_streaming/chunk_loading/chunk_loader.hpp"

#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>

#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"
#include "world/world_generator.hpp"

namespace voxmire {

// Members are built in declaration order. generator_ exists before materializer_ takes *generator_
// and chunk_memory_, and snapshot_loader_ exists before startup_chunk_loader_.
// runtime_generation_pool_ is declared last, so options.runtime_generation_pool.get() is read
// before the move empties it.
ChunkLoader::ChunkLoader(ChunkLoaderOptions options)
    : generation_worker_count_(options.generation_worker_count),
      world_seed_(options.world_seed),
      coarse_voxel_scale_(options.coarse_voxel_scale),
      highest_occupied_y_enabled_(options.highest_occupied_y_enabled),
      diagnostics_(options.diagnostics),
      chunk_memory_(ChunkMaterializer::new_chunk_memory()),
      generator_(std::make_unique<WorldGenerator>(options.world_seed)),
      materializer_(std::make_unique<ChunkMaterializer>(*generator_, coarse_voxel_scale_, highest_occupied_y_enabled_,
                                                        chunk_memory_)),
      snapshot_loader_(options.save_manager, options.snapshot_saver),
      startup_chunk_loader_(generation_worker_count_, world_seed_, snapshot_loader_, *generator_, *materializer_,
                            options.runtime_generation_pool.get(), diagnostics_),
      runtime_generation_pool_(std::move(options.runtime_generation_pool)) {}

// Defined here rather than in the header because WorldGenerator and ChunkMaterializer are only
// forward-declared there, and unique_ptr needs the complete types where it is destroyed.
ChunkLoader::~ChunkLoader() = default;

// read_share splits the single snapshot read evenly over all requested coordinates, generated ones
// included. For example, 8 coordinates read in 0.04 s add 0.005 s to each loaded chunk's recorded
// time.
std::vector<std::shared_ptr<Chunk>> ChunkLoader::load_or_generate_chunks(std::span<const ChunkCoord> coords) {
    const double read_started = now();
    const ChunkSnapshotMap snapshots = read_snapshots(coords);
    // An empty span yields 0 instead of dividing by zero.
    const double read_share = coords.empty() ? 0.0 : (now() - read_started) / static_cast<double>(coords.size());

    std::vector<std::shared_ptr<Chunk>> chunks;
    chunks.reserve(coords.size());
    std::vector<std::vector<ChunkCoord>> columns;
    // Maps (x, z) to an index in columns, so columns keep first-seen order and each keeps its
    // coordinates in input order. For example, misses (x=0,z=0,y=0), (x=1,z=0,y=0), (x=0,z=0,y=1)
    // give two columns, the first holding both y values.
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> index_of_column;
    for (const ChunkCoord& coord : coords) {
        if (const auto found = snapshots.find(coord); found != snapshots.end()) {
            const double started = now();
            chunks.push_back(materializer_->create_chunk_from_snapshot(found->second));
            if (diagnostics_ != nullptr) {
                diagnostics_->record_loaded_chunk(read_share + now() - started);
            }
            continue;
        }
        // try_emplace inserts only for a new (x, z), and columns.size() is exactly the index the
        // new column is about to get.
        const auto [it, opened] = index_of_column.try_emplace({coord.x, coord.z}, columns.size());
        if (opened) {
            columns.emplace_back();
        }
        columns[it->second].push_back(coord);
    }
    // Every chunk was saved, so no job is built and the pool is never touched.
    if (columns.empty()) {
        return chunks;
    }
    std::vector<ChunkColumnGenerationJob> jobs;
    jobs.reserve(columns.size());
    for (const std::vector<ChunkCoord>& column : columns) {
        jobs.push_back(ChunkColumnGenerationJob::from_coords(column));
    }
    // Held for the whole generation, so that a pool replaced meanwhile stays alive.
    if (const std::shared_ptr<RuntimeChunkGenerationPool> pool = runtime_generation_pool()) {
        generate_in_pool(*pool, jobs, chunks);
    } else {
        generate_directly(jobs, chunks);
    }
    return chunks;
}

// A ChunkLoadFailure from the reader passes through unchanged. Any other exception is wrapped with
// the first coordinate, or a default coordinate for an empty span, and keeps the original as its
// cause.
ChunkSnapshotMap ChunkLoader::read_snapshots(std::span<const ChunkCoord> coords) const {
    try {
        return snapshot_loader_.load_chunk_snapshots(coords);
    } catch (const ChunkLoadFailure&) {
        throw;
    } catch (...) {
        throw ChunkLoadFailure(coords.empty() ? ChunkCoord{} : coords.front(), std::current_exception());
    }
}

// Columns run one after another on the calling thread, and the first failing column ends the whole
// call. The time passed on covers generation only; materialisation is timed inside
// create_job_chunks.
void ChunkLoader::generate_directly(std::span<const ChunkColumnGenerationJob> jobs, GeneratedJobs& chunks) const {
    for (const ChunkColumnGenerationJob& job : jobs) {
        const double started = now();
        GeneratedVerticalChunkColumn column;
        try {
            column = generator_->generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
        } catch (...) {
            // front() is valid because a column is only created when a coordinate is pushed into
            // it.
            throw ChunkLoadFailure(job.coords().front(), std::current_exception());
        }
        create_job_chunks(job, std::move(column), now() - started, chunks);
    }
}

// All jobs are submitted first so the workers can run them in parallel, then results are taken in
// submission order, matching generate_directly's output order. Each time is measured from that
// job's submit to its result, so it includes queueing.
void ChunkLoader::generate_in_pool(RuntimeChunkGenerationPool& pool, std::span<const ChunkColumnGenerationJob> jobs,
                                   GeneratedJobs& chunks) const {
    std::vector<PendingColumnGeneration> pending;
    std::vector<double> submitted_at;
    pending.reserve(jobs.size());
    submitted_at.reserve(jobs.size());
    for (const ChunkColumnGenerationJob& job : jobs) {
        try {
            pending.push_back(pool.submit(job));
        } catch (...) {
            throw ChunkLoadFailure(job.coords().front(), std::current_exception());
        }
        submitted_at.push_back(now());
        if (diagnostics_ != nullptr) {
            diagnostics_->record_process_generation_job_submitted(1);
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ChunkColumnGenerationJob& job = jobs[i];
        std::optional<std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn>> result;
        try {
            result.emplace(pending[i].get());
        } catch (...) {
            // A failed job is still recorded as completed, so it balances the submitted count
            // before the failure is raised.
            if (diagnostics_ != nullptr) {
                diagnostics_->record_process_generation_job_completed(now() - submitted_at[i]);
            }
            throw ChunkLoadFailure(job.coords().front(), std::current_exception());
        }
        // The worker echoes the job it received. A column for a different job would belong to
        // other coordinates, so it is refused before any chunk is made from it.
        if (result->first != job) {
            throw ChunkLoadFailure(job.coords().front(), std::make_exception_ptr(std::runtime_error(
                                                             "chunk generation worker returned a different job")));
        }
        const double seconds = now() - submitted_at[i];
        if (diagnostics_ != nullptr) {
            diagnostics_->record_process_generation_job_completed(seconds);
        }
        create_job_chunks(job, std::move(result->second), seconds, chunks);
    }
}

// One normalised column serves every coordinate of the job. Generation time is split evenly: 4
// chunks from a 0.02 s column each record 0.005 s. Materialisation is recorded once for the job as
// a count and a total.
void ChunkLoader::create_job_chunks(const ChunkColumnGenerationJob& job, GeneratedVerticalChunkColumn column,
                                    double generation_seconds, GeneratedJobs& chunks) const {
    const GeneratedVerticalChunkColumn normalized = normalize_generated_column(std::move(column));
    const std::vector<ChunkCoord> coords = job.coords();
    const double started = now();
    for (const ChunkCoord& coord : coords) {
        chunks.push_back(materializer_->create_chunk_from_generated_payload(coord, normalized));
    }
    if (diagnostics_ != nullptr) {
        const double materialization_seconds = now() - started;
        const double share = generation_seconds / static_cast<double>(coords.size());
        for (std::size_t i = 0; i < coords.size(); ++i) {
            diagnostics_->record_generated_chunk(share);
        }
        diagnostics_->record_generated_chunk_materialization(static_cast<std::int64_t>(coords.size()),
                                                             materialization_seconds);
    }
}

void ChunkLoader::load_startup_chunks(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume) {
    // The window's chunk memory is faulted in beside the load, not by the threads that fill it.
    const SlotArenaPrefault prefault(*chunk_memory_, coords.size());
    startup_chunk_loader_.load_chunks(coords, consume);
}

void ChunkLoader::set_startup_generation_prefetch(std::unique_ptr<StartupGenerationPrefetch> prefetch) {
    startup_chunk_loader_.set_generation_prefetch(std::move(prefetch));
}

// Returns a copy taken under the lock, so the caller keeps that pool alive even if
// set_runtime_generation_pool swaps it afterwards.
std::shared_ptr<RuntimeChunkGenerationPool> ChunkLoader::runtime_generation_pool() const {
    std::lock_guard lock(pool_mutex_);
    return runtime_generation_pool_;
}

void ChunkLoader::set_runtime_generation_pool(std::shared_ptr<RuntimeChunkGenerationPool> pool) {
    // The start-up loader only gets a raw pointer; ownership stays in runtime_generation_pool_,
    // which receives the same object just below.
    startup_chunk_loader_.set_runtime_generation_pool(pool.get());
    std::lock_guard lock(pool_mutex_);
    runtime_generation_pool_ = std::move(pool);
}

// The new materializer uses the same settings and chunk memory. The old generator and materializer
// move into retired_ instead of being freed, so earlier chunks stay valid; retired_ grows by one
// pair per call until the loader dies.
void ChunkLoader::set_world_generator(std::unique_ptr<WorldGenerator> generator) {
    auto materializer =
        std::make_unique<ChunkMaterializer>(*generator, coarse_voxel_scale_, highest_occupied_y_enabled_, chunk_memory_);
    startup_chunk_loader_.set_world_generator(*generator, *materializer);
    retired_.emplace_back(std::move(generator_), std::move(materializer_));
    generator_ = std::move(generator);
    materializer_ = std::move(materializer);
}

std::optional<ChunkSnapshot> ChunkLoader::load_chunk_snapshot(const ChunkCoord& coord,
                                                              const ChunkSnapshotLoadTimingRecorder& timing) const {
    return snapshot_loader_.load_chunk_snapshot(coord, timing);
}

ChunkSnapshotMap ChunkLoader::load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                                   const ChunkSnapshotLoadTimingRecorder& timing) const {
    return snapshot_loader_.load_chunk_snapshots(coords, timing);
}

// Same snapshot-first order as the batch path, but errors are not wrapped in ChunkLoadFailure and
// generation always runs on the calling thread, never in the pool.
std::shared_ptr<Chunk> ChunkLoader::load_or_generate_chunk(const ChunkCoord& coord) const {
    if (const std::optional<ChunkSnapshot> snapshot = load_chunk_snapshot(coord)) {
        return materializer_->create_chunk_from_snapshot(*snapshot);
    }
    return generate_chunk(coord);
}

std::shared_ptr<Chunk> ChunkLoader::generate_chunk(const ChunkCoord& coord) const {
    return create_chunk_from_generated_blocks(coord, generator_->generate_chunk(coord));
}

std::shared_ptr<Chunk> ChunkLoader::create_chunk_from_generated_blocks(const ChunkCoord& coord,
                                                                       const ChunkBytes& blocks) const {
    return materializer_->create_chunk_from_generated_blocks(coord, blocks);
}

BiomeType ChunkLoader::get_biome_at(std::int64_t world_x, std::int64_t world_z) const {
    return generator_->get_biome_at(world_x, world_z);
}

// Without diagnostics every reading is 0, so no clock call is made and every computed duration is
// 0.
double ChunkLoader::now() const {
    if (diagnostics_ == nullptr) {
        return 0.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace voxmire
