/*
 * Serves generation jobs inside a worker process, and also gives the parent the encoders and
 * decoders for that process's messages. The parent sends the settings from
 * encode_chunk_generation_settings once; the init handler in run_chunk_generation_worker reads
 * them back in the same order and calls initialize. Every later request begins with a kind byte.
 * serve_request decodes the job, generates, and replies with the job it received followed by the
 * column. Column jobs also get upload summaries for each block entry, while start-up batches
 * return merged blocks and empty coordinates with no summaries.
 */
#include "world/chunk_streaming/chunk_loading/chunk_generation_worker.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/process/worker_channel.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// The wire tag of a request; encode_chunk_generation_request writes it and serve_request reads it,
// so the two values must stay matched.
enum class RequestKind : std::uint8_t { COLUMN = 1, STARTUP_BATCH = 2 };

// The block arrays go to the pipe from the generated column itself, which lives until the send.
void send_result(WorkerJobReply& reply, const auto& job, const GeneratedVerticalChunkColumn& column, auto write_job) {
    MessageWriter writer;
    write_job(writer, job);
    // The job is written before the column, the order decode_column_generation_result and
    // decode_startup_batch_result read them back in.
    write_generated_column(writer, column, BlockArrayWrite::IN_PLACE);
    reply.send(writer);
}

void serve_request(const ChunkGenerationProcess& process, MessageReader& request, WorkerJobReply& reply) {
    // Any byte casts to the enum. A value other than 1 or 2 fails both checks below and reaches
    // the error at the end.
    const auto kind = static_cast<RequestKind>(request.read<std::uint8_t>());
    if (kind == RequestKind::COLUMN) {
        ChunkColumnGenerationJob job = read_generation_job(request);
        // Trailing bytes are refused before any generation work is done.
        request.expect_end();
        // The job is moved through generation and returned, so the reply echoes exactly what
        // arrived and the parent can compare it with what it submitted.
        const auto [returned, column] = process.generate_column(std::move(job));
        send_result(reply, returned, column, write_generation_job);
        return;
    }
    if (kind == RequestKind::STARTUP_BATCH) {
        StartupGenerationBatchJob batch = read_startup_batch_job(request);
        request.expect_end();
        const auto [returned, column] = process.generate_startup_batch(std::move(batch));
        send_result(reply, returned, column, write_startup_batch_job);
        return;
    }
    throw WorkerProcessError(fmt::format("Chunk generation request of unknown kind {}.", static_cast<int>(kind)));
}

// Every job allocates and frees result buffers of some hundred kilobytes. glibc would hand that
// memory back to the kernel after each job and fault it in again for the next, which costs
// more than generating the column; a worker keeps it instead.
void keep_freed_memory_in_the_process() {
#if defined(__GLIBC__)
    // 64 << 20 is 64 MiB of free heap kept before trimming. Blocks under half of that come from
    // the heap rather than from their own mappings, which would be unmapped on free.
    constexpr int RETAINED_BYTES = 64 << 20;
    mallopt(M_TRIM_THRESHOLD, RETAINED_BYTES);
    mallopt(M_MMAP_THRESHOLD, RETAINED_BYTES / 2);
#endif
}

}  // namespace

void validate_chunk_generation_settings(const ChunkGenerationSettings& settings) {
    if (settings.chunk_size != CHUNK_SIZE) {
        throw ArgumentError(fmt::format("chunk_size must be {}, got {}.", CHUNK_SIZE, settings.chunk_size));
    }
    // The mask is built from an empty chunk only so that a bad scale throws; the mask itself is
    // discarded.
    if (settings.coarse_voxel_scale) {
        // The mask builder checks the scale with the game's own messages.
        (void)build_coarse_voxel_mask(ChunkBytes{}, *settings.coarse_voxel_scale);
    }
}

Bytes encode_chunk_generation_settings(const ChunkGenerationSettings& settings) {
    MessageWriter writer;
    writer.write(settings.world_seed).write<std::int32_t>(settings.chunk_size);
    // The scale is always written, as 0 when absent, so the layout is fixed; the reader reads it
    // whatever the flag says.
    writer.write_bool(settings.coarse_voxel_scale.has_value()).write<std::int32_t>(settings.coarse_voxel_scale.value_or(0));
    writer.write_bool(settings.highest_occupied_y_enabled);
    return writer.take();
}

Bytes encode_chunk_generation_request(const ChunkColumnGenerationJob& job) {
    MessageWriter writer;
    writer.write(static_cast<std::uint8_t>(RequestKind::COLUMN));
    write_generation_job(writer, job);
    return writer.take();
}

