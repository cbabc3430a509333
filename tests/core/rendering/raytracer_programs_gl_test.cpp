// The ray-tracer program roots on the driver: every root compiles and links (also with the
// benchmark nonce) and declares its uniforms with the interface's types; then the real programs
// are dispatched over fixture windows through the probe bench with the interface's bindings and
// compared with the shading probes, with each other and with the CPU traversal reference.
//
// Full programs compile slowly on llvmpipe: each test compiles the roots it needs once (the
// shared Mesa shader cache serves the other processes).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rendering/frame_state.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "entities/geometry.hpp"
#include "support/gl_context.hpp"
#include "support/gl_uniform_type.hpp"
#include "support/png_pictures.hpp"
#include "support/raytracer_roots.hpp"
#include "support/scene_primitive_reference.hpp"
#include "support/shader_probe.hpp"
#include "support/shading_frame.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"
#include "world/item_registry.hpp"
#include "world/placed_item.hpp"
#include "world/world_generator.hpp"

namespace voxmire {
namespace {

using testing::Camera;
using testing::CenterImages;
using testing::daylight_frame;
using testing::Image;
using testing::ImageTexture;
using testing::RootResources;
using testing::ShaderProbe;
using testing::Texel;
using testing::Float3;
using testing::build_root;
using testing::camera_ray_dir;
using testing::configure;
using testing::look_along;
using testing::render_center;
using testing::render_final;
using testing::set_camera;
using testing::unit;

// --- Compile, link and uniform types per root ---

// The interface's uniforms and their types, by role.
const std::map<std::string, GLenum>& interface_uniform_types() {
    // The table is built once, on the first call, by this immediately invoked lambda. Every
    // parameterised root then reads the same map. If a name appeared in two add calls, the later
    // call's type would win, because operator[] overwrites the entry.
    static const std::map<std::string, GLenum> types = [] {
        std::map<std::string, GLenum> table;
        // Each listed name gets the one GL type that introspection must report for it. The test
        // later looks names up here without regard to which root declared them.
        const auto add = [&](GLenum type, std::initializer_list<const char*> names) {
            for (const char* name : names) {
                table[name] = type;
            }
        };
        add(GL_INT_VEC3, {"loaded_min_voxel", "loaded_max_voxel", "fine_gpu_origin", "fine_gpu_size",
                          "coarse_gpu_origin", "coarse_gpu_size", "loaded_min_coarse_cell", "loaded_max_coarse_cell",
                          "selected_block", "breaking_block"});
        add(GL_INT_VEC2, {"column_gpu_origin", "column_gpu_size", "loaded_min_column_cell", "loaded_max_column_cell",
                          "sky_gpu_origin", "sky_gpu_size", "primary_box_tile_grid_size"});
        add(GL_INT, {"coarse_scale", "coarse_scale_log2", "column_top_scale", "column_top_scale_log2",
                     "loaded_max_occupied_y", "max_dda_steps", "num_spheres", "num_boxes", "num_lights",
                     "num_viewmodel_oriented_boxes", "num_placed_item_bvh_nodes", "num_dropped_stack_bvh_nodes",
                     "num_dropped_stack_shadow_casters", "num_primary_box_indices", "num_primary_box_tile_indices",
                     "breaking_stage", "camera_underwater", "camera_in_lava", "water_block_id", "lava_block_id",
                     "antialiasing_samples", "cloud_texture_size", "cloud_texture_wrap_mask"});
        add(GL_BOOL, {"block_light_volume_has_light", "viewmodel_has_direct_sky", "adaptive_antialiasing_enabled",
                      "direct_lighting_enabled", "light_shadows_enabled", "reflections_enabled",
                      "water_transmission_enabled", "clouds_enabled", "show_grid",
                      "cloud_texture_uses_power_of_two_wrap", "cloud_visible_layer", "cloud_can_shadow_sun"});
        add(GL_FLOAT_VEC3, {"cam_pos", "cam_dir", "cam_right", "cam_up", "sun_direction", "moon_direction", "sun_color",
                            "moon_color", "ambient_light", "sky_day_color", "sky_sunset_color", "underwater_tint",
                            "lava_tint", "cloud_render_color"});
        add(GL_FLOAT_VEC4, {"viewmodel_local_light", "fluid_texture_offsets"});
        add(GL_FLOAT_VEC2, {"primary_box_tile_scale", "still_water_texture_offset", "block_atlas_texel_size",
                            "cloud_wind_offset"});
        add(GL_FLOAT, {"sun_disk_cos_radius", "moon_disk_cos_radius", "sun_intensity", "moon_intensity",
                       "sky_day_factor", "sky_overcast_factor", "sky_clear_night_factor", "sky_sunset_strength",
                       "celestial_cloud_visibility", "rain_time", "rain_strength", "underwater_fog_density",
                       "lava_fog_density", "distance_fog_start", "distance_fog_end", "cloud_layer_y",
                       "cloud_layer_thickness", "cloud_texel_world_size", "cloud_density_threshold", "cloud_opacity",
                       "cloud_shadow_strength", "cloud_daylight_dimming"});
        // The two mask-word uniforms are uvec4, so the driver reports them as
        // GL_UNSIGNED_INT_VEC4. They are zeroed per probe in the picture test to switch off
        // cross-plane drawing.
        add(GL_UNSIGNED_INT_VEC4, {"cross_plane_block_mask_words_0", "cross_plane_block_mask_words_1"});
        return table;
    }();
    return types;
}

// Plain (non-opaque, non-block) active uniforms by name.
std::map<std::string, GLenum> active_plain_uniforms(GLuint program) {
    // The result is keyed by the name the driver reports, so the caller can look up both
    // driver-side and interface-side names.
    std::map<std::string, GLenum> uniforms;
    GLint count = 0;
    // GL_ACTIVE_RESOURCES counts every active uniform, including members of uniform blocks. Those
    // members are dropped by the block-index filter below.
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint index = 0; index < count; ++index) {
        // Both properties are read in one call: values[0] receives GL_TYPE and values[1] receives
        // GL_BLOCK_INDEX.
        const GLenum properties[] = {GL_TYPE, GL_BLOCK_INDEX};
        GLint values[2] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(index), 2, properties, 2, nullptr, values);
        // GL writes at most 255 characters plus the terminator into this buffer, so a longer name
        // would come back truncated.
        std::array<char, 256> name{};
        glGetProgramResourceName(program, GL_UNIFORM, static_cast<GLuint>(index), name.size(), nullptr, name.data());
        // A block index of -1 marks a default-block uniform. Samplers and images also pass this
        // filter; the test loop skips them with is_opaque.
        if (values[1] == -1) {
            uniforms[name.data()] = static_cast<GLenum>(values[0]);
        }
    }
    return uniforms;
}

// Opaque uniforms have no entry in the interface table. Any opaque type missing from this list
// would be looked up there and stop the test at the ASSERT_NE.
bool is_opaque(GLenum type) {
    return type == GL_IMAGE_2D || type == GL_UNSIGNED_INT_IMAGE_2D || type == GL_SAMPLER_2D ||
           type == GL_SAMPLER_CUBE || type == GL_UNSIGNED_INT_SAMPLER_3D || type == GL_INT_SAMPLER_2D ||
           type == GL_UNSIGNED_INT_SAMPLER_2D || type == GL_SAMPLER_2D_ARRAY;
}

