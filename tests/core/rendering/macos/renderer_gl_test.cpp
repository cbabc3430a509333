// The macOS backend built for real through the factory, with the game's own programs, on the
// 4.1 core context a macOS start requests (Mesa's llvmpipe under Xvfb): construction and its
// bindings read back from the driver, the scene-data bands, the adaptive targets and passes,
// resizes, render-distance rebuilds, program selection and construction failures.
#include "core/rendering/macos/renderer.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/rendering/renderer_factory.hpp"
#include "core/screenshots.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// All render_size checks in these tests expect this 64 x 48 window until a resize.
constexpr PixelSize MACOS_TEST_WINDOW{64, 48};

RendererSettings macos_test_settings() {
    RendererSettings settings;
    settings.render_distance = 1.0;
    return settings;
}

// The base pointer's ownership is released only after the cast succeeds, so when the factory
// builds another type, built still deletes it as the exception unwinds.
std::unique_ptr<MacOSRenderer> build_macos_renderer(const RendererSettings& settings,
                                                    const std::optional<std::vector<std::uint8_t>>& pixels = {},
                                                    std::optional<RenderDistances> validated_distances = {}) {
    std::unique_ptr<RendererBase> built =
        create_renderer(PlatformKind::MacOS, MACOS_TEST_WINDOW, settings, pixels, validated_distances);
    auto* renderer = dynamic_cast<MacOSRenderer*>(built.get());
    if (renderer == nullptr) {
        throw std::runtime_error("the factory did not build the macOS renderer");
    }
    built.release();
    return std::unique_ptr<MacOSRenderer>(renderer);
}

// Reads the texture bound to one target of the unit, then restores unit 0 so later binds in the
// test are not redirected.
GLint macos_bound_texture(int unit, GLenum binding) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint name = 0;
    glGetIntegerv(binding, &name);
    glActiveTexture(GL_TEXTURE0);
    return name;
}

// A missing uniform is recorded as a failure, but the read still runs, so callers always get count
// values back.
std::vector<int> macos_uniform_ints(const ShaderProgram& program, const char* name, int count) {
    std::vector<int> values(static_cast<std::size_t>(count));
    const GLint location = glGetUniformLocation(program.glo(), name);
    EXPECT_GE(location, 0) << name;
    glGetUniformiv(program.glo(), location, values.data());
    return values;
}

// Only these seven sampler types are recognised; an active sampler of any other type is left out
// of the map.
bool macos_is_sampler_type(GLenum type) {
    switch (type) {
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_ARRAY:
        case GL_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_3D:
            return true;
        default:
            return false;
    }
}

// Every active sampler of the program with the unit its uniform holds.
std::map<std::string, int> macos_active_samplers(const ShaderProgram& program) {
    GLint count = 0;
    glGetProgramiv(program.glo(), GL_ACTIVE_UNIFORMS, &count);
    std::map<std::string, int> samplers;
    for (GLint i = 0; i < count; ++i) {
        std::array<char, 128> name{};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.glo(), static_cast<GLuint>(i), name.size(), nullptr, &size, &type, name.data());
        if (macos_is_sampler_type(type)) {
            samplers[name.data()] = macos_uniform_ints(program, name.data(), 1)[0];
        }
    }
    return samplers;
}

// The RGBA float texels of rows [row, row + rows) of the scene-data texture, columns 0 to width - 1.
std::vector<float> scene_band_texels(const MacOSRenderer& renderer, int row, int rows, int width) {
    const GpuFloatTexture& texture = renderer.scene_data_texture();
    const auto all = testing::read_texture_texels<float>(
        GL_TEXTURE_2D, texture.name(), GL_RGBA, GL_FLOAT,
        static_cast<std::size_t>(texture.width() * texture.height() * 4));
    std::vector<float> band;
    for (int r = row; r < row + rows; ++r) {
        for (int column = 0; column < width; ++column) {
            const auto at = static_cast<std::size_t>((r * texture.width() + column) * 4);
            band.insert(band.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(at + 4));
        }
    }
    return band;
}

