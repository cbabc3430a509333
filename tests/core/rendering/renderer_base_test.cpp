/*
 * Tests the renderer base in two halves. The first covers the pure normalisers and integer helpers
 * that clamp settings and sizes. The second runs a real OpenGL backend through GlTestRenderer,
 * whose calls list records each hook the base invokes, so order can be compared exactly. The GL
 * tests cover hook order for frames, resizes and settings, and that a failing setter keeps earlier
 * state. They also cover the per-program uniform cache, HUD uploads chosen by revision, and the
 * composite's gamma and blend read back from PNG screenshots. Texture data here has its bottom row
 * first, while files are read top row first.
 */
#include "core/rendering/renderer_base.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/rendering/renderer_normalizers.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/voxel_volume_layout.hpp"
#include "support/error_message.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::GlTestRenderer;
using Bytes = std::vector<std::uint8_t>;
using R = RendererBase;
using AA = AntialiasingState;

// --- Normalisers and helpers (no OpenGL) ---

TEST(RendererBaseNormalizerTest, ClampsScalesGammaAndSamples) {
    // Render scale is clamped to 0.25 to 1, and gamma to 1 to 2.3.
    EXPECT_EQ(normalize_render_scale(0.1), 0.25);
    EXPECT_EQ(normalize_render_scale(5.0), 1.0);
    EXPECT_EQ(normalize_gamma_correction(0.5), 1.0);
    EXPECT_EQ(normalize_gamma_correction(3.0), 2.3);
    // Sample counts map to 1, 2 or 4. Values from 3 up give 4 (so 3 becomes 4 while 2.9 becomes
    // 2), values from 2 below 3 give 2, and everything else gives 1, including zero, negatives and
    // NaN.
    const std::vector<std::pair<double, int>> numbers{{0, 1}, {1, 1}, {2, 2}, {2.9, 2}, {3, 4}, {16, 4}, {-3, 1}, {NAN, 1}};
    for (const auto& [value, expected] : numbers) {
        EXPECT_EQ(AA::normalize_samples(value), expected) << value;
    }
    // The text form trims spaces, gives 1 for words and fractions, and caps 8 at 4.
    const std::vector<std::pair<std::string, int>> texts{{"many", 1}, {"2.5", 1}, {" 2 ", 2}, {"0", 1}, {"8", 4}};
    for (const auto& [value, expected] : texts) {
        EXPECT_EQ(AA::normalize_samples(std::string_view(value)), expected) << value;
    }
}

TEST(RendererBaseNormalizerTest, ModesResolutionsAndDistances) {
    // Mode names ignore case and surrounding spaces.
    EXPECT_EQ(AA::normalize_mode("  Adaptive "), AntialiasingMode::ADAPTIVE);
    EXPECT_EQ(AA::normalize_mode("OFF"), AntialiasingMode::OFF);
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { AA::normalize_mode("fast"); }),
              "Unknown antialiasing mode 'fast'; expected off, uniform, or adaptive.");

    // An absent maximum stays absent.
    EXPECT_EQ(normalize_maximum_render_resolution(std::optional<std::vector<double>>{}), std::nullopt);
    // Fractional dimensions are truncated, so 1600.7 by 900.2 becomes 1600 by 900.
    EXPECT_EQ(normalize_maximum_render_resolution(std::optional<std::vector<double>>{{1600.7, 900.2}}),
              (PixelSize{1600, 900}));
    // Both a non-positive dimension and a wrong element count are refused, each with its own
    // message.
    const std::vector<std::pair<std::vector<double>, std::string>> bad{
        {{0, 600}, "maximum render resolution dimensions must be greater than zero."},
        {{800, -1}, "maximum render resolution dimensions must be greater than zero."},
        {{800}, "maximum render resolution must contain width and height."},
        {{800, 600, 2}, "maximum render resolution must contain width and height."},
    };
    for (const auto& [value, message] : bad) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>(
                      [&] { normalize_maximum_render_resolution(std::optional<std::vector<double>>{value}); }),
                  message);
    }

    const auto parts = [](RenderDistances d) { return std::pair<int, int>{d.horizontal(), d.vertical()}; };
    // 8.9 chunks truncate to 8. An absent vertical distance copies the horizontal one.
    EXPECT_EQ(parts(RenderDistances::from_chunks(8.9, std::nullopt)), (std::pair<int, int>{8, 8}));
    EXPECT_EQ(parts(RenderDistances::from_chunks(8, 3.0)), (std::pair<int, int>{8, 3}));
    // A negative vertical distance is refused.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { RenderDistances::from_chunks(4, -1.0); }),
              "render distances must be zero or greater.");
}