// The parameter is a production shader asset file name. There is one instance per root listed in
// the instantiation below.
class RaytracerRootGlTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(RaytracerRootGlTest, CompilesWithAndWithoutNonceAndDeclaresInterfaceTypes) {
    // The hidden context is constructed before any GL call. Locals are destroyed in reverse order,
    // so the context outlives the programs built here.
    const testing::HiddenGlContext context;
    const std::string source = load_shader_source(testing::production_shader_path(GetParam()));
    // This program is the one inspected below. The nonce build that follows is only required not
    // to throw, and its program is discarded.
    const auto program = RawComputeProgram::from_source(source);
    // The benchmark nonce rewrites the source, and the rewritten source must still compile and
    // link.
    EXPECT_NO_THROW(RawComputeProgram::from_source(apply_shader_benchmark_source_nonce(source, 73)));

    GLint work_group[3] = {};
    // For a linked compute program, GL_COMPUTE_WORK_GROUP_SIZE fills all three components.
    glGetProgramiv(program->glo(), GL_COMPUTE_WORK_GROUP_SIZE, work_group);
    // std::to_array turns the C array into a std::array so the three sizes compare in one check.
    // With 16 by 16 groups, a target like the 70 by 45 one below needs partial groups at its
    // edges.
    EXPECT_EQ(std::to_array(work_group), (std::array<GLint, 3>{16, 16, 1}));

    const auto active = active_plain_uniforms(program->glo());
    // Every non-opaque active uniform must be an interface uniform with exactly the interface's
    // type. The ASSERT ends this root's test at the first unknown name.
    for (const auto& [name, type] : active) {
        if (is_opaque(type)) {
            continue;
        }
        const auto expected = interface_uniform_types().find(name);
        ASSERT_NE(expected, interface_uniform_types().end()) << name << " is not an interface uniform";
        EXPECT_EQ(type, expected->second) << name;
    }
    // The renderer core writes these to every variant: each is active with its type or absent.
    const auto check_core_list = [&](const auto& list) {
        for (const UniformDeclaration& declaration : list) {
            const auto found = active.find(std::string(declaration.name));
            if (found != active.end()) {
                EXPECT_EQ(found->second, testing::gl_uniform_type(declaration.type)) << declaration.name;
            }
        }
    };
    check_core_list(STATIC_RAYTRACE_UNIFORMS);
    check_core_list(FALLBACK_CLOUD_UNIFORMS);
    check_core_list(PER_FRAME_RAYTRACE_UNIFORMS);
    // The resolver is compiled in: no program reads the mode, only the final programs the count.
    EXPECT_TRUE(active.contains("cam_pos"));
    EXPECT_FALSE(active.contains("adaptive_antialiasing_enabled"));
    // Six of the ten listed roots have names starting with raytracer_final_. Only those must keep
    // antialiasing_samples active; the three centre roots and the start-up root must not.
    const bool final_pass = GetParam().starts_with("raytracer_final_");
    EXPECT_EQ(active.contains("antialiasing_samples"), final_pass);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, RaytracerRootGlTest,
    ::testing::Values("raytracer_final_uniform_normal.comp", "raytracer_final_uniform_underwater.comp",
                      "raytracer_final_uniform_sky.comp", "raytracer_final_adaptive_normal.comp",
                      "raytracer_final_adaptive_underwater.comp", "raytracer_final_adaptive_sky.comp",
                      "raytracer_adaptive_center_normal.comp", "raytracer_adaptive_center_underwater.comp",
                      "raytracer_adaptive_center_sky.comp", "raytracer_startup_basic.comp"),
    [](const ::testing::TestParamInfo<std::string_view>& info) {
        // The name drops the ten-character prefix "raytracer_" and the five-character ".comp". For
        // example, "raytracer_final_uniform_sky.comp" has 32 characters, and substr(10, 17) gives
        // "final_uniform_sky".
        std::string name(info.param.substr(10, info.param.size() - 15));
        // Dots are not allowed in gtest parameter names. Once the suffix is cut, none of the
        // listed names has one left, so this only acts on a name with an inner dot.
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// --- Dispatching the roots over a fixture window ---

Float3 crosshair(int x, int y, int width, int height, const Float3& color) {
    // The distances are measured from integer pixel indices to the target's centre. For width 48
    // the centre is 24, so columns 23 to 25 have dx below 1.5, and the arm is three pixels thick.
    const float dx = std::abs(static_cast<float>(x) - static_cast<float>(width) * 0.5F);
    const float dy = std::abs(static_cast<float>(y) - static_cast<float>(height) * 0.5F);
    // The final programs draw this plus over their output, as the comparisons below require. For
    // height 32, the vertical arm covers rows 7 to 25, where dy is below 10.
    if ((dx < 1.5F && dy < 10.0F) || (dy < 1.5F && dx < 10.0F)) {
        // Red becomes 0.4 r + 0.6, while green and blue are scaled by 0.4. For example, the test's
        // centre colour (0.3, 0.6, 0.9) becomes (0.72, 0.24, 0.36).
        return {color[0] * 0.4F + 0.6F, color[1] * 0.4F, color[2] * 0.4F};
    }
    return color;
}

bool on_crosshair(int x, int y, int width, int height) {
    // With a black input, a crosshair pixel's red is 0.6 and any other pixel's red is 0, so the
    // red channel alone decides.
    return crosshair(x, y, width, height, {0.0F, 0.0F, 0.0F})[0] != 0.0F;
}

float max_difference(const Float3& a, const Float3& b) {
    // This is the largest per-channel absolute difference, which all the colour tolerances in this
    // file are checked against.
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Roots over an empty window: nothing but sky.
class RaytracerSkyGlTest : public ::testing::Test {
protected:
    // With no features and no terrain the window holds no voxels, so every ray of these tests
    // reaches the sky unless a test uploads boxes.
    RaytracerSkyGlTest()
        : window_(testing::TraversalWindowOptions{.inject_features = false, .generate_terrain = false}),
          camera_(look_along({8.0F, 70.0F, 8.0F}, {0.3F, 0.35F, -1.0F})) {}

    // Each call compiles a fresh probe, so a test calls root once per program it needs. The probe
    // is first configured with the window and the fixture's resources, and then given the
    // fixture's camera.
    std::unique_ptr<ShaderProbe> root(std::string_view asset, const testing::ShadingFrame& frame) {
        auto probe = std::make_unique<ShaderProbe>(build_root(asset));
        configure(*probe, window_, resources_, frame);
        set_camera(*probe, camera_);
        return probe;
    }

    // get_sky_color_for_ray for the centre ray of every pixel of a target (under water the cloud
    // layer is not drawn).
    std::vector<Float3> reference_sky(const testing::ShadingFrame& frame, int width, int height, bool underwater) {
        // The probe is built per call and bound to the same window as the roots. The underwater
        // flag is the only thing that differs between the two reference calls of a test.
        ShaderProbe shading("shading_probe.comp");
        window_.bind(shading);
        testing::apply_shading_frame(shading, frame);
        shading.set_int("camera_underwater", underwater ? 1 : 0);
        testing::set_cloud_texture_uniforms(shading, 64);
        std::vector<testing::ShadingCase> cases;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Adding 0.5 aims each ray through the pixel centre. Cases are pushed in row-major
                // order, so a case's index is y * width + x, the same index the tests use.
                const Float3 dir = camera_ray_dir(camera_, static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F,
                                                width, height);
                cases.push_back({testing::ShadingOp::SKY_FOR_RAY,
                                 {camera_.pos[0], camera_.pos[1], camera_.pos[2], 0.0F},
                                 {dir[0], dir[1], dir[2], 0.0F}});
            }
        }
        std::vector<Float3> colors;
        // Answers come back in case order. Only the first three components of each answer's colour
        // are kept.
        for (const auto& answer : testing::run_shading_cases(shading, cases)) {
            colors.push_back({answer.first[0], answer.first[1], answer.first[2]});
        }
        return colors;
    }

    testing::TraversalWindow window_;
    // The resources hold the storage buffers uploaded by binding number; the reflection test
    // replaces binding 3 with its boxes.
    RootResources resources_;
    Camera camera_;
};

TEST_F(RaytracerSkyGlTest, SkyPixelsAreTheUnfoggedSkyAndUnderwaterTheyTakeTheViewAtSixtyFour) {
    constexpr int WIDTH = 48;
    constexpr int HEIGHT = 32;
    const testing::ShadingFrame frame = daylight_frame();
    // The above-water reference is compared directly. The below-water reference only feeds the
    // underwater view computed next.
    const auto sky = reference_sky(frame, WIDTH, HEIGHT, false);
    const auto sky_below = reference_sky(frame, WIDTH, HEIGHT, true);
    const auto normal = root("raytracer_final_uniform_normal.comp", frame);
    const Image above = render_final(*normal, WIDTH, HEIGHT);
    normal->set_int("camera_underwater", 1);
    // The same program is rendered again, with only camera_underwater changed, so both images
    // share every other uniform.
    const Image below = render_final(*normal, WIDTH, HEIGHT);

    // The underwater view of each reference sky colour at the sky's view distance of 64.
    ShaderProbe shading("shading_probe.comp");
    // The cases are built in the same pixel order as sky_below, so underwater[i] belongs to pixel
    // i.
    window_.bind(shading);
    testing::apply_shading_frame(shading, frame);
    std::vector<testing::ShadingCase> cases;
    for (const Float3& color : sky_below) {
        cases.push_back({testing::ShadingOp::UNDERWATER, {color[0], color[1], color[2], 64.0F}});
    }
    const auto underwater = testing::run_shading_cases(shading, cases);

    int clouded = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Crosshair pixels carry the program's tint, which the shading probe does not draw, so
            // they are left out.
            if (on_crosshair(x, y, WIDTH, HEIGHT)) {
                continue;
            }
            const std::size_t i = static_cast<std::size_t>(y * WIDTH + x);
            EXPECT_LE(max_difference(above.rgb(x, y), sky[i]), 1e-5F) << x << ", " << y;
            // Final images store exactly 1 in alpha for sky pixels.
            EXPECT_EQ(above.at(x, y)[3], 1.0F);
            const Float3 fogged{underwater[i].first[0], underwater[i].first[1], underwater[i].first[2]};
            EXPECT_LE(max_difference(below.rgb(x, y), fogged), 1e-5F) << x << ", " << y;
            // This counts reference pixels that differ by more than 0.01 from the rendered
            // top-left pixel. It guards against an image of one flat colour matching a flat
            // reference.
            clouded += max_difference(sky[i], above.rgb(0, 0)) > 0.01F ? 1 : 0;
        }
    }
    // The view sees the cloud layer and the sky's gradient, so the comparison is not of one colour.
    EXPECT_GT(clouded, 0);
}

