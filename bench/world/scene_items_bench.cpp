// The scene's dropped stacks and placed items.
// - DroppedStackUpdate: stacks stepped at 1/60 s, 256 stacks over flat ground with low walls, a
//   quarter of them on a water current. Argument 0 times stacks that have settled (resting or
//   drifting); argument 1 times stacks in flight, thrown again every 90 steps outside the timing.
//   Microseconds per `DroppedStackManager::update`.
// - DroppedStackHierarchyFrame/N/batched: one frame of the dropped-stack hierarchy for N visible
//   stacks whose set does not change, the poses written in one batch (1) or box by box (0) before
//   the refit; the interpolation factor moves every frame, so every pose changes.
// - PlacedItemSelection/changing: the placed-item selection with 1100 items in range while the
//   camera steps between two cells every frame (a search, and a rebuild when the nearest 1024
//   differ); /cached keeps the camera in its cell, so the selection is the cached one.
// - RaycastPlacedItem: a 3-block targeting ray among 1000 placed torches, nanoseconds per ray.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "entities/dropped_stack.hpp"
#include "world/scene/placed_item_store.hpp"
#include "world/scene/scene_hierarchies.hpp"

namespace {

using namespace voxmire;

constexpr double STEP = 1.0 / 60.0;
constexpr int RETHROW_STEPS = 90;

class FlatWorld final : public DroppedStackCollisionWorld {
public:
    bool is_collidable_at(std::int64_t x, std::int64_t y, std::int64_t z) const override {
        return y <= 64 || (y == 65 && x % 7 == 0 && z % 5 == 0);
    }
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t) const override {
        if (y == 65 && x >= 16) {
            return Vec3{0.0, 0.0, 1.0};
        }
        return std::nullopt;
    }
};

void throw_stacks(DroppedStackManager& manager, std::mt19937& random) {
    std::uniform_real_distribution<double> spot(0.0, 24.0);
    std::uniform_real_distribution<double> side(-0.8, 0.8);
    std::uniform_real_distribution<double> up(2.8, 3.6);
    for (std::size_t i = 0; i < DROPPED_STACK_MAX_ACTIVE; ++i) {
        manager.spawn({.content_id = 3,
                       .origin = {spot(random), 66.0, spot(random)},
                       .velocity = {side(random), up(random), side(random)}});
    }
}