// The band a list of spheres should leave: record i in column i, row k its floats 4k to 4k + 3.
std::vector<float> expected_sphere_band(const std::vector<Sphere>& spheres) {
    std::vector<float> band(spheres.size() * 8);
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        const auto data = spheres[i].get_data();
        for (std::size_t k = 0; k < 8; ++k) {
            band[(k / 4) * spheres.size() * 4 + i * 4 + k % 4] = data[k];
        }
    }
    return band;
}

// Every field depends on base + i, so lists made with different bases fill the band with different
// values, and the last argument alternates between true and false.
std::vector<Sphere> numbered_spheres(int count, float base) {
    std::vector<Sphere> spheres;
    for (int i = 0; i < count; ++i) {
        const float f = base + static_cast<float>(i);
        spheres.emplace_back(Vec3f{f, f + 0.25F, -4.0F - f}, 0.5F + 0.1F * f, Vec3f{0.1F * f, 0.2F, 0.3F}, i % 2 == 0);
    }
    return spheres;
}

// right is the horizontal perpendicular of front and up is right × front; front (0, 0, -1) gives
// right (1, 0, 0) and up (0, 1, 0). A vertical front has no horizontal part and falls back to
// right (1, 0, 0).
CameraView camera_looking(const Vec3& position, const Vec3& front) {
    CameraView camera;
    camera.position = position;
    camera.front = front;
    const double length = std::sqrt(front[0] * front[0] + front[2] * front[2]);
    camera.right = length > 1e-9 ? Vec3{-front[2] / length, 0.0, front[0] / length} : Vec3{1.0, 0.0, 0.0};
    camera.up = {camera.right[1] * front[2] - camera.right[2] * front[1],
                 camera.right[2] * front[0] - camera.right[0] * front[2],
                 camera.right[0] * front[1] - camera.right[1] * front[0]};
    return camera;
}

class MacOSRendererGlTest : public ::testing::Test {
protected:
    // Each test gets its own hidden 4.1 core context, created before the renderer that the test
    // builds on it.
    testing::HiddenGlContext window_{MACOS_TEST_WINDOW.width, MACOS_TEST_WINDOW.height, false,
                                     testing::GlContextVersion::MacOS41};
};