// 70 is 4 × 16 + 6 and 45 is 2 × 16 + 13, so the last column and row of work groups are partial.
// The ASSERT stops at the first pixel left without alpha 1.
TEST_F(RaytracerSkyGlTest, TargetsNotMultiplesOfSixteenAreWrittenToTheirEdges) {
    const auto normal = root("raytracer_final_uniform_normal.comp", daylight_frame());
    const Image image = render_final(*normal, 70, 45);
    for (int y = 0; y < 45; ++y) {
        for (int x = 0; x < 70; ++x) {
            ASSERT_EQ(image.at(x, y)[3], 1.0F) << x << ", " << y;
        }
    }
    // The last row and column hold the sky of their own rays, like every other pixel.
    EXPECT_GT(image.at(69, 44)[2], 0.0F);
}

// Two facing walls zig-zag the middle ray: the first wall at x + 5 (z 1), the second at x - 5
// (z 3), the first again (z 5); a fourth query would meet the second wall's far part (z 7).
TEST_F(RaytracerSkyGlTest, ChainOfReflectiveEntitiesEndsAfterTheThirdQuery) {
    // With 15 pixels, the middle pixel's centre at 7.5 is exactly half of 15, so its ray is the
    // camera direction itself.
    constexpr int SIZE = 15;  // the middle pixel's ray is the camera direction
    // The direction (1, 0, 0.2) moves z by 0.2 per unit of x. Five units of x to the first wall
    // therefore advance z by 1, and each ten-unit crossing between the walls adds 2.
    camera_ = look_along(camera_.pos, {1.0F, 0.0F, 0.2F});
    const Float3 c = camera_.pos;
    const Float3 mirror{0.9F, 0.9F, 0.9F};
    // A wall sits x away from the camera along x and spans z_min to z_max relative to the camera.
    // For example, wall(-5.5, 2, 4) is centred 3 ahead in z with depth 2. Its height of 4 covers
    // the ray at camera height.
    const auto wall = [&](float x, float z_min, float z_max, bool emissive) {
        return Box({c[0] + x, c[1], c[2] + (z_min + z_max) * 0.5F}, {1.0F, 4.0F, z_max - z_min}, mirror, emissive);
    };
    const auto center = root("raytracer_adaptive_center_normal.comp", daylight_frame());
    // Each call replaces the whole box buffer at binding 3 and sets num_boxes to match, so earlier
    // calls leave nothing behind. It then traces the centre image and returns the middle pixel.
    const auto middle_pixel = [&](const std::vector<Box>& boxes) {
        std::vector<float> floats;
        for (const Box& box : boxes) {
            const auto data = box.get_data();
            floats.insert(floats.end(), data.begin(), data.end());
        }
        resources_.upload(3, floats.data(), floats.size() * sizeof(float));
        center->set_int("num_boxes", static_cast<std::int32_t>(boxes.size()));
        return render_center(*center, SIZE, SIZE).color.rgb(SIZE / 2, SIZE / 2);
    };
    const Float3 chain = middle_pixel({wall(5.5F, -1.0F, 20.0F, false), wall(-5.5F, 2.0F, 4.0F, false)});
    // The added emissive wall covers z 6 to 8, where a fourth query would land at z 7. An
    // unchanged colour shows that no fourth query is traced.
    const Float3 fourth_lit = middle_pixel(
        {wall(5.5F, -1.0F, 20.0F, false), wall(-5.5F, 2.0F, 4.0F, false), wall(-5.5F, 6.0F, 8.0F, true)});
    EXPECT_EQ(chain, fourth_lit);
    // Here the first wall is split so that an emissive piece spans z 4 to 6, where the third query
    // lands at z 5. A changed colour shows that the third query is traced.
    const Float3 third_lit = middle_pixel({wall(5.5F, -1.0F, 4.0F, false), wall(5.5F, 4.0F, 6.0F, true),
                                         wall(5.5F, 6.0F, 20.0F, false), wall(-5.5F, 2.0F, 4.0F, false)});
    EXPECT_GT(max_difference(chain, third_lit), 0.01F);
}

