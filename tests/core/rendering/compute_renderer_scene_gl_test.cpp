// The compute backend's scene buffers on a real window under Xvfb, built with the deferred
// start-up from small fixture programs: the box buffer read back from the driver (records,
// candidate list, tile ranges and tile indices at their fixed offsets), frames that must write
// nothing (a sentinel filled into the buffer survives them), the scenes without lists, and the
// four primary-box uniforms read back from the selected program.
#include "core/rendering/compute_renderer.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/primary_box_culling.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/error_message.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// A byte pattern filled into the whole box buffer. Any byte still equal to it after an upload was
// not written by that upload.
constexpr std::byte SCENE_UPLOAD_SENTINEL{0xAB};

std::shared_ptr<Box> scene_upload_box(const Vec3f& origin, const Vec3f& size, bool local_player = false) {
    // Every test box shares the same third vector and false flag; only origin, size and the
    // local-player flag vary.
    return std::make_shared<Box>(origin, size, Vec3f{0.5F, 0.5F, 0.5F}, false, local_player);
}

// Reads count 32-bit words starting at a byte offset into the buffer.
std::vector<std::uint32_t> buffer_words(const GpuStorageBuffer& buffer, std::size_t offset, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(offset),
                       static_cast<GLsizeiptr>(count * sizeof(std::uint32_t)), words.data());
    return words;
}

// Reads back the buffer's full reserved size, not just the used part.
std::vector<std::byte> buffer_bytes(const GpuStorageBuffer& buffer) {
    std::vector<std::byte> bytes(buffer.reserved_bytes());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    return bytes;
}

void fill_with_sentinel(const GpuStorageBuffer& buffer) {
    const std::vector<std::byte> sentinel(buffer.reserved_bytes(), SCENE_UPLOAD_SENTINEL);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name());
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(sentinel.size()), sentinel.data());
}

bool holds_only_sentinel(std::span<const std::byte> bytes) {
    // An empty span counts as all-sentinel.
    return std::ranges::all_of(bytes, [](std::byte b) { return b == SCENE_UPLOAD_SENTINEL; });
}

std::vector<int> program_ints(ShaderProgram& program, const char* name, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    const GLint location = glGetUniformLocation(program.glo(), name);
    // A negative location means the program has no active uniform by that name, and the name is
    // printed with the failure.
    EXPECT_GE(location, 0) << name;
    // Reads count integers, so count = 2 reads both components of a two-component uniform.
    glGetUniformiv(program.glo(), location, values.data());
    return values;
}

std::vector<float> program_floats(ShaderProgram& program, const char* name, int count) {
    std::vector<float> values(static_cast<std::size_t>(count));
    // Unlike program_ints, this does not check the uniform location.
    glGetUniformfv(program.glo(), glGetUniformLocation(program.glo(), name), values.data());
    return values;
}

struct PrimaryBoxUniforms {
    int num_indices = 0;
    int num_tile_indices = 0;
    std::vector<int> grid;
    std::vector<float> scale;
};

PrimaryBoxUniforms read_primary_box_uniforms(ShaderProgram& program) {
    // The grid is read as two ints and the scale as two floats, in the order columns then rows.
    return {program_ints(program, "num_primary_box_indices", 1)[0],
            program_ints(program, "num_primary_box_tile_indices", 1)[0],
            program_ints(program, "primary_box_tile_grid_size", 2), program_floats(program, "primary_box_tile_scale", 2)};
}

class ComputeRendererSceneGlTest : public ::testing::Test {
protected:
    // Points the shader binary cache at the temp root. The initializer can use root_ because root_
    // is declared, and so built, before cache_env_.
    ComputeRendererSceneGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {
        testing::write_compute_fixture_shaders(shaders_);
        RendererSettings settings;
        // Uses the deferred start-up, so the renderer is built from the small fixture programs
        // written just above.
        settings.defer_full_shader_compile = true;
        settings.render_distance = 1.0;
        ComputeRendererOptions options;
        options.shader_dir = shaders_;
        // The 64x48 render size matches the hidden window.
        renderer_ = std::make_unique<ComputeRenderer>(PixelSize{64, 48}, settings, std::nullopt, options);
        // Box 0 ahead, box 1 behind the camera, box 2 ahead to the right and up, box 3 the
        // local player around the camera.
        scene_.box_list = {scene_upload_box({0.0F, 0.0F, -10.0F}, {2.0F, 2.0F, 2.0F}),
                           scene_upload_box({0.0F, 0.0F, 10.0F}, {2.0F, 2.0F, 2.0F}),
                           scene_upload_box({5.0F, 2.0F, -12.0F}, {1.0F, 1.0F, 1.0F}),
                           scene_upload_box({0.0F, -0.9F, 0.0F}, {0.6F, 1.8F, 0.6F}, true)};
    }

