// The first ray-traced pictures of a generated world, made by the game's own programs on a real
// window and saved through the renderer's screenshot path, each checked against the CPU
// reference of the visible-ray and shadow traversal along the camera rays of the pipeline.
#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/compute_shader_program_loader.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/preview_pictures.hpp"
#include "support/preview_world.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"
#include "utils/numeric.hpp"
#include "world/block_registry.hpp"
#include "world/environment.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using testing::ReferenceCandidate;

// The reference rays, the crosshair box and the picture size checks all use this 320x180 size.
constexpr int PICTURE_WIDTH = 320;
constexpr int PICTURE_HEIGHT = 180;
// The box's colour: magenta, which no block and no sky has.
constexpr Vec3f PICTURE_BOX_COLOR{0.9F, 0.1F, 0.9F};

using testing::Picture;
using testing::Rgb8;
using testing::pictures_folder;
using testing::read_picture_png;

// Only oak logs and oak leaves count as tree parts.
bool is_tree_block(std::uint8_t id) {
    return id == block_id(BlockType::OAK_LOG) || id == block_id(BlockType::OAK_LEAVES);
}

// The mask packs one bit per block id into 32-bit words, so id 37, for example, is bit 5 of word
// 1.
bool is_cross_plane_block(std::uint8_t id) {
    constexpr auto mask = build_cross_plane_block_mask();
    return ((mask[id / 32] >> (id % 32)) & 1U) != 0;
}

// The ground of the column (the highest block that is no tree part, plant or air), and whether
// its open air above holds no tree part up to 8 blocks, so a box there is seen.
std::pair<int, bool> column_ground(const testing::ReferenceVoxelWindow& window, int x, int z) {
    // `covered` latches once any tree block is passed on the way down, so ground under a canopy is
    // never reported as open.
    bool covered = false;
    for (int y = window.max_voxel()[1] - 1; y >= window.min_voxel()[1]; --y) {
        const std::uint8_t id = window.block({x, y, z});
        if (is_tree_block(id)) {
            covered = true;
            continue;
        }
        // The first block below the top that is neither air, a cross-plane block nor a tree part
        // is the ground.
        if (id != testing::AIR && !is_cross_plane_block(id)) {
            bool tree_above = false;
            for (int dy = 1; dy <= 8; ++dy) {
                tree_above = tree_above || is_tree_block(window.block({x, y + dy, z}));
            }
            return {y, !covered && !tree_above};
        }
    }
    // A column with no ground returns the window floor and `false`, so it is never chosen for the
    // box.
    return {window.min_voxel()[1], false};
}

using PictureRay = testing::PreviewRay;

// The pipeline's camera ray through a target position (rows counted from the bottom).
PictureRay picture_camera_ray(const CameraView& camera, double plane_scale, double x, double y) {
    // Delegates to the shared preview ray, fixing the width and height to this picture's size.
    return testing::preview_camera_ray(camera, plane_scale, PICTURE_WIDTH, PICTURE_HEIGHT, x, y);
}