TEST(RendererBaseNormalizerTest, PlaneScaleAndRenderSize) {
    // The scale is tan(fov/2): 90 degrees gives 1. 90.4 must also give exactly 1.0, not tan of
    // 45.2 degrees.
    EXPECT_EQ(projection_plane_scale_for_field_of_view(90), 1.0);
    EXPECT_EQ(projection_plane_scale_for_field_of_view(90.4), 1.0);
    // tan(30°) = 0.57735…; for 110, tan(55°) = 1.42814….
    EXPECT_DOUBLE_EQ(projection_plane_scale_for_field_of_view(60), 0.5773502691896257);
    EXPECT_DOUBLE_EQ(projection_plane_scale_for_field_of_view(110), 1.4281480067421144);

    struct Case {
        PixelSize window;
        double scale;
        std::optional<PixelSize> maximum;
        PixelSize expected;
    };
    // Worked cases. 3840x2160 at scale 1 fits the 1600x1000 maximum as 1600x900, keeping the
    // aspect. 1024x768 at 0.4 is 409.6x307.2, rounded to 410x307. Halves round to even: 252.5
    // gives 252, 257.5 gives 258, and 2.5 gives 2. 2x2 at 0.25 would give 0.5 but is held at 1x1.
    // 800x600 at 0.5 is under the maximum, so it stays 400x300.
    const std::vector<Case> cases{
        {{3840, 2160}, 1.0, PixelSize{1600, 1000}, {1600, 900}},
        {{1024, 768}, 0.4, std::nullopt, {410, 307}},
        {{1010, 10}, 0.25, std::nullopt, {252, 2}},
        {{1030, 10}, 0.25, std::nullopt, {258, 2}},
        {{2, 2}, 0.25, std::nullopt, {1, 1}},
        {{800, 600}, 0.5, PixelSize{1600, 1000}, {400, 300}},
    };
    for (const auto& c : cases) {
        // Only the window width labels a failure, and it differs in every case but one.
        EXPECT_EQ(compute_render_size(c.window, c.scale, c.maximum), c.expected) << c.window.width;
    }
}

// Every switch finds its own row; every other graphics key is refused by name rather than read
// past the switch table.
TEST(RendererBaseNormalizerTest, OnlyTracerSwitchesHaveAToggleRow) {
    // Compares addresses, so each lookup must return the table's own row, not a copy.
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        EXPECT_EQ(&graphics_toggle_row(row.key), &row) << to_text(row.key);
    }
    std::size_t refused = 0;
    // Every setting row without a toggle row must throw on lookup.
    for (const GraphicsSettingRow& setting : GRAPHICS_SETTING_ROWS) {
        if (toggle_row_of(setting.key) == nullptr) {
            EXPECT_THROW(graphics_toggle_row(setting.key), ArgumentError) << setting.text;
            ++refused;
        }
    }
    // Every setting key that is not a switch must have been refused.
    EXPECT_EQ(refused, GRAPHICS_SETTING_ROWS.size() - GRAPHICS_TOGGLES.size());
    // The message lists the six switches in table order.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { graphics_toggle_row(GraphicsSettings::FXAA_ENABLED); }),
              "Unknown graphics switch 'fxaa_enabled'; expected direct_lighting_enabled, light_shadows_enabled, "
              "reflections_enabled, water_transmission_enabled, clouds_enabled, or show_grid.");
}

TEST(RendererBaseNormalizerTest, IntegerHelpers) {
    // Rounds toward positive infinity: -5/4 = -1.25 gives -1, and 5/4 gives 2.
    EXPECT_EQ(ceil_div(-5, 4), -1);
    EXPECT_EQ(ceil_div(5, 4), 2);
    // Zero and negative numbers are not powers of two.
    EXPECT_FALSE(is_power_of_two(0));
    EXPECT_TRUE(is_power_of_two(1));
    EXPECT_TRUE(is_power_of_two(64));
    EXPECT_FALSE(is_power_of_two(-4));
    // The error names the parameter and repeats its value.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { require_power_of_two("coarse_scale", 3); }),
              "coarse_scale must be a positive power of two: coarse_scale=3");
}