TEST_F(MacOSRendererGlTest, ConstructionCompilesEightProgramsAndBindsEveryInputOnItsUnit) {
    const auto renderer = build_macos_renderer(macos_test_settings());
    EXPECT_GE(epoxy_gl_version(), 41);
    std::vector<std::string> names;
    for (const ShaderCompileDiagnostic& diagnostic : renderer->shader_compile_diagnostics()) {
        names.push_back(diagnostic.name);
    }
    // Both the names and their order of compilation are checked.
    EXPECT_EQ(names, (std::vector<std::string>{"composite", "raytracer.final.normal", "raytracer.final.underwater",
                                               "raytracer.final.sky", "raytracer.center.normal",
                                               "raytracer.center.underwater", "raytracer.center.sky",
                                               "adaptive_edge"}));
    EXPECT_FALSE(renderer->supports_compute_shader_families());
    EXPECT_FALSE(renderer->shader_family_renderer().supports_compute_shader_families());
    // The short slot names return the same program objects as the final normal, final sky and
    // adaptive centre normal slots.
    EXPECT_EQ(renderer->program("raytrace_prog"), renderer->program("raytrace_prog_final_normal"));
    EXPECT_EQ(renderer->program("raytrace_prog_sky"), renderer->program("raytrace_prog_final_sky"));
    EXPECT_EQ(renderer->program("raytrace_prog_adaptive_center"),
              renderer->program("raytrace_prog_adaptive_center_normal"));
    EXPECT_THROW(renderer->program("compute_prog"), ArgumentError);
    // Six ray-tracer programs: the three final and three centre programs named in the diagnostics
    // above.
    ASSERT_EQ(renderer->_raytrace_programs().size(), 6U);

    // At most sixteen active samplers per ray-tracer program, each on its tabled unit.
    const std::map<std::string, int> table{
        {"voxel_volume", 4},           {"fluid_state_volume", 18},        {"block_light_volume", 19},
        {"sky_light_volume", 21},      {"coarse_voxel_volume", 5},        {"column_top_y_texture", 6},
        {"sky_column_top_y_texture", 17}, {"block_tex", 1},               {"item_tex", 20},
        {"skybox", 2},                 {"cloud_density_texture", 16},     {"adaptive_center_color_tex", 13},
        {"adaptive_hit_metadata_tex", 14}, {"adaptive_edge_mask_tex", 15}, {"scene_data_tex", 7},
        {"block_material_tex", 11}};
    // The composite and edge programs have their own sampler sets; every other slot is held to the
    // shared table of units.
    for (const std::string_view slot : MacOSProgramSet::SLOTS) {
        const GlShaderProgram& program = *renderer->program(slot);
        const auto samplers = macos_active_samplers(program);
        SCOPED_TRACE(slot);
        EXPECT_LE(samplers.size(), 16U);
        if (slot == "composite_prog") {
            EXPECT_EQ(samplers, (std::map<std::string, int>{{"tex", 0}, {"hud_tex", 3}}));
            continue;
        }
        if (slot == "adaptive_edge_prog") {
            EXPECT_EQ(samplers,
                      (std::map<std::string, int>{{"adaptive_center_color_tex", 13}, {"adaptive_hit_metadata_tex", 14}}));
            EXPECT_EQ(macos_uniform_ints(program, "render_size", 2), (std::vector<int>{64, 48}));
            continue;
        }
        for (const auto& [name, unit] : samplers) {
            // ASSERT_TRUE ends the test at the first sampler missing from the table.
            ASSERT_TRUE(table.contains(name)) << name;
            EXPECT_EQ(unit, table.at(name)) << name;
        }
        EXPECT_EQ(macos_uniform_ints(program, "render_size", 2), (std::vector<int>{64, 48}));
        // A freshly built renderer with no loaded world bounds holds INT_MIN here.
        EXPECT_EQ(macos_uniform_ints(program, "loaded_max_occupied_y", 1)[0], INT_MIN);
        EXPECT_EQ(macos_uniform_ints(program, "coarse_scale", 1)[0], 4);
    }

    // Textures on their units, none on 8, 9, 10 and 12.
    EXPECT_EQ(macos_bound_texture(7, GL_TEXTURE_BINDING_2D), static_cast<GLint>(renderer->scene_data_texture().name()));
    EXPECT_EQ(macos_bound_texture(11, GL_TEXTURE_BINDING_2D), static_cast<GLint>(renderer->block_material_texture().name));
    EXPECT_EQ(macos_bound_texture(16, GL_TEXTURE_BINDING_2D), static_cast<GLint>(renderer->cloud_density_texture()));
    for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const VoxelTexture& texture = renderer->voxel_texture(static_cast<VoxelVolumeTexture>(i));
        EXPECT_EQ(macos_bound_texture(MacOSRenderer::VOXEL_TEXTURE_UNITS[static_cast<std::size_t>(i)],
                                      texture.dimensions == 3 ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D),
                  static_cast<GLint>(texture.name));
    }
    // All four binding targets must be empty on these units.
    for (const int unit : {8, 9, 10, 12}) {
        for (const GLenum binding : {GL_TEXTURE_BINDING_2D, GL_TEXTURE_BINDING_3D, GL_TEXTURE_BINDING_2D_ARRAY,
                                     GL_TEXTURE_BINDING_CUBE_MAP}) {
            EXPECT_EQ(macos_bound_texture(unit, binding), 0) << unit;
        }
    }
    // The material table is 1802 texels wide, and the scene-data texture is 2048 x 30 and all zero
    // before any scene is rendered.
    EXPECT_EQ(renderer->block_material_texture().width, 1802);
    EXPECT_EQ(renderer->scene_data_texture().width(), 2048);
    EXPECT_EQ(renderer->scene_data_texture().height(), 30);
    const auto zeros = scene_band_texels(*renderer, 0, 30, 2048);
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0.0F), static_cast<std::ptrdiff_t>(zeros.size()));
    // Construction makes no adaptive targets.
    EXPECT_EQ(renderer->frame_targets().adaptive_textures(), (std::array<unsigned int, 3>{0, 0, 0}));
}

