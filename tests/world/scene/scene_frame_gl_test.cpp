// The live scene drawn by the compute renderer on a real window: a real scene streams its chunk
// window into the renderer and publishes the demo enclosure, the game's start-up ray tracer
// draws it, and what the scene's own operations add (a stone stack with a torch on it, a dropped
// stone block) changes the pixels it projects to, found on the CPU along the renderer's camera
// rays. An unchanged next frame repacks nothing and writes nothing to the GPU; with a dropped
// stack in view only its hierarchy is republished, and its equal bytes reach no buffer.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "entities/camera.hpp"
#include "entities/dropped_stack.hpp"
#include "entities/player.hpp"
#include "support/gl_context.hpp"
#include "support/headless_scene.hpp"
#include "support/png_pictures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

constexpr int SCENE_FRAME_WIDTH = 320;
constexpr int SCENE_FRAME_HEIGHT = 180;
// A world whose top grass block lies at height 10 under the enclosure and in front of it, with no
// tree near; the enclosure stands on it with its open front towards +Z.
constexpr std::int64_t SCENE_FRAME_WORLD_SEED = 20;
// On the ground in front of the enclosure, looking along -Z into it.
constexpr Vec3 SCENE_FRAME_PLAYER_ORIGIN{0.5, 11.9, 3.5};
constexpr double SCENE_FRAME_PITCH_DEGREES = -8.0;
// The stack stands on the ground inside the enclosure by its right wall; the torch on top of it.
constexpr std::array<WorldCell, 2> STONE_STACK_CELLS{WorldCell{1, 11, 0}, WorldCell{1, 12, 0}};
constexpr WorldCell TORCH_CELL{1, 13, 0};
constexpr AttachedFace SCENE_FRAME_FLOOR_FACE{0, 1, 0};
// A pixel whose colour moves by this much, summed over its three channels, changed: the renderer
// is deterministic (an unchanged frame moves nothing), and grey stone in the shade of the ground
// is the closest any object comes to what it covers.
constexpr int CHANGED_PIXEL_STEP = 24;

using testing::Picture;
using testing::PublishedRevisions;
using testing::Rgb8;

bool scene_frame_pixel_changed(const Rgb8& a, const Rgb8& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) >= CHANGED_PIXEL_STEP;
}

CameraView scene_frame_camera_view(const Camera& camera) {
    const std::shared_ptr<const CameraBasis> basis = camera.get_basis();
    const auto wide = [](const std::array<float, 3>& v) {
        return Vec3{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
    };
    return {wide(camera.pos), wide(basis->front), wide(basis->right), wide(basis->up)};
}

struct SceneFrameRay {
    Vec3 origin;
    Vec3 direction;
};

// The renderer's camera ray through a position of the render target (pixel (x, y) covers
// [x, x + 1) x [y, y + 1), row 0 at the bottom): the view-plane point at (2 p / size - 1) with
// the aspect ratio on x, scaled by the view-plane scale along right and up.
SceneFrameRay scene_frame_camera_ray(const CameraView& camera, double plane_scale, double x, double y) {
    const double u = (x / SCENE_FRAME_WIDTH * 2.0 - 1.0) * (static_cast<double>(SCENE_FRAME_WIDTH) / SCENE_FRAME_HEIGHT);
    const double v = y / SCENE_FRAME_HEIGHT * 2.0 - 1.0;
    Vec3 d{};
    for (std::size_t k = 0; k < 3; ++k) {
        d[k] = camera.front[k] + u * plane_scale * camera.right[k] + v * plane_scale * camera.up[k];
    }
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {camera.position, {d[0] / length, d[1] / length, d[2] / length}};
}

constexpr double SCENE_FRAME_MISS = std::numeric_limits<double>::infinity();

// Entry distance of the ray into a box with centre, half extents and unit axes; a miss is infinite.
double scene_frame_box_entry(const SceneFrameRay& ray, const Vec3& centre, const Vec3& half,
                             const std::array<Vec3, 3>& axes) {
    double near = 0.0;
    double far = SCENE_FRAME_MISS;
    for (std::size_t a = 0; a < 3; ++a) {
        double offset = 0.0;
        double along = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
            offset += (centre[k] - ray.origin[k]) * axes[a][k];
            along += ray.direction[k] * axes[a][k];
        }
        if (std::abs(along) < 1e-12) {
            if (std::abs(offset) > half[a]) {
                return SCENE_FRAME_MISS;
            }
            continue;
        }
        double t0 = (offset - half[a]) / along;
        double t1 = (offset + half[a]) / along;
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far ? near : SCENE_FRAME_MISS;
}

constexpr std::array<Vec3, 3> SCENE_FRAME_WORLD_AXES{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}, Vec3{0.0, 0.0, 1.0}};