// --- With a real backend ---

constexpr PixelSize RENDERER_BASE_WINDOW{64, 48};

// Screenshots go to a pictures folder next to the test executable, found through /proc/self/exe,
// so this works only on Linux.
std::filesystem::path picture_path(const std::string& name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures" / (name + ".png");
}

// Four bytes per pixel, repeated width*height times, with no row padding.
Bytes solid_image(PixelSize size, std::array<std::uint8_t, 4> rgba) {
    Bytes bytes;
    for (int i = 0; i < size.width * size.height; ++i) {
        bytes.insert(bytes.end(), rgba.begin(), rgba.end());
    }
    return bytes;
}

// Writes at byte (y*width + x)*4, with no bounds check.
void set_pixel(Bytes& bytes, PixelSize size, int x, int y, std::array<std::uint8_t, 4> rgba) {
    std::copy(rgba.begin(), rgba.end(), bytes.begin() + (static_cast<std::ptrdiff_t>(y) * size.width + x) * 4);
}

std::array<int, 4> pixel(const Bytes& bytes, PixelSize size, int x, int y) {
    const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x)) * 4U;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

// The RGB pixels of a PNG file, top row first.
std::vector<std::array<int, 3>> load_png_rgb(const std::filesystem::path& path, PixelSize expected_size) {
    // On a load failure the test records the error and returns empty pixels, so the callers' size
    // assertions stop the test.
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    EXPECT_NE(loaded, nullptr) << IMG_GetError();
    if (loaded == nullptr) {
        return {};
    }
    // On a little-endian machine this format lays each pixel out as R, G, B, A bytes, which the
    // loop reads by offset.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    EXPECT_EQ(rgba->w, expected_size.width);
    EXPECT_EQ(rgba->h, expected_size.height);
    std::vector<std::array<int, 3>> pixels;
    for (int y = 0; y < rgba->h; ++y) {
        // Rows are stepped by pitch, which may exceed width*4.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x) {
            pixels.push_back({row[x * 4], row[x * 4 + 1], row[x * 4 + 2]});
        }
    }
    SDL_FreeSurface(rgba);
    return pixels;
}

// Each test gets a fresh fake scene and a default camera.
class RendererBaseGlTest : public ::testing::Test {
protected:
    testing::FakeRenderScene scene;
    CameraView camera;
};

TEST_F(RendererBaseGlTest, FastAndProfiledFramesRunTheHooksInOrder) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    renderer.render(scene, camera);
    // hud_enabled is uploaded last, after the composite stage is submitted.
    const std::vector<std::string> expected{
        "pack_render_scene_payload", "upload_render_scene_payload", "select_raytrace_program_for_frame_state",
        "upload_backend_raytrace_frame_uniform_values", "prewarm_raytracer_programs_after_frame_uniforms",
        "submit_raytrace_stage", "submit_composite_stage", "set_composite_pass_uniform(hud_enabled)",
    };
    EXPECT_EQ(renderer.calls, expected);
    // With profiling off, a frame returns an all-default profile.
    EXPECT_EQ(renderer.render(scene, camera), RenderProfileFrame{});

    // Profiling must not add, drop or reorder any hook.
    renderer.set_profiling_enabled(true);
    renderer.calls.clear();
    renderer.render(scene, camera);
    EXPECT_EQ(renderer.calls, expected);
}

