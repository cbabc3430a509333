// The compute backend's coarse distance field on a real window: when it is rebuilt (a recording
// layer over the dispatch, barrier and image-binding calls, real OpenGL below), how each stage
// binds its images, and the field read back after real uploads against the brute-force CPU
// reference of the pass's meaning.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <climits>

#include "core/rendering/coarse_distance_field.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/error_message.hpp"
#include "support/gl_uniform_type.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::ComputeRendererHarness;
using testing::program_uniform_int;
using testing::RecordedComputeCall;
using CallKind = RecordedComputeCall::Kind;
using HarnessChunks = std::vector<std::shared_ptr<Chunk>>;

// Every chunk of the loaded window whose minimum chunk is `min_chunk`, drawn from `seed`.
HarnessChunks seeded_window_chunks(const ComputeRenderer& renderer, const std::array<std::int64_t, 3>& min_chunk,
                                   std::uint32_t seed) {
    // Chunks are produced with x varying fastest, then y, then z. The seed is incremented per
    // chunk, so no two chunks share one.
    const Int3& span = renderer.voxel_window_layout().loaded_chunk_span_per_axis;
    HarnessChunks chunks;
    for (std::int64_t z = 0; z < span[2]; ++z) {
        for (std::int64_t y = 0; y < span[1]; ++y) {
            for (std::int64_t x = 0; x < span[0]; ++x) {
                chunks.push_back(testing::seeded_harness_chunk(
                    ChunkCoord{min_chunk[0] + x, min_chunk[1] + y, min_chunk[2] + z}, seed++));
            }
        }
    }
    return chunks;
}

// A chunk with one stone block: never skipped as empty, and its coarse mask differs from an empty slot's.
std::shared_ptr<Chunk> single_stone_chunk(const ChunkCoord& coord) {
    // All other blocks stay zero-initialised, so exactly one stone block is set.
    ChunkBytes blocks{};
    blocks[CHUNK_SIZE * CHUNK_SIZE + 5] = testing::STONE;
    return std::make_shared<Chunk>(coord, blocks);
}

RecordedComputeCall bind_call(unsigned int unit, unsigned int texture, ComputeImageAccess access,
                              ComputeImageFormat format) {
    RecordedComputeCall call;
    call.kind = CallKind::BIND_IMAGE;
    call.unit = unit;
    call.texture = texture;
    // Every expected binding is layered, with the access and format given for that step.
    call.layered = true;
    call.access = access;
    call.format = format;
    return call;
}

RecordedComputeCall dispatch_call(unsigned int program, std::array<std::uint32_t, 3> groups) {
    RecordedComputeCall call;
    call.kind = CallKind::DISPATCH;
    call.program = program;
    call.groups = groups;
    return call;
}

RecordedComputeCall barrier_call(std::uint32_t barriers) {
    RecordedComputeCall call;
    // Only `barriers` is set; every other field keeps its default, so the expected record matches
    // a barrier entry.
    call.barriers = barriers;
    return call;
}

