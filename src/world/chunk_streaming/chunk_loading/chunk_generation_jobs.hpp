// The jobs that chunk streaming sends to the generation worker processes, and the binary form in
// which jobs and generated columns cross the pipe. Jobs hold plain integers only, so they are
// cheap to send and to compare; a worker returns the job it received beside its column, and the
// caller checks that it is the one it submitted.
//
// Decoding checks every count and array size against the bytes that arrived before anything is
// allocated; a malformed payload is a WorkerProcessError.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/process/message.hpp"
#include "world/chunk_coord.hpp"
#include "world/world_generator.hpp"

namespace voxmire {

// The chunks of one X/Z column to generate, Y values in request order.
struct ChunkColumnGenerationJob {
    std::int64_t chunk_x = 0;
    std::int64_t chunk_z = 0;
    std::vector<std::int64_t> chunk_y_values;

    // X and Z from the coordinates, a Y value from each, in order. ArgumentError for no
    // coordinates, or for coordinates of more than one column.
    static ChunkColumnGenerationJob from_coords(std::span<const ChunkCoord> coords);
    // (chunk_x, y, chunk_z) for each Y value, in order.
    std::vector<ChunkCoord> coords() const;

    friend bool operator==(const ChunkColumnGenerationJob&, const ChunkColumnGenerationJob&) = default;
};

// Several columns in one job, for the start-up window.
struct StartupGenerationBatchJob {
    std::vector<ChunkColumnGenerationJob> generation_jobs;

    // The coordinates of all its jobs, job by job.
    std::vector<ChunkCoord> coords() const;

    friend bool operator==(const StartupGenerationBatchJob&, const StartupGenerationBatchJob&) = default;
};

void write_generation_job(MessageWriter& writer, const ChunkColumnGenerationJob& job);
ChunkColumnGenerationJob read_generation_job(MessageReader& reader);
void write_startup_batch_job(MessageWriter& writer, const StartupGenerationBatchJob& batch);
StartupGenerationBatchJob read_startup_batch_job(MessageReader& reader);

// How a column's block arrays enter a writer: copied, or written in place (see
// MessageWriter::write_bytes_in_place), when the column outlives the writer's use.
enum class BlockArrayWrite { COPY, IN_PLACE };

// Arrays and empty coordinates in their order, then the summaries by coordinate or none.
void write_generated_column(MessageWriter& writer, const GeneratedVerticalChunkColumn& column,
                            BlockArrayWrite arrays = BlockArrayWrite::COPY);
GeneratedVerticalChunkColumn read_generated_column(MessageReader& reader);

}  // namespace voxmire