Vec3 scene_frame_wide(const Vec3f& v) {
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

// The nearest of what the scene publishes besides the objects under test: spheres, boxes other
// than the local player's (primary rays skip it) and oriented boxes (the viewmodel's forearm).
double scene_frame_published_entry(const Scene& scene, const SceneFrameRay& ray) {
    double nearest = SCENE_FRAME_MISS;
    for (const Sphere& sphere : scene.spheres()) {
        const Vec3 c = scene_frame_wide(sphere.origin);
        double b = 0.0;
        double cc = -static_cast<double>(sphere.radius) * sphere.radius;
        for (std::size_t k = 0; k < 3; ++k) {
            b += (ray.origin[k] - c[k]) * ray.direction[k];
            cc += (ray.origin[k] - c[k]) * (ray.origin[k] - c[k]);
        }
        const double disc = b * b - cc;
        if (disc >= 0.0) {
            nearest = std::min(nearest, std::max(0.0, -b - std::sqrt(disc)));
        }
    }
    for (const std::shared_ptr<Box>& box : scene.boxes()) {
        if (!box->is_local_player) {
            const Vec3 size = scene_frame_wide(box->size);
            nearest = std::min(nearest, scene_frame_box_entry(ray, scene_frame_wide(box->origin),
                                                              {size[0] / 2.0, size[1] / 2.0, size[2] / 2.0},
                                                              SCENE_FRAME_WORLD_AXES));
        }
    }
    for (const std::shared_ptr<OrientedBox>& box : scene.oriented_boxes()) {
        nearest = std::min(nearest, scene_frame_box_entry(ray, scene_frame_wide(box->origin()),
                                                          scene_frame_wide(box->half_size()),
                                                          {scene_frame_wide(box->axis_x()), scene_frame_wide(box->axis_y()),
                                                           scene_frame_wide(box->axis_z())}));
    }
    return nearest;
}

// One object of the test as the text places it.
struct SceneFrameObject {
    Vec3 centre;
    Vec3 half;
    std::array<Vec3, 3> axes = SCENE_FRAME_WORLD_AXES;
};

// The stone stack's cells as one box.
SceneFrameObject stone_stack_object() {
    return {{1.5, 12.0, 0.5}, {0.5, 1.0, 0.5}, SCENE_FRAME_WORLD_AXES};
}

// A floor torch in its cell: centre c + (0.5, h_y, 0.5) with the torch's half size, world axes.
SceneFrameObject floor_torch_object() {
    const Vec3 half{0.05, 0.25, 0.05};
    return {{static_cast<double>(TORCH_CELL.x) + 0.5, static_cast<double>(TORCH_CELL.y) + half[1],
             static_cast<double>(TORCH_CELL.z) + 0.5},
            half, SCENE_FRAME_WORLD_AXES};
}

// A dropped block as the frame with alpha 1 poses it: a cube of half size 0.16 at the stack's
// origin, bobbing by sin(3 phase) x 0.025 while grounded, turned by 1.75 phase about Y.
SceneFrameObject dropped_block_object(const DroppedStack& stack) {
    const double bob = stack.is_grounded ? std::sin(stack.rotation_phase * 3.0) * 0.025 : 0.0;
    const double angle = stack.rotation_phase * 1.75;
    const double half = DROPPED_STACK_HALF_SIZE;
    return {{static_cast<double>(stack.origin[0]), static_cast<double>(stack.origin[1]) + bob,
             static_cast<double>(stack.origin[2])},
            {half, half, half},
            {Vec3{std::cos(angle), 0.0, std::sin(angle)}, Vec3{0.0, 1.0, 0.0}, Vec3{-std::sin(angle), 0.0, std::cos(angle)}}};
}

// Pixels (top row first) whose centre ray and four corner rays all meet the object before
// anything else the scene publishes. The crosshair's square at the centre is left out.
std::vector<std::array<int, 2>> scene_frame_covered_pixels(const Scene& scene, const CameraView& camera,
                                                           double plane_scale, const SceneFrameObject& object) {
    std::vector<std::array<int, 2>> covered;
    for (int row = 0; row < SCENE_FRAME_HEIGHT; ++row) {
        const int y = SCENE_FRAME_HEIGHT - 1 - row;
        for (int x = 0; x < SCENE_FRAME_WIDTH; ++x) {
            if (std::abs(x - SCENE_FRAME_WIDTH / 2) <= 8 && std::abs(row - SCENE_FRAME_HEIGHT / 2) <= 8) {
                continue;
            }
            const std::array<std::array<double, 2>, 5> positions{
                {{x + 0.5, y + 0.5}, {x + 0.0, y + 0.0}, {x + 1.0, y + 0.0}, {x + 0.0, y + 1.0}, {x + 1.0, y + 1.0}}};
            const bool all_hit = std::ranges::all_of(positions, [&](const std::array<double, 2>& p) {
                const SceneFrameRay ray = scene_frame_camera_ray(camera, plane_scale, p[0], p[1]);
                const double t = scene_frame_box_entry(ray, object.centre, object.half, object.axes);
                return t < SCENE_FRAME_MISS && t < scene_frame_published_entry(scene, ray);
            });
            if (all_hit) {
                covered.push_back({x, row});
            }
        }
    }
    return covered;
}

int count_changed_pixels(const Picture& before, const Picture& after,
                         const std::vector<std::array<int, 2>>& pixels) {
    return static_cast<int>(std::ranges::count_if(pixels, [&](const std::array<int, 2>& p) {
        return scene_frame_pixel_changed(before.at(p[0], p[1]), after.at(p[0], p[1]));
    }));
}

// Counts every buffer and texture write issued while it lives, forwarding each to OpenGL. The
// entry points it replaces were all called by earlier frames, so they are resolved already.
class SceneFrameGpuWriteCounter {
public:
    SceneFrameGpuWriteCounter() {
        count_ = 0;
        buffer_sub_data_ = epoxy_glBufferSubData;
        buffer_data_ = epoxy_glBufferData;
        tex_sub_image_2d_ = epoxy_glTexSubImage2D;
        tex_sub_image_3d_ = epoxy_glTexSubImage3D;
        epoxy_glBufferSubData = &buffer_sub_data;
        epoxy_glBufferData = &buffer_data;
        epoxy_glTexSubImage2D = &tex_sub_image_2d;
        epoxy_glTexSubImage3D = &tex_sub_image_3d;
    }
    SceneFrameGpuWriteCounter(const SceneFrameGpuWriteCounter&) = delete;
    SceneFrameGpuWriteCounter& operator=(const SceneFrameGpuWriteCounter&) = delete;
    ~SceneFrameGpuWriteCounter() {
        epoxy_glBufferSubData = buffer_sub_data_;
        epoxy_glBufferData = buffer_data_;
        epoxy_glTexSubImage2D = tex_sub_image_2d_;
        epoxy_glTexSubImage3D = tex_sub_image_3d_;
    }

    // Whether every replaced entry point still leads here (none was re-resolved meanwhile).
    static bool installed() {
        return epoxy_glBufferSubData == &buffer_sub_data && epoxy_glBufferData == &buffer_data &&
               epoxy_glTexSubImage2D == &tex_sub_image_2d && epoxy_glTexSubImage3D == &tex_sub_image_3d;
    }
    static int count() { return count_; }

private:
    static void EPOXY_CALLSPEC buffer_sub_data(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        ++count_;
        buffer_sub_data_(target, offset, size, data);
    }
    static void EPOXY_CALLSPEC buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        ++count_;
        buffer_data_(target, size, data, usage);
    }
    static void EPOXY_CALLSPEC tex_sub_image_2d(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                                                GLsizei height, GLenum format, GLenum type, const void* pixels) {
        ++count_;
        tex_sub_image_2d_(target, level, x, y, width, height, format, type, pixels);
    }
    static void EPOXY_CALLSPEC tex_sub_image_3d(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei width,
                                                GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                                const void* pixels) {
        ++count_;
        tex_sub_image_3d_(target, level, x, y, z, width, height, depth, format, type, pixels);
    }

    static inline int count_ = 0;
    static inline PFNGLBUFFERSUBDATAPROC buffer_sub_data_ = nullptr;
    static inline PFNGLBUFFERDATAPROC buffer_data_ = nullptr;
    static inline PFNGLTEXSUBIMAGE2DPROC tex_sub_image_2d_ = nullptr;
    static inline PFNGLTEXSUBIMAGE3DPROC tex_sub_image_3d_ = nullptr;
};