// Slab test: the box is centred on `origin` with full extents `size`, and each axis narrows the
// parametric interval [t0, t1]. Starting `t0` at 0 excludes hits behind the ray and returns 0 when
// the origin is inside. A zero direction component gives an infinite `inv`, so that slab either
// spans everything or empties the interval.
std::optional<double> box_hit_t(const PictureRay& ray, const Box& box) {
    double t0 = 0.0;
    double t1 = 1e30;
    for (std::size_t k = 0; k < 3; ++k) {
        const double lo = box.origin[k] - box.size[k] / 2.0;
        const double hi = box.origin[k] + box.size[k] / 2.0;
        const double inv = 1.0 / ray.direction[k];
        double a = (lo - ray.origin[k]) * inv;
        double b = (hi - ray.origin[k]) * inv;
        if (a > b) {
            std::swap(a, b);
        }
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t0 <= t1 ? std::optional<double>(t0) : std::nullopt;
}

// Every picture check skips `LEFT_OUT` pixels.
enum class PicturePixelKind { LEFT_OUT, SKY, TERRAIN, BOX };

struct PicturePixelReference {
    // A default-constructed value is `LEFT_OUT`, so `return {}` below means "skip this pixel".
    PicturePixelKind kind = PicturePixelKind::LEFT_OUT;
    ReferenceCandidate hit;
    PictureRay ray;
};

// What the centre ray of a pixel sees, or LEFT_OUT where the corner rays disagree, a ray meets
// water, a cross-plane block or leaves (whose texture cuts holes the cube reference does not
// know), or the walk is ambiguous.
PicturePixelReference picture_reference_pixel(const testing::ReferenceVoxelWindow& window, const CameraView& camera,
                               double plane_scale, const Box& box, int x, int y) {
    // Index 0 is the pixel centre; the other four are its corners.
    const std::array<std::array<double, 2>, 5> positions{
        {{x + 0.5, y + 0.5}, {x + 0.0, y + 0.0}, {x + 1.0, y + 0.0}, {x + 0.0, y + 1.0}, {x + 1.0, y + 1.0}}};
    PicturePixelReference centre;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const PictureRay ray = picture_camera_ray(camera, plane_scale, positions[i][0], positions[i][1]);
        const ReferenceCandidate hit = testing::reference_visible_candidate(window, ray.origin, ray.direction, {});
        // A degenerate walk, or any of the five rays hitting water, a cross-plane block or leaves,
        // drops the whole pixel.
        if (hit.degenerate || (hit.hit && (hit.block == testing::WATER || is_cross_plane_block(hit.block) ||
                                           hit.block == testing::LEAVES))) {
            return {};
        }
        const std::optional<double> box_t = box_hit_t(ray, box);
        // The box wins when it is hit and either no terrain is hit or the box entry is nearer than
        // the terrain hit.
        const PicturePixelKind kind = box_t && (!hit.hit || *box_t < hit.t) ? PicturePixelKind::BOX
                               : hit.hit                            ? PicturePixelKind::TERRAIN
                                                                    : PicturePixelKind::SKY;
        if (i == 0) {
            centre = {kind, hit, ray};
        } else if (kind != centre.kind ||
                   (kind == PicturePixelKind::TERRAIN && (hit.voxel != centre.hit.voxel || hit.side != centre.hit.side))) {
            return {};
        }
    }
    return centre;
}

// The yaw (steps of 15 degrees) along which most tree blocks stand 6 to 24 blocks away, among
// those whose top picture rows the reference finds open to the sky.
double yaw_towards_trees(const PreviewWorld& world, const testing::ReferenceVoxelWindow& window, double plane_scale) {
    // The box is placed 1000 blocks down, so it is never nearer than terrain; only the `TERRAIN`
    // kind matters for the open-sky check.
    const Box nowhere(Vec3f{0.0F, -1000.0F, 0.0F}, Vec3f{1.0F, 1.0F, 1.0F}, PICTURE_BOX_COLOR);
    double best_yaw = 0.0;
    int best_count = -1;
    // 24 steps of 15 degrees cover the full circle.
    for (int step = 0; step < 24; ++step) {
        const double yaw = step * 15.0;
        const CameraView camera = preview_camera(world, 2.0, yaw, -10.0);
        bool open_sky = true;
        // Every fourth column of the top row and of the fourth row from the top is sampled. Rows
        // count from the bottom here, so `PICTURE_HEIGHT - 1` is the top.
        for (int x = 0; x < PICTURE_WIDTH && open_sky; x += 4) {
            open_sky = picture_reference_pixel(window, camera, plane_scale, nowhere, x, PICTURE_HEIGHT - 1).kind != PicturePixelKind::TERRAIN &&
                       picture_reference_pixel(window, camera, plane_scale, nowhere, x, PICTURE_HEIGHT - 4).kind != PicturePixelKind::TERRAIN;
        }
        const double radians = yaw * std::numbers::pi / 180.0;
        int count = 0;
        for (int distance = 6; distance <= 24; ++distance) {
            for (int height = 0; height <= 8; ++height) {
                // Voxels are counted along (sin, -cos) of the yaw from the world centre, 0 to 8
                // blocks above `surface_y`.
                const std::array<int, 3> voxel{
                    static_cast<int>(std::floor(world.center_x + 0.5 + std::sin(radians) * distance)),
                    static_cast<int>(world.surface_y) + height,
                    static_cast<int>(std::floor(world.center_z + 0.5 - std::cos(radians) * distance))};
                count += window.is_inside(voxel) && is_tree_block(window.block(voxel)) ? 1 : 0;
            }
        }
        // `best_count` starts at -1, so the first open-sky yaw is taken even with no trees. Strict
        // `>` keeps the earliest yaw on ties. If no yaw has open sky, 0 is returned.
        if (open_sky && count > best_count) {
            best_count = count;
            best_yaw = yaw;
        }
    }
    return best_yaw;
}