// Roots over the generated fixture window: terrain with water, lava and tall grass.
class RaytracerSceneGlTest : public ::testing::Test {
protected:
    // The generated window and resources are built once for all tests of this fixture and shared.
    // Tests change uniforms only on their own probes. The pointers are deleted in reverse order of
    // creation.
    static void SetUpTestSuite() {
        window_ = new testing::TraversalWindow(testing::TraversalWindowOptions{.seed = 1337, .render_distance = 1});
        resources_ = new RootResources();
    }
    static void TearDownTestSuite() {
        delete resources_;
        delete window_;
    }

    // By default there are no defines and the daylight frame is used. A test that changes camera_
    // does so before calling root, because set_camera reads it here.
    std::unique_ptr<ShaderProbe> root(std::string_view asset, const ShaderDefines& defines = {},
                                      const testing::ShadingFrame& frame = daylight_frame()) {
        auto probe = std::make_unique<ShaderProbe>(build_root(asset, defines));
        configure(*probe, *window_, *resources_, frame);
        set_camera(*probe, camera_);
        return probe;
    }

    // Above the window's centre at 12 blocks over its highest voxel, looking down and ahead.
    static Camera overview() {
        const auto min = window_->min_voxel();
        const auto max = window_->max_voxel();
        const float x = static_cast<float>(min[0] + max[0]) * 0.5F + 0.31F;
        const float z = static_cast<float>(min[2] + max[2]) * 0.5F + 0.27F;
        const float y = static_cast<float>(std::min<std::int64_t>(window_->loaded_max_occupied_y(), max[1] - 4)) + 6.43F;
        return look_along({x, y, z}, {0.35F, -0.55F, -0.75F});
    }

    static testing::TraversalWindow* window_;
    static RootResources* resources_;
    // Each test starts from the overview camera and may reassign it before building its probes.
    Camera camera_ = overview();
};

testing::TraversalWindow* RaytracerSceneGlTest::window_ = nullptr;
RootResources* RaytracerSceneGlTest::resources_ = nullptr;

TEST_F(RaytracerSceneGlTest, SampleCountsNormaliseToOneTwoOrFour) {
    constexpr int WIDTH = 32;
    constexpr int HEIGHT = 24;
    const auto program = root("raytracer_final_uniform_sky.comp");
    std::map<int, Image> images;
    // The same program is rendered six times, changing only the sample count. The expectations
    // make 0 act as 1, make 3 and 7 act as 4, and keep 2 distinct from both.
    for (const int samples : {0, 1, 2, 3, 4, 7}) {
        program->set_int("antialiasing_samples", samples);
        images[samples] = render_final(*program, WIDTH, HEIGHT);
    }
    EXPECT_EQ(images[0].texels, images[1].texels);
    EXPECT_NE(images[1].texels, images[2].texels);
    EXPECT_NE(images[2].texels, images[4].texels);
    EXPECT_EQ(images[3].texels, images[4].texels);
    EXPECT_EQ(images[7].texels, images[4].texels);
}

TEST_F(RaytracerSceneGlTest, NormalAndSkyRootsDrawTheSameImage) {
    constexpr int WIDTH = 48;
    constexpr int HEIGHT = 32;
    // The sky root differs by its column-top prefix of upward rays: look at terrain and sky both.
    camera_ = look_along(overview().pos, {0.4F, 0.1F, -0.7F});
    const CenterImages normal = render_center(*root("raytracer_adaptive_center_normal.comp"), WIDTH, HEIGHT);
    const CenterImages sky = render_center(*root("raytracer_adaptive_center_sky.comp"), WIDTH, HEIGHT);
    int terrain = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            EXPECT_LE(max_difference(normal.color.rgb(x, y), sky.color.rgb(x, y)), 1e-5F) << x << ", " << y;
            // The centre colour's alpha holds the hit distance, and a miss stores 1e30 (the
            // picture test checks this for sky pixels). Alpha below 1e29 therefore counts terrain
            // hits.
            terrain += normal.color.at(x, y)[3] < 1e29F ? 1 : 0;
        }
    }
    // The metadata words must match exactly, not just within a tolerance.
    EXPECT_EQ(normal.metadata, sky.metadata);
    EXPECT_GT(terrain, 0);
    // Both bounds together require the view to mix terrain and sky.
    EXPECT_LT(terrain, WIDTH * HEIGHT);
}

TEST_F(RaytracerSceneGlTest, UnderwaterCameraSeesNoWaterSurfaceInTheNormalRoot) {
    constexpr int WIDTH = 48;
    constexpr int HEIGHT = 32;
    const auto center = root("raytracer_adaptive_center_normal.comp");
    // The low byte of a metadata word is the hit kind, and 2 marks water, as in the expected-hit
    // mapping of the picture test.
    const auto water_pixels = [](const CenterImages& images) {
        return std::count_if(images.metadata.begin(), images.metadata.end(),
                             [](std::uint32_t word) { return (word & 255U) == 2U; });
    };
    // This ASSERT keeps the zero count below from passing on a view that holds no water at all.
    ASSERT_GT(water_pixels(render_center(*center, WIDTH, HEIGHT)), 0);
    center->set_int("camera_underwater", 1);
    EXPECT_EQ(water_pixels(render_center(*center, WIDTH, HEIGHT)), 0);
}

// A window with its water, or the same window with every water cell emptied, traced by the normal
// centre root from above the pool, with the camera above water and under water.
struct AboveAndBelow {
    // These are the centre images with the camera above the water.
    CenterImages above;
    // These are the centre images of the same probe after camera_underwater is set to 1.
    CenterImages below;
};

// The camera is an in/out argument: the first call fills it, and later calls reuse it, so both
// windows are seen from one pose. When water_cells is not null, it receives an edit to AIR for
// each water cell found.
AboveAndBelow trace_above_and_below(const testing::TraversalWindowOptions& options, int width, int height,
                                    std::optional<Camera>& camera, std::vector<testing::VoxelEdit>* water_cells) {
    testing::TraversalWindow window(options);
    if (water_cells != nullptr) {
        const auto lo = window.min_voxel();
        const auto hi = window.max_voxel();
        // The loops cover the half-open range from min_voxel up to max_voxel on each axis.
        for (int x = lo[0]; x < hi[0]; ++x) {
            for (int y = lo[1]; y < hi[1]; ++y) {
                for (int z = lo[2]; z < hi[2]; ++z) {
                    if (window.block({x, y, z}) == testing::WATER) {
                        water_cells->push_back({{x, y, z}, testing::AIR, 0});
                    }
                }
            }
        }
    }
    // A pose is computed only when the caller passes none. It uses the same height rule as the
    // overview, but with a z offset of 6.27 instead of 0.27.
    if (!camera) {
        const auto min = window.min_voxel();
        const auto max = window.max_voxel();
        const float y =
            static_cast<float>(std::min<std::int64_t>(window.loaded_max_occupied_y(), max[1] - 4)) + 6.43F;
        // Steeply down onto the pool at the window's centre.
        camera = look_along({static_cast<float>(min[0] + max[0]) * 0.5F + 0.31F, y,
                             static_cast<float>(min[2] + max[2]) * 0.5F + 6.27F},
                            {0.1F, -0.8F, -0.6F});
    }
    RootResources resources;
    // The window, resources and probe are local to this call, so each call compiles the root
    // again.
    ShaderProbe root(build_root("raytracer_adaptive_center_normal.comp"));
    configure(root, window, resources, daylight_frame());
    set_camera(root, *camera);
    AboveAndBelow images;
    images.above = render_center(root, width, height);
    // The second render differs only by camera_underwater. It reuses the probe and window
    // configured above.
    root.set_int("camera_underwater", 1);
    images.below = render_center(root, width, height);
    return images;
}

