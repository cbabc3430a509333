// The game's first picture drawn by the two whole renderers: the macOS fragment renderer on its
// 4.1 core context against the compute renderer on a 4.3 context, each with the preview world,
// scene and camera of the start-up, at 320 x 180 with uniform 1 sample and adaptive 4 samples.
// The camera is turned until no water is in view, because only the compute normal uniform
// program bounds its transmission below a top water surface. The backends' programs differ
// (the compute ones skip empty space by a distance field and walk sun rays in their plane), so
// the pictures are compared within a bound rather than byte for byte; both and their difference
// are saved under pictures/.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/macos/renderer.hpp"
#include "core/screenshots.hpp"
#include "support/gl_context.hpp"
#include "support/preview_pictures.hpp"
#include "support/preview_world.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"

namespace voxmire {
namespace {

using testing::Picture;

constexpr int FIRST_PICTURE_WIDTH = 320;
constexpr int FIRST_PICTURE_HEIGHT = 180;
constexpr PixelSize FIRST_PICTURE_SIZE{FIRST_PICTURE_WIDTH, FIRST_PICTURE_HEIGHT};
// The start-up's preview: just before noon, two blocks above the spawn column, looking 10
// degrees down.
constexpr double FIRST_PICTURE_DAY_FRACTION = 0.96;
constexpr double FIRST_PICTURE_CAMERA_HEIGHT = 2.0;
constexpr double FIRST_PICTURE_PITCH_DEGREES = -10.0;

struct FirstPictureMode {
    AntialiasingMode mode;
    int samples;
    std::string name;
};

const std::array<FirstPictureMode, 2> FIRST_PICTURE_MODES{{{AntialiasingMode::UNIFORM, 1, "uniform_1"},
                                                          {AntialiasingMode::ADAPTIVE, 4, "adaptive_4"}}};

struct PictureAgreement {
    double within_3_fraction = 0.0;
    double identical_fraction = 0.0;
    double mean_difference = 0.0;
    int max_difference = 0;
};

// Per-channel differences of two pictures; the difference image shows each channel's
// difference times 16.
PictureAgreement compare_first_pictures(const Picture& compute, const Picture& macos, const std::string& name) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(compute.width * compute.height * 4));
    long within = 0;
    long identical = 0;
    double total = 0.0;
    int max_difference = 0;
    for (std::size_t i = 0; i < compute.pixels.size(); ++i) {
        int largest = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const int difference = std::abs(compute.pixels[i][k] - macos.pixels[i][k]);
            largest = std::max(largest, difference);
            total += difference;
            rows[i * 4 + k] = static_cast<std::uint8_t>(std::min(255, difference * 16));
        }
        rows[i * 4 + 3] = 255;
        within += largest <= 3 ? 1 : 0;
        identical += largest == 0 ? 1 : 0;
        max_difference = std::max(max_difference, largest);
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rows.data(), compute.width, compute.height, 32,
                                                              compute.width * 4, SDL_PIXELFORMAT_RGBA32);
    save_screenshot_surface(*surface, testing::pictures_folder() / (name + "_difference.png"));
    SDL_FreeSurface(surface);
    const auto pixels = static_cast<double>(compute.pixels.size());
    return {static_cast<double>(within) / pixels, static_cast<double>(identical) / pixels, total / (pixels * 3.0),
            max_difference};
}

class MacOSRendererPictureGlTest : public ::testing::Test {
protected:
    MacOSRendererPictureGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {}

    static RendererSettings first_picture_settings(const FirstPictureMode& mode) {
        RendererSettings settings;
        settings.render_distance = 2.0;
        settings.vertical_render_distance = 2.0;
        settings.antialiasing_mode = mode.mode;
        settings.antialiasing_samples = mode.samples;
        settings.defer_full_shader_compile = true;
        // The pictures show the ray tracers' own pixels, not FXAA's blend of them.
        settings.fxaa_enabled = false;
        return settings;
    }

    // Camera rays (every `step`-th pixel) whose first voxel is water, by the CPU reference.
    long water_pixels(const RendererBase& renderer, const CameraView& camera, int step) const {
        const testing::PreviewReferenceWindow window(world_, renderer);
        long count = 0;
        for (int y = 0; y < FIRST_PICTURE_HEIGHT; y += step) {
            for (int x = 0; x < FIRST_PICTURE_WIDTH; x += step) {
                const testing::PreviewRay ray =
                    testing::preview_camera_ray(camera, renderer.camera_plane_scale(), FIRST_PICTURE_WIDTH,
                                                FIRST_PICTURE_HEIGHT, x + 0.5, y + 0.5);
                const auto hit = testing::reference_visible_candidate(window, ray.origin, ray.direction, {});
                count += hit.hit && hit.block == testing::WATER ? 1 : 0;
            }
        }
        return count;
    }

