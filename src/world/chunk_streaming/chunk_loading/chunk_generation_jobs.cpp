/*
 * Encodes and decodes the messages sent to and from generation worker processes: single column
 * jobs, startup batches of column jobs, and generated columns with their block arrays, empty
 * chunks and optional upload summaries. The stream carries no field tags, so each write_ function
 * and its read_ partner must handle the same fields in the same order. The readers check each
 * message before using it: announced counts are bounded by the bytes left, array sizes and coarse
 * mask shapes are checked, and block ids must name a defined block. A failed check raises
 * WorkerProcessError, while malformed job input from the caller raises ArgumentError.
 */
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "world/block_registry.hpp"

namespace voxmire {
namespace {

// 24 bytes: one int64 each for x, y and z, in the order write_coord writes them.
constexpr std::size_t COORD_BYTES = 3 * sizeof(std::int64_t);
// This is the element count the file budgets for each per-column summary array; with a CHUNK_SIZE
// of 16 it is 256.
constexpr std::size_t COLUMN_VALUES = CHUNK_SIZE * CHUNK_SIZE;

// A record count, refused when even records of the smallest size would not fit in what is left.
std::size_t read_record_count(MessageReader& reader, std::size_t min_record_bytes, const char* what) {
    const auto count = reader.read<std::uint64_t>();
    // Dividing instead of multiplying keeps this test free of overflow for any 64-bit count. For
    // example, 100 bytes left and records of at least 24 bytes allow 4, so a count of 5 is refused
    // before any reserve is sized from it.
    if (count > reader.remaining() / min_record_bytes) {
        throw WorkerProcessError(fmt::format("Worker message announces {} {}, but only {} bytes are left.", count,
                                             what, reader.remaining()));
    }
    return static_cast<std::size_t>(count);
}

// A byte that names no block would reach the chunk, the GPU and the region file unchecked.
void check_block_ids(const ChunkCoord& coord, std::span<const std::uint8_t> blocks) {
    // Any id at or past the size of BLOCK_DEFINITIONS is unknown. Only the first such id is
    // reported, with its index in the flat array.
    const auto unknown = std::find_if(blocks.begin(), blocks.end(), [](std::uint8_t block) {
        return block >= BLOCK_DEFINITIONS.size();
    });
    if (unknown != blocks.end()) {
        throw WorkerProcessError(fmt::format("Worker message holds the unknown block id {} at index {} of chunk ({}, {}, {}).",
                                             *unknown, unknown - blocks.begin(), coord.x, coord.y, coord.z));
    }
}

void write_coord(MessageWriter& writer, const ChunkCoord& coord) {
    writer.write(coord.x).write(coord.y).write(coord.z);
}

ChunkCoord read_coord(MessageReader& reader) {
    // Separate statements fix the read order to x, y, z, matching write_coord.
    ChunkCoord coord;
    coord.x = reader.read<std::int64_t>();
    coord.y = reader.read<std::int64_t>();
    coord.z = reader.read<std::int64_t>();
    return coord;
}

template <typename T, std::size_t N>
void read_fixed_array(MessageReader& reader, std::array<T, N>& values, const char* what) {
    const auto raw = reader.read_array_view<T>();
    // The view holds raw bytes, so its length is compared with N elements of T. For example, 256
    // int32 values need exactly 1024 bytes, and any other length, including a partial element, is
    // refused.
    if (raw.size() != N * sizeof(T)) {
        throw WorkerProcessError(
            fmt::format("Worker message holds {} values of {} where {} belong.", raw.size() / sizeof(T), what, N));
    }
    MessageReader::decode_elements(raw, std::span<T>(values));
}

void write_optional_int(MessageWriter& writer, const std::optional<std::int32_t>& value) {
    // The int32 is written even when the value is absent (as 0), so an optional always takes 5
    // bytes, the width MIN_SUMMARIES_BYTES counts for it.
    writer.write_bool(value.has_value()).write<std::int32_t>(value.value_or(0));
}

std::optional<std::int32_t> read_optional_int(MessageReader& reader) {
    // Both fields are consumed whatever the flag says, which keeps the reader aligned with
    // write_optional_int.
    const bool present = reader.read_bool();
    const auto value = reader.read<std::int32_t>();
    return present ? std::optional<std::int32_t>(value) : std::nullopt;
}

void write_summaries(MessageWriter& writer, const GeneratedChunkUploadSummaries& summaries) {
    // The field order here is the wire format, and read_summaries must read the same fields in
    // this order.
    write_optional_int(writer, summaries.coarse_voxel_scale);
    writer.write_bool(summaries.coarse_voxel_mask.has_value());
    if (summaries.coarse_voxel_mask) {
        // A present mask goes out as its three axis lengths followed by its bytes; an absent mask
        // is only the false flag.
        for (const int axis : summaries.coarse_voxel_mask->shape()) {
            writer.write<std::int32_t>(axis);
        }
        writer.write_bytes(summaries.coarse_voxel_mask->bytes());
    }
    writer.write_array<std::int32_t>(summaries.sky_column_top_y);
    write_optional_int(writer, summaries.highest_occupied_y);
    writer.write_bool(summaries.transmits_any_sky_light).write_bool(summaries.fully_transmits_sky_light);
    writer.write_array<std::int8_t>(summaries.sky_light_blocker_top_local_y);
    writer.write_bool(summaries.has_transmission_below_sky_blocker);
}

CoarseVoxelMask read_coarse_mask(MessageReader& reader) {
    std::array<int, 3> shape{};
    for (int& axis : shape) {
        axis = reader.read<std::int32_t>();
        // Each axis must lie between 1 and CHUNK_SIZE, which also keeps the product of the three
        // axes small enough for int.
        if (axis < 1 || axis > CHUNK_SIZE) {
            throw WorkerProcessError(fmt::format("Worker message holds a coarse mask axis of {}.", axis));
        }
    }
    Bytes bytes = reader.read_bytes();
    // The payload must hold exactly one byte per cell; for example, a 4 x 4 x 4 shape needs 64
    // bytes.
    if (bytes.size() != static_cast<std::size_t>(shape[0] * shape[1] * shape[2])) {
        throw WorkerProcessError(fmt::format("Worker message holds a coarse mask of {} bytes for {} cells.",
                                             bytes.size(), shape[0] * shape[1] * shape[2]));
    }
    return CoarseVoxelMask(shape, std::move(bytes));
}

GeneratedChunkUploadSummaries read_summaries(MessageReader& reader) {
    GeneratedChunkUploadSummaries summaries;
    summaries.coarse_voxel_scale = read_optional_int(reader);
    if (reader.read_bool()) {
        summaries.coarse_voxel_mask = read_coarse_mask(reader);
    }
    // The fixed-length arrays must match the lengths of the summaries' own array types, so a short
    // or long array raises WorkerProcessError.
    read_fixed_array(reader, summaries.sky_column_top_y, "column tops");
    summaries.highest_occupied_y = read_optional_int(reader);
    summaries.transmits_any_sky_light = reader.read_bool();
    summaries.fully_transmits_sky_light = reader.read_bool();
    read_fixed_array(reader, summaries.sky_light_blocker_top_local_y, "blocker tops");
    summaries.has_transmission_below_sky_blocker = reader.read_bool();
    return summaries;
}

// The smallest encoded summaries: no scale, no mask, the two column arrays, no highest Y.
constexpr std::size_t MIN_SUMMARIES_BYTES =
    5 + 1 + 8 + COLUMN_VALUES * 4 + 5 + 2 + 8 + COLUMN_VALUES + 1;

}  // namespace

ChunkColumnGenerationJob ChunkColumnGenerationJob::from_coords(std::span<const ChunkCoord> coords) {
    // An empty span gives no column to take x and z from, so it is refused.
    if (coords.empty()) {
        throw ArgumentError("A chunk column generation job needs at least one coordinate.");
    }
    // The column comes from the first coordinate, and every other coordinate must share its x and
    // z. The y values keep their input order, and duplicates are not removed.
    ChunkColumnGenerationJob job{coords.front().x, coords.front().z, {}};
    job.chunk_y_values.reserve(coords.size());
    for (const ChunkCoord& coord : coords) {
        if (coord.x != job.chunk_x || coord.z != job.chunk_z) {
            throw ArgumentError(fmt::format("Chunk ({}, {}, {}) is not in column ({}, {}).", coord.x, coord.y, coord.z,
                                            job.chunk_x, job.chunk_z));
        }
        job.chunk_y_values.push_back(coord.y);
    }
    return job;
}

std::vector<ChunkCoord> ChunkColumnGenerationJob::coords() const {
    // Rebuilds the coordinates in chunk_y_values order, which is the inverse of from_coords for
    // input it accepts.
    std::vector<ChunkCoord> result;
    result.reserve(chunk_y_values.size());
    for (const std::int64_t y : chunk_y_values) {
        result.push_back({chunk_x, y, chunk_z});
    }
    return result;
}

std::vector<ChunkCoord> StartupGenerationBatchJob::coords() const {
    // Flattens the batch column by column, with each column's y values in stored order; an empty
    // batch gives an empty vector.
    std::vector<ChunkCoord> result;
    for (const ChunkColumnGenerationJob& job : generation_jobs) {
        for (const std::int64_t y : job.chunk_y_values) {
            result.push_back({job.chunk_x, y, job.chunk_z});
        }
    }
    return result;
}

void write_generation_job(MessageWriter& writer, const ChunkColumnGenerationJob& job) {
    // The layout is x, then z, then the y values as an int64 array; read_generation_job reads them
    // back in that order.
    writer.write(job.chunk_x).write(job.chunk_z).write_array<std::int64_t>(job.chunk_y_values);
}

ChunkColumnGenerationJob read_generation_job(MessageReader& reader) {
    ChunkColumnGenerationJob job;
    job.chunk_x = reader.read<std::int64_t>();
    job.chunk_z = reader.read<std::int64_t>();
    job.chunk_y_values = reader.read_array<std::int64_t>();
    return job;
}

void write_startup_batch_job(MessageWriter& writer, const StartupGenerationBatchJob& batch) {
    // A u64 job count comes before the jobs, so the reader knows how many to read.
    writer.write<std::uint64_t>(batch.generation_jobs.size());
    for (const ChunkColumnGenerationJob& job : batch.generation_jobs) {
        write_generation_job(writer, job);
    }
}

StartupGenerationBatchJob read_startup_batch_job(MessageReader& reader) {
    StartupGenerationBatchJob batch;
    // 24 bytes is the least one job can take: x, z and the 8 budgeted for its y array's length.
    const std::size_t count = read_record_count(reader, 3 * sizeof(std::int64_t), "column jobs");
    batch.generation_jobs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        batch.generation_jobs.push_back(read_generation_job(reader));
    }
    return batch;
}