// A category writes its leading columns only; shrinking leaves the columns beyond stale.
TEST_F(MacOSRendererGlTest, SphereBandsGrowAndShrinkAndTooManyFailBeforeAnyPass) {
    const auto renderer = build_macos_renderer(macos_test_settings());
    testing::FakeRenderScene scene;
    const CameraView camera = camera_looking({0.5, 100.0, 0.5}, {0.0, 0.0, -1.0});
    const auto three = numbered_spheres(3, 1.0F);
    scene.spheres_list = three;
    renderer->render(scene, camera);
    // Three spheres fill columns 0 to 2 of rows 0 and 1; the next check reads the first channel of
    // column 3 in row 0 and expects it to be still zero.
    EXPECT_EQ(scene_band_texels(*renderer, 0, 2, 3), expected_sphere_band(three));
    EXPECT_EQ(scene_band_texels(*renderer, 0, 2, 5)[3 * 4 + 0], 0.0F);

    const auto five = numbered_spheres(5, 10.0F);
    scene.spheres_list = five;
    // The revision is bumped with each new list, and the band is checked after every render.
    ++scene.spheres_rev;
    renderer->render(scene, camera);
    EXPECT_EQ(scene_band_texels(*renderer, 0, 2, 5), expected_sphere_band(five));

    const auto two = numbered_spheres(2, 20.0F);
    scene.spheres_list = two;
    ++scene.spheres_rev;
    renderer->render(scene, camera);
    EXPECT_EQ(scene_band_texels(*renderer, 0, 2, 2), expected_sphere_band(two));
    // Column 3 of row 1 in this width-5 read starts at (1 × 5 + 3) × 4 = 32; columns 2 to 4 must
    // still hold the five-sphere values.
    const auto stale = scene_band_texels(*renderer, 0, 2, 5);
    const auto five_band = expected_sphere_band(five);
    for (const std::size_t row : {0U, 1U}) {
        for (std::size_t column = 2; column < 5; ++column) {
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(stale[(row * 5 + column) * 4 + c], five_band[(row * 5 + column) * 4 + c]);
            }
        }
    }

    // The picture before the failing frame stays: no pass ran.
    glBindFramebuffer(GL_FRAMEBUFFER, renderer->frame_targets().scene_framebuffer());
    const std::array<GLfloat, 4> marker{0.25F, 0.5F, 0.75F, 1.0F};
    glClearBufferfv(GL_COLOR, 0, marker.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // 1025 exceeds the capacity of 1024; render must throw before drawing, so every texel keeps
    // the marker.
    scene.spheres_list = numbered_spheres(1025, 0.0F);
    ++scene.spheres_rev;
    try {
        renderer->render(scene, camera);
        ADD_FAILURE() << "1025 spheres were accepted";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Too many spheres for macOS renderer: count=1025, capacity=1024");
    }
    const auto picture = testing::read_texture_texels<float>(
        GL_TEXTURE_2D, renderer->frame_targets().scene_texture(), GL_RGBA, GL_FLOAT, 64 * 48 * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        ASSERT_EQ(picture[i + 2], 0.75F) << i / 4;
    }
}

