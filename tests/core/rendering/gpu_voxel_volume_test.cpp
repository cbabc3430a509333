/*
 * Tests how the renderer's voxel volume keeps its state and publishes it to the probe program's
 * uniforms. The areas covered are loaded-world bounds mapped onto ring slots, render-distance
 * changes that resize the textures, the loaded maximum occupied Y carried through nested upload
 * batches, and clearing. Helpers build renderer settings and chunks whose cached highest Y is
 * chosen freely. Uniforms are read back with glGetUniformiv, so each check sees what the GPU
 * program actually holds rather than a CPU-side copy. Recorded `calls` show which side effects
 * ran.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/error_message.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/recording_voxel_texture_api.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

using testing::GlTestRenderer;

// Every test here uses this small window; the checks read uniforms and textures, never pixels.
constexpr PixelSize VOLUME_WINDOW{32, 32};

// Leaving `vertical` empty keeps the settings default; with a horizontal distance of 1 the volume
// then reports (1, 1).
RendererSettings settings_with_distances(int render_distance, std::optional<int> vertical = std::nullopt) {
    RendererSettings settings;
    settings.render_distance = render_distance;
    if (vertical) {
        settings.vertical_render_distance = *vertical;
    }
    return settings;
}

// A chunk with one stone voxel whose cached highest occupied Y is `highest`.
std::shared_ptr<Chunk> chunk_with_highest(ChunkCoord coord, std::int64_t highest) {
    ChunkBytes blocks{};
    blocks[0] = testing::STONE;
    auto chunk = std::make_shared<Chunk>(coord, blocks);
    // The cached highest Y is set directly and does not follow from the single stone at index 0,
    // so a test can place the maximum wherever it needs.
    chunk->set_highest_occupied_y(highest);
    return chunk;
}

int probe_int(GlShaderProgram& program, const char* name) {
    GLint value = 0;
    glGetUniformiv(program.glo(), glGetUniformLocation(program.glo(), name), &value);
    return value;
}

std::vector<int> probe_ints(GlShaderProgram& program, const char* name, int count) {
    // `count` must cover every component of the uniform (3 for an ivec3), because glGetUniformiv
    // writes all of them into the buffer.
    std::vector<GLint> values(static_cast<std::size_t>(count));
    glGetUniformiv(program.glo(), glGetUniformLocation(program.glo(), name), values.data());
    return {values.begin(), values.end()};
}

TEST(VoxelVolumeGlTest, BoundsPublishTheRingMappingOrFailWithoutChanges) {
    GlTestRenderer renderer(VOLUME_WINDOW, settings_with_distances(1));
    EXPECT_EQ(renderer.loaded_min_voxel(), (Int3{0, 0, 0}));
    auto& probe = renderer.probe_program();
    // Distance 1 gives an active window of 3 chunks (48 voxels) and 4 slots of 16 voxels per axis,
    // so 64. Distance 2 gives 5 chunks and 6 slots, so 96.
    EXPECT_EQ(probe_ints(probe, "fine_gpu_size", 3), (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(probe_int(probe, "max_dda_steps"), 160);
    EXPECT_EQ(probe_int(probe, "loaded_max_occupied_y"), EMPTY_HIGHEST_OCCUPIED_Y);
    EXPECT_EQ(probe_int(probe, "voxel_volume"), voxel_volume_sampler(VoxelVolumeTexture::BLOCK_IDS).texture_unit);

    // Span (48, 48, 48) matches the active size. The min chunk (-3, -2, 1) wraps mod 4 to slot (1,
    // 2, 1), the fine origin is slot × 16 = (16, 32, 16), the max coarse cell is max / 4 = (0, 4,
    // 16), and the sky origin takes the fine origin's x and z.
    renderer.set_loaded_world_bounds({-48, -32, 16}, {0, 16, 64});
    EXPECT_EQ(renderer.voxel_ring_mapping().loaded_min_chunk_slot, (Int3{1, 2, 1}));
    EXPECT_EQ(probe_ints(probe, "fine_gpu_origin", 3), (std::vector<int>{16, 32, 16}));
    EXPECT_EQ(probe_ints(probe, "loaded_max_coarse_cell", 3), (std::vector<int>{0, 4, 16}));
    EXPECT_EQ(probe_ints(probe, "sky_gpu_origin", 2), (std::vector<int>{16, 16}));

    const auto before = renderer.voxel_ring_mapping();
    renderer.calls.clear();
    // Both rejected bounds must leave the mapping and the recorded calls untouched. The first is
    // not chunk-aligned, and the second spans 64 in x against an active size of 48.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { renderer.set_loaded_world_bounds({-47, -32, 16}, {1, 16, 64}); }),
              "Loaded voxel bounds must be chunk-aligned: min=(-47, -32, 16), max=(1, 16, 64), chunk_size=16");
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { renderer.set_loaded_world_bounds({-48, -32, 16}, {16, 16, 64}); }),
              "Loaded voxel window must exactly match active window size: min=(-48, -32, 16), max=(16, 16, 64), "
              "span=(64, 48, 48), active_size=(48, 48, 48)");
    EXPECT_EQ(renderer.voxel_ring_mapping(), before);
    EXPECT_TRUE(renderer.calls.empty());
}

TEST(VoxelVolumeGlTest, RenderDistancesRebuildTheVolumeOnlyWhenTheyChange) {
    GlTestRenderer renderer(VOLUME_WINDOW, settings_with_distances(1));
    // A missing vertical distance matches here because it resolves to the horizontal value.
    // Negative values throw even from the query.
    EXPECT_TRUE(renderer.render_distances_match(RenderDistances::from_chunks(1, std::nullopt)));
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { renderer.render_distances_match(RenderDistances::from_chunks(-1, 2)); }),
              "render distances must be zero or greater.");
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { renderer.set_render_distances(RenderDistances::from_chunks(2, -1)); }),
              "render distances must be zero or greater.");
    EXPECT_EQ(renderer.voxel_window_layout().render_distance, 1);
    // What the start-up hands the scene's chunk window.
    EXPECT_EQ(renderer.voxel_volume().render_distances(), RenderDistances::from_chunks(1, 1));

    // Returns true because the distances changed. The textures grow to 96³, and the static
    // bindings are refreshed exactly once.
    EXPECT_TRUE(renderer.set_render_distances(RenderDistances::from_chunks(2, std::nullopt)));
    EXPECT_EQ(renderer.voxel_window_layout().vertical_render_distance, 2);
    EXPECT_EQ(renderer.voxel_volume().render_distances(), RenderDistances::from_chunks(2, 2));
    EXPECT_EQ(renderer.voxel_texture(VoxelVolumeTexture::BLOCK_IDS).size, (Int3{96, 96, 96}));
    EXPECT_EQ(probe_ints(renderer.probe_program(), "fine_gpu_size", 3), (std::vector<int>{96, 96, 96}));
    EXPECT_EQ(std::count(renderer.calls.begin(), renderer.calls.end(), "refresh_static_gpu_bindings_after_voxel_resize"), 1);
    renderer.calls.clear();
    // (2, 2) equals the resolved (2, nullopt), so nothing is rebuilt and no call is recorded.
    EXPECT_FALSE(renderer.set_render_distances(RenderDistances::from_chunks(2, 2)));
    EXPECT_TRUE(renderer.calls.empty());
}

// The rebuilt bindings write the empty sentinel directly; the value cache must not keep the old
// maximum, or the same maximum published after the reload never reaches the program.
TEST(VoxelVolumeGlTest, TheMaximumPublishedAfterAReloadReachesTheProgram) {
    GlTestRenderer renderer(VOLUME_WINDOW, settings_with_distances(1));
    auto chunk = chunk_with_highest({0, 0, 0}, 7);
    renderer.upload_chunk(*chunk);
    EXPECT_EQ(probe_int(renderer.probe_program(), "loaded_max_occupied_y"), 7);

    ASSERT_TRUE(renderer.set_render_distances(RenderDistances::from_chunks(2, std::nullopt)));
    // The rebuild resets the uniform to the empty sentinel, so uploading the same 7 again has to
    // be seen as a change.
    EXPECT_EQ(probe_int(renderer.probe_program(), "loaded_max_occupied_y"), EMPTY_HIGHEST_OCCUPIED_Y);
    auto reloaded = chunk_with_highest({0, 0, 0}, 7);
    renderer.clear_voxel_volume();
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(std::vector{reloaded});
    renderer.end_chunk_upload_batch();
    EXPECT_EQ(renderer.loaded_max_occupied_y(), 7);
    EXPECT_EQ(probe_int(renderer.probe_program(), "loaded_max_occupied_y"), 7);
}

// Batches nest. Only the outermost end rescans and sends the uniform, and it does so once.
TEST(VoxelVolumeGlTest, BatchesPublishTheHighestYOnceAtTheOutermostEnd) {
    GlTestRenderer renderer(VOLUME_WINDOW, settings_with_distances(1));
    renderer.upload_chunk(*chunk_with_highest({0, 0, 0}, 80));
    EXPECT_EQ(renderer.loaded_max_occupied_y(), 80);

    renderer.calls.clear();
    renderer.begin_chunk_upload_batch();
    renderer.begin_chunk_upload_batch();
    // Lowering slot (0,0,0) from 80 to 40 inside the batch is not published yet. The inner end at
    // depth 1 still leaves 80 in place.
    renderer.upload_chunk(*chunk_with_highest({0, 0, 0}, 40));
    renderer.upload_chunk(*chunk_with_highest({1, 0, 0}, 60));
    renderer.end_chunk_upload_batch();
    EXPECT_EQ(renderer.loaded_max_occupied_y(), 80);
    renderer.end_chunk_upload_batch();
    // The outermost end rescans both slots, giving max(40, 60) = 60.
    EXPECT_EQ(renderer.loaded_max_occupied_y(), 60);
    EXPECT_EQ(std::count_if(renderer.calls.begin(), renderer.calls.end(),
                            [](const std::string& call) { return call.starts_with("set_loaded_max_occupied_y_uniform"); }),
              1);
    EXPECT_EQ(probe_int(renderer.probe_program(), "loaded_max_occupied_y"), 60);

    // Outside a batch, lowering the slot that holds the maximum rescans; raising publishes at once.
    renderer.upload_chunk(*chunk_with_highest({1, 0, 0}, 20));
    // Slot (1,0,0) drops from 60 to 20, so the rescan finds 40 in slot (0,0,0).
    EXPECT_EQ(renderer.loaded_max_occupied_y(), 40);
    renderer.upload_chunk(*chunk_with_highest({2, 0, 0}, 90));
    EXPECT_EQ(renderer.loaded_max_occupied_y(), 90);

    // Depth is already zero here, so an extra end throws StateError.
    EXPECT_EQ(testing::error_message_of<StateError>([&] { renderer.end_chunk_upload_batch(); }),
              "end_chunk_upload_batch() called without a matching begin.");
}

TEST(VoxelVolumeGlTest, ClearingEmptiesEverythingOnceAndKeepsTheBounds) {
    auto log = std::make_shared<std::vector<testing::RecordedTextureWrite>>();
    // The recording texture API logs every write. Construction fills all seven volume textures
    // once each.
    GlTestRenderer renderer(VOLUME_WINDOW, settings_with_distances(1), make_opengl_timer_query_api(),
                            std::make_unique<testing::RecordingVoxelTextureApi>(log));
    EXPECT_EQ(log->size(), 7U);
    EXPECT_TRUE(std::all_of(log->begin(), log->end(), [](const auto& write) { return write.fill; }));
    renderer.set_loaded_world_bounds({0, 0, 0}, {48, 48, 48});
    renderer.upload_chunk(*chunk_with_highest({1, 1, 1}, 20));
    EXPECT_FALSE(renderer.voxel_volume().is_clear());

    log->clear();
    renderer.calls.clear();
    // Clearing fills all seven textures again and resets the maximum to the sentinel. It keeps the
    // loaded bounds and ends with the after-clear hook.
    renderer.clear_voxel_volume();
    EXPECT_EQ(log->size(), 7U);
    EXPECT_TRUE(renderer.voxel_volume().is_clear());
    EXPECT_EQ(renderer.loaded_max_occupied_y(), EMPTY_HIGHEST_OCCUPIED_Y);
    EXPECT_EQ(renderer.loaded_min_voxel(), (Int3{0, 0, 0}));
    EXPECT_EQ(renderer.loaded_max_voxel(), (Int3{48, 48, 48}));
    EXPECT_EQ(renderer.calls.back(), "after_voxel_volume_clear");

    log->clear();
    renderer.calls.clear();
    // A second clear on an already clear volume writes nothing and runs no hooks.
    renderer.clear_voxel_volume();
    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(renderer.calls.empty());
}

}  // namespace
}  // namespace voxmire