class SceneFrameGlTest : public ::testing::Test {
protected:
    SceneFrameGlTest() : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {
        RendererSettings settings;
        settings.defer_full_shader_compile = true;
        settings.render_distance = 1.0;
        // The pictures show the ray tracer's own pixels, not FXAA's blend of them.
        settings.fxaa_enabled = false;
        renderer_ = std::make_unique<ComputeRenderer>(PixelSize{SCENE_FRAME_WIDTH, SCENE_FRAME_HEIGHT}, settings);
        testing::HeadlessSceneOptions options;
        options.world_seed = SCENE_FRAME_WORLD_SEED;
        options.renderer = renderer_.get();
        world_ = std::make_unique<testing::HeadlessScene>(options);
    }

    // One game frame: the player's visual sync, the scene's, then the render with its picture.
    Picture render_frame(const std::string& name) {
        Player& player = *world_->player;
        player.sync_visuals(1.0);
        world_->scene->sync_visuals(1.0, &player.camera(), &player.hotbar);
        return render_synced_frame(name);
    }

    Picture render_synced_frame(const std::string& name) {
        const fs::path path = testing::pictures_folder() / (name + ".png");
        fs::remove(path);
        renderer_->render(world_->scene->render_view(), camera(), nullptr, path);
        return testing::read_picture_png(path);
    }

