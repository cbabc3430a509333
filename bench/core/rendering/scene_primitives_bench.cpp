// Hierarchy builds and refits, scene packing and the scene-buffer upload: the per-frame costs of
// the primitives the ray tracer draws besides the voxel grid.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <memory>
#include <random>
#include <vector>

#include "core/rendering/dropped_stack_bvh.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/placed_item_bvh.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "support/fake_render_scene.hpp"
#include "utils/array_identity.hpp"

namespace {

using namespace voxmire;

// Torches on the floors and walls of a 64-block square.
OrientedBoxList placed_items(int count) {
    // A fixed seed gives the same boxes every run; x and z land at block centres in -31.5..31.5,
    // and y at quarter steps in -8..7.75.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> cell(-32, 31);
    OrientedBoxList boxes;
    for (int i = 0; i < count; ++i) {
        const Vec3f centre{cell(random) + 0.5f, cell(random) * 0.25f, cell(random) + 0.5f};
        // Every third item (i = 0, 3, 6, ...) takes the tilted wall orientation and the rest stand
        // upright; for 16 items that is 6 wall items.
        const bool wall = i % 3 == 0;
        boxes.push_back(std::make_shared<OrientedBox>(
            centre, Vec3f{0.05f, 0.25f, 0.05f}, wall ? Vec3f{0, 0, -1} : Vec3f{1, 0, 0},
            wall ? Vec3f{0.6f, 0.8f, 0} : Vec3f{0, 1, 0}, wall ? Vec3f{0.8f, -0.6f, 0} : Vec3f{0, 0, 1},
            wall ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0}, true, true, OrientedBoxMaterialKind::PLACED_ITEM, 1));
    }
    return boxes;
}

// boxes[i] and motions[i] describe the same stack; the rebuild benchmark indexes both by i, so the
// two vectors must stay the same length.
struct DroppedStacks {
    OrientedBoxList boxes;
    std::vector<DroppedStackMotion> motions;
};

DroppedStacks dropped_stacks(int count) {
    // Seed 5 fixes the stacks; x and z fall in [-24, 24), and y, scaled by 0.25, falls in [-6, 6).
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(-24.0f, 24.0f);
    DroppedStacks stacks;
    for (int i = 0; i < count; ++i) {
        const Vec3f at{position(random), position(random) * 0.25f, position(random)};
        stacks.boxes.push_back(std::make_shared<OrientedBox>(
            at, Vec3f{0.16f, 0.16f, 0.16f}, Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1}, Vec3f{1, 1, 1}, false,
            true, OrientedBoxMaterialKind::BLOCK, 3));
        // The motion's second point is the first moved 0.01 in x; the third value grows by 0.1 per
        // stack, and the flag is set on even indices, e.g. stack 3 gets 0.3 and false.
        stacks.motions.push_back({at, {at[0] + 0.01f, at[1], at[2]}, 0.1 * i, i % 2 == 0});
    }
    return stacks;
}

// The voxel-world answers come from the empty fake scene.
class StaticScene : public testing::FakeRenderScene {
public:
    // Places boxes one unit apart along x at y = 0 and oriented boxes along x at y = 1; all other
    // primitive lists are empty.
    explicit StaticScene(int boxes, int oriented_boxes) {
        for (int i = 0; i < boxes; ++i) {
            box_list_.push_back(std::make_shared<Box>(Vec3f{float(i), 0, 0}, Vec3f{0.6f, 1.8f, 0.6f}, Vec3f{1, 1, 1}));
        }
        for (int i = 0; i < oriented_boxes; ++i) {
            oriented_box_list_.push_back(
                std::make_shared<OrientedBox>(Vec3f{float(i), 1, 0}, Vec3f{0.25f, 0.25f, 0.25f}));
        }
    }
    // The serial and every revision stay fixed for the scene's life, so repeated packs of one
    // scene see identical values.
    std::uint64_t scene_serial() const override { return serial_; }
    std::span<const Sphere> spheres() const override { return {}; }
    std::int64_t spheres_revision() const override { return 1; }
    std::span<const std::shared_ptr<Box>> boxes() const override { return box_list_; }
    std::int64_t boxes_revision() const override { return 1; }
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const override { return oriented_box_list_; }
    std::int64_t oriented_boxes_revision() const override { return 1; }
    std::span<const PointLight> lights() const override { return {}; }
    std::int64_t lights_revision() const override { return 1; }
    const OrientedBoxBvhPtr& placed_item_bvh() const override { return empty_placed_item_bvh(); }
    std::int64_t placed_item_bvh_revision() const override { return 1; }
    const OrientedBoxBvhPtr& dropped_stack_bvh() const override { return empty_dropped_stack_bvh(); }
    std::int64_t dropped_stack_bvh_revision() const override { return 1; }
    std::size_t num_viewmodel_oriented_boxes() const override { return 0; }

private:
    std::uint64_t serial_ = next_array_identity();
    std::vector<std::shared_ptr<Box>> box_list_;
    std::vector<std::shared_ptr<OrientedBox>> oriented_box_list_;
};

}  // namespace

