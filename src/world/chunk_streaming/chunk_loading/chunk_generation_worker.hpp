// The chunk-generation worker kind: a fresh process of the game's executable that builds one
// WorldGenerator from the world seed at init and then serves column jobs (blocks plus the
// summaries of every non-empty chunk, built here so the loader threads need not scan the blocks)
// and start-up batches (blocks only). Requests and results cross the pipe in the binary form of
// chunk_generation_jobs.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/process/message.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"
#include "world/world_generator.hpp"

namespace voxmire {

class WorkerChannel;

inline constexpr std::string_view CHUNK_GENERATION_WORKER_KIND = "chunk-generation";

// What every worker process is initialised with.
struct ChunkGenerationSettings {
    std::int64_t world_seed = 0;
    int chunk_size = CHUNK_SIZE;
    std::optional<int> coarse_voxel_scale;
    bool highest_occupied_y_enabled = false;
};

// ArgumentError for a chunk size other than 16 or a coarse scale that is not positive or does
// not divide it.
void validate_chunk_generation_settings(const ChunkGenerationSettings& settings);

Bytes encode_chunk_generation_settings(const ChunkGenerationSettings& settings);
// The request of a column job or a start-up batch.
Bytes encode_chunk_generation_request(const ChunkColumnGenerationJob& job);
Bytes encode_chunk_generation_request(const StartupGenerationBatchJob& batch);
// Results: the job as the worker received it, then its column.
std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn> decode_column_generation_result(MessageReader& reader);
std::pair<StartupGenerationBatchJob, GeneratedVerticalChunkColumn> decode_startup_batch_result(MessageReader& reader);

// The state of one worker process: its own generator and settings, none before init. Used by
// the worker's one thread.
class ChunkGenerationProcess {
public:
    // Builds the process generator. ArgumentError for settings that validation refuses.
    void initialize(const ChunkGenerationSettings& settings);
    // StateError "chunk generation process was not initialized" before initialize.
    std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn> generate_column(ChunkColumnGenerationJob job) const;
    std::pair<StartupGenerationBatchJob, GeneratedVerticalChunkColumn> generate_startup_batch(
        StartupGenerationBatchJob batch) const;

private:
    const WorldGenerator& initialized_generator() const;

    std::unique_ptr<WorldGenerator> generator_;
    int chunk_size_ = CHUNK_SIZE;
    std::optional<int> coarse_voxel_scale_;
    bool highest_occupied_y_enabled_ = false;
};

// The worker kind's entry: serves jobs until the parent closes the channel.
int run_chunk_generation_worker(WorkerChannel& channel);

}  // namespace voxmire