TEST_F(RendererBaseGlTest, ResizeAndSettingsApplyRunTheirStepsInOrder) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    renderer.resize({80, 40});
    // Adaptive targets are released both before and after the output targets are created, and
    // static bindings are refreshed last.
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{
                                  "prepare_resize_viewport", "release_render_output_targets",
                                  "release_adaptive_antialiasing_targets", "create_render_output_targets",
                                  "release_adaptive_antialiasing_targets", "refresh_static_gpu_bindings_after_resize"}));
    EXPECT_EQ(renderer.render_size(), (PixelSize{80, 40}));

    RendererSettings settings;
    settings.gamma_correction = 1.8;
    settings.antialiasing_mode = AntialiasingMode::ADAPTIVE;
    settings.antialiasing_samples = 3;
    settings.field_of_view = 60;
    settings.toggles.show_grid = true;
    renderer.calls.clear();
    // Settings apply in this order: gamma, the mode change, the sample change with its new
    // adaptive targets, FXAA, then the six switches in table order.
    renderer.apply_runtime_settings(settings);
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{
                  "set_composite_pass_uniform(gamma_correction)", "upload_antialiasing_uniforms",
                  "release_adaptive_antialiasing_targets", "after_antialiasing_settings_changed",
                  "upload_antialiasing_uniforms", "has_current_adaptive_antialiasing_targets",
                  "release_adaptive_antialiasing_targets", "create_adaptive_antialiasing_targets",
                  "after_antialiasing_settings_changed", "set_composite_pass_uniform(fxaa_enabled)",
                  "set_raytrace_uniform_for_all_variants(direct_lighting_enabled)",
                  "set_raytrace_uniform_for_all_variants(light_shadows_enabled)",
                  "set_raytrace_uniform_for_all_variants(reflections_enabled)",
                  "set_raytrace_uniform_for_all_variants(water_transmission_enabled)",
                  "set_raytrace_uniform_for_all_variants(clouds_enabled)",
                  "set_raytrace_uniform_for_all_variants(show_grid)"}));
    // Adaptive targets are created at the render size.
    EXPECT_EQ(renderer.adaptive_target_size(), renderer.render_size());
    // Three samples normalise to 4, as in the normaliser table.
    EXPECT_EQ(renderer.antialiasing_samples(), 4);
    // A 60 degree field of view gives tan(30°).
    EXPECT_DOUBLE_EQ(renderer.camera_plane_scale(), 0.5773502691896257);

    // A scale change resizes at the same window size; a bad maximum fails before any later setting.
    renderer.set_render_resolution(0.5, std::nullopt);
    // The 80x40 window at scale 0.5 gives 40x20.
    EXPECT_EQ(renderer.render_size(), (PixelSize{40, 20}));
    renderer.calls.clear();
    // Setting the same scale and maximum again runs no hook.
    renderer.set_render_resolution(0.5, std::nullopt);
    EXPECT_TRUE(renderer.calls.empty());
    RendererSettings bad = settings;
    bad.maximum_render_resolution = RenderResolution{0, 600};
    bad.gamma_correction = 1.2;
    // The bad maximum throws before the new gamma is applied, so gamma stays 1.8.
    EXPECT_THROW(renderer.apply_runtime_settings(bad), ArgumentError);
    EXPECT_EQ(renderer.gamma_correction(), 1.8);
}

TEST_F(RendererBaseGlTest, AModeErrorKeepsEarlierSettings) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    renderer.set_gamma_correction(1.5);
    // The mode is validated before anything changes, so gamma and the default UNIFORM mode
    // survive.
    EXPECT_THROW(renderer.set_antialiasing_mode("fast"), ArgumentError);
    EXPECT_EQ(renderer.gamma_correction(), 1.5);
    EXPECT_EQ(renderer.antialiasing_mode(), AntialiasingMode::UNIFORM);
}

TEST_F(RendererBaseGlTest, AGraphicsToggleThatIsNoSwitchChangesNothing) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    const GraphicsToggles before = renderer.graphics_toggles();
    // FXAA is a setting but not a switch: it is refused without a hook call or any change.
    EXPECT_THROW(renderer.set_graphics_toggle(GraphicsSettings::FXAA_ENABLED, false), ArgumentError);
    EXPECT_EQ(renderer.graphics_toggles(), before);
    EXPECT_TRUE(renderer.fxaa_enabled());
    EXPECT_TRUE(renderer.calls.empty());

    // Flipping one switch writes only that uniform, across all program variants.
    renderer.set_graphics_toggle(GraphicsSettings::SHOW_GRID, !before.show_grid);
    EXPECT_EQ(renderer.graphics_toggles().show_grid, !before.show_grid);
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"set_raytrace_uniform_for_all_variants(show_grid)"}));
}