Bytes encode_chunk_generation_request(const StartupGenerationBatchJob& batch) {
    MessageWriter writer;
    writer.write(static_cast<std::uint8_t>(RequestKind::STARTUP_BATCH));
    write_startup_batch_job(writer, batch);
    return writer.take();
}

std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn> decode_column_generation_result(MessageReader& reader) {
    ChunkColumnGenerationJob job = read_generation_job(reader);
    GeneratedVerticalChunkColumn column = read_generated_column(reader);
    // A result with bytes after the column is refused rather than partly used.
    reader.expect_end();
    return {std::move(job), std::move(column)};
}

std::pair<StartupGenerationBatchJob, GeneratedVerticalChunkColumn> decode_startup_batch_result(MessageReader& reader) {
    StartupGenerationBatchJob batch = read_startup_batch_job(reader);
    GeneratedVerticalChunkColumn column = read_generated_column(reader);
    reader.expect_end();
    return {std::move(batch), std::move(column)};
}

void ChunkGenerationProcess::initialize(const ChunkGenerationSettings& settings) {
    // Validation runs before any member changes, so settings it refuses leave the process as it
    // was.
    validate_chunk_generation_settings(settings);
    generator_ = std::make_unique<WorldGenerator>(settings.world_seed);
    chunk_size_ = settings.chunk_size;
    coarse_voxel_scale_ = settings.coarse_voxel_scale;
    highest_occupied_y_enabled_ = settings.highest_occupied_y_enabled;
}

const WorldGenerator& ChunkGenerationProcess::initialized_generator() const {
    if (!generator_) {
        throw StateError("chunk generation process was not initialized");
    }
    return *generator_;
}

std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn> ChunkGenerationProcess::generate_column(
    ChunkColumnGenerationJob job) const {
    GeneratedVerticalChunkColumn column =
        initialized_generator().generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
    // emplace engages the optional even for a column with no block entries, so a column result
    // always carries a list, possibly empty.
    auto& summaries = column.upload_summaries_by_coord.emplace();
    summaries.reserve(column.blocks_by_coord.size());
    for (const auto& [coord, blocks] : column.blocks_by_coord) {
        summaries.emplace_back(coord, build_generated_chunk_upload_summaries(blocks, coord, coarse_voxel_scale_,
                                                                             highest_occupied_y_enabled_));
    }
    return {std::move(job), std::move(column)};
}

std::pair<StartupGenerationBatchJob, GeneratedVerticalChunkColumn> ChunkGenerationProcess::generate_startup_batch(
    StartupGenerationBatchJob batch) const {
    const WorldGenerator& generator = initialized_generator();
    GeneratedVerticalChunkColumn merged;
    // Columns are appended in job order. For example, jobs yielding 2 and 3 block entries give 5
    // merged entries, the first job's first.
    for (const ChunkColumnGenerationJob& job : batch.generation_jobs) {
        GeneratedVerticalChunkColumn column =
            generator.generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
        // The arrays are moved, not copied, into the merged column.
        std::move(column.blocks_by_coord.begin(), column.blocks_by_coord.end(), std::back_inserter(merged.blocks_by_coord));
        merged.empty_coords.insert(merged.empty_coords.end(), column.empty_coords.begin(), column.empty_coords.end());
    }
    return {std::move(batch), std::move(merged)};
}

int run_chunk_generation_worker(WorkerChannel& channel) {
    // Set before the first job allocates, so every result buffer falls under the new thresholds.
    keep_freed_memory_in_the_process();
    ChunkGenerationProcess process;
    return serve_worker_jobs(
        channel,
        WorkerReplyingJobHandler(
            [&](MessageReader& request, WorkerJobReply& reply) { serve_request(process, request, reply); }),
        [&](MessageReader& init) {
            ChunkGenerationSettings settings;
            settings.world_seed = init.read<std::int64_t>();
            settings.chunk_size = init.read<std::int32_t>();
            const bool has_scale = init.read_bool();
            const auto scale = init.read<std::int32_t>();
            // When the flag is false, the scale value read above is dropped.
            settings.coarse_voxel_scale = has_scale ? std::optional<int>(scale) : std::nullopt;
            settings.highest_occupied_y_enabled = init.read_bool();
            init.expect_end();
            // An error from validation propagates out of the init handler.
            process.initialize(settings);
        });
}

}  // namespace voxmire