// Each channel is clamped to [0, 1], gamma-encoded with exponent 1 / 2.2 and rounded to a byte.
// For example, 0.5 gives 0.5^0.4545 ≈ 0.7297, which becomes 186.
void save_traced_png(const Image& image, const std::string& name) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 24, SDL_PIXELFORMAT_RGB24);
    auto* bytes = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (std::size_t k = 0; k < 3; ++k) {
                const double gamma = std::pow(std::clamp(static_cast<double>(image.at(x, y)[k]), 0.0, 1.0), 1.0 / 2.2);
                // Image rows run from the bottom of the view.
                bytes[(image.height - 1 - y) * surface->pitch + x * 3 + static_cast<int>(k)] =
                    static_cast<std::uint8_t>(std::lround(255.0 * gamma));
            }
        }
    }
    // IMG_SavePNG returns 0 on success. The file goes to the shared pictures folder under the
    // given name.
    EXPECT_EQ(IMG_SavePNG(surface, (testing::pictures_folder() / name).string().c_str()), 0);
    SDL_FreeSurface(surface);
}

// Under water a normal root skips water cells, so every camera ray meets what it would meet if
// the window held no water: the same kind, block, face and distance, and no water surface. (The
// colours differ where light reaches a surface through the water.)
TEST(RaytracerUnderwaterGlTest, NormalRootUnderWaterHitsWhatItWouldHitWithoutTheWater) {
    constexpr int WIDTH = 96;
    constexpr int HEIGHT = 64;
    const testing::TraversalWindowOptions with_water{.seed = 1337, .render_distance = 1};
    std::vector<testing::VoxelEdit> water_cells;
    std::optional<Camera> camera;
    // The first call fills both the camera and the list of water cells that the dry window will
    // empty.
    const AboveAndBelow wet = trace_above_and_below(with_water, WIDTH, HEIGHT, camera, &water_cells);
    // More than 20 water cells must exist, so that removing them changes the window.
    ASSERT_GT(water_cells.size(), 20U);
    testing::TraversalWindowOptions without_water = with_water;
    // The dry window uses the same seed and options, with every water cell edited to air.
    without_water.edits = water_cells;
    const AboveAndBelow dry = trace_above_and_below(without_water, WIDTH, HEIGHT, camera, nullptr);
    // The pictures are written for inspection only; nothing compares them.
    save_traced_png(wet.above.color, "normal_root_water_above.png");
    save_traced_png(wet.below.color, "normal_root_water_below.png");
    save_traced_png(dry.below.color, "normal_root_no_water_below.png");

    int water_seen_above = 0;
    int mismatches = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * WIDTH + x);
            water_seen_above += (wet.above.metadata[i] & 255U) == 2U ? 1 : 0;
            // Two pixels match when their metadata words are identical and their distances differ
            // by at most 1e-4.
            const bool same = wet.below.metadata[i] == dry.below.metadata[i] &&
                              std::abs(wet.below.color.at(x, y)[3] - dry.below.color.at(x, y)[3]) <= 1e-4F;
            // Only the first eight mismatches are reported one by one, but the counter keeps
            // running over all pixels.
            if (!same && ++mismatches <= 8) {
                ADD_FAILURE() << x << ", " << y << ": record " << wet.below.metadata[i] << " at "
                              << wet.below.color.at(x, y)[3] << ", without water " << dry.below.metadata[i] << " at "
                              << dry.below.color.at(x, y)[3];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The threshold is 96 × 64 / 20 = 307 pixels showing water to the above-water camera.
    EXPECT_GT(water_seen_above, WIDTH * HEIGHT / 20) << "the view holds water that an above-water camera sees";
}

// The adaptive final pass over a centre image and edge mask written here: unmarked pixels keep
// the centre colour, strong ones equal the uniform program, weak ones average the centre with
// the refinement rays. A target of twice the size (same aspect) puts its pixel centres on the
// refinement offsets, so the uniform program at 1 sample traces them: (2x + 0.5) / 2w is
// (x + 0.25) / w. For the 4-sample row at y + 0.30 the camera's forward is moved up by 0.05
// pixels of the target, 0.1 / h of the up vector in the [-1, 1] view plane.
TEST_F(RaytracerSceneGlTest, AdaptiveFinalKeepsRefinesOrReplacesByEdgeStrength) {
    constexpr int WIDTH = 32;
    constexpr int HEIGHT = 24;
    constexpr Texel CENTER{0.3F, 0.6F, 0.9F, 5.0F};
    const std::vector<Texel> centers(WIDTH * HEIGHT, CENTER);
    std::vector<std::uint8_t> mask(WIDTH * HEIGHT);
    for (std::size_t i = 0; i < mask.size(); ++i) {
        // i + i / WIDTH is 33y + x for WIDTH 32, so the value is x % 3. Columns cycle through 0
        // (unmarked), 1 (weak) and 2 (strong).
        mask[i] = static_cast<std::uint8_t>((i + i / WIDTH) % 3);
    }
    const ImageTexture center_image(GL_RGBA32F, WIDTH, HEIGHT);
    center_image.fill(GL_RGBA, GL_FLOAT, centers.data());
    // The adaptive program reads the centre colour from image unit 1 and the edge mask from image
    // unit 3.
    center_image.bind_image(1, GL_RGBA32F);
    const ImageTexture mask_image(GL_R8UI, WIDTH, HEIGHT);
    mask_image.fill(GL_RED_INTEGER, GL_UNSIGNED_BYTE, mask.data());
    mask_image.bind_image(3, GL_R8UI);

    const auto adaptive = root("raytracer_final_adaptive_sky.comp");
    const auto uniform = root("raytracer_final_uniform_sky.comp");
    uniform->set_int("antialiasing_samples", 1);
    // In a 2W by 2H target at 1 sample, pixel (2x + s, 2y + s) has centre (x + s / 2 + 0.25) / W.
    // So s = 0 samples offset 0.25 of pixel x, and s = 1 samples offset 0.75.
    const Image diagonal = render_final(*uniform, 2 * WIDTH, 2 * HEIGHT);
    Camera raised = camera_;
    for (std::size_t k = 0; k < 3; ++k) {
        // With HEIGHT 24, forward moves by 0.1 / 24 ≈ 0.0042 of the up vector. That shifts the
        // fine row toward the 4-sample row offset.
        raised.dir[k] += camera_.up[k] * (0.1F / static_cast<float>(HEIGHT));
    }
    set_camera(*uniform, raised);
    const Image row = render_final(*uniform, 2 * WIDTH, 2 * HEIGHT);
    // The camera is restored so that the strong reference renders below use the unshifted view.
    set_camera(*uniform, camera_);

    // For each sample count, the uniform program at that count is the expected value for strong
    // pixels.
    for (const int samples : {2, 4}) {
        SCOPED_TRACE(samples);
        adaptive->set_int("antialiasing_samples", samples);
        const Image resolved = render_final(*adaptive, WIDTH, HEIGHT);
        uniform->set_int("antialiasing_samples", samples);
        const Image strong = render_final(*uniform, WIDTH, HEIGHT);
        // At 2 samples the weak rays are read from the diagonal image; at 4 samples they come from
        // the raised row image.
        const Image& fine = samples == 2 ? diagonal : row;
        int weak_checked = 0;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                const Float3 got = resolved.rgb(x, y);
                switch (mask[static_cast<std::size_t>(y * WIDTH + x)]) {
                    case 0:
                        // Unmarked pixels must be the centre colour with only the crosshair tint
                        // applied, within 1e-6.
                        EXPECT_LE(max_difference(got, crosshair(x, y, WIDTH, HEIGHT, {CENTER[0], CENTER[1], CENTER[2]})),
                                  1e-6F)
                            << x << ", " << y;
                        break;
                    case 2:
                        EXPECT_LE(max_difference(got, strong.rgb(x, y)), 1e-5F) << x << ", " << y;
                        break;
                    default: {
                        // With 2 samples the checkerboard picks the lower-left diagonal sample on
                        // even x + y; with 4 both samples of the row at 0.30 are taken.
                        std::vector<std::array<int, 2>> rays;
                        if (samples == 2) {
                            // side is (x + y) % 2. For example, pixel (1, 0) has side 1 and reads
                            // fine pixel (3, 1), its 0.75 offset; pixel (0, 0) reads fine pixel
                            // (0, 0).
                            const int side = (x + y) % 2;
                            rays.push_back({2 * x + side, 2 * y + side});
                        } else {
                            // Both rays of row 2y in the raised image are used, at fine columns 2x
                            // and 2x + 1.
                            rays = {{2 * x, 2 * y}, {2 * x + 1, 2 * y}};
                        }
                        // The sum starts with the centre colour, so n is the ray count plus one.
                        // The result averages the centre with one ray (n = 2) or with two rays (n
                        // = 3).
                        Float3 sum{CENTER[0], CENTER[1], CENTER[2]};
                        bool crossed = false;
                        for (const auto& [fx, fy] : rays) {
                            crossed = crossed || on_crosshair(fx, fy, fine.width, fine.height);
                            for (std::size_t k = 0; k < 3; ++k) {
                                sum[k] += fine.rgb(fx, fy)[k];
                            }
                        }
                        // A fine pixel on the fine image's crosshair is already tinted, so a weak
                        // pixel built from it is left unchecked.
                        if (crossed) {
                            break;
                        }
                        const float n = static_cast<float>(rays.size() + 1);
                        const Float3 average{sum[0] / n, sum[1] / n, sum[2] / n};
                        // The expected value applies the crosshair after averaging, matching the
                        // final program's output order.
                        EXPECT_LE(max_difference(got, crosshair(x, y, WIDTH, HEIGHT, average)), 1e-5F)
                            << x << ", " << y;
                        ++weak_checked;
                    }
                }
            }
        }
        // More than 32 × 24 / 4 = 192 weak pixels must have been checked at each sample count.
        EXPECT_GT(weak_checked, WIDTH * HEIGHT / 4);
    }
}