TEST_F(RendererBaseGlTest, UniformCacheWritesOnlyChangedValues) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    auto& program = renderer.raytrace_program();
    const auto setter = &GlTestRenderer::_set_optional_program_uniform;
    // The cache compares values across types: 1, true and 1.0 are the same value, and false
    // differs.
    EXPECT_TRUE(renderer._set_cached_program_uniform(program, "show_grid", 1, setter));
    EXPECT_FALSE(renderer._set_cached_program_uniform(program, "show_grid", true, setter));
    EXPECT_FALSE(renderer._set_cached_program_uniform(program, "show_grid", 1.0, setter));
    EXPECT_TRUE(renderer._set_cached_program_uniform(program, "show_grid", false, setter));

    const std::array<double, 4> color{0.1, 0.2, 0.3, 1.0};
    // A repeated std::array is unchanged. A UniformArray of the same four numbers counts as a
    // change.
    EXPECT_TRUE(renderer._set_cached_program_uniform(program, "scene_color", color, setter));
    EXPECT_FALSE(renderer._set_cached_program_uniform(program, "scene_color", color, setter));
    EXPECT_TRUE(renderer._set_cached_program_uniform(
        program, "scene_color", UniformArray::make(UniformElementType::FLOAT32, {4}, {0.1, 0.2, 0.3, 1.0}), setter));

    const auto entries = renderer._uniform_cache_size();
    // An undeclared name through the optional setter reports false and leaves the cache size
    // unchanged.
    EXPECT_FALSE(renderer._set_cached_program_uniform(program, "not_declared", 1, setter));
    EXPECT_EQ(renderer._uniform_cache_size(), entries);

    // The same name in another program is another entry; a reset forgets everything.
    EXPECT_TRUE(renderer._set_cached_program_uniform(renderer.composite_program(), "gamma_correction", 2.0,
                                                     &GlTestRenderer::_set_required_program_uniform));
    // After a reset, a value written earlier counts as new again.
    renderer._reset_uniform_value_cache();
    EXPECT_TRUE(renderer._set_cached_program_uniform(program, "show_grid", false, setter));

    // An unchanged frame writes nothing.
    renderer.render(scene, camera);
    // Rendering the same scene twice must add no uniform writes.
    const int writes = renderer.uniform_writes;
    renderer.render(scene, camera);
    EXPECT_EQ(renderer.uniform_writes, writes);
}

// A loading image whose corners differ (rows bottom-up): bottom-left red, bottom-right green,
// top-left blue, top-right white, grey elsewhere.
Bytes corner_image(PixelSize size) {
    Bytes image = solid_image(size, {90, 90, 90, 255});
    // Row 0 is the bottom row in texture order.
    set_pixel(image, size, 0, 0, {255, 0, 0, 255});
    set_pixel(image, size, size.width - 1, 0, {0, 255, 0, 255});
    set_pixel(image, size, 0, size.height - 1, {0, 0, 255, 255});
    set_pixel(image, size, size.width - 1, size.height - 1, {255, 255, 255, 255});
    return image;
}

TEST_F(RendererBaseGlTest, LoadingFrameShowsTheImageAndAScreenshotIsUpright) {
    RendererSettings settings;
    settings.hud_enabled = false;  // loading frames show whatever the gameplay flag says
    GlTestRenderer renderer(RENDERER_BASE_WINDOW, settings);
    const Bytes image = corner_image(RENDERER_BASE_WINDOW);
    renderer.present_loading_screen(image);
    // The loading screen forces the HUD on first, then restores the gameplay flag and re-uploads
    // it.
    EXPECT_EQ(renderer.calls.front(), "set_loading_screen_hud_enabled(true)");
    EXPECT_EQ(renderer.calls.back(), "set_composite_pass_uniform(hud_enabled)");
    // The image lands in the HUD texture byte for byte.
    EXPECT_EQ(renderer.read_hud_texture(), image);

    EXPECT_EQ(renderer.last_loading_frame, image);  // shown although the gameplay HUD is off

    const auto path = picture_path("renderer_loading_frame_screenshot");
    // The old file is removed, so the load below reads this run's screenshot.
    std::filesystem::remove(path);
    renderer.set_hud_enabled(true);
    // A frame whose composite shows only the HUD (full alpha everywhere), captured before the swap.
    renderer.render(scene, camera, std::make_shared<HudTextureUpdate>(std::make_shared<Bytes>(image), true), path);
    const auto file = load_png_rgb(path, RENDERER_BASE_WINDOW);
    ASSERT_EQ(file.size(), static_cast<std::size_t>(RENDERER_BASE_WINDOW.width * RENDERER_BASE_WINDOW.height));
    const auto file_pixel = [&](int x, int y) { return file[static_cast<std::size_t>(y * RENDERER_BASE_WINDOW.width + x)]; };
    EXPECT_EQ(file_pixel(0, 0), (std::array<int, 3>{0, 0, 255}));  // the file's top row is the image's top
    EXPECT_EQ(file_pixel(RENDERER_BASE_WINDOW.width - 1, 0), (std::array<int, 3>{255, 255, 255}));
    // The texture's bottom row appears as the file's last row.
    EXPECT_EQ(file_pixel(0, RENDERER_BASE_WINDOW.height - 1), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(file_pixel(RENDERER_BASE_WINDOW.width - 1, RENDERER_BASE_WINDOW.height - 1), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(file_pixel(5, 5), (std::array<int, 3>{90, 90, 90}));
}

TEST_F(RendererBaseGlTest, LoadingFrameRestoresTheHudFlagOnFailure) {
    RendererSettings settings;
    settings.hud_enabled = false;
    GlTestRenderer renderer(RENDERER_BASE_WINDOW, settings);
    // Ten bytes can't fill 64x48. The calls show the HUD flag restored to false even though
    // presenting failed.
    EXPECT_THROW(renderer.present_loading_screen(Bytes(10, 0)), ArgumentError);
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"set_loading_screen_hud_enabled(true)",
                                                        "set_composite_pass_uniform(hud_enabled)",
                                                        "set_loading_screen_hud_enabled(false)",
                                                        "set_composite_pass_uniform(hud_enabled)"}));
}