// Sky is clearly bluer than red; bright cloud grey (no hue, blue at least red) is allowed where
// `allow_grey`.
bool looks_like_sky(const Rgb8& c, bool allow_grey) {
    // For example, (100, 150, 200) passes: blue exceeds red by more than 25 and is at least green.
    if (c[2] > c[0] + 25 && c[2] >= c[1]) {
        return true;
    }
    // Grey passes when blue is at most 4 below red, red and green are within 25, and blue is above
    // 120; for example, (200, 190, 198).
    return allow_grey && c[2] >= c[0] - 4 && std::abs(c[0] - c[1]) <= 25 && c[2] > 120;
}

// BT.709 luminance weights applied to 8-bit channels, giving 0 to 255.
double picture_luminance(const Rgb8& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// Each test builds a renderer with `build`, then calls `prepare_scene`, which needs that
// renderer's reference window. It then renders and compares the result against `references`.
class ComputeFramePictureGlTest : public ::testing::Test {
protected:
    // `root_` is declared before `cache_env_`, so the temp directory exists when its path is put
    // into the shader-cache variable.
    ComputeFramePictureGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {}

    std::unique_ptr<ComputeRenderer> build(AntialiasingMode mode = AntialiasingMode::UNIFORM, int samples = 1) {
        RendererSettings settings;
        // The world is uploaded straight away; each test then installs the program family it needs
        // or keeps the startup program.
        settings.defer_full_shader_compile = true;
        settings.render_distance = 2.0;
        settings.vertical_render_distance = 2.0;
        settings.antialiasing_mode = mode;
        settings.antialiasing_samples = samples;
        // The pictures show the ray tracer's own pixels, not FXAA's blend of them.
        settings.fxaa_enabled = false;
        auto renderer = std::make_unique<ComputeRenderer>(PixelSize{PICTURE_WIDTH, PICTURE_HEIGHT}, settings);
        upload_preview_world(*renderer, world_);
        return renderer;
    }

    void prepare_scene(const RendererBase& renderer) {
        // The reference window is built from the same world and renderer, so the CPU walk sees the
        // voxels the GPU traces.
        window_ = std::make_unique<testing::PreviewReferenceWindow>(world_, renderer);
        const double yaw = yaw_towards_trees(world_, *window_, renderer.camera_plane_scale());
        camera_ = preview_camera(world_, 2.0, yaw, -10.0);
        // The box stands on open ground 5 to 12 blocks ahead.
        const double radians = yaw * std::numbers::pi / 180.0;
        std::optional<std::array<int, 3>> spot;
        // Takes the first open column from 5 to 12 blocks along the chosen yaw; the `ASSERT` fails
        // the test if none is open, which is why callers wrap this in `ASSERT_NO_FATAL_FAILURE`.
        for (int distance = 5; distance <= 12 && !spot; ++distance) {
            const int bx = static_cast<int>(std::floor(world_.center_x + 0.5 + std::sin(radians) * distance));
            const int bz = static_cast<int>(std::floor(world_.center_z + 0.5 - std::cos(radians) * distance));
            const auto [ground, open] = column_ground(*window_, bx, bz);
            if (open) {
                spot = {bx, ground, bz};
            }
        }
        ASSERT_TRUE(spot.has_value());
        // Offsets of +0.5 centre the unit box on the column, and +1.5 puts its base on top of the
        // ground block.
        scene_.box_list = {std::make_shared<Box>(Vec3f{(*spot)[0] + 0.5F, (*spot)[1] + 1.5F, (*spot)[2] + 0.5F},
                                                 Vec3f{1.0F, 1.0F, 1.0F}, PICTURE_BOX_COLOR)};
        for (const auto& [coord, chunk] : world_.chunks) {
            scene_.chunks[coord] = chunk;
        }
        // Late morning: the sun stands 29 degrees from the zenith, so trees and the box cast
        // shadows onto tops the camera sees.
        scene_.day_night = day_night_state_at(0.92 * DAY_LENGTH_SECONDS, DAY_LENGTH_SECONDS);
    }

    Picture render_picture(ComputeRenderer& renderer, const std::string& name) {
        const fs::path path = pictures_folder() / (name + ".png");
        // Removing the old file first means a render that writes nothing cannot be read back as an
        // old picture.
        fs::remove(path);
        renderer.render(scene_, camera_, nullptr, path);
        return read_picture_png(path);
    }

    std::vector<PicturePixelReference> references(const RendererBase& renderer) const {
        std::vector<PicturePixelReference> all;
        for (int row = 0; row < PICTURE_HEIGHT; ++row) {
            for (int x = 0; x < PICTURE_WIDTH; ++x) {
                // Rows are stored from the top, matching `picture.at`, while reference rays count
                // from the bottom, hence `PICTURE_HEIGHT - 1 - row`.
                all.push_back(picture_reference_pixel(*window_, camera_, renderer.camera_plane_scale(), *scene_.box_list[0], x,
                                              PICTURE_HEIGHT - 1 - row));
            }
        }
        return all;
    }

    // The checks every picture must pass; `allow_grey` admits cloud grey where sky is expected.
    void expect_picture_matches_reference(const Picture& picture, const std::vector<PicturePixelReference>& reference,
                                          const RendererBase& renderer, bool allow_grey) const {
        ASSERT_EQ(picture.width, PICTURE_WIDTH);
        ASSERT_EQ(picture.height, PICTURE_HEIGHT);
        const double fog_start = renderer.voxel_window_layout().distance_fog.start;
        int sky_failures = 0;
        int terrain_failures = 0;
        std::string failed_at;
        int box_pixels = 0;
        int box_failures = 0;
        for (int row = 0; row < PICTURE_HEIGHT; ++row) {
            for (int x = 0; x < PICTURE_WIDTH; ++x) {
                const Rgb8& c = picture.at(x, row);
                const PicturePixelReference& ref = reference[static_cast<std::size_t>(row * PICTURE_WIDTH + x)];
                // The top three rows must look like sky, and the bottom three must not, with grey
                // not allowed there.
                if (row < 3) {
                    EXPECT_TRUE(looks_like_sky(c, allow_grey)) << "top row " << row << " x " << x;
                }
                if (row >= PICTURE_HEIGHT - 3) {
                    EXPECT_FALSE(looks_like_sky(c, false)) << "bottom row " << row << " x " << x;
                }
                // Sky pixels are checked only for rays pointing upward; rays running below the
                // horizon without a hit are not held to the sky colour.
                if (ref.kind == PicturePixelKind::SKY && ref.ray.direction[1] > 0.0 && !looks_like_sky(c, allow_grey)) {
                    ++sky_failures;
                }
                // Terrain nearer than the fog start must not look like sky; each failure's
                // position, distance, block and colour are collected for the message.
                if (ref.kind == PicturePixelKind::TERRAIN && ref.hit.t < fog_start && looks_like_sky(c, false)) {
                    ++terrain_failures;
                    failed_at += fmt::format(" ({}, {}) t {:.1f} block {} colour ({}, {}, {})", x, row, ref.hit.t,
                                             ref.hit.block, c[0], c[1], c[2]);
                }
                // The crosshair covers the centre.
                const bool crosshair = std::abs(x - PICTURE_WIDTH / 2) <= 8 && std::abs(row - PICTURE_HEIGHT / 2) <= 8;
                if (ref.kind == PicturePixelKind::BOX && !crosshair) {
                    ++box_pixels;
                    // A box pixel must be magenta-like: green below 0.7 of the smaller of red and
                    // blue, and red above 30. For example, (200, 40, 190) passes, since 40 < 133.
                    box_failures += c[1] < 0.7 * std::min(c[0], c[2]) && c[0] > 30 ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(sky_failures, 0);
        EXPECT_EQ(terrain_failures, 0) << failed_at;
        // More than 20 box pixels must be counted, so the box was actually in view.
        EXPECT_GT(box_pixels, 20);
        EXPECT_EQ(box_failures, 0);
        // The lower half is not one colour.
        double sum = 0.0;
        double sum_sq = 0.0;
        int count = 0;
        for (int row = PICTURE_HEIGHT / 2; row < PICTURE_HEIGHT; ++row) {
            for (int x = 0; x < PICTURE_WIDTH; ++x) {
                const double l = picture_luminance(picture.at(x, row));
                sum += l;
                sum_sq += l * l;
                ++count;
            }
        }
        const double mean = sum / count;
        // The standard deviation of luminance is sqrt(E[l²] − mean²), and it must exceed 8 over
        // the lower half.
        EXPECT_GT(std::sqrt(sum_sq / count - mean * mean), 8.0);
    }

    testing::TempDir root_;
    testing::ScopedEnv cache_env_;
    testing::HiddenGlContext gl_window_{PICTURE_WIDTH, PICTURE_HEIGHT};
    // Seed 1337 makes the preview world, and so the chosen yaw and box spot, the same on every
    // run.
    PreviewWorld world_ = build_preview_world(1337, 2, 2);
    std::unique_ptr<testing::PreviewReferenceWindow> window_;
    testing::FakeRenderScene scene_;
    CameraView camera_;
};

TEST_F(ComputeFramePictureGlTest, TheStartupBasicProgramDrawsTheGeneratedWorld) {
    auto renderer = build();
    ASSERT_NO_FATAL_FAILURE(prepare_scene(*renderer));
    const Picture picture = render_picture(*renderer, "compute_frame_startup_basic");
    EXPECT_TRUE(renderer->startup_basic_program_active());
    // The startup program is checked without grey, since this check admits cloud grey only for the
    // families that draw clouds.
    expect_picture_matches_reference(picture, references(*renderer), *renderer, false);

    // A larger window and back, then the same chunks again: the world must come back whole.
    ASSERT_TRUE(renderer->set_render_distances(RenderDistances::from_chunks(3, 3)));
    ASSERT_TRUE(renderer->set_render_distances(RenderDistances::from_chunks(2, 2)));
    upload_preview_world(*renderer, world_);
    const Picture again = render_picture(*renderer, "compute_frame_startup_basic_after_resize");
    // The second picture must be byte-identical to the first.
    EXPECT_EQ(again, picture);
}

TEST_F(ComputeFramePictureGlTest, TheUniformFamilyShadesWithSunShadowsAndClouds) {
    auto renderer = build();
    testing::install_compute_family_from_source(*renderer, ComputeShaderFamily::UNIFORM);
    ASSERT_NO_FATAL_FAILURE(prepare_scene(*renderer));
    const Picture picture = render_picture(*renderer, "compute_frame_uniform");
    // After installation, `compute_prog` names the same program as the final uniform normal
    // variant.
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_uniform_normal"));
    const std::vector<PicturePixelReference> reference = references(*renderer);
    expect_picture_matches_reference(picture, reference, *renderer, true);

    // The unlit picture of the same scene gives the baseline for the direct-light check below.
    renderer->set_graphics_toggle(GraphicsSettings::DIRECT_LIGHTING_ENABLED, false);
    const Picture unlit = render_picture(*renderer, "compute_frame_uniform_without_direct_light");

    // Top faces of the most common top block, split by whether the reference finds their sun
    // ray blocked.
    const Vec3 sun = scene_.day_night.sun_direction();
    std::map<std::uint8_t, int> top_counts;
    for (const PicturePixelReference& ref : reference) {
        // Only top faces (`side == 1`) seen by downward rays are counted.
        if (ref.kind == PicturePixelKind::TERRAIN && ref.hit.side == 1 && ref.ray.direction[1] < 0.0) {
            ++top_counts[ref.hit.block];
        }
    }
    ASSERT_FALSE(top_counts.empty());
    // Shadow and sunlit means compare one block type only, so differences in texture colour do not
    // decide the result.
    const std::uint8_t top_block =
        std::max_element(top_counts.begin(), top_counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    double shadowed = 0.0;
    double sunlit = 0.0;
    double sunlit_unlit = 0.0;
    int shadowed_count = 0;
    int sunlit_count = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const PicturePixelReference& ref = reference[i];
        if (ref.kind != PicturePixelKind::TERRAIN || ref.hit.side != 1 || ref.hit.block != top_block ||
            ref.ray.direction[1] >= 0.0) {
            continue;
        }
        std::array<double, 3> point{};
        for (std::size_t k = 0; k < 3; ++k) {
            point[k] = ref.ray.origin[k] + ref.ray.direction[k] * ref.hit.t;
        }
        // The point is lifted 1e-3 above the face, so the shadow walk starts in the air above the
        // block it hit rather than inside it.
        point[1] += 1e-3;
        const auto shadow =
            testing::reference_shadow_occluded(*window_, point, {sun[0], sun[1], sun[2]}, 1e30, false);
        if (shadow.degenerate) {
            continue;
        }
        const int x = static_cast<int>(i % PICTURE_WIDTH);
        const int row = static_cast<int>(i / PICTURE_WIDTH);
        if (shadow.occluded) {
            shadowed += picture_luminance(picture.at(x, row));
            ++shadowed_count;
        } else {
            sunlit += picture_luminance(picture.at(x, row));
            sunlit_unlit += picture_luminance(unlit.at(x, row));
            ++sunlit_count;
        }
    }
    // Both groups need more than 10 pixels, so the means are not decided by a handful of pixels.
    ASSERT_GT(shadowed_count, 10);
    ASSERT_GT(sunlit_count, 10);
    // Shadowed tops must average below 85% of the sunlit luminance, and sunlit tops drawn without
    // direct light must also fall below 85% of lit.
    EXPECT_LT(shadowed / shadowed_count, 0.85 * sunlit / sunlit_count);
    EXPECT_LT(sunlit_unlit / sunlit_count, 0.85 * sunlit / sunlit_count);
}

TEST_F(ComputeFramePictureGlTest, OneAdaptiveFourSampleFrame) {
    auto renderer = build(AntialiasingMode::ADAPTIVE, 4);
    testing::install_compute_family_from_source(*renderer, ComputeShaderFamily::ADAPTIVE);
    // Adaptive mode with 4 samples must report a target size before the scene is drawn.
    ASSERT_TRUE(renderer->adaptive_target_size().has_value());
    ASSERT_NO_FATAL_FAILURE(prepare_scene(*renderer));
    const Picture picture = render_picture(*renderer, "compute_frame_adaptive_4");
    // The adaptive family's final normal program must be the one installed as `compute_prog`.
    EXPECT_EQ(renderer->compute_program("compute_prog"), renderer->compute_program("compute_prog_final_adaptive_normal"));
    expect_picture_matches_reference(picture, references(*renderer), *renderer, true);
}

}  // namespace
}  // namespace voxmire