    // The start-up camera, turned about the vertical in steps of 15 degrees until no water is
    // in view.
    void place_camera(const RendererBase& renderer) {
        for (int turn = 0; turn < 24; ++turn) {
            camera_ = preview_camera(world_, FIRST_PICTURE_CAMERA_HEIGHT, turn * 15.0, FIRST_PICTURE_PITCH_DEGREES);
            if (water_pixels(renderer, camera_, 4) == 0) {
                break;
            }
        }
        ASSERT_EQ(water_pixels(renderer, camera_, 1), 0) << "no heading keeps water out of view";
    }

    Picture render_first_picture(RendererBase& renderer, const std::string& name) {
        const std::filesystem::path path = testing::pictures_folder() / (name + ".png");
        std::filesystem::remove(path);
        PreviewScene scene(world_, FIRST_PICTURE_DAY_FRACTION);
        renderer.render(scene, camera_, nullptr, path);
        return testing::read_picture_png(path);
    }

    // Both modes through one macOS renderer, switched as a settings apply does.
    std::vector<Picture> macos_pictures() {
        const testing::HiddenGlContext window(FIRST_PICTURE_WIDTH, FIRST_PICTURE_HEIGHT, false,
                                              testing::GlContextVersion::MacOS41);
        MacOSRenderer renderer(FIRST_PICTURE_SIZE, first_picture_settings(FIRST_PICTURE_MODES[0]));
        upload_preview_world(renderer, world_);
        place_camera(renderer);
        std::vector<Picture> pictures;
        for (const FirstPictureMode& mode : FIRST_PICTURE_MODES) {
            renderer.set_antialiasing_mode(mode.mode);
            renderer.set_antialiasing_samples(mode.samples);
            pictures.push_back(render_first_picture(renderer, "macos_renderer_first_picture_" + mode.name + "_macos"));
        }
        return pictures;
    }

    // One compute renderer per mode, its shader family compiled from the source files.
    std::vector<Picture> compute_pictures() {
        const testing::HiddenGlContext context(FIRST_PICTURE_WIDTH, FIRST_PICTURE_HEIGHT);
        std::vector<Picture> pictures;
        for (const FirstPictureMode& mode : FIRST_PICTURE_MODES) {
            ComputeRenderer renderer(FIRST_PICTURE_SIZE, first_picture_settings(mode));
            upload_preview_world(renderer, world_);
            testing::install_compute_family_from_source(
                renderer, mode.mode == AntialiasingMode::ADAPTIVE ? ComputeShaderFamily::ADAPTIVE
                                                                  : ComputeShaderFamily::UNIFORM);
            pictures.push_back(
                render_first_picture(renderer, "macos_renderer_first_picture_" + mode.name + "_compute"));
        }
        return pictures;
    }

    testing::TempDir root_;
    testing::ScopedEnv cache_env_;
    PreviewWorld world_ = build_preview_world(1337, 2, 2);
    CameraView camera_;
};

TEST_F(MacOSRendererPictureGlTest, FirstPictureAgreesWithTheComputeRenderer) {
    std::vector<Picture> macos;
    ASSERT_NO_FATAL_FAILURE(macos = macos_pictures());
    const std::vector<Picture> compute = compute_pictures();
    for (std::size_t i = 0; i < FIRST_PICTURE_MODES.size(); ++i) {
        const std::string& name = FIRST_PICTURE_MODES[i].name;
        SCOPED_TRACE(name);
        ASSERT_EQ(macos[i].width, FIRST_PICTURE_WIDTH);
        ASSERT_EQ(macos[i].height, FIRST_PICTURE_HEIGHT);
        ASSERT_EQ(compute[i].width, FIRST_PICTURE_WIDTH);
        ASSERT_EQ(compute[i].height, FIRST_PICTURE_HEIGHT);
        const PictureAgreement agreement =
            compare_first_pictures(compute[i], macos[i], "macos_renderer_first_picture_" + name);
        std::cout << "[ figures ] " << name << ": within 3/255 " << agreement.within_3_fraction << ", identical "
                  << agreement.identical_fraction << ", mean difference " << agreement.mean_difference
                  << "/255, largest " << agreement.max_difference << "/255\n";
        EXPECT_GE(agreement.within_3_fraction, 0.99);
        EXPECT_LT(agreement.mean_difference, 1.0);
        // Not one colour: the picture holds terrain and sky.
        const auto [darkest, brightest] = std::minmax_element(
            macos[i].pixels.begin(), macos[i].pixels.end(),
            [](const testing::Rgb8& a, const testing::Rgb8& b) { return a[0] + a[1] + a[2] < b[0] + b[1] + b[2]; });
        EXPECT_GT((*brightest)[0] + (*brightest)[1] + (*brightest)[2] - (*darkest)[0] - (*darkest)[1] - (*darkest)[2],
                  150);
    }
}

}  // namespace
}  // namespace voxmire