TEST_F(RendererBaseGlTest, PatchesApplyOnlyOnTopOfTheImageTheyWereMadeFor) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    auto first_pixels = std::make_shared<Bytes>(solid_image(RENDERER_BASE_WINDOW, {10, 20, 30, 40}));
    // The last two arguments act as this update's revision and the revision it builds on, as the
    // cases below show.
    const auto first = std::make_shared<HudTextureUpdate>(first_pixels, true, std::vector<HudTexturePatch>{}, 1);
    EXPECT_TRUE(renderer._upload_hud_update_if_changed(first));
    // The same update object again uploads nothing.
    EXPECT_FALSE(renderer._upload_hud_update_if_changed(first));
    EXPECT_EQ(renderer.read_hud_texture(), *first_pixels);

    // current_pixels differ from the texture outside the patch on purpose: only the patch may land.
    const HudViewport viewport{5, 7, 3, 2};
    const HudTexturePatch patch{solid_image({3, 2}, {200, 100, 50, 255}), viewport};
    auto second_pixels = std::make_shared<Bytes>(solid_image(RENDERER_BASE_WINDOW, {1, 1, 1, 1}));
    const auto second =
        std::make_shared<HudTextureUpdate>(second_pixels, false, std::vector<HudTexturePatch>{patch}, 2, 1);
    // This update builds on revision 1, the last upload, so only the patch is written.
    EXPECT_TRUE(renderer._upload_hud_update_if_changed(second));
    Bytes expected = *first_pixels;
    for (int y = viewport.y; y < viewport.y + viewport.height; ++y) {
        for (int x = viewport.x; x < viewport.x + viewport.width; ++x) {
            set_pixel(expected, RENDERER_BASE_WINDOW, x, y, {200, 100, 50, 255});
        }
    }
    EXPECT_EQ(renderer.read_hud_texture(), expected);

    // A skipped revision is written whole.
    const auto skipped =
        std::make_shared<HudTextureUpdate>(second_pixels, false, std::vector<HudTexturePatch>{patch}, 4, 3);
    EXPECT_TRUE(renderer._upload_hud_update_if_changed(skipped));
    EXPECT_EQ(renderer.read_hud_texture(), *second_pixels);

    // An empty patch group that follows writes nothing but becomes the last update.
    const auto empty = std::make_shared<HudTextureUpdate>(first_pixels, false, std::vector<HudTexturePatch>{}, 5, 4);
    // The patch list is empty, so nothing is written, but revision 5 becomes the last update.
    EXPECT_FALSE(renderer._upload_hud_update_if_changed(empty));
    const auto after_empty =
        std::make_shared<HudTextureUpdate>(first_pixels, false, std::vector<HudTexturePatch>{patch}, 6, 5);
    // This update builds on 5, so only the patch lands. Pixel (0,0) still holds second_pixels,
    // which shows first_pixels was not written.
    EXPECT_TRUE(renderer._upload_hud_update_if_changed(after_empty));
    EXPECT_EQ(pixel(renderer.read_hud_texture(), RENDERER_BASE_WINDOW, 0, 0), (std::array<int, 4>{1, 1, 1, 1}));

    // After a resize the next update is whole, even one that follows.
    renderer.resize({32, 16});
    auto small_pixels = std::make_shared<Bytes>(solid_image({32, 16}, {9, 8, 7, 6}));
    const auto following =
        std::make_shared<HudTextureUpdate>(small_pixels, false, std::vector<HudTexturePatch>{patch}, 7, 6);
    EXPECT_TRUE(renderer._upload_hud_update_if_changed(following));
    EXPECT_EQ(renderer.read_hud_texture(), *small_pixels);
}