// --- The fixture picture ---

// The generated window with a torch placed on the terrain (its light flooded by the game's block
// light), a sphere, a plain box and a box drawn by two rotated children; camera above it.
class RaytracerPictureGlTest : public ::testing::Test {
protected:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 180;
    static constexpr std::int64_t SEED = 1337;

    // window_ is declared before camera_, so camera_position can read the window inside this
    // initialiser. The body runs after every member exists, so ground_ahead can use both.
    RaytracerPictureGlTest() : window_(options()), camera_(look_along(camera_position(), {0.45F, -0.5F, -0.75F})) {
        const Float3 sphere_ground = ground_ahead(10.0F);
        scene_.spheres.emplace_back(Float3{sphere_ground[0], sphere_ground[1] + 1.6F, sphere_ground[2]}, 1.3F,
                                    Float3{0.8F, 0.3F, 0.2F});
        const Float3 box_ground = ground_ahead(16.0F);
        scene_.boxes.push_back(std::make_shared<Box>(Float3{box_ground[0] + 3.0F, box_ground[1] + 1.2F, box_ground[2]},
                                                     Float3{1.5F, 2.0F, 1.0F}, Float3{0.2F, 0.4F, 0.8F}));
        // The boxes with children must be added before the box upload below, so that their owner
        // is part of binding 3.
        add_box_with_children(ground_ahead(13.0F));
        const auto sphere = scene_.spheres[0].get_data();
        // Spheres go to binding 2, boxes to binding 3 and the oriented children to binding 5. Only
        // the first sphere is uploaded, and it is the only one in the scene.
        resources_.upload(2, sphere.data(), sphere.size() * sizeof(float));
        std::vector<float> boxes;
        for (const auto& box : scene_.boxes) {
            const auto data = box->get_data();
            boxes.insert(boxes.end(), data.begin(), data.end());
        }
        resources_.upload(3, boxes.data(), boxes.size() * sizeof(float));
        std::vector<float> children;
        for (const auto& child : scene_.oriented_boxes) {
            const auto data = child->get_data();
            children.insert(children.end(), data.begin(), data.end());
        }
        resources_.upload(5, children.data(), children.size() * sizeof(float));
    }

    // A torch on the ground beside the pool, ahead of the camera, attached to the floor.
    static PlacedItem torch() {
        // The generator uses the window's seed, so the surface height matches the generated
        // terrain. The torch stands one cell above the surface at x 4, z 12.
        const WorldGenerator generator(SEED);
        const std::int64_t x = 4;
        const std::int64_t z = 12;
        return {ItemType::TORCH, WorldCell{x, generator.get_surface_height(x, z) + 1, z}, FLOOR_ATTACHED_FACE};
    }

    static testing::TraversalWindowOptions options() {
        testing::TraversalWindowOptions options{.seed = SEED, .render_distance = 1};
        // The window takes the picture's size, so the presentation pass and its read-back match
        // the traced image one to one.
        options.window_size = PixelSize{WIDTH, HEIGHT};
        options.placed_lights = {torch()};
        return options;
    }

    Float3 camera_position() const {
        const auto min = window_.min_voxel();
        const auto max = window_.max_voxel();
        // The camera height is the lower of the highest occupied y and four below the window's
        // top, plus 3.43. The x and z offsets are −6.69 and +9.27 from the window's centre.
        const float y =
            static_cast<float>(std::min<std::int64_t>(window_.loaded_max_occupied_y(), max[1] - 4)) + 3.43F;
        return {static_cast<float>(min[0] + max[0]) * 0.5F - 6.69F, y, static_cast<float>(min[2] + max[2]) * 0.5F + 9.27F};
    }

    // The point on the ground `distance` ahead of the camera, horizontally.
    Float3 ground_ahead(float distance) const {
        // The camera direction is flattened to the horizontal plane and normalised. The ground
        // point's column is then floored to a voxel.
        const Float3 flat = unit({camera_.dir[0], 0.0F, camera_.dir[2]});
        const int x = static_cast<int>(std::floor(camera_.pos[0] + flat[0] * distance));
        const int z = static_cast<int>(std::floor(camera_.pos[2] + flat[2] * distance));
        // The loop scans down from one below the window's top to the first non-zero block. An
        // empty column stops at min_voxel y, and the returned point is then one above it.
        int y = window_.max_voxel()[1] - 1;
        while (y > window_.min_voxel()[1] && window_.block({x, y, z}) == 0) {
            --y;
        }
        // The result is the centre of the top face of the found block.
        return {static_cast<float>(x) + 0.5F, static_cast<float>(y + 1), static_cast<float>(z) + 0.5F};
    }