    CameraView camera() const { return scene_frame_camera_view(world_->player->camera()); }

    // The player on the ground in front of the enclosure, facing it, after one step.
    void enter_world() {
        Player& player = world_->add_player(SCENE_FRAME_PLAYER_ORIGIN);
        player.camera().set_orientation(-90.0, SCENE_FRAME_PITCH_DEGREES);
        // The enclosure and the view into it are open air in this world.
        for (std::int64_t x = -2; x <= 1; ++x) {
            for (std::int64_t y = 11; y <= 13; ++y) {
                for (std::int64_t z = -2; z <= 6; ++z) {
                    ASSERT_EQ(world_->scene->get_block_at(x + 0.5, y + 0.5, z + 0.5), testing::AIR)
                        << x << ' ' << y << ' ' << z;
                }
            }
        }
        world_->step();
        ASSERT_TRUE(renderer_->startup_basic_program_active());
    }

    testing::TempDir root_;
    testing::ScopedEnv cache_env_;
    testing::HiddenGlContext gl_window_{SCENE_FRAME_WIDTH, SCENE_FRAME_HEIGHT};
    std::unique_ptr<ComputeRenderer> renderer_;
    std::unique_ptr<testing::HeadlessScene> world_;
};

TEST_F(SceneFrameGlTest, ATorchAndAStoneStackChangeTheirPixelsAndAnUnchangedFrameRepacksNothing) {
    ASSERT_NO_FATAL_FAILURE(enter_world());
    Player& player = *world_->player;
    Scene& scene = *world_->scene;
    const Picture empty = render_frame("scene_frame_enclosure");

    for (const WorldCell& cell : STONE_STACK_CELLS) {
        world_->put(cell, testing::STONE);
    }
    ASSERT_TRUE(scene.place_item(item_id(ItemType::TORCH), TORCH_CELL, SCENE_FRAME_FLOOR_FACE).has_value());
    world_->step();
    const Picture furnished = render_frame("scene_frame_torch_and_stone_stack");

    const CameraView view = camera();
    const double plane_scale = renderer_->camera_plane_scale();
    const auto stone_pixels = scene_frame_covered_pixels(scene, view, plane_scale, stone_stack_object());
    const auto torch_pixels = scene_frame_covered_pixels(scene, view, plane_scale, floor_torch_object());
    ASSERT_GT(stone_pixels.size(), 500U);
    ASSERT_GT(torch_pixels.size(), 20U);
    EXPECT_EQ(count_changed_pixels(empty, furnished, stone_pixels), static_cast<int>(stone_pixels.size()));
    EXPECT_EQ(count_changed_pixels(empty, furnished, torch_pixels), static_cast<int>(torch_pixels.size()));

    // The next frame changes nothing: no revision moves, a pack finds every category as it was
    // uploaded, and the render writes no buffer or texture.
    const PublishedRevisions published = PublishedRevisions::of(scene);
    player.sync_visuals(1.0);
    scene.sync_visuals(1.0, &player.camera(), &player.hotbar);
    EXPECT_EQ(PublishedRevisions::of(scene), published);
    const RenderScenePayload payload = renderer_->upload_render_scene(scene.render_view(), camera());
    EXPECT_FALSE(payload.sphere_dirty || payload.box_dirty || payload.oriented_box_dirty || payload.light_dirty ||
                 payload.placed_item_bvh_dirty || payload.dropped_stack_bvh_dirty);
    Picture unchanged;
    {
        const SceneFrameGpuWriteCounter writes;
        unchanged = render_synced_frame("scene_frame_unchanged");
        EXPECT_TRUE(SceneFrameGpuWriteCounter::installed());
        EXPECT_EQ(SceneFrameGpuWriteCounter::count(), 0);
    }
    EXPECT_TRUE(unchanged == furnished) << "the unchanged frame drew another picture";
}