TEST_F(RendererBaseGlTest, PixelBuffersThatDoNotFitAreRefused) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    const auto whole = std::make_shared<HudTextureUpdate>(std::make_shared<Bytes>(solid_image(RENDERER_BASE_WINDOW, {0, 0, 0, 0})),
                                                          true, std::vector<HudTexturePatch>{}, 1);
    renderer._upload_hud_update_if_changed(whole);
    // Cases: 62+3 passes the 64-wide edge; a 3x3 viewport needs 36 bytes but has 24; and x = -1.
    const std::vector<HudTexturePatch> bad{
        {solid_image({3, 2}, {1, 1, 1, 1}), {62, 0, 3, 2}},  // past the right edge
        {solid_image({3, 2}, {1, 1, 1, 1}), {0, 0, 3, 3}},   // too few bytes
        {solid_image({1, 1}, {1, 1, 1, 1}), {-1, 0, 1, 1}},
    };
    for (const auto& patch : bad) {
        // Each update builds on revision 1, so the patch path is taken and the patch is checked.
        const auto update = std::make_shared<HudTextureUpdate>(whole->current_pixels, false,
                                                               std::vector<HudTexturePatch>{patch}, 2, 1);
        EXPECT_THROW(renderer._upload_hud_update_if_changed(update), ArgumentError);
    }
    // Twelve bytes are refused for a whole 64x48 update.
    const auto short_whole = std::make_shared<HudTextureUpdate>(std::make_shared<Bytes>(Bytes(12, 0)), true);
    EXPECT_THROW(renderer._upload_hud_update_if_changed(short_whole), ArgumentError);
}