// Uniform to adaptive with 4 samples makes the five targets and runs three passes; back to
// uniform releases them; adaptive with 1 sample is uniform.
TEST_F(MacOSRendererGlTest, AdaptiveTargetsFollowTheModeAndTheirPassesRun) {
    const auto renderer = build_macos_renderer(macos_test_settings());
    testing::FakeRenderScene scene;
    scene.spheres_list = {Sphere(Vec3f{0.5F, 100.0F, -3.0F}, 1.0F, Vec3f{0.8F, 0.2F, 0.2F}, true)};
    const CameraView camera = camera_looking({0.5, 100.0, 0.5}, {0.0, 0.0, -1.0});
    // Setting four samples while still uniform creates nothing; the targets appear only when the
    // mode switches to adaptive.
    renderer->set_antialiasing_samples(4);
    EXPECT_EQ(renderer->frame_targets().adaptive_textures(), (std::array<unsigned int, 3>{0, 0, 0}));
    renderer->set_antialiasing_mode(AntialiasingMode::ADAPTIVE);
    const auto textures = renderer->frame_targets().adaptive_textures();
    const auto framebuffers = renderer->frame_targets().adaptive_framebuffers();
    for (const unsigned int name : textures) {
        EXPECT_NE(name, 0U);
    }
    // framebuffers[0] carries the colour and metadata targets as attachments 0 and 1, and
    // framebuffers[1] carries the mask.
    EXPECT_NE(framebuffers[0], 0U);
    EXPECT_NE(framebuffers[1], 0U);
    const std::array<GLint, 3> formats{GL_RGBA32F, GL_R32UI, GL_R8UI};
    for (std::size_t i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, formats[i]);
    }
    for (const char* final_slot : {"raytrace_prog_final_normal", "raytrace_prog_final_underwater", "raytrace_prog_final_sky"}) {
        EXPECT_EQ(macos_uniform_ints(*renderer->program(final_slot), "adaptive_antialiasing_enabled", 1)[0], 1);
    }

    // Markers the three passes must overwrite.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    // Marker values the passes must replace: a leftover 77 fails the mask range and metadata
    // checks, and a leftover 7.0 alpha fails the sky check below.
    const std::array<GLfloat, 4> marker{7.0F, 7.0F, 7.0F, 7.0F};
    const std::array<GLuint, 4> word_marker{77U, 0U, 0U, 0U};
    glClearBufferfv(GL_COLOR, 0, marker.data());
    glClearBufferuiv(GL_COLOR, 1, word_marker.data());
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    glClearBufferuiv(GL_COLOR, 0, word_marker.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    renderer->render(scene, camera);
    const auto centre = testing::read_texture_texels<float>(GL_TEXTURE_2D, textures[0], GL_RGBA, GL_FLOAT, 64 * 48 * 4);
    const auto metadata =
        testing::read_texture_texels<std::uint32_t>(GL_TEXTURE_2D, textures[1], GL_RED_INTEGER, GL_UNSIGNED_INT, 64 * 48);
    const auto edges =
        testing::read_texture_texels<std::uint8_t>(GL_TEXTURE_2D, textures[2], GL_RED_INTEGER, GL_UNSIGNED_BYTE, 64 * 48);
    std::array<int, 3> strengths{};
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // The mask holds only 0, 1 or 2, which index strengths directly.
        ASSERT_LE(edges[i], 2) << i;
        ++strengths[edges[i]];
        // The scene has one sphere and no chunks, so every metadata word is either 0 for sky or
        // has low byte 3.
        const bool sky = metadata[i] == 0U;
        ASSERT_TRUE(sky || (metadata[i] & 255U) == 3U) << metadata[i];
        // Centre alpha of 1e29 or more must appear exactly on the sky pixels.
        ASSERT_EQ(centre[i * 4 + 3] >= 1e29F, sky) << i;
    }
    // Both unrefined and strongly refined pixels must occur, so the edge pass actually separated
    // the sphere from the sky.
    EXPECT_GT(strengths[0], 0);
    EXPECT_GT(strengths[2], 0);

    // Returning to uniform releases every target and framebuffer and clears the adaptive flag on
    // the final programs.
    renderer->set_antialiasing_mode(AntialiasingMode::UNIFORM);
    EXPECT_EQ(renderer->frame_targets().adaptive_textures(), (std::array<unsigned int, 3>{0, 0, 0}));
    EXPECT_EQ(renderer->frame_targets().adaptive_framebuffers(), (std::array<unsigned int, 2>{0, 0}));
    EXPECT_FALSE(renderer->adaptive_target_size().has_value());
    EXPECT_EQ(macos_uniform_ints(*renderer->program("raytrace_prog_final_normal"), "adaptive_antialiasing_enabled", 1)[0],
              0);
    renderer->render(scene, camera);

    // With one sample, adaptive mode makes no targets and selects a single program, as uniform
    // mode does.
    renderer->set_antialiasing_samples(1);
    renderer->set_antialiasing_mode(AntialiasingMode::ADAPTIVE);
    EXPECT_EQ(renderer->frame_targets().adaptive_textures(), (std::array<unsigned int, 3>{0, 0, 0}));
    EXPECT_EQ(renderer->_selected_raytrace_programs().size(), 1U);
    renderer->render(scene, camera);
}