    // A mob-like box: a body and a head turned about Y, each a flat-coloured child, inside a
    // bound that only gates the children.
    void add_box_with_children(const Float3& ground) {
        // The children are rotated by 0.5 radians about Y. axis_x is (cos, 0, −sin) and axis_z is
        // (sin, 0, cos).
        const float c = std::cos(0.5F);
        const float s = std::sin(0.5F);
        const Float3 axis_x{c, 0.0F, -s};
        const Float3 axis_z{s, 0.0F, c};
        // The owner refers to its children by start index and count, so the two children must be
        // pushed next to each other before the owner is added.
        const auto start = static_cast<int>(scene_.oriented_boxes.size());
        scene_.oriented_boxes.push_back(std::make_shared<OrientedBox>(
            Float3{ground[0] - 2.5F, ground[1] + 0.7F, ground[2]}, Float3{0.9F, 0.7F, 0.45F}, axis_x,
            Float3{0.0F, 1.0F, 0.0F}, axis_z, Float3{0.3F, 0.7F, 0.3F}, false, false));
        // The head sits 0.9 along axis_x from the body's centre, at (0.9 cos, 0, −0.9 sin), and
        // 1.75 above the ground.
        scene_.oriented_boxes.push_back(std::make_shared<OrientedBox>(
            Float3{ground[0] - 2.5F + 0.9F * c, ground[1] + 1.75F, ground[2] - 0.9F * s}, Float3{0.35F, 0.35F, 0.35F},
            axis_x, Float3{0.0F, 1.0F, 0.0F}, axis_z, Float3{0.9F, 0.8F, 0.2F}, false, false));
        auto owner = std::make_shared<Box>(Float3{ground[0] - 2.5F, ground[1] + 1.2F, ground[2]},
                                           Float3{3.2F, 2.6F, 3.2F}, Float3{1.0F, 0.0F, 1.0F});
        owner->child_oriented_box_start = start;
        owner->child_oriented_box_count = 2;
        scene_.boxes.push_back(std::move(owner));
    }

    std::unique_ptr<ShaderProbe> root(std::string_view asset, const ShaderDefines& defines = {},
                                      const testing::ShadingFrame& frame = daylight_frame()) {
        auto probe = std::make_unique<ShaderProbe>(build_root(asset, defines));
        configure(*probe, window_, resources_, frame);
        set_camera(*probe, camera_);
        // Only the sphere and box counts are set here. The children are reached through their
        // owner's start and count.
        probe->set_int("num_spheres", static_cast<int>(scene_.spheres.size()));
        probe->set_int("num_boxes", static_cast<int>(scene_.boxes.size()));
        return probe;
    }

    testing::TraversalWindow window_;
    RootResources resources_;
    Camera camera_;
    testing::ReferenceScene scene_;
};

// The defaults describe a miss: kind 0 with distance 1e30, the depth the centre root writes for
// sky.
struct ExpectedHit {
    std::uint32_t kind = 0;
    std::uint32_t block = 0;
    std::uint32_t face_code = 0;
    double t = 1e30;
    bool fluid = false;
    bool ambiguous = false;
};

// The code is 2 × side plus 1 for a positive ray component, plus 1, so it ranges from 1 to 6. For
// example, a downward ray hitting on side 1 gives 3, the same code used for fluid tops.
std::uint32_t cube_face_code(int side, const Float3& dir) {
    // The face the ray enters through faces against it on the deciding axis.
    return static_cast<std::uint32_t>(2 * side + (dir[static_cast<std::size_t>(side)] > 0.0F ? 1 : 0) + 1);
}

