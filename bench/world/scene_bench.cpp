// The scene's ray queries and its fixed step over a headless scene: a real chunk manager with one
// worker and the recording renderer, the player high in the sky over a stone floor spanning the
// committed window (cells -16..31 on X and Z).
//
// Ray rows: a 3- and a 5-block interaction walk over committed chunks (no hit, so the whole
// length is walked), an oriented box turned about Y, and `raycast_mob` among 50 active mobs.
// Step rows: `Scene::update` with 0, 10 and 50 active mobs, with the fluid budget kept busy by
// sixteen water sources switched on and off outside the timing, and with 256 dropped stacks.
// Frame rows: `sync_visuals` of a static frame (nothing moves, nothing is published anew) and of
// a busy one (50 walking mobs and 256 stacks in view, a fixed step between every four frames
// outside the timing, alpha running through the step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/physics.hpp"
#include "entities/camera.hpp"
#include "entities/geometry.hpp"
#include "entities/inventory.hpp"
#include "world/item_registry.hpp"
#include "support/headless_scene.hpp"
#include "support/test_block_ids.hpp"
#include "world/scene/scene.hpp"

namespace {

using namespace voxmire;

constexpr std::int64_t FLOOR_Y = static_cast<std::int64_t>(testing::SKY_HEIGHT) - 1;
constexpr std::int64_t LOW = -16;
constexpr std::int64_t HIGH = 31;
constexpr int FLUID_TOGGLE_STEPS = 120;
constexpr std::int64_t STACK_COUNT = 256;

class SceneBench {
public:
    SceneBench() {
        world_.add_player();
        for (std::int64_t x = LOW; x <= HIGH; ++x) {
            for (std::int64_t z = LOW; z <= HIGH; ++z) {
                world_.put({x, FLOOR_Y, z}, testing::STONE);
            }
        }
        // The edits' uploads and light settle before anything is timed.
        world_.step(4);
    }

    // Mobs spread over the floor, activated by one step.
    void add_mobs(int count) {
        for (int index = 0; index < count; ++index) {
            const double x = -12.5 + static_cast<double>(index % 10) * 4.0;
            const double z = -12.5 + static_cast<double>(index / 10) * 8.0;
            scene().mob_manager().add_record(MobKind::PIG, {x, static_cast<double>(FLOOR_Y) + 1.45, z}, 0.9,
                                             {1.0, 0.6, 0.6});
        }
        world_.step();
    }

    // A full inventory, so that the player standing among stacks picks none up.
    void fill_inventory() {
        PlayerInventory& inventory = *world_.player->inventory;
        for (InventoryStack& slot : inventory.hotbar_stacks) {
            slot = InventoryStack::of(item_id(ItemType::STICK), 64);
        }
        for (InventoryStack& slot : inventory.main_stacks) {
            slot = InventoryStack::of(item_id(ItemType::STICK), 64);
        }
    }

    void spawn_missing_stacks() {
        for (auto index = static_cast<std::int64_t>(scene().dropped_stack_manager().dropped_stacks().size());
             index < STACK_COUNT; ++index) {
            scene().spawn_dropped_stack(testing::STONE,
                                        {LOW + 2 + (index % 16) * 2, FLOOR_Y + 1, LOW + 2 + (index / 16) * 2});
        }
    }

    Scene& scene() { return *world_.scene; }
    testing::HeadlessScene& world() { return world_; }

private:
    testing::HeadlessScene world_;
};

void BM_SceneRaycast(benchmark::State& state) {
    SceneBench bench;
    const double reach = static_cast<double>(state.range(0));
    const Vec3 origin{8.3, testing::SKY_HEIGHT + 0.6, 8.1};
    const Vec3 direction{0.6, 0.0, 0.8};
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.scene().raycast(origin, direction, reach));
    }
}
BENCHMARK(BM_SceneRaycast)->Arg(3)->Arg(5)->Unit(benchmark::kNanosecond);

void BM_RaycastOrientedBox(benchmark::State& state) {
    const double angle = 0.25 * M_PI;
    const OrientedBox box({0.5F, 0.5F, 0.5F}, {0.1F, 0.3F, 0.1F},
                          {static_cast<float>(std::cos(angle)), 0.0F, static_cast<float>(std::sin(angle))},
                          {0.0F, 1.0F, 0.0F},
                          {static_cast<float>(-std::sin(angle)), 0.0F, static_cast<float>(std::cos(angle))});
    const Vec3 origin{0.5, 0.6, -2.0};
    const Vec3 direction{0.0, 0.0, 1.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(raycast_oriented_box_distance(origin, direction, box, 5.0));
    }
}
BENCHMARK(BM_RaycastOrientedBox)->Unit(benchmark::kNanosecond);