    // The box buffer is the storage buffer bound at BOX_BUFFER_BINDING.
    const GpuStorageBuffer& box_buffer() const { return *renderer_->storage_buffer(BOX_BUFFER_BINDING); }

    // Builds the lists the upload should produce on the CPU, from the same boxes, camera, render
    // size and camera plane scale.
    std::optional<PrimaryBoxTileLists> expected_tile_lists(std::span<const std::uint32_t> candidates) const {
        return conservative_primary_box_tile_lists(scene_.box_list, candidates, camera_, renderer_->render_size(),
                                                   renderer_->camera_plane_scale());
    }

    // Renders a frame, then checks the values in effect and those the selected program holds.
    void expect_uniforms_in_effect(int num_indices, int num_tile_indices, TileGridSize grid) {
        renderer_->render(scene_, camera_);
        EXPECT_EQ(renderer_->scene_buffers().num_primary_box_indices(), num_indices);
        EXPECT_EQ(renderer_->scene_buffers().num_primary_box_tile_indices(), num_tile_indices);
        EXPECT_EQ(renderer_->scene_buffers().primary_box_tile_grid_size(), grid);
        EXPECT_FALSE(renderer_->scene_buffers().primary_box_uniforms_dirty());
        const PrimaryBoxUniforms sent = read_primary_box_uniforms(*renderer_->compute_program("compute_prog"));
        const PixelSize size = renderer_->render_size();
        EXPECT_EQ(sent.num_indices, num_indices);
        EXPECT_EQ(sent.num_tile_indices, num_tile_indices);
        EXPECT_EQ(sent.grid, (std::vector<int>{grid.columns, grid.rows}));
        // The scale is grid cells per pixel on each axis. For example, a 16x9 grid at 64x48 gives
        // 0.25 and 0.1875.
        EXPECT_EQ(sent.scale, (std::vector<float>{static_cast<float>(grid.columns) / static_cast<float>(size.width),
                                                  static_cast<float>(grid.rows) / static_cast<float>(size.height)}));
    }

    // Members are built in declaration order. The temp root and cache variable come first, then
    // the GL context, and the renderer last. They are destroyed in reverse, so the renderer goes
    // before its context.
    testing::TempDir root_;
    fs::path shaders_ = root_ / "shaders";
    testing::ScopedEnv cache_env_;
    testing::HiddenGlContext window_{64, 48};
    std::unique_ptr<ComputeRenderer> renderer_;
    testing::FakeRenderScene scene_;
    CameraView camera_;
};

TEST_F(ComputeRendererSceneGlTest, TheBoxBufferHoldsRecordsCandidatesTileRangesAndIndicesAtTheirOffsets) {
    const RenderScenePayload payload = renderer_->upload_render_scene(scene_, camera_);

    // Box 1, behind the camera, is dropped. Box 3, the local player, stays in the packed candidate
    // list even though it never appears in the tile indices.
    const std::vector<std::uint32_t> candidates{0, 2, 3};
    ASSERT_EQ(renderer_->scene_buffers().packed_primary_box_indices(), candidates);
    const std::optional<PrimaryBoxTileLists> lists = expected_tile_lists(candidates);
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->grid_size, (TileGridSize{16, 9}));
    ASSERT_FALSE(lists->indices.empty());
    for (const std::uint32_t index : lists->indices) {
        EXPECT_NE(index, 3U) << "the local player's box is never listed";
    }

    // Records start at byte 0, the candidates at 65536 and the tile ranges at 69632. There are 576
    // range pairs of 8 bytes each, or 4608 bytes, so the tile indices start at 69632 + 4608 =
    // 74240.
    const std::vector<std::byte> read_back = buffer_bytes(box_buffer());
    const SharedBytes records = pack_items_as_ssbo_bytes(scene_.box_list);
    EXPECT_TRUE(payload.box_bytes == records);
    EXPECT_TRUE(std::ranges::equal(std::span(read_back).first(records.size()), records.span()));
    EXPECT_EQ(buffer_words(box_buffer(), 65536, 3), candidates);
    const std::vector<std::uint32_t> pairs = buffer_words(box_buffer(), 69632, 2 * 576);
    for (std::size_t tile = 0; tile < 576; ++tile) {
        // Only 16*9 = 144 of the 576 range slots are in use, and each slot past the grid must hold
        // a default TileRange.
        const TileRange range = tile < lists->ranges.size() ? lists->ranges[tile] : TileRange{};
        EXPECT_EQ(pairs[2 * tile], range.start) << tile;
        EXPECT_EQ(pairs[2 * tile + 1], range.count) << tile;
    }
    EXPECT_EQ(buffer_words(box_buffer(), 74240, lists->indices.size()), lists->indices);
    // The tiles round the centre of the picture list the box straight ahead.
    const TileRange centre = lists->ranges[4 * 16 + 8];
    ASSERT_GE(centre.count, 1U);
    EXPECT_EQ(lists->indices[centre.start], 0U);

    expect_uniforms_in_effect(3, static_cast<int>(lists->indices.size()), {16, 9});
}