void write_generated_column(MessageWriter& writer, const GeneratedVerticalChunkColumn& column, BlockArrayWrite arrays) {
    // The block arrays make up nearly all of it; the summaries fit in the rest.
    constexpr std::size_t SUMMARIES_BYTES = 2 * MIN_SUMMARIES_BYTES + CHUNK_VOLUME;
    // Each block array counts its coordinate and 8 bytes for its length, and only COPY also counts
    // the chunk volume itself.
    const std::size_t array_bytes = COORD_BYTES + 8 + (arrays == BlockArrayWrite::COPY ? CHUNK_VOLUME : 0);
    // The 32 bytes cover the fixed fields: two u64 counts, the summaries flag and the summaries
    // count, 25 bytes in all. Each block array also reserves a coordinate and summaries, as if
    // every array had one summary record.
    writer.reserve(writer.bytes().size() + 32 +
                   column.blocks_by_coord.size() * (array_bytes + COORD_BYTES + SUMMARIES_BYTES) +
                   column.empty_coords.size() * COORD_BYTES);
    // The layout is block arrays, then empty coordinates, then the optional summaries, with each
    // list led by a u64 count; read_generated_column follows the same order.
    writer.write<std::uint64_t>(column.blocks_by_coord.size());
    for (const auto& [coord, blocks] : column.blocks_by_coord) {
        write_coord(writer, coord);
        if (arrays == BlockArrayWrite::IN_PLACE) {
            writer.write_bytes_in_place(blocks);
        } else {
            writer.write_bytes(blocks);
        }
    }
    writer.write<std::uint64_t>(column.empty_coords.size());
    for (const ChunkCoord& coord : column.empty_coords) {
        write_coord(writer, coord);
    }
    // The flag tells an absent summaries list apart from a present but empty one.
    writer.write_bool(column.upload_summaries_by_coord.has_value());
    if (column.upload_summaries_by_coord) {
        writer.write<std::uint64_t>(column.upload_summaries_by_coord->size());
        for (const auto& [coord, summaries] : *column.upload_summaries_by_coord) {
            write_coord(writer, coord);
            write_summaries(writer, summaries);
        }
    }
}