void BM_SceneRaycastMob(benchmark::State& state) {
    SceneBench bench;
    bench.add_mobs(50);
    const Vec3 origin{8.5, testing::SKY_HEIGHT + 0.6, 8.5};
    const Vec3 direction{1.0, 0.0, 0.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.scene().raycast_mob(origin, direction));
    }
    state.counters["active_mobs"] = static_cast<double>(bench.scene().mob_manager().active_count());
}
BENCHMARK(BM_SceneRaycastMob)->Unit(benchmark::kNanosecond);

void BM_SceneUpdateMobs(benchmark::State& state) {
    SceneBench bench;
    bench.add_mobs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.scene().update(testing::SCENE_STEP);
    }
    state.counters["active_mobs"] = static_cast<double>(bench.scene().mob_manager().active_count());
}
BENCHMARK(BM_SceneUpdateMobs)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_SceneUpdateBusyFluid(benchmark::State& state) {
    SceneBench bench;
    std::vector<WorldCell> sources;
    for (std::int64_t x = -12; x <= 18; x += 10) {
        for (std::int64_t z = -12; z <= 18; z += 10) {
            sources.push_back({x, FLOOR_Y + 1, z});
        }
    }
    bool flowing = false;
    int steps = 0;
    const std::uint64_t first_update = bench.scene().fluid_simulator().cell_updates_run();
    for (auto _ : state) {
        if (steps++ % FLUID_TOGGLE_STEPS == 0) {
            state.PauseTiming();
            flowing = !flowing;
            // Left-over flowing water may sit in a source cell: clearing it first makes every
            // source a fresh one.
            for (const WorldCell& cell : sources) {
                const Vec3 centre{static_cast<double>(cell.x) + 0.5, static_cast<double>(cell.y) + 0.5,
                                  static_cast<double>(cell.z) + 0.5};
                bench.scene().set_block(centre[0], centre[1], centre[2], testing::AIR);
                if (flowing) {
                    bench.scene().set_block(centre[0], centre[1], centre[2], testing::WATER);
                }
            }
            state.ResumeTiming();
        }
        bench.scene().update(testing::SCENE_STEP);
    }
    state.counters["cell_updates_per_step"] =
        static_cast<double>(bench.scene().fluid_simulator().cell_updates_run() - first_update) / static_cast<double>(steps);
}
BENCHMARK(BM_SceneUpdateBusyFluid)->Unit(benchmark::kMicrosecond);

void BM_SceneUpdateStacks(benchmark::State& state) {
    SceneBench bench;
    bench.fill_inventory();
    bench.spawn_missing_stacks();
    for (auto _ : state) {
        // Stacks live 300 s of steps; the expired ones come back outside the timing.
        if (static_cast<std::int64_t>(bench.scene().dropped_stack_manager().dropped_stacks().size()) < STACK_COUNT) {
            state.PauseTiming();
            bench.spawn_missing_stacks();
            state.ResumeTiming();
        }
        bench.scene().update(testing::SCENE_STEP);
    }
    state.counters["stacks"] = static_cast<double>(bench.scene().dropped_stack_manager().dropped_stacks().size());
}
BENCHMARK(BM_SceneUpdateStacks)->Unit(benchmark::kMicrosecond);

// The player's view over the floor: from above its centre, looking down along -Z.
Camera frame_camera() {
    Camera camera({8.5, testing::SKY_HEIGHT + 1.6, 20.5});
    camera.set_orientation(-90.0, -35.0);
    return camera;
}

void BM_SceneSyncVisualsStatic(benchmark::State& state) {
    SceneBench bench;
    const Camera camera = frame_camera();
    const Hotbar& hotbar = bench.world().player->hotbar;
    bench.scene().sync_visuals(1.0, &camera, &hotbar);
    for (auto _ : state) {
        bench.scene().sync_visuals(1.0, &camera, &hotbar);
    }
}
BENCHMARK(BM_SceneSyncVisualsStatic)->Unit(benchmark::kMicrosecond);

void BM_SceneSyncVisualsBusy(benchmark::State& state) {
    SceneBench bench;
    bench.fill_inventory();
    bench.add_mobs(50);
    const Camera camera = frame_camera();
    const Hotbar& hotbar = bench.world().player->hotbar;
    int frame = 0;
    for (auto _ : state) {
        if (frame % 4 == 0) {
            state.PauseTiming();
            bench.spawn_missing_stacks();
            bench.scene().update(testing::SCENE_STEP);
            state.ResumeTiming();
        }
        bench.scene().sync_visuals(static_cast<double>(frame % 4 + 1) / 4.0, &camera, &hotbar);
        ++frame;
    }
    state.counters["published_mobs"] = static_cast<double>(bench.scene().publisher().published_renderable_mobs().size());
    state.counters["visible_stacks"] = static_cast<double>(bench.scene().dropped_stack_bvh()->box_count());
}
BENCHMARK(BM_SceneSyncVisualsBusy)->Unit(benchmark::kMicrosecond);

}  // namespace
