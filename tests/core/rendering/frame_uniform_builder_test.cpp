/*
 * Checks how the renderer's frame uniform builder turns scene and camera data into frame state and
 * uniform values. It starts with pure functions of world time and fluid state. A GL fixture then
 * fills a fake scene with air chunks, edits single cells, and asks the builder about the camera's
 * medium, cloud drift, viewmodel light and uploaded uniforms. Every helper reaches the builder
 * through `renderer.frame_uniforms()`, so state a call leaves behind is seen by the next call; the
 * cloud-drift expectations depend on this. The last test checks the declared uniform lists against
 * a probe program's active uniforms and reads the uploaded values back from it.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <variant>
#include <string>
#include <vector>

#include "core/rendering/frame_state.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/gl_uniform_type.hpp"
#include "support/test_block_ids.hpp"
#include "world/block_registry.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

using testing::GlTestRenderer;

// A small pixel size for the test renderer; none of these tests reads pixels back.
constexpr PixelSize RENDERER_FRAME_STATE_WINDOW{32, 32};

TEST(FrameStateTest, FluidTextureOffsetsFollowWorldTime) {
    EXPECT_EQ(fluid_texture_offsets_for_world_time(0.25), (std::array<double, 4>{0.0594410322684471, -0.2, 0.0, 0.0}));
    EXPECT_EQ(fluid_texture_offsets_for_world_time(0.55), (std::array<double, 4>{0.0, -0.5, -0.1, -0.06326342173172043}));
    EXPECT_EQ(fluid_texture_offsets_for_world_time(7.25),
              (std::array<double, 4>{0.0594410322684471, -0.2, -0.4, -0.36326342173172044}));
    EXPECT_EQ(still_water_texture_offset_for_world_time(7.25), (std::array<double, 2>{0.0594410322684471, -0.3}));
    // A negative world time gives the same offsets as time zero.
    EXPECT_EQ(fluid_texture_offsets_for_world_time(-3.0), fluid_texture_offsets_for_world_time(0.0));
    // State 136 renders a full cell tall, while level 4 renders four ninths of a cell, so the
    // level height scale is one ninth.
    EXPECT_EQ(fluid_render_height_for_state(136), 1.0);
    EXPECT_EQ(fluid_render_height_for_state(4), 4.0 * (1.0 / 9.0));
}

// A 3 x 3 x 3 window of committed chunks around the origin, every cell air.
class FrameStateGlTest : public ::testing::Test {
protected:
    // Builds 27 chunks with coordinates -1 to 1 on each axis, all air, so any cell in the loaded
    // bounds below has a chunk to edit.
    FrameStateGlTest() : renderer(RENDERER_FRAME_STATE_WINDOW) {
        for (std::int64_t z = -1; z <= 1; ++z) {
            for (std::int64_t y = -1; y <= 1; ++y) {
                for (std::int64_t x = -1; x <= 1; ++x) {
                    scene.chunks[{x, y, z}] = std::make_shared<Chunk>(ChunkCoord{x, y, z});
                }
            }
        }
        // The bounds run from -16 up to 32 exclusive on each axis. The fluid test at y = 31 relies
        // on y = 32 lying outside them.
        renderer.set_loaded_world_bounds({-16, -16, -16}, {32, 32, 32});
    }

    // Splits a world cell into its chunk and its local coordinates and writes the block id and
    // fluid state there. The cell must lie in one of the fixture's chunks.
    void set_fluid(const WorldCell& cell, std::uint8_t block, int state) {
        Chunk& chunk = *scene.chunks.at(chunk_of_cell(cell));
        const auto local = local_of_cell(cell);
        chunk.set_block_local(local[0], local[1], local[2], block, state);
    }

    FrameUniformBuilder& builder() { return renderer.frame_uniforms(); }

    // Asks about the rendered fluid surface, which may sit below the top of the cell or be tilted,
    // rather than about the block boundary.
    bool below(double x, double y, double z) {
        return builder().camera_is_below_rendered_fluid_surface(scene, {x, y, z});
    }

    // Builds a frame with no selection and no breaking cell. Only the viewmodel box count is set,
    // and the cloud flag comes from the renderer's graphics toggles.
    RendererFrameState frame(const CameraView& camera, std::int64_t viewmodel_boxes = 0) {
        return builder().build_frame_state(scene, camera, std::nullopt, std::nullopt,
                                           FrameStateCounts{viewmodel_boxes, 0, 0, 0}, renderer.graphics_toggles().clouds_enabled);
    }

    testing::FakeRenderScene scene;
    GlTestRenderer renderer;
};

TEST_F(FrameStateGlTest, CameraMediumFollowsTheRenderedSurface) {
    set_fluid({2, 3, 2}, testing::WATER, 8);
    // Level 8 in cell y = 3 renders 8/9 of a cell tall, set 0.0001 lower, giving about 3.8888. A
    // point a hair below it counts as under the fluid; the surface itself does not.
    const double surface = 3.0 + 8.0 / 9.0 - 0.0001;
    EXPECT_TRUE(below(2.5, surface - 1e-9, 2.5));
    EXPECT_FALSE(below(2.5, surface, 2.5));

    set_fluid({2, 3, 2}, testing::WATER, 0);  // a legacy water block counts as full
    EXPECT_TRUE(below(2.5, surface - 1e-9, 2.5));
    EXPECT_FALSE(below(2.5, surface, 2.5));

    // Falling water, like water with more water above it, fills the whole cell, so y = 3.99 is
    // still under it.
    set_fluid({2, 3, 2}, testing::WATER, 131);  // falling
    EXPECT_TRUE(below(2.5, 3.99, 2.5));
    set_fluid({2, 3, 2}, testing::WATER, 8);
    set_fluid({2, 4, 2}, testing::WATER, 8);  // water above
    EXPECT_TRUE(below(2.5, 3.99, 2.5));
    set_fluid({2, 31, 2}, testing::WATER, 8);  // the cell above lies outside the bounds
    EXPECT_TRUE(below(2.5, 31.99, 2.5));

    // Level 4 between air to the west and a full neighbour to the east tilts up towards the east.
    set_fluid({8, 3, 8}, testing::WATER, 4);
    set_fluid({9, 3, 8}, testing::WATER, 8);
    // Worked numbers: h4 ≈ 0.4444 and h8 ≈ 0.8889, so the x gradient is 0.2222 and the base is
    // 0.3333. The surface is 3.3554 at x = 8.1 and 3.5332 at x = 8.9.
    const double h4 = 4.0 * (1.0 / 9.0);
    const double h8 = 8.0 * (1.0 / 9.0);
    const double gradient_x = 0.5 * (h8 - h4);
    const double base = h4 - 0.5 * gradient_x;
    const double west_edge = 3.0 + base + gradient_x * 0.1 - 0.0001;
    const double east_edge = 3.0 + base + gradient_x * 0.9 - 0.0001;
    EXPECT_FALSE(below(8.1, west_edge, 8.5));
    EXPECT_TRUE(below(8.1, west_edge - 1e-9, 8.5));
    // At x = 8.9 the surface has risen to about 3.533, so a height just above the west edge is
    // still under it.
    EXPECT_TRUE(below(8.9, west_edge + 0.01, 8.5));
    EXPECT_FALSE(below(8.9, east_edge, 8.5));

    // Water without being below the surface: the program choice sees air.
    set_fluid({2, 4, 2}, testing::AIR, 0);
    // The cell at y = 3 still holds level 8 water and y = 4 is air again, so y = 3.95 lies above
    // the 3.8888 surface.
    CameraView camera;
    camera.position = {2.5, 3.95, 2.5};
    const auto state = frame(camera);
    // The camera cell's block id is still reported (water is id 5 here), but it is not underwater,
    // and program selection gets 0.
    EXPECT_EQ(state.camera_block_id, 5);
    EXPECT_EQ(state.camera_underwater, 0);
    EXPECT_EQ(GlTestRenderer::_camera_block_id_for_program_selection(state), 0);
}

TEST_F(FrameStateGlTest, SkyProgramChoiceHasHysteresis) {
    // The choice is exercised only with a sky program marked as present.
    renderer.has_sky_program = true;
    std::vector<bool> choices;
    // Turning on needs more than 0.75: 0.74 and 0.75 stay off and 0.76 switches on. Once on, 0.70
    // keeps it on, and it only drops at 0.64. After that, 0.70 stays off.
    for (const double front_y : {0.74, 0.76, 0.70, 0.64, 0.70, 0.75}) {
        choices.push_back(renderer._should_use_sky_column_top_program(0, {0.0, front_y, 0.0}));
    }
    EXPECT_EQ(choices, (std::vector<bool>{false, true, true, false, false, false}));
    EXPECT_TRUE(renderer._should_use_sky_column_top_program(0, {0.0, 0.8, 0.0}));
    // A first argument of 5 refuses the choice even at 0.8. The following 0.7 then stays off, so
    // the earlier on-state was not kept.
    EXPECT_FALSE(renderer._should_use_sky_column_top_program(5, {0.0, 0.8, 0.0}));
    EXPECT_FALSE(renderer._should_use_sky_column_top_program(0, {0.0, 0.7, 0.0}));
}

TEST_F(FrameStateGlTest, CloudDriftWrapsAtTheTileSize) {
    const std::array<double, 2> wind{0.55, 0.18};
    EXPECT_EQ(builder().update_cloud_wind_offset(0.0, wind), (std::array<double, 2>{0.0, 0.0}));
    // The drift is time times wind: 1000 × 0.55 = 550 and 1000 × 0.18 = 180.
    EXPECT_EQ(builder().update_cloud_wind_offset(1000.0, wind), (std::array<double, 2>{550.0, 180.0}));
    // At 2000 the x drift of 1100 comes back as 332, so it wrapped by 768. The y drift of 360 has
    // not reached the wrap.
    EXPECT_EQ(builder().update_cloud_wind_offset(2000.0, wind), (std::array<double, 2>{332.0, 360.0}));
    // Going back to time 10 gives zero, not 10 times the wind, so the result depends on earlier
    // calls and not only on the time passed in.
    EXPECT_EQ(builder().update_cloud_wind_offset(10.0, wind), (std::array<double, 2>{0.0, 0.0}));
}

TEST_F(FrameStateGlTest, ViewmodelLightSamplesTheCellsAroundTheCamera) {
    // Above the window's top inside its X/Z range every cell is open sky.
    const auto [above, direct_above] = builder().sample_interpolated_viewmodel_light(scene, {3.2, 40.0, 3.7});
    // Result order is red, green, blue, then sky. Open sky gives no block light, full sky and a
    // direct sky flag.
    EXPECT_EQ(above, (std::array<double, 4>{0.0, 0.0, 0.0, 1.0}));
    EXPECT_TRUE(direct_above);

    // Block light 3-3-2 red 7, green 0, blue 3 everywhere in chunk (0, 0, 0) and sky 15 in its even
    // cells: a point at cell centres reads the cell alone.
    auto light = std::make_shared<ChunkBytes>();
    light->fill(0xE3);
    auto sky = std::make_shared<PackedSkyLight>();
    sky->fill(0x0F);
    scene.chunks.at({0, 0, 0})->set_block_light(light);
    scene.chunks.at({0, 0, 0})->set_sky_light(sky);
    const auto [inside, direct] = builder().sample_interpolated_viewmodel_light(scene, {4.5, 4.5, 4.5});
    // Each block light channel is scaled by its own maximum, so red 7 and blue 3 both come out as
    // 1.0, and sky 15 gives 1.0.
    EXPECT_EQ(inside, (std::array<double, 4>{1.0, 0.0, 1.0, 1.0}));
    EXPECT_TRUE(direct);
    // The neighbouring odd cell has sky 0 and so has no direct sky.
    const auto [odd, odd_direct] = builder().sample_interpolated_viewmodel_light(scene, {5.5, 4.5, 4.5});
    EXPECT_EQ(odd[3], 0.0);
    EXPECT_FALSE(odd_direct);

    // A cell of the window whose chunk is missing gives no light.
    scene.chunks.erase({1, 1, 1});
    // The point 24.5 lies in the erased chunk, so even the sky channel is zero.
    const auto [missing, missing_direct] = builder().sample_interpolated_viewmodel_light(scene, {24.5, 24.5, 24.5});
    EXPECT_EQ(missing, (std::array<double, 4>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_FALSE(missing_direct);

    // A held torch (an emissive first viewmodel box) samples nothing.
    scene.oriented_box_list.push_back(std::make_shared<OrientedBox>(
        Vec3f{0.0f, 0.0f, 0.0f}, Vec3f{0.1f, 0.1f, 0.1f}, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1},
        Vec3f{1, 1, 1}, true));
    CameraView camera;
    camera.position = {3.2, 40.0, 3.7};
    const auto held_torch = frame(camera, 1);
    // The emissive first box switches sampling off even though the camera stands in open sky.
    EXPECT_EQ(held_torch.viewmodel_local_light, (std::array<double, 4>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_FALSE(held_torch.viewmodel_has_direct_sky);
    // The same box without the emissive flag brings back the open-sky result.
    scene.oriented_box_list.front() = std::make_shared<OrientedBox>(Vec3f{0.0f, 0.0f, 0.0f}, Vec3f{0.1f, 0.1f, 0.1f});
    EXPECT_EQ(frame(camera, 1).viewmodel_local_light, (std::array<double, 4>{0.0, 0.0, 0.0, 1.0}));
}

// --- The uniform lists against a real program ---

std::map<std::string, GLenum> active_uniform_types(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::map<std::string, GLenum> types;
    for (GLint i = 0; i < count; ++i) {
        std::array<char, 128> name{};
        GLint size = 0;
        GLenum type = GL_NONE;
        glGetActiveUniform(program, static_cast<GLuint>(i), name.size(), nullptr, &size, &type, name.data());
        types[name.data()] = type;
    }
    return types;
}

// The caller's count must cover every component of the uniform, since `glGetUniformfv` writes all
// of them into the vector.
std::vector<float> floats_of(GLuint program, std::string_view name, int count) {
    std::vector<float> values(static_cast<std::size_t>(count));
    glGetUniformfv(program, glGetUniformLocation(program, std::string(name).c_str()), values.data());
    return values;
}

std::vector<int> ints_of(GLuint program, std::string_view name, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    glGetUniformiv(program, glGetUniformLocation(program, std::string(name).c_str()), values.data());
    return values;
}

// Flattens a value into floats in order. A Sequence gives one float per item, a scalar gives one,
// and a UniformArray gives an empty vector.
std::vector<float> as_floats(const UniformValue& value) {
    std::vector<float> floats;
    const auto add = [&](const UniformScalar& scalar) {
        std::visit([&](auto v) { floats.push_back(static_cast<float>(v)); }, scalar);
    };
    if (const auto* sequence = std::get_if<UniformValue::Sequence>(&value.data())) {
        for (const auto& item : *sequence) {
            add(item);
        }
    } else {
        std::visit(
            [&](const auto& v) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, UniformValue::Sequence> &&
                              !std::is_same_v<std::decay_t<decltype(v)>, UniformArray>) {
                    floats.push_back(static_cast<float>(v));
                }
            },
            value.data());
    }
    return floats;
}

TEST_F(FrameStateGlTest, EveryListedUniformReachesTheProgramWithItsType) {
    const GLuint probe = renderer.probe_program().glo();
    const auto types = active_uniform_types(probe);
    // A declaration whose uniform the compiler dropped would be missing from the active map, and
    // the assert stops there.
    for (const auto& list : {std::span<const UniformDeclaration>(STATIC_RAYTRACE_UNIFORMS),
                             std::span<const UniformDeclaration>(FALLBACK_CLOUD_UNIFORMS),
                             std::span<const UniformDeclaration>(PER_FRAME_RAYTRACE_UNIFORMS)}) {
        for (const auto& declaration : list) {
            ASSERT_TRUE(types.contains(std::string(declaration.name))) << declaration.name;
            EXPECT_EQ(types.at(std::string(declaration.name)), testing::gl_uniform_type(declaration.type))
                << declaration.name;
        }
    }
    // These static uniforms are already set before any frame is uploaded.
    EXPECT_EQ(ints_of(probe, "water_block_id", 1), (std::vector<int>{5}));
    EXPECT_EQ(ints_of(probe, "cloud_texture_wrap_mask", 1), (std::vector<int>{127}));
    // The word list is a uvec4, so it is read as four unsigned words.
    GLuint words[4] = {};
    glGetUniformuiv(probe, glGetUniformLocation(probe, "cross_plane_block_mask_words_0"), words);
    EXPECT_EQ(words[0], build_cross_plane_block_mask()[0]);
    EXPECT_NE(words[0] & (1U << 22), 0U);  // tall grass

    // These scene values feed the per-frame uniforms that the loop below compares.
    scene.world_seconds = 7.25;
    scene.day_night = day_night_state_at(100.0, 360.0);
    scene.selected = WorldCell{-1, -1, -1};
    scene.stage = 3;
    scene.breaking = WorldCell{4, 5, 6};
    scene.spheres_list.assign(2, Sphere(Vec3f{0.0f, 0.0f, 0.0f}, 1.0f, Vec3f{1.0f, 1.0f, 1.0f}));
    CameraView camera;
    camera.position = {1.25, 2.5, -3.75};
    const RenderScenePayload payload;
    // The upload returns the frame state it wrote. The comparison rebuilds the expected values
    // from that same state.
    const auto state = renderer._upload_render_frame_uniforms(scene, camera, payload);
    ASSERT_NE(state, nullptr);
    for (const auto& [name, value] : per_frame_raytrace_uniform_values(*state, renderer.camera_plane_scale())) {
        const auto expected = as_floats(value);
        const GLenum type = types.at(std::string(name));
        // Float types are read as floats. Int, bool and unsigned types are read as ints and
        // widened to float, so they can be compared with the flattened expected values.
        if (type == GL_FLOAT || type == GL_FLOAT_VEC2 || type == GL_FLOAT_VEC3 || type == GL_FLOAT_VEC4) {
            EXPECT_EQ(floats_of(probe, name, static_cast<int>(expected.size())), expected) << name;
        } else {
            const auto ints = ints_of(probe, name, static_cast<int>(expected.size()));
            EXPECT_EQ(std::vector<float>(ints.begin(), ints.end()), expected) << name;
        }
    }
    // A selected cell of -1 on each axis reaches the program unchanged, so negative coordinates do
    // not stand for no selection.
    EXPECT_EQ(ints_of(probe, "selected_block", 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(ints_of(probe, "num_spheres", 1), (std::vector<int>{2}));

    // Nothing selected reaches the programs as a cell no window holds.
    scene.selected.reset();
    renderer._upload_render_frame_uniforms(scene, camera, payload);
    EXPECT_EQ(ints_of(probe, "selected_block", 3), (std::vector<int>(3, ABSENT_SELECTION_COORDINATE)));
    // The fill variant declares none of them; the writes skipped it.
    EXPECT_EQ(renderer.raytrace_program().get("selected_block"), nullptr);
}

}  // namespace
}  // namespace voxmire