GeneratedVerticalChunkColumn read_generated_column(MessageReader& reader) {
    GeneratedVerticalChunkColumn column;
    // Each array must be exactly CHUNK_VOLUME bytes, so the full volume is the smallest record
    // size allowed in the count check.
    const std::size_t array_count = read_record_count(reader, COORD_BYTES + 8 + CHUNK_VOLUME, "block arrays");
    column.blocks_by_coord.reserve(array_count);
    for (std::size_t i = 0; i < array_count; ++i) {
        const ChunkCoord coord = read_coord(reader);
        const auto blocks = reader.read_bytes_view();
        // The size and the block ids are checked before the entry is added to the column.
        if (blocks.size() != CHUNK_VOLUME) {
            throw WorkerProcessError(fmt::format("Worker message holds a block array of {} bytes for chunk ({}, {}, {}).",
                                                 blocks.size(), coord.x, coord.y, coord.z));
        }
        check_block_ids(coord, blocks);
        // Straight into the column's own element: no zeroed array built and copied in first.
        auto& [entry_coord, entry_blocks] = column.blocks_by_coord.emplace_back();
        entry_coord = coord;
        std::copy(blocks.begin(), blocks.end(), entry_blocks.begin());
    }
    // An empty chunk is only its coordinate, so 24 bytes is the smallest record.
    const std::size_t empty_count = read_record_count(reader, COORD_BYTES, "empty chunks");
    column.empty_coords.reserve(empty_count);
    for (std::size_t i = 0; i < empty_count; ++i) {
        column.empty_coords.push_back(read_coord(reader));
    }
    if (reader.read_bool()) {
        auto& by_coord = column.upload_summaries_by_coord.emplace();
        // With a CHUNK_SIZE of 16, MIN_SUMMARIES_BYTES is 5+1+8+1024+5+2+8+256+1 = 1310, so each
        // summary record, with its coordinate, needs at least 1334 bytes.
        const std::size_t count = read_record_count(reader, COORD_BYTES + MIN_SUMMARIES_BYTES, "chunk summaries");
        by_coord.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The coordinate is read in its own statement, so it comes off the stream before the
            // summaries that follow it.
            const ChunkCoord coord = read_coord(reader);
            by_coord.emplace_back(coord, read_summaries(reader));
        }
    }
    return column;
}

}  // namespace voxmire