TEST(ComputeRendererCoarseDistanceGlTest, OneUploadOutsideABatchRunsTheThreeStagesWithTheirBindingsAndBarriers) {
    ComputeRendererHarness harness(1, 2);
    ComputeRenderer& renderer = *harness.renderer;
    harness.set_window({4, -1, 2});
    // Setting the window marks the field dirty but rebuilds nothing until an upload happens.
    EXPECT_TRUE(renderer.coarse_distance_field().dirty());
    EXPECT_EQ(harness.rebuilds(), 0U);

    auto chunk = single_stone_chunk(ChunkCoord{5, 0, 3});
    ASSERT_TRUE(renderer.upload_chunk(*chunk));
    const unsigned int volume = renderer.voxel_texture(VoxelVolumeTexture::COARSE_MASK).name;
    const unsigned int a = renderer.coarse_distance_field().texture_a();
    const unsigned int b = renderer.coarse_distance_field().texture_b();
    const ShaderProgram& program = *renderer.compute_program("coarse_distance_prog");
    const auto rw = ComputeImageAccess::READ_WRITE;
    const auto ro = ComputeImageAccess::READ_ONLY;
    const auto wo = ComputeImageAccess::WRITE_ONLY;
    const auto r8 = ComputeImageFormat::R8UI;
    const auto r16 = ComputeImageFormat::R16UI;
    // Coarse ring (16, 24, 16): one 128-cell tile per line on every axis.
    const std::vector<RecordedComputeCall> expected{
        barrier_call(SHADER_IMAGE_ACCESS_BARRIER),
        bind_call(4, volume, rw, r8),
        bind_call(6, a, wo, r16),
        dispatch_call(program.glo(), {1, 24, 16}),
        barrier_call(SHADER_IMAGE_ACCESS_BARRIER),
        bind_call(5, a, ro, r16),
        bind_call(6, b, wo, r16),
        dispatch_call(program.glo(), {1, 16, 16}),
        barrier_call(SHADER_IMAGE_ACCESS_BARRIER),
        bind_call(5, b, ro, r16),
        bind_call(6, a, wo, r16),
        bind_call(4, volume, rw, r8),
        dispatch_call(program.glo(), {1, 16, 24}),
        barrier_call(SHADER_IMAGE_ACCESS_BARRIER | TEXTURE_FETCH_BARRIER | TEXTURE_UPDATE_BARRIER),
    };
    EXPECT_EQ(harness.dispatches().calls, expected);
    EXPECT_FALSE(renderer.coarse_distance_field().dirty());
    // The stage uniform stays at 2 after the third stage.
    EXPECT_EQ(program_uniform_int(program, "coarse_distance_stage"), 2);
    std::array<GLint, 3> origin{};
    glGetUniformiv(program.glo(), glGetUniformLocation(program.glo(), "coarse_gpu_origin"), origin.data());
    const Int3& mapped = renderer.voxel_ring_mapping().coarse_gpu_origin;
    EXPECT_EQ(origin, (std::array<GLint, 3>{static_cast<GLint>(mapped[0]), static_cast<GLint>(mapped[1]),
                                            static_cast<GLint>(mapped[2])}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    harness.clear_calls();
    // Uploading the same chunk again returns false and dispatches nothing. A stage number outside
    // 0 to 2 throws `ArgumentError` without recording any call.
    EXPECT_FALSE(renderer.upload_chunk(*chunk));
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { renderer._run_coarse_distance_stage(3); }),
              "Unknown coarse distance transform stage: 3");
    EXPECT_TRUE(harness.dispatches().calls.empty());
}

TEST(ComputeRendererCoarseDistanceGlTest, BatchesPendingWritesBoundsAndClearsDecideWhenTheFieldIsRebuilt) {
    ComputeRendererHarness harness(1, 1);
    ComputeRenderer& renderer = *harness.renderer;
    harness.set_window({0, 0, 0});
    const HarnessChunks window = seeded_window_chunks(renderer, {0, 0, 0}, 40);

    // One rebuild per outermost batch, whatever its uploads and nesting.
    renderer.begin_chunk_upload_batch();
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(std::span(window).first(9));
    renderer.end_chunk_upload_batch();
    for (std::size_t i = 9; i < window.size(); ++i) {
        renderer.upload_chunk(*window[i]);
    }
    EXPECT_EQ(harness.rebuilds(), 0U);
    renderer.end_chunk_upload_batch();
    EXPECT_EQ(harness.rebuilds(), 1U);
    EXPECT_EQ(harness.dispatches().dispatch_count(), 3U);
    EXPECT_EQ(renderer.coarse_distance_field().batch_depth(), 0);

    // Spare-slab writes inside a pending batch: nothing, and the field stays clean.
    harness.clear_calls();
    // Nine chunks at x = 3 (y and z from 0 to 2) go into the spare slab beyond the current window.
    HarnessChunks entering;
    for (std::int64_t z = 0; z < 3; ++z) {
        for (std::int64_t y = 0; y < 3; ++y) {
            entering.push_back(testing::seeded_harness_chunk(ChunkCoord{3, y, z}, 90 + static_cast<std::uint32_t>(3 * z + y)));
        }
    }
    renderer.begin_pending_window_upload_batch();
    renderer.upload_chunks(entering);
    renderer.end_pending_window_upload_batch();
    EXPECT_EQ(harness.rebuilds(), 0U);
    EXPECT_FALSE(renderer.coarse_distance_field().dirty());

    // The bounds switch dirties the field; completion rebuilds it once.
    harness.set_window({1, 0, 0});
    EXPECT_TRUE(renderer.coarse_distance_field().dirty());
    EXPECT_EQ(harness.rebuilds(), 0U);
    renderer.complete_pending_window_upload();
    EXPECT_EQ(harness.rebuilds(), 1U);
    // Setting the same window again does not dirty the field.
    harness.set_window({1, 0, 0});
    EXPECT_FALSE(renderer.coarse_distance_field().dirty());

    // Unbalanced ends change nothing.
    harness.clear_calls();
    // Each unmatched end throws `StateError` and leaves both depths at zero.
    EXPECT_EQ(testing::error_message_of<StateError>([&] { renderer.end_chunk_upload_batch(); }),
              "end_chunk_upload_batch() called without a matching begin.");
    EXPECT_EQ(testing::error_message_of<StateError>([&] { renderer.end_pending_window_upload_batch(); }),
              "end_pending_window_upload_batch() called without a matching begin.");
    EXPECT_EQ(renderer.coarse_distance_field().batch_depth(), 0);
    EXPECT_EQ(renderer.pending_window_upload().batch_depth(), 0);

    // A clear rebuilds at once, or at the end of the batch it happens in.
    renderer.clear_voxel_volume();
    EXPECT_EQ(harness.rebuilds(), 1U);
    EXPECT_TRUE(renderer.upload_chunk(*single_stone_chunk(ChunkCoord{1, 1, 1})));
    EXPECT_EQ(harness.rebuilds(), 2U);
    renderer.begin_chunk_upload_batch();
    renderer.clear_voxel_volume();
    EXPECT_EQ(harness.rebuilds(), 2U);
    renderer.end_chunk_upload_batch();
    EXPECT_EQ(harness.rebuilds(), 3U);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// This leaves `texture` bound to `GL_TEXTURE_3D` on the active unit.
GLint texture_3d_level_parameter(unsigned int texture, GLenum parameter) {
    glBindTexture(GL_TEXTURE_3D, texture);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, parameter, &value);
    return value;
}