TEST_F(ComputeRendererSceneGlTest, AnUnchangedFrameWritesNothingAndAChangeWritesOnlyWhatChanged) {
    renderer_->upload_render_scene(scene_, camera_);
    fill_with_sentinel(box_buffer());
    // Keeps the address of the packed candidate list, to show later that the list was not rebuilt.
    const auto* packed_before = renderer_->scene_buffers().packed_primary_box_indices()->data();

    renderer_->upload_render_scene(scene_, camera_);
    // The revision goes up but the repacked bytes are the same, so nothing must be written.
    ++scene_.boxes_rev;  // repacked, the same bytes
    renderer_->upload_render_scene(scene_, camera_);
    EXPECT_TRUE(holds_only_sentinel(buffer_bytes(box_buffer())));
    EXPECT_EQ(renderer_->scene_buffers().packed_primary_box_indices()->data(), packed_before);

    // Turned to the left, box 2 leaves the picture: the lists change, the records do not.
    camera_.front = {-0.6, 0.0, -0.8};
    camera_.right = {0.8, 0.0, -0.6};
    renderer_->upload_render_scene(scene_, camera_);
    const std::vector<std::byte> read_back = buffer_bytes(box_buffer());
    // Only the records region is checked here: it stays sentinel because the records did not
    // change.
    EXPECT_TRUE(holds_only_sentinel(std::span(read_back).first(BOX_INDEX_BUFFER_OFFSET)));
    const std::vector<std::uint32_t> candidates{0, 3};
    EXPECT_EQ(renderer_->scene_buffers().packed_primary_box_indices(), candidates);
    EXPECT_EQ(buffer_words(box_buffer(), 65536, 2), candidates);
    const std::optional<PrimaryBoxTileLists> lists = expected_tile_lists(candidates);
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ(buffer_words(box_buffer(), 74240, lists->indices.size()), lists->indices);

    // Without boxes nothing is written; boxes that come back are written again in full.
    const auto boxes = scene_.box_list;
    // An empty box list writes nothing at all, not even the index or tile regions.
    scene_.box_list.clear();
    fill_with_sentinel(box_buffer());
    renderer_->upload_render_scene(scene_, camera_);
    EXPECT_TRUE(holds_only_sentinel(buffer_bytes(box_buffer())));
    scene_.box_list = boxes;
    // boxes_rev is not bumped across the clear and the restore, yet the boxes are written again,
    // so this rewrite does not depend on a revision bump.
    renderer_->upload_render_scene(scene_, camera_);
    EXPECT_EQ(buffer_words(box_buffer(), 65536, 2), candidates);
    EXPECT_EQ(buffer_words(box_buffer(), 74240, lists->indices.size()), lists->indices);
    // The first record word holds the bits of -1.0F and no longer the sentinel, so the records
    // were rewritten.
    EXPECT_EQ(buffer_words(box_buffer(), 0, 1)[0], std::bit_cast<std::uint32_t>(-1.0F));
}

