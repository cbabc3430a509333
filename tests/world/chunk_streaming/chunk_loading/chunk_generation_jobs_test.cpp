/*
 * Tests the job and result types passed to generation workers. It checks how a column job is built
 * from chunk coordinates and expands back to them, and how jobs, startup batches and generated
 * columns survive a write followed by a read through the message writer and reader. A shared
 * sample column, with and without upload summaries, feeds both the round trip and a check that
 * every truncated prefix of its bytes is refused. Hand-built payloads then pin the exact error
 * text for each malformed count or size the reader rejects.
 */
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

TEST(ChunkGenerationJobsTest, JobsComeFromAndGiveColumnCoordinates) {
    const std::vector<ChunkCoord> coords{{4, 2, -9}, {4, -1, -9}, {4, 7, -9}};
    // from_coords takes the column's x and z from the coordinates and keeps their y values in list
    // order; the expected literal is written as x, z, then the ys.
    const ChunkColumnGenerationJob job = ChunkColumnGenerationJob::from_coords(coords);
    EXPECT_EQ(job, (ChunkColumnGenerationJob{4, -9, {2, -1, 7}}));
    EXPECT_EQ(job.coords(), coords);
    // Equality is order-sensitive on the y list: the same ys in another order make a different
    // job.
    EXPECT_NE(job, (ChunkColumnGenerationJob{4, -9, {2, 7, -1}}));

    // The batch's coordinates are its jobs' coordinates in job order; the empty job {0, 0, {}}
    // adds none, and {-1, 3, {5}} gives (-1, 5, 3).
    const StartupGenerationBatchJob batch{{job, {0, 0, {}}, {-1, 3, {5}}}};
    EXPECT_EQ(batch.coords(), (std::vector<ChunkCoord>{{4, 2, -9}, {4, -1, -9}, {4, 7, -9}, {-1, 5, 3}}));

    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { ChunkColumnGenerationJob::from_coords({}); }),
              "A chunk column generation job needs at least one coordinate.");
    const std::vector<ChunkCoord> two_columns{{4, 2, -9}, {5, 2, -9}};
    // A coordinate outside the first one's column is refused, naming that chunk and the column
    // taken from the first coordinate.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { ChunkColumnGenerationJob::from_coords(two_columns); }),
              "Chunk (5, 2, -9) is not in column (4, -9).");
}

GeneratedChunkUploadSummaries summaries_of(const ChunkBytes& blocks, const ChunkCoord& coord, std::optional<int> scale,
                                           bool highest_y) {
    return build_generated_chunk_upload_summaries(blocks, coord, scale, highest_y);
}

// Builds two chunks whose first half cycles through ids 1 to 21 (1 + i % 21), the second with one
// extra voxel of id 22. It adds two empty coordinates listed out of y order. With with_summaries
// it adds an engaged summary list, computed once with a scale and once without.
GeneratedVerticalChunkColumn sample_column(bool with_summaries) {
    GeneratedVerticalChunkColumn column;
    ChunkBytes ground{};
    for (std::size_t i = 0; i < CHUNK_VOLUME / 2; ++i) {
        ground[i] = static_cast<std::uint8_t>(1 + i % 21);
    }
    ChunkBytes cave = ground;
    cave[chunk_index(15, 15, 15)] = 22;
    column.blocks_by_coord = {{{-3, -1, 8}, ground}, {{-3, 0, 8}, cave}};
    column.empty_coords = {{-3, 6, 8}, {-3, 5, 8}};
    if (with_summaries) {
        column.upload_summaries_by_coord.emplace();
        column.upload_summaries_by_coord->emplace_back(ChunkCoord{-3, -1, 8}, summaries_of(ground, {-3, -1, 8}, 4, true));
        column.upload_summaries_by_coord->emplace_back(ChunkCoord{-3, 0, 8},
                                                       summaries_of(cave, {-3, 0, 8}, std::nullopt, false));
    }
    return column;
}

TEST(ChunkGenerationJobsTest, EncodingsRoundTrip) {
    // A z of 2^40 checks that coordinates keep their full 64-bit width.
    const ChunkColumnGenerationJob job{-7, 1LL << 40, {-5, 0, 7}};
    const StartupGenerationBatchJob batch{{job, {2, 2, {}}}};
    MessageWriter writer;
    write_generation_job(writer, job);
    write_generation_job(writer, {0, 0, {}});
    write_startup_batch_job(writer, batch);
    write_startup_batch_job(writer, {});
    for (const bool with_summaries : {true, false}) {
        write_generated_column(writer, sample_column(with_summaries));
    }
    write_generated_column(writer, {});
    // An engaged but empty summary list must read back engaged, distinct from the default column
    // written just before it.
    GeneratedVerticalChunkColumn no_arrays_with_summaries;
    no_arrays_with_summaries.upload_summaries_by_coord.emplace();
    write_generated_column(writer, no_arrays_with_summaries);

    const Bytes payload = writer.take();
    MessageReader reader(payload);
    EXPECT_EQ(read_generation_job(reader), job);
    EXPECT_EQ(read_generation_job(reader), (ChunkColumnGenerationJob{0, 0, {}}));
    EXPECT_EQ(read_startup_batch_job(reader), batch);
    EXPECT_EQ(read_startup_batch_job(reader), StartupGenerationBatchJob{});
    EXPECT_EQ(read_generated_column(reader), sample_column(true));
    EXPECT_EQ(read_generated_column(reader), sample_column(false));
    EXPECT_EQ(read_generated_column(reader), GeneratedVerticalChunkColumn{});
    EXPECT_EQ(read_generated_column(reader), no_arrays_with_summaries);
    // expect_end proves each read consumed exactly what its write produced, leaving no bytes
    // behind.
    reader.expect_end();

    // Arrays a worker writes in place give the very bytes of copied ones.
    const GeneratedVerticalChunkColumn column = sample_column(true);
    MessageWriter copied;
    MessageWriter in_place;
    write_generated_column(copied, column);
    // Both writers get the same column, so any difference in bytes comes from the write mode
    // alone.
    write_generated_column(in_place, column, BlockArrayWrite::IN_PLACE);
    EXPECT_EQ(in_place.take(), copied.take());
}