// A resize updates render_size without touching the input bindings; a render-distance change
// rebuilds the voxel window and binds its seven textures again.
TEST_F(MacOSRendererGlTest, ResizeKeepsBindingsAndRenderDistanceRebindsTheVoxelWindow) {
    // Built for the distances the caller validated, not the settings' own.
    const RenderDistances validated = RenderDistances::from_chunks(1, 0.0);
    const auto renderer = build_macos_renderer(macos_test_settings(), std::nullopt, validated);
    EXPECT_EQ(renderer->voxel_volume().render_distances(), validated);
    // The seven units the voxel window's textures are bound to.
    constexpr std::array<int, 7> voxel_units{4, 5, 6, 17, 18, 19, 21};
    const auto unbind_voxel_units = [&] {
        for (const int unit : voxel_units) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_3D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    };
    // Emptying the voxel units first means any rebind by resize would show up below.
    unbind_voxel_units();
    renderer->resize({80, 60});
    EXPECT_EQ(renderer->render_size(), (PixelSize{80, 60}));
    for (const ShaderProgram* program : renderer->_raytrace_programs()) {
        EXPECT_EQ(macos_uniform_ints(*program, "render_size", 2), (std::vector<int>{80, 60}));
    }
    EXPECT_EQ(macos_uniform_ints(*renderer->program("adaptive_edge_prog"), "render_size", 2), (std::vector<int>{80, 60}));
    glBindTexture(GL_TEXTURE_2D, renderer->frame_targets().scene_texture());
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 80);
    // Each unit's 3D and 2D bindings must both stay zero after the resize.
    for (const int unit : voxel_units) {
        EXPECT_EQ(macos_bound_texture(unit, GL_TEXTURE_BINDING_3D) + macos_bound_texture(unit, GL_TEXTURE_BINDING_2D), 0)
            << unit;
    }

    // A render-distance change rebuilds the voxel window, so every texture must be non-zero and
    // bound again on its unit.
    ASSERT_TRUE(renderer->set_render_distances(RenderDistances::from_chunks(2, std::nullopt)));
    for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const VoxelTexture& texture = renderer->voxel_texture(static_cast<VoxelVolumeTexture>(i));
        EXPECT_NE(texture.name, 0U);
        EXPECT_EQ(macos_bound_texture(MacOSRenderer::VOXEL_TEXTURE_UNITS[static_cast<std::size_t>(i)],
                                      texture.dimensions == 3 ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D),
                  static_cast<GLint>(texture.name))
            << i;
    }
    EXPECT_EQ(macos_uniform_ints(*renderer->program("raytrace_prog_final_normal"), "fine_gpu_size", 3)[0],
              static_cast<int>(renderer->voxel_ring_mapping().fine_gpu_size[0]));
}