// A dropped stone block is drawn where it lies; while it is in view every frame republishes its
// hierarchy, whose unchanged bytes reach no buffer.
TEST_F(SceneFrameGlTest, ADroppedStoneStackChangesItsPixelsAndAStillFrameRewritesNoBuffer) {
    ASSERT_NO_FATAL_FAILURE(enter_world());
    Player& player = *world_->player;
    Scene& scene = *world_->scene;
    // A sand floor level with the ground left of the view's middle, where the ground dips, so
    // the grey stack lies on a colour far from its own.
    for (std::int64_t x = -2; x <= 0; ++x) {
        for (std::int64_t z = 0; z <= 2; ++z) {
            scene.set_block(x + 0.5, 10.5, z + 0.5, block_id(BlockType::SAND));
        }
    }
    world_->step();
    const Picture empty = render_frame("scene_frame_enclosure_before_the_drop");

    // Launched from above that floor, it comes to rest on it.
    const DroppedStackPtr stack = scene.spawn_dropped_stack(testing::STONE, WorldCell{-1, 11, 1});
    ASSERT_NE(stack, nullptr);
    for (int step = 0; step < 300 && !stack->is_grounded; ++step) {
        world_->step();
    }
    ASSERT_TRUE(stack->is_grounded);
    world_->step();
    const Picture dropped = render_frame("scene_frame_dropped_stone_stack");
    const auto stack_pixels =
        scene_frame_covered_pixels(scene, camera(), renderer_->camera_plane_scale(), dropped_block_object(*stack));
    ASSERT_GT(stack_pixels.size(), 50U);
    EXPECT_EQ(count_changed_pixels(empty, dropped, stack_pixels), static_cast<int>(stack_pixels.size()));

    PublishedRevisions expected = PublishedRevisions::of(scene);
    ++expected.dropped_stacks;
    player.sync_visuals(1.0);
    scene.sync_visuals(1.0, &player.camera(), &player.hotbar);
    EXPECT_EQ(PublishedRevisions::of(scene), expected);
    Picture still;
    {
        const SceneFrameGpuWriteCounter writes;
        still = render_synced_frame("scene_frame_dropped_stone_stack_still");
        EXPECT_TRUE(SceneFrameGpuWriteCounter::installed());
        EXPECT_EQ(SceneFrameGpuWriteCounter::count(), 0);
    }
    EXPECT_TRUE(still == dropped) << "the still frame drew another picture";
}

}  // namespace
}  // namespace voxmire