TEST(ChunkGenerationJobsTest, EveryTruncationOfAColumnIsRefused) {
    MessageWriter writer;
    write_generated_column(writer, sample_column(true));
    const Bytes payload = writer.take();
    // Each proper prefix, from empty up to one byte short, must throw rather than return a partial
    // column; the failing length is printed with the failure.
    for (std::size_t length = 0; length < payload.size(); ++length) {
        MessageReader reader(std::span<const std::uint8_t>(payload).first(length));
        EXPECT_THROW(read_generated_column(reader), WorkerProcessError) << length;
    }
}

TEST(ChunkGenerationJobsTest, MalformedCountsAndSizesAreRefused) {
    // Writes the coordinate (1, 2, 3) as three 64-bit integers, the chunk every block-array
    // message below names.
    const auto coord = [](MessageWriter& writer) { writer.write<std::int64_t>(1).write<std::int64_t>(2).write<std::int64_t>(3); };
    struct Case {
        std::string name;
        Bytes payload;
        std::string message;
    };
    std::vector<Case> cases;
    {
        MessageWriter writer;
        writer.write<std::uint64_t>(1);
        coord(writer);
        // One byte short of CHUNK_VOLUME; the zero count and false flag after it close the
        // message, so only the array size is wrong.
        writer.write_bytes(Bytes(CHUNK_VOLUME - 1, 0));
        writer.write<std::uint64_t>(0).write_bool(false);
        cases.push_back({"short block array", writer.take(),
                         "Worker message holds a block array of 4095 bytes for chunk (1, 2, 3)."});
    }
    {
        // Our own worker's bytes, still checked against the block registry (ids 0 to 22).
        MessageWriter writer;
        writer.write<std::uint64_t>(1);
        coord(writer);
        Bytes blocks(CHUNK_VOLUME, 1);
        // Every other byte is the valid id 1, so the single 23 at index 300 is the only fault.
        blocks[300] = 23;
        writer.write_bytes(blocks);
        writer.write<std::uint64_t>(0).write_bool(false);
        cases.push_back({"unknown block", writer.take(),
                         "Worker message holds the unknown block id 23 at index 300 of chunk (1, 2, 3)."});
    }
    {
        MessageWriter writer;
        // 2^60 arrays with nothing after them: the message shows the count is compared with the 0
        // bytes left.
        writer.write<std::uint64_t>(std::uint64_t{1} << 60);
        cases.push_back({"huge array count", writer.take(),
                         "Worker message announces 1152921504606846976 block arrays, but only 0 bytes are left."});
    }
    {
        MessageWriter writer;
        writer.write<std::uint64_t>(0).write<std::uint64_t>(0).write_bool(true).write<std::uint64_t>(1);
        coord(writer);
        writer.write_bool(true).write<std::int32_t>(4).write_bool(true);
        // Of the three values after the flags, the middle 0 is the one reported; the 2000 trailing
        // bytes keep the reader from running out of input first.
        writer.write<std::int32_t>(4).write<std::int32_t>(0).write<std::int32_t>(4);
        writer.write_bytes(Bytes(2000, 0));
        cases.push_back({"mask axis of 0", writer.take(), "Worker message holds a coarse mask axis of 0."});
    }
    {
        MessageWriter writer;
        writer.write<std::uint64_t>(0).write<std::uint64_t>(0).write_bool(true).write<std::uint64_t>(1);
        coord(writer);
        writer.write_bool(false).write<std::int32_t>(0).write_bool(false);
        // 255 column-top values where the reader wants 256, again padded so the count check is
        // what fails.
        writer.write_array<std::int32_t>(std::vector<std::int32_t>(255, 0));
        writer.write_bytes(Bytes(2000, 0));
        cases.push_back({"255 column tops", writer.take(), "Worker message holds 255 values of column tops where 256 belong."});
    }
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MessageReader reader(row.payload);
        // Each case must fail with its exact message, not merely with some WorkerProcessError.
        EXPECT_EQ(testing::error_message_of<WorkerProcessError>([&] { read_generated_column(reader); }), row.message);
    }
}

}  // namespace
}  // namespace voxmire