TEST_F(RendererBaseGlTest, CompositeAppliesGammaAndBlendsTheHud) {
    RendererSettings settings;
    settings.gamma_correction = 2.2;
    settings.render_scale = 0.5;
    GlTestRenderer renderer(RENDERER_BASE_WINDOW, settings);
    Bytes hud = solid_image(RENDERER_BASE_WINDOW, {0, 0, 0, 0});
    // Fills the bottom-left quarter (in texture rows) with half-transparent red.
    for (int y = 0; y < RENDERER_BASE_WINDOW.height / 2; ++y) {
        for (int x = 0; x < RENDERER_BASE_WINDOW.width / 2; ++x) {
            set_pixel(hud, RENDERER_BASE_WINDOW, x, y, {255, 0, 0, 128});
        }
    }
    const auto blended_path = picture_path("renderer_composite_gamma_hud");
    const auto plain_path = picture_path("renderer_composite_gamma_plain");
    const auto update = std::make_shared<HudTextureUpdate>(std::make_shared<Bytes>(hud), true);
    renderer.render(scene, camera, update, blended_path);
    // Without an update the HUD is inactive, so this file shows the plain scene.
    renderer.render(scene, camera, nullptr, plain_path);  // no update: the HUD is inactive
    const auto blended = load_png_rgb(blended_path, RENDERER_BASE_WINDOW);
    const auto plain = load_png_rgb(plain_path, RENDERER_BASE_WINDOW);
    ASSERT_EQ(blended.size(), static_cast<std::size_t>(RENDERER_BASE_WINDOW.width * RENDERER_BASE_WINDOW.height));
    ASSERT_EQ(plain.size(), blended.size());

    for (int y = 0; y < RENDERER_BASE_WINDOW.height; ++y) {
        for (int x = 0; x < RENDERER_BASE_WINDOW.width; ++x) {
            // Flips y to match the file's top-down rows.
            const std::array<int, 4> hud_texel = pixel(hud, RENDERER_BASE_WINDOW, x, RENDERER_BASE_WINDOW.height - 1 - y);  // files are top-down
            const double alpha = hud_texel[3] / 255.0;
            const auto at = static_cast<std::size_t>(y * RENDERER_BASE_WINDOW.width + x);
            for (int c = 0; c < 3; ++c) {
                // The scene colour is gamma-encoded with 1/2.2. For example, a channel of 0.5
                // becomes about 0.7297, which is 186 at 8 bits.
                const double scene_level = std::pow(renderer.scene_color[static_cast<std::size_t>(c)], 1.0 / 2.2);
                // A standard alpha blend of the encoded scene and the HUD texel. Alpha 128/255 is
                // about 0.502.
                const double expected = (scene_level * (1.0 - alpha) + hud_texel[c] / 255.0 * alpha) * 255.0;
                // ASSERT stops at the first mismatch instead of reporting every pixel.
                ASSERT_NEAR(blended[at][c], expected, 1.0) << x << "," << y << " channel " << c;
                ASSERT_NEAR(plain[at][c], scene_level * 255.0, 1.0) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(RendererBaseGlTest, ScreenshotFailureIsLoggedAndTheFrameIsPresented) {
    GlTestRenderer renderer(RENDERER_BASE_WINDOW);
    testing::TempDir dir;
    // A regular file stands where a folder must be, so saving blocker/a/b.png fails.
    const auto blocker = dir.path() / "file";
    std::ofstream(blocker) << "x";
    const auto output = testing::capture_log_output([&] { renderer.render(scene, camera, nullptr, blocker / "a" / "b.png"); });
    EXPECT_NE(output.find("Failed to save screenshot: "), std::string::npos) << output;
    // find equals rfind, meaning exactly one error line; the check above makes sure there is at
    // least one.
    EXPECT_EQ(output.find("[ERROR]"), output.rfind("[ERROR]")) << output;  // one error line
    // The frame is still composited once despite the failed save.
    EXPECT_EQ(std::count(renderer.calls.begin(), renderer.calls.end(), "submit_composite_stage"), 1);
}

// A timer backend that never creates a query and never yields a time.
class FailingTimerQueries : public TimerQueryApi {
public:
    std::optional<unsigned int> create_query() override { return std::nullopt; }
    void begin(unsigned int) override {}
    void end(unsigned int) override {}
    std::optional<std::uint64_t> elapsed_nanoseconds(unsigned int) override { return std::nullopt; }
    void destroy(unsigned int) override {}
};

TEST_F(RendererBaseGlTest, ProfiledFramesReadTheGpuTimesOneCallLate) {
    RendererSettings settings;
    settings.profiling_enabled = true;
    GlTestRenderer renderer(RENDERER_BASE_WINDOW, settings);
    const RenderProfileFrame first = renderer.render(scene, camera);
    // GPU times come from the previous frame, so the first profiled frame has none.
    EXPECT_FALSE(first.gpu_timing_available);
    EXPECT_GT(first.cpu_total_seconds, 0.0);
    const RenderProfileFrame second = renderer.render(scene, camera);
    EXPECT_TRUE(second.gpu_timing_available);
    EXPECT_GT(second.gpu_raytrace_seconds, 0.0);
    EXPECT_GT(second.gpu_composite_seconds, 0.0);
    // The total covers at least the present and raytrace-submit times.
    EXPECT_GE(second.cpu_total_seconds, second.cpu_present_seconds + second.cpu_raytrace_submit_seconds);
    // A resize restarts the one-frame lag.
    renderer.resize({32, 32});
    EXPECT_FALSE(renderer.render(scene, camera).gpu_timing_available);
    EXPECT_TRUE(renderer.render(scene, camera).gpu_timing_available);
    renderer.set_profiling_enabled(false);
    EXPECT_EQ(renderer.render(scene, camera), RenderProfileFrame{});

    // With queries failing, CPU times are still reported and GPU timing never becomes available.
    GlTestRenderer failing(RENDERER_BASE_WINDOW, settings, std::make_unique<FailingTimerQueries>());
    for (int frame = 0; frame < 3; ++frame) {
        const RenderProfileFrame profile = failing.render(scene, camera);
        EXPECT_FALSE(profile.gpu_timing_available);
        EXPECT_GT(profile.cpu_total_seconds, 0.0);
    }
}

}  // namespace
}  // namespace voxmire