// The items are generated once outside the loop; only the build is timed, for 16, 256 and 1024
// items.
static void BM_BuildPlacedItemBvh(benchmark::State& state) {
    const OrientedBoxList boxes = placed_items(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_placed_item_bvh(boxes));
    }
}
BENCHMARK(BM_BuildPlacedItemBvh)->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The hierarchy is built once; each iteration moves all 256 stacks and refits it in place, and
// ClobberMemory keeps those writes from being optimised away.
static void BM_DroppedStackBatchedTransformAndRefit(benchmark::State& state) {
    const DroppedStacks stacks = dropped_stacks(256);
    const DroppedStackBvhPtr bvh = build_dropped_stack_bvh(stacks.boxes);
    double interpolation = 0.0;
    for (auto _ : state) {
        // Interpolation cycles 0.125, 0.25, ... 1.0, then 0 and up again, nine values, so the
        // stacks move every iteration.
        interpolation = interpolation >= 1.0 ? 0.0 : interpolation + 0.125;
        update_and_refit_dropped_stack_bvh(*bvh, stacks.motions, interpolation);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DroppedStackBatchedTransformAndRefit)->Unit(benchmark::kMicrosecond);

// What the scene would pay without a refit: the same per-stack writes and a new hierarchy.
static void BM_DroppedStackRebuild(benchmark::State& state) {
    // Uses the same motions and interpolation cycle as the refit case, so the two differ only in
    // refit versus a full build.
    const DroppedStacks stacks = dropped_stacks(256);
    double interpolation = 0.0;
    for (auto _ : state) {
        interpolation = interpolation >= 1.0 ? 0.0 : interpolation + 0.125;
        for (std::size_t i = 0; i < stacks.boxes.size(); ++i) {
            write_dropped_stack_transform(stacks.boxes[i]->get_data(), stacks.motions[i], interpolation);
        }
        benchmark::DoNotOptimize(build_dropped_stack_bvh(stacks.boxes));
    }
}
BENCHMARK(BM_DroppedStackRebuild)->Unit(benchmark::kMicrosecond);

// Fresh slots each iteration mean every pack starts from default-constructed slots, giving the
// full cost for 1024 boxes and 2048 oriented boxes.
static void BM_PackSceneCold(benchmark::State& state) {
    const StaticScene scene(1024, 2048);
    for (auto _ : state) {
        SceneUploadSlots slots;
        benchmark::DoNotOptimize(pack_compute_scene_payload_if_dirty(scene, slots));
    }
}
BENCHMARK(BM_PackSceneCold)->Unit(benchmark::kMicrosecond);

static void BM_PackSceneUnchanged(benchmark::State& state) {
    const StaticScene scene(1024, 2048);
    SceneUploadSlots slots;
    // One untimed pack fills the slots; the loop then times the call when neither the serial nor
    // the revisions have changed.
    pack_compute_scene_payload_if_dirty(scene, slots);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pack_compute_scene_payload_if_dirty(scene, slots));
    }
}
BENCHMARK(BM_PackSceneUnchanged);

// The real upload of a full box buffer's records (1024 boxes) into a reserved storage buffer,
// on a hidden window's OpenGL 4.3 context.
static void BM_UploadFullBoxBuffer(benchmark::State& state) {
    // Without a video subsystem, the benchmark is skipped before any iteration.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display");
        return;
    }
    // The context attributes must be set before SDL_GL_CreateContext to request a 4.3 core
    // profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // A 16 x 16 hidden window exists only to own the context.
    SDL_Window* window =
        SDL_CreateWindow("bench", 0, 0, 16, 16, static_cast<Uint32>(SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN));
    // A context is attempted only when the window was created, so a null from either step leads to
    // the skip.
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no OpenGL 4.3 context");
    } else {
        const StaticScene scene(1024, 0);
        SceneUploadSlots slots;
        // The payload is packed once, outside the loop; only the upload is timed.
        const RenderScenePayload payload = pack_compute_scene_payload_if_dirty(scene, slots);
        GpuStorageBuffer buffer(BOX_BUFFER_BYTE_SIZE);
        for (auto _ : state) {
            // glFinish makes each iteration include the GPU copy, not just the call's return.
            write_payload_if_changed(buffer, payload.box_bytes, {});
            glFinish();
        }
        // Bytes processed are iterations x the packed box bytes, giving upload throughput.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.box_bytes.size()));
    }
    // Teardown runs on both the success and the skip path: context before window, then SDL_Quit.
    if (context != nullptr) {
        SDL_GL_DeleteContext(context);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
}
BENCHMARK(BM_UploadFullBoxBuffer)->Unit(benchmark::kMicrosecond);