void BM_DroppedStackUpdate(benchmark::State& state) {
    const bool in_flight = state.range(0) == 1;
    const FlatWorld world;
    std::mt19937 random(11);
    // A lifetime past any run, so that the timed stacks never expire.
    DroppedStackManager manager(static_cast<std::int64_t>(DROPPED_STACK_MAX_ACTIVE), DROPPED_STACK_PICKUP_RADIUS,
                                DROPPED_STACK_RENDER_RADIUS, 1e12);
    throw_stacks(manager, random);
    if (!in_flight) {
        for (int i = 0; i < 600; ++i) {
            manager.update(STEP, &world);
        }
    }
    int steps = 0;
    for (auto _ : state) {
        if (in_flight && ++steps % RETHROW_STEPS == 0) {
            state.PauseTiming();
            throw_stacks(manager, random);
            state.ResumeTiming();
        }
        manager.update(STEP, &world);
        benchmark::DoNotOptimize(manager.dropped_stacks().data());
    }
    if (manager.dropped_stacks().size() != DROPPED_STACK_MAX_ACTIVE) {
        state.SkipWithError("stacks were lost during the run");
    }
    state.SetLabel(in_flight ? "256 stacks in flight" : "256 stacks settled");
}
BENCHMARK(BM_DroppedStackUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DroppedStackHierarchyFrame(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool batched = state.range(1) == 1;
    DroppedStackManager manager;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> spot(-20.0, 20.0);
    std::uniform_real_distribution<double> phase(0.0, 6.0);
    for (std::size_t i = 0; i < count; ++i) {
        const DroppedStackPtr stack = manager.spawn(
            {.content_id = i % 2 == 0 ? 3 : item_id(ItemType::TORCH),
             .origin = {spot(random), 65.2, spot(random)},
             .rotation_phase = phase(random)});
        stack->previous_origin = {stack->origin[0] - 0.05F, stack->origin[1] + 0.02F, stack->origin[2]};
        stack->is_grounded = i % 3 != 0;
    }
    const std::vector<DroppedStackPtr> stacks = manager.visible_stacks_near(std::nullopt);
    DroppedStackHierarchy hierarchy(batched ? 0 : std::numeric_limits<std::size_t>::max());
    hierarchy.update(stacks, 0.0, manager);
    const DroppedStackBvhPtr built = hierarchy.bvh();
    int frame = 0;
    for (auto _ : state) {
        hierarchy.update(stacks, static_cast<double>(frame++ % 60) / 60.0, manager);
        benchmark::DoNotOptimize(hierarchy.bvh()->node_data().data());
    }
    if (hierarchy.bvh() != built) {
        state.SkipWithError("the unchanged set was rebuilt");
    }
    state.SetLabel(batched ? "one batch" : "box by box");
}
BENCHMARK(BM_DroppedStackHierarchyFrame)
    ->ArgsProduct({{16, 256}, {0, 1}})
    ->ArgNames({"stacks", "batched"})
    ->Unit(benchmark::kMicrosecond);

class AirItemWorld final : public PlacedItemWorld {
public:
    std::int64_t get_block_at_cell(const WorldCell&) const override { return 0; }
    void add_placed_light_source(const BlockLightSource&) override {}
    bool remove_placed_light_source(const WorldCell&) override { return true; }
    void request_block_light_rebuild() override {}
    void replace_placed_light_sources(std::span<const BlockLightSource>) override {}
};

// Floor torches on every other cell of two layers, nearest to the origin first.
void place_torch_field(PlacedItemStore& store, std::size_t count) {
    std::vector<WorldCell> cells;
    for (std::int64_t x = -40; x <= 40; x += 2) {
        for (std::int64_t y : {0, 3}) {
            for (std::int64_t z = -40; z <= 40; z += 2) {
                cells.push_back({x, y, z});
            }
        }
    }
    const auto squared = [](const WorldCell& c) { return c.x * c.x + c.y * c.y + c.z * c.z; };
    std::ranges::sort(cells, [&](const WorldCell& a, const WorldCell& b) {
        return std::tuple(squared(a), a) < std::tuple(squared(b), b);
    });
    for (std::size_t i = 0; i < count; ++i) {
        store.place_item(item_id(ItemType::TORCH), cells[i], FLOOR_ATTACHED_FACE);
    }
}

void BM_PlacedItemSelection(benchmark::State& state) {
    const bool changing = state.range(0) == 1;
    AirItemWorld world;
    PlacedItemStore store(world);
    place_torch_field(store, 1100);
    PlacedItemHierarchy hierarchy;
    const LoadedWorldBounds window{{-160, -64, -160}, {160, 64, 160}};
    const Vec3 cameras[2] = {{0.5, 1.6, 0.5}, {1.5, 1.6, 0.5}};
    int frame = 0;
    for (auto _ : state) {
        const Vec3& camera = changing ? cameras[frame++ % 2] : cameras[0];
        benchmark::DoNotOptimize(hierarchy.select(camera, store, 1, window).data());
    }
    if (hierarchy.selection().size() != PLACED_ITEM_RENDER_LIMIT) {
        state.SkipWithError("the selection is not the nearest 1024");
    }
    state.counters["rebuilds"] = static_cast<double>(hierarchy.revision());
    state.SetLabel(changing ? "cell change every frame" : "cached");
}
BENCHMARK(BM_PlacedItemSelection)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RaycastPlacedItem(benchmark::State& state) {
    AirItemWorld world;
    PlacedItemStore store(world);
    place_torch_field(store, 1000);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> spot(-20.0, 20.0);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> pitch(-1.2, 0.3);
    struct Ray {
        Vec3 origin;
        Vec3 direction;
    };
    std::vector<Ray> rays;
    for (int i = 0; i < 1024; ++i) {
        const double yaw = angle(random);
        const double down = pitch(random);
        rays.push_back({{spot(random), 1.6, spot(random)},
                        {std::cos(yaw) * std::cos(down), std::sin(down), std::sin(yaw) * std::cos(down)}});
    }
    std::size_t next = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        const Ray& ray = rays[next++ % rays.size()];
        const std::optional<PlacedItemRayHit> hit = store.raycast_placed_item(ray.origin, ray.direction, 3.0);
        hits += hit.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_rate"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RaycastPlacedItem)->Unit(benchmark::kNanosecond);

}  // namespace