// Water counts only below its rendered surface; above water the sky programs follow the view
// with hysteresis.
TEST_F(MacOSRendererGlTest, ProgramSelectionFollowsTheCameraMediumAndTheView) {
    const auto renderer = build_macos_renderer(macos_test_settings());
    testing::FakeRenderScene scene;
    // 27 chunks around the origin; with the volume's 16-block chunks the bounds from -16 spanning
    // 32... cover them, and the water block sits inside chunk (0, 0, 0).
    for (std::int64_t z = -1; z <= 1; ++z) {
        for (std::int64_t y = -1; y <= 1; ++y) {
            for (std::int64_t x = -1; x <= 1; ++x) {
                scene.chunks[{x, y, z}] = std::make_shared<Chunk>(ChunkCoord{x, y, z});
            }
        }
    }
    renderer->set_loaded_world_bounds({-16, -16, -16}, {32, 32, 32});
    scene.chunks.at({0, 0, 0})->set_block_local(2, 3, 2, testing::WATER, 8);
    const auto selected = [&](const Vec3& position, const Vec3& front) {
        renderer->render(scene, camera_looking(position, front));
        return renderer->raytrace_program_selection().final_program;
    };
    const Vec3 level{0.0, 0.0, -1.0};
    // The surface of the level-8 water block in layer 3 is computed as 3 + 8/9 - 0.0001 ≈ 3.8888;
    // a camera 0.01 below it counts as underwater, and one at 3.95 is above it.
    const double surface = 3.0 + 8.0 / 9.0 - 0.0001;
    EXPECT_EQ(selected({2.5, surface - 0.01, 2.5}, level), renderer->program("raytrace_prog_final_underwater"));
    EXPECT_EQ(renderer->raytrace_program_selection().adaptive_center_program,
              renderer->program("raytrace_prog_adaptive_center_underwater"));
    EXPECT_EQ(selected({2.5, 3.95, 2.5}, level), renderer->program("raytrace_prog_final_normal"));

    // up(y) is a unit direction with vertical part y, looking towards -z.
    const auto up = [](double y) { return Vec3{0.0, y, -std::sqrt(1.0 - y * y)}; };
    EXPECT_EQ(selected({2.5, 3.95, 2.5}, up(0.8)), renderer->program("raytrace_prog_final_sky"));
    EXPECT_EQ(selected({0.5, 20.0, 0.5}, up(0.8)), renderer->program("raytrace_prog_final_sky"));
    // After a sky frame, a view at 0.7 keeps the sky program, which is the hysteresis; 0.6 falls
    // back to the normal program.
    EXPECT_EQ(selected({0.5, 20.0, 0.5}, up(0.7)), renderer->program("raytrace_prog_final_sky"));
    EXPECT_EQ(selected({0.5, 20.0, 0.5}, up(0.6)), renderer->program("raytrace_prog_final_normal"));
    // The short alias still points to the final normal program after the sky selections.
    EXPECT_EQ(renderer->program("raytrace_prog"), renderer->program("raytrace_prog_final_normal"));
}

TEST_F(MacOSRendererGlTest, AChunkSizeTheCoarseScaleDoesNotDivideOrTheVolumeDoesNotUseFails) {
    // 18 is not divisible by the coarse scale 4; 32 is divisible but differs from the volume's
    // 16-block chunks, so each fails with its own message.
    const std::pair<int, const char*> cases[] = {
        {18, "chunk_size must be divisible by coarse_scale: chunk_size=18, coarse_scale=4"},
        {32, "chunk_size must equal the volume's chunk size: chunk_size=32, volume_chunk_size=16"},
    };
    for (const auto& [chunk_size, message] : cases) {
        RendererSettings settings = macos_test_settings();
        settings.chunk_size = chunk_size;
        try {
            // Construction itself must throw; reaching the next line means the size was accepted.
            build_macos_renderer(settings);
            ADD_FAILURE() << "chunk size " << chunk_size << " was accepted";
        } catch (const ArgumentError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

}  // namespace
}  // namespace voxmire