TEST_F(ComputeRendererSceneGlTest, ARenderSizeChangeRecomputesTheListsAndResendsTheFourUniforms) {
    renderer_->render(scene_, camera_);
    const PrimaryBoxUniforms before = read_primary_box_uniforms(*renderer_->compute_program("compute_prog"));
    // The first render sends a scale of 16/64 and 9/48 for the 64x48 render size.
    EXPECT_EQ(before.scale, (std::vector<float>{16.0F / 64.0F, 9.0F / 48.0F}));
    renderer_->render(scene_, camera_);
    EXPECT_FALSE(renderer_->scene_buffers().primary_box_uniforms_dirty());

    // A render scale of 0.5 halves the size to 32x24 and marks the uniforms dirty until the next
    // render sends them.
    renderer_->set_render_scale(0.5);
    ASSERT_EQ(renderer_->render_size(), (PixelSize{32, 24}));
    EXPECT_TRUE(renderer_->scene_buffers().primary_box_uniforms_dirty());
    const std::vector<std::uint32_t> candidates{0, 2, 3};
    const std::optional<PrimaryBoxTileLists> lists = expected_tile_lists(candidates);
    ASSERT_TRUE(lists.has_value());
    // The grid comes from the recomputed lists and is not assumed to stay 16x9.
    expect_uniforms_in_effect(3, static_cast<int>(lists->indices.size()), lists->grid_size);
    EXPECT_EQ(buffer_words(box_buffer(), 74240, lists->indices.size()), lists->indices);
}

TEST_F(ComputeRendererSceneGlTest, ScenesWithoutListsSendTheirCounts) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Box>> boxes;
        std::optional<std::vector<std::uint32_t>> packed;
        int num_indices;
        bool tile_lists;
    };
    // With no boxes, the packed list is absent and the count is -1. A lone local player gives an
    // empty list and a count of 0. When every box is a candidate, the packed list is absent and
    // the count is -1, but tile lists still exist.
    const std::vector<Case> cases{
        {"no boxes", {}, std::nullopt, -1, false},
        {"only the local player", {scene_upload_box({0.0F, -0.9F, 0.0F}, {0.6F, 1.8F, 0.6F}, true)},
         std::vector<std::uint32_t>{}, 0, false},
        {"every box a candidate",
         {scene_upload_box({0.0F, 0.0F, -10.0F}, {2.0F, 2.0F, 2.0F}),
          scene_upload_box({-3.0F, 1.0F, -8.0F}, {1.0F, 1.0F, 1.0F})},
         std::nullopt, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_.box_list = c.boxes;
        // The renderer keeps its state from case to case, so each case bumps the revision and
        // refills the sentinel first.
        ++scene_.boxes_rev;
        fill_with_sentinel(box_buffer());
        renderer_->upload_render_scene(scene_, camera_);
        EXPECT_EQ(renderer_->scene_buffers().packed_primary_box_indices(), c.packed);
        const std::vector<std::byte> read_back = buffer_bytes(box_buffer());
        // In every case, none of the 4096 bytes at BOX_INDEX_BUFFER_OFFSET are written.
        EXPECT_TRUE(holds_only_sentinel(std::span(read_back).subspan(BOX_INDEX_BUFFER_OFFSET, 4096)));
        if (c.tile_lists) {
            const std::vector<std::uint32_t> all{0, 1};
            const std::optional<PrimaryBoxTileLists> lists = expected_tile_lists(all);
            ASSERT_TRUE(lists.has_value());
            EXPECT_EQ(buffer_words(box_buffer(), 74240, lists->indices.size()), lists->indices);
            expect_uniforms_in_effect(c.num_indices, static_cast<int>(lists->indices.size()), {16, 9});
        } else {
            // With no tile lists, everything from the tile ranges onward stays sentinel, and the
            // tile index count sent is -1.
            EXPECT_TRUE(holds_only_sentinel(std::span(read_back).subspan(BOX_TILE_RANGE_BUFFER_OFFSET)));
            expect_uniforms_in_effect(c.num_indices, -1, {16, 9});
        }
    }
}

TEST_F(ComputeRendererSceneGlTest, TooManyBoxesFailBeforeTheListsChange) {
    renderer_->upload_render_scene(scene_, camera_);
    // Fills the list with 1025 copies of one box, which is one more than the stated capacity of
    // 1024.
    scene_.box_list.assign(1025, scene_upload_box({0.0F, 0.0F, -10.0F}, {1.0F, 1.0F, 1.0F}));
    ++scene_.boxes_rev;
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { renderer_->upload_render_scene(scene_, camera_); }),
              "Too many boxes for compute renderer: count=1025, capacity=1024");
    // The failed upload keeps the candidate list and count from the first upload.
    EXPECT_EQ(renderer_->scene_buffers().packed_primary_box_indices(), (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(renderer_->scene_buffers().num_primary_box_indices(), 3);
}

}  // namespace
}  // namespace voxmire