TEST_F(RaytracerPictureGlTest, CenterRecordsEqualTheReferenceAndTheUniformPictureIsPresented) {
    // Hit records against the CPU reference, which draws every other block as a cube (plants are
    // cubes here too: no cross-plane mask) and fluids with their rendered surfaces.
    const auto center = root("raytracer_adaptive_center_normal.comp");
    // Both mask words are zero, so no block is drawn as crossed planes, which matches the
    // reference's cubes.
    center->set_uvec4("cross_plane_block_mask_words_0", {0U, 0U, 0U, 0U});
    center->set_uvec4("cross_plane_block_mask_words_1", {0U, 0U, 0U, 0U});
    const CenterImages records = render_center(*center, WIDTH, HEIGHT);
    int compared = 0;
    int ambiguous = 0;
    int fluid = 0;
    int children = 0;
    int sky_lit_faces = 0;
    std::map<std::uint32_t, int> kinds;
    // Solid faces whose front cell the torch lights, for the uniform picture below.
    std::vector<std::pair<int, int>> torch_lit_pixels;
    const WorldCell torch_cell = torch().world_cell;
    const testing::Vec3d origin{camera_.pos[0], camera_.pos[1], camera_.pos[2]};
    testing::ReferenceRayState state;
    state.fluid_surfaces = true;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const Float3 dir = camera_ray_dir(camera_, static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F, WIDTH,
                                            HEIGHT);
            const std::array<double, 3> direction{dir[0], dir[1], dir[2]};
            // The window traversal gives the voxel candidate. If it hits, its distance caps the
            // primitive search in reference_closest_hit.
            const auto voxel = testing::reference_visible_candidate(window_, origin, direction, state);
            const auto closest = testing::reference_closest_hit(
                scene_, origin, direction, voxel.hit ? std::optional<double>(voxel.t) : std::nullopt, true, true);
            ExpectedHit expected;
            // A sphere, box or box-child hit expects kind 3, and its block and face are not
            // compared.
            if (closest.source == testing::ReferenceHitSource::SPHERE ||
                closest.source == testing::ReferenceHitSource::BOX ||
                closest.source == testing::ReferenceHitSource::BOX_CHILD) {
                expected = {3U, 0U, 0U, closest.t, false, closest.ambiguous};
                children += closest.source == testing::ReferenceHitSource::BOX_CHILD && !closest.ambiguous ? 1 : 0;
            } else if (voxel.hit) {
                const bool is_water = voxel.block == testing::WATER;
                // Water expects kind 2 and other blocks kind 1. Lava is kind 1 but still flagged
                // fluid. Fluid tops expect face code 3.
                expected = {is_water ? 2U : 1U, voxel.block, voxel.fluid_top ? 3U : cube_face_code(voxel.side, dir),
                            voxel.t, is_water || voxel.block == testing::LAVA, voxel.degenerate || closest.ambiguous};
            }
            const std::uint32_t word = records.metadata[static_cast<std::size_t>(y * WIDTH + x)];
            // The fields read from a word are: kind in bits 0 to 7, block in bits 8 to 15, and
            // face code in bits 16 to 19.
            const std::uint32_t block = (word >> 8) & 255U;
            ++kinds[word & 255U];
            // Pixels the reference calls ambiguous are counted but not compared.
            if (expected.ambiguous) {
                ++ambiguous;
                continue;
            }
            ++compared;
            fluid += expected.fluid ? 1 : 0;
            const float depth = records.color.at(x, y)[3];
            EXPECT_EQ(word & 255U, expected.kind) << x << ", " << y;
            if (expected.kind == 0U) {
                EXPECT_EQ(depth, 1e30F) << x << ", " << y;
                continue;
            }
            // The tolerance is 1e-3 times the distance, and never less than 1e-3.
            EXPECT_NEAR(depth, expected.t, 1e-3 * std::max(1.0, expected.t)) << x << ", " << y;
            if (expected.kind == 3U) {
                continue;
            }
            EXPECT_EQ(block, expected.block) << x << ", " << y;
            EXPECT_EQ((word >> 16) & 15U, expected.face_code) << x << ", " << y;
            if (expected.fluid) {
                continue;
            }
            // A face with any sky light in its front cell keeps ambient light, also in sun
            // shadow. Tall grass drawn as a cube shows its atlas tile's empty, black texels.
            auto front = voxel.voxel;
            // The front cell is one step back along the hit axis, against the ray. For example, a
            // hit on side 0 with dir.x > 0 gives front x − 1.
            front[static_cast<std::size_t>(voxel.side)] -= dir[static_cast<std::size_t>(voxel.side)] > 0.0F ? 1 : -1;
            if (voxel.block == testing::TALL_GRASS) {
                continue;
            }
            if (window_.sky_light_level(front) > 0) {
                const Float3 rgb = records.color.rgb(x, y);
                EXPECT_GT(std::max({rgb[0], rgb[1], rgb[2]}), 0.0F) << x << ", " << y;
                ++sky_lit_faces;
            }
            // This is the Manhattan distance from the front cell to the torch's cell. Only faces
            // within 7 steps that have non-zero packed block light are kept.
            const std::int64_t steps_from_torch = std::abs(front[0] - torch_cell.x) +
                                                  std::abs(front[1] - torch_cell.y) + std::abs(front[2] - torch_cell.z);
            if (window_.packed_block_light(front) != 0 && steps_from_torch < 8) {
                torch_lit_pixels.emplace_back(x, y);
            }
        }
    }
    // The limits are at most 576 ambiguous pixels and more than 43200 compared pixels out of
    // 57600.
    EXPECT_LT(ambiguous, WIDTH * HEIGHT / 100);
    EXPECT_GT(compared, WIDTH * HEIGHT * 3 / 4);
    EXPECT_GT(fluid, 200);
    EXPECT_GT(children, 100);
    EXPECT_GT(sky_lit_faces, WIDTH * HEIGHT / 4);
    EXPECT_GT(torch_lit_pixels.size(), 500U);
    // The view holds sky, terrain, water and the primitives.
    for (const std::uint32_t kind : {0U, 1U, 2U, 3U}) {
        EXPECT_GT(kinds[kind], 0) << "kind " << kind;
    }

    // The uniform normal program at 2 samples, presented through the quad pass at gamma 2.2
    // into a window of the image's size, read back and saved by the screenshot capture.
    const auto uniform = root("raytracer_final_uniform_normal.comp");
    uniform->set_int("antialiasing_samples", 2);
    const Image traced = render_final(*uniform, WIDTH, HEIGHT);
    const ImageTexture scene_texture(GL_RGBA32F, WIDTH, HEIGHT);
    scene_texture.fill(GL_RGBA, GL_FLOAT, traced.texels.data());
    glBindTexture(GL_TEXTURE_2D, scene_texture.name());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const auto quad = GlShaderProgram::graphics(load_shader_source(testing::production_shader_path("quad.vert")),
                                                load_shader_source(testing::production_shader_path("quad.frag")));
    quad->use();
    glUniform1i(glGetUniformLocation(quad->glo(), "fxaa_enabled"), 0);
    glUniform1i(glGetUniformLocation(quad->glo(), "hud_enabled"), 0);
    glUniform1f(glGetUniformLocation(quad->glo(), "gamma_correction"), 2.2F);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene_texture.name());
    // The renderer's helper builds the quad's vertex array, which is deleted after the screenshot.
    const unsigned int vao = window_.renderer()._create_fullscreen_quad_vao(*quad);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, WIDTH, HEIGHT);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    // glFinish completes the draw before the back buffer is read and saved.
    glFinish();
    std::vector<std::uint8_t> window(static_cast<std::size_t>(WIDTH * HEIGHT * 4));
    glReadBuffer(GL_BACK);
    // A pack alignment of 1 keeps read-back rows tight. WIDTH × 4 bytes is already a multiple of
    // 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // /proc/self/exe resolves to the test executable, so the picture is written beside it.
    const auto picture = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures" /
                         "raytracer_uniform_normal_2_samples.png";
    window_.renderer()._save_screenshot_before_present(picture);
    glDeleteVertexArrays(1, &vao);
    EXPECT_TRUE(std::filesystem::is_regular_file(picture));
    int lit = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const Texel& texel = traced.at(x, y);
            EXPECT_EQ(texel[3], 1.0F);
            for (std::size_t k = 0; k < 3; ++k) {
                // The expected byte is 255 × min(1, max(0, c)^(1 / 2.2)). Read-back rows start at
                // the bottom, like the traced image's rows, so y indexes both the same way.
                const double expected = 255.0 * std::min(1.0, std::pow(std::max(0.0, double(texel[k])), 1.0 / 2.2));
                const auto got = window[static_cast<std::size_t>((y * WIDTH + x) * 4) + k];
                ASSERT_NEAR(got, expected, 1.01) << x << ", " << y;
            }
            lit += traced.rgb(x, y) != Float3{0.0F, 0.0F, 0.0F} ? 1 : 0;
        }
    }
    // More than 90 percent of the traced pixels must be non-black.
    EXPECT_GT(lit, WIDTH * HEIGHT * 9 / 10);

    // The same program with the block-light volume switched off: every face the torch lights is
    // darker, since block light only ever adds.
    uniform->set_int("block_light_volume_has_light", 0);
    const Image unlit = render_final(*uniform, WIDTH, HEIGHT);
    const auto brightness = [](const Float3& rgb) { return rgb[0] + rgb[1] + rgb[2]; };
    int brighter = 0;
    for (const auto& [x, y] : torch_lit_pixels) {
        brighter += brightness(traced.rgb(x, y)) > brightness(unlit.rgb(x, y)) ? 1 : 0;
    }
    // At least 98 percent of the torch-lit pixels must be brighter with the volume switched on.
    EXPECT_GE(brighter * 100, static_cast<int>(torch_lit_pixels.size()) * 98);
}

// The start-up program in daylight with clouds and rain equals the full sky program at 1 sample
// built without sun and moon disks, sun light, clouds and rain.
TEST_F(RaytracerPictureGlTest, StartupBasicEqualsTheSkyProgramWithoutItsFourFeatures) {
    constexpr int W = 96;
    constexpr int H = 54;
    const testing::ShadingFrame frame = daylight_frame(0.8);
    const Image basic = render_final(*root("raytracer_startup_basic.comp", {}, frame), W, H);
    // These four defines set to 0 remove the sun and moon disks, the celestial direct light, the
    // clouds and the rain from the sky root.
    const ShaderDefines without = {{"ENABLE_CELESTIAL_SKY_OBJECTS", std::int64_t{0}},
                                   {"ENABLE_CELESTIAL_DIRECT_LIGHT", std::int64_t{0}},
                                   {"ENABLE_CLOUDS", std::int64_t{0}},
                                   {"ENABLE_RAIN", std::int64_t{0}}};
    const auto sky = root("raytracer_final_uniform_sky.comp", without, frame);
    const Image reduced = render_final(*sky, W, H);
    const auto full = root("raytracer_final_uniform_sky.comp", {}, frame);
    const Image with_features = render_final(*full, W, H);
    int differing = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The start-up root must match the reduced sky root within 1e-4 on every channel.
            EXPECT_LE(max_difference(basic.rgb(x, y), reduced.rgb(x, y)), 1e-4F) << x << ", " << y;
            differing += max_difference(basic.rgb(x, y), with_features.rgb(x, y)) > 1e-3F ? 1 : 0;
        }
    }
    // The features are on in this frame: the full program draws something the start-up one lacks.
    EXPECT_GT(differing, W * H / 10);
}

}  // namespace
}  // namespace voxmire