TEST(ComputeRendererCoarseDistanceGlTest, RenderDistanceChangesReplaceTheTransformTexturesOnlyWhenTheyDiffer) {
    ComputeRendererHarness harness(1, 1);
    ComputeRenderer& renderer = *harness.renderer;
    const unsigned int a = renderer.coarse_distance_field().texture_a();
    const unsigned int b = renderer.coarse_distance_field().texture_b();
    // Neither call changes the distances, so both return false and keep the same texture names,
    // which must still be live textures.
    EXPECT_FALSE(renderer.set_render_distances(RenderDistances::from_chunks(1, std::nullopt)));
    EXPECT_FALSE(renderer.set_render_distances(RenderDistances::from_chunks(1, 1)));
    EXPECT_EQ(renderer.coarse_distance_field().texture_a(), a);
    EXPECT_EQ(renderer.coarse_distance_field().texture_b(), b);
    EXPECT_TRUE(glIsTexture(a));
    EXPECT_TRUE(glIsTexture(b));

    renderer.begin_pending_window_upload_batch();
    // Changing the horizontal distance inside a pending batch returns true and resets both batch
    // depths to 0. It also marks the field dirty.
    EXPECT_TRUE(renderer.set_render_distances(RenderDistances::from_chunks(2, 1)));
    EXPECT_EQ(renderer.pending_window_upload().batch_depth(), 0);
    EXPECT_EQ(renderer.coarse_distance_field().batch_depth(), 0);
    EXPECT_TRUE(renderer.coarse_distance_field().dirty());
    for (const unsigned int texture : {renderer.coarse_distance_field().texture_a(), renderer.coarse_distance_field().texture_b()}) {
        // Both replacement textures are R16UI, 24x16x24, for render distance 2 horizontal and 1
        // vertical.
        EXPECT_EQ(texture_3d_level_parameter(texture, GL_TEXTURE_INTERNAL_FORMAT), GL_R16UI);
        EXPECT_EQ(texture_3d_level_parameter(texture, GL_TEXTURE_WIDTH), 24);
        EXPECT_EQ(texture_3d_level_parameter(texture, GL_TEXTURE_HEIGHT), 16);
        EXPECT_EQ(texture_3d_level_parameter(texture, GL_TEXTURE_DEPTH), 24);
    }
    glActiveTexture(GL_TEXTURE0 + COARSE_SUN_SHADOW_DISTANCE_TEXTURE_UNIT);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    glActiveTexture(GL_TEXTURE0);
    // The sun-shadow distance unit must hold texture `a`, where the Z stage leaves the final
    // field.
    EXPECT_EQ(static_cast<unsigned int>(bound), renderer.coarse_distance_field().texture_a());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct SeededWindowCase {
    int render_distance;
    int vertical_render_distance;
    std::array<std::int64_t, 3> min_chunk;
    std::uint32_t seed;
};

TEST(ComputeRendererCoarseDistanceGlTest, FieldAfterUploadsOfSeededWindowsEqualsTheCpuReference) {
    // R = 1; then a vertical ring of 34 slots (coarse axis 136, a partial second tile).
    for (const SeededWindowCase& c : {SeededWindowCase{1, 1, {5, -2, 3}, 7}, SeededWindowCase{1, 16, {-7, 3, 2}, 300}}) {
        SCOPED_TRACE(c.vertical_render_distance);
        ComputeRendererHarness harness(c.render_distance, c.vertical_render_distance);
        ComputeRenderer& renderer = *harness.renderer;
        harness.set_window(c.min_chunk);
        const HarnessChunks chunks = seeded_window_chunks(renderer, c.min_chunk, c.seed);
        renderer.begin_chunk_upload_batch();
        renderer.upload_chunks(chunks);
        renderer.end_chunk_upload_batch();
        ASSERT_EQ(harness.rebuilds(), 1U);

        const testing::CoarseRing ring = testing::harness_coarse_ring(renderer, chunks);
        // A non-zero origin makes the comparison go through the ring mapping rather than identity
        // indexing.
        EXPECT_NE(ring.origin, (std::array<int, 3>{0, 0, 0}));
        const testing::CoarseDistanceResult expected = testing::reference_coarse_distance_field(ring);
        const testing::CoarseDistanceResult gpu = testing::read_harness_coarse_field(renderer);
        int mismatches = 0;
        int water_only = 0;
        int far_cells = 0;
        for (std::size_t i = 0; i < ring.bytes.size(); ++i) {
            const bool is_water_only = (ring.bytes[i] & COARSE_MASK_ANY_VOXEL) == COARSE_MASK_WATER;
            water_only += is_water_only ? 1 : 0;
            // The distance comes from shifting by `COARSE_DISTANCE_SHIFT`, and far cells here need
            // at least 4.
            far_cells += (expected.coarse_bytes[i] >> COARSE_DISTANCE_SHIFT) >= 4 ? 1 : 0;
            const bool differs = gpu.coarse_bytes[i] != expected.coarse_bytes[i] ||
                                 (is_water_only && gpu.sun_texels[i] != expected.sun_texels[i]);
            if (differs && ++mismatches <= 5) {
                ADD_FAILURE() << "texel " << i << ": byte " << int(gpu.coarse_bytes[i]) << " expected "
                              << int(expected.coarse_bytes[i]) << ", sun " << gpu.sun_texels[i] << " expected "
                              << expected.sun_texels[i];
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(water_only, 0);
        EXPECT_GT(far_cells, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(ComputeRendererCoarseDistanceGlTest, AfterARenderDistanceChangeAndAReuploadEveryProgramHoldsTheHighestOccupiedY) {
    ComputeRendererHarness harness(1, 1, false);
    ComputeRenderer& renderer = *harness.renderer;
    const std::array<std::int64_t, 3> min_chunk{-3, 1, 6};
    harness.set_window(min_chunk);
    const HarnessChunks chunks = seeded_window_chunks(renderer, min_chunk, 11);
    // The expected maximum starts at the empty sentinel and takes the highest occupied y of each
    // chunk.
    std::int64_t highest = EMPTY_HIGHEST_OCCUPIED_Y;
    for (const auto& chunk : chunks) {
        highest = std::max<std::int64_t>(highest, build_chunk_highest_occupied_y(chunk->blocks(), chunk->coord().y));
    }
    ASSERT_GT(highest, EMPTY_HIGHEST_OCCUPIED_Y);
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(chunks);
    renderer.end_chunk_upload_batch();

    ASSERT_TRUE(renderer.set_render_distances(RenderDistances::from_chunks(2, 1)));
    // The window grows by one chunk on -x and -z, so the previously uploaded chunks still fall
    // inside it.
    const std::array<std::int64_t, 3> wider{min_chunk[0] - 1, min_chunk[1], min_chunk[2] - 1};
    harness.set_window(wider);
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(chunks);
    renderer.end_chunk_upload_batch();
    EXPECT_EQ(renderer.loaded_max_occupied_y(), highest);
    const std::vector<ShaderProgram*> programs = renderer.program_set().raytrace_programs();
    // Exactly nine ray-trace programs are expected, and each must carry the same
    // `loaded_max_occupied_y`.
    ASSERT_EQ(programs.size(), 9U);
    for (const ShaderProgram* program : programs) {
        EXPECT_EQ(program_uniform_int(*program, "loaded_max_occupied_y"), highest);
    }
    // The closing batch has already rebuilt the field, so it must not be left dirty.
    EXPECT_FALSE(renderer.coarse_distance_field().dirty());
}

}  // namespace
}  // namespace voxmire
