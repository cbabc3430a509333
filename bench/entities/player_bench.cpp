// Cost of one fixed step of the character controller: an actor walking in circles on flat ground
// (with the crouch guard, so edge probes run too) and one swimming up and down in a current. The world is
// a dense flag array, so the figures are the controller's own work plus one array read per cell.
// Then the viewmodel's per-frame pose with a still camera (an identity test and three comparisons)
// against a turning one (new bases composed every frame).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "entities/camera.hpp"
#include "entities/character_controller.hpp"
#include "entities/viewmodel/viewmodel.hpp"
#include "world/item_registry.hpp"
#include "world/block_registry.hpp"

namespace {

using namespace voxmire;

constexpr double STEP = 1.0 / 60.0;
constexpr std::int64_t EXTENT = 64;

class DenseWorld final : public CollisionWorld {
public:
    DenseWorld() : flags_(EXTENT * EXTENT * EXTENT, 0) {}

    int get_collision_flags_at(std::int64_t x, std::int64_t y, std::int64_t z) override {
        if (x < 0 || y < 0 || z < 0 || x >= EXTENT || y >= EXTENT || z >= EXTENT) {
            return COLLISION_FLAG_COLLIDABLE;
        }
        return flags_[static_cast<std::size_t>(x + EXTENT * (y + EXTENT * z))];
    }

    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) override {
        if ((get_collision_flags_at(x, y, z) & COLLISION_FLAG_LIQUID) == 0) {
            return std::nullopt;
        }
        return Vec3{0.6, -0.0, 0.8};
    }

    void fill_layers(std::int64_t low_y, std::int64_t high_y, int flags) {
        for (std::int64_t z = 0; z < EXTENT; ++z) {
            for (std::int64_t y = low_y; y <= high_y; ++y) {
                for (std::int64_t x = 0; x < EXTENT; ++x) {
                    flags_[static_cast<std::size_t>(x + EXTENT * (y + EXTENT * z))] = flags;
                }
            }
        }
    }

private:
    std::vector<int> flags_;
};

// Every 600 steps the actor is put back at the start, so drift never pins it against the border.
void run_circles(benchmark::State& state, DenseWorld& world, double feet, double speed, bool swim_up) {
    const Vec3 start{32.0, feet + 0.9, 32.0};
    CharacterController actor(start, {0.5, 1.8, 0.5});
    const auto start_origin = actor.origin;
    double angle = 0.0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        if (++steps % 600 == 0) {
            actor.origin = start_origin;
        }
        angle += 0.02;
        const bool wants_jump = swim_up && (steps / 90) % 2 == 0;
        actor.step(STEP, world, std::cos(angle) * speed * STEP, std::sin(angle) * speed * STEP, wants_jump, true);
        benchmark::DoNotOptimize(actor.origin);
    }
    state.SetLabel("ns per step");
}

void BM_ControllerStepWalking(benchmark::State& state) {
    DenseWorld world;
    world.fill_layers(0, 9, COLLISION_FLAG_COLLIDABLE);
    run_circles(state, world, 10.0, 4.317, false);
}
BENCHMARK(BM_ControllerStepWalking);

void BM_ControllerStepSwimming(benchmark::State& state) {
    DenseWorld world;
    world.fill_layers(0, 9, COLLISION_FLAG_COLLIDABLE);
    world.fill_layers(10, 40, COLLISION_FLAG_LIQUID);
    run_circles(state, world, 20.0, 2.0, true);
}
BENCHMARK(BM_ControllerStepSwimming);

void BM_ViewModelSyncStillCamera(benchmark::State& state) {
    Camera camera({0.0, 0.0, 0.0});
    FirstPersonViewModel viewmodel;
    viewmodel.set_selected_content(item_id(ItemType::TORCH));
    viewmodel.sync_visuals(camera);
    for (auto _ : state) {
        benchmark::DoNotOptimize(viewmodel.sync_visuals(camera));
    }
}
BENCHMARK(BM_ViewModelSyncStillCamera);

void BM_ViewModelSyncTurningCamera(benchmark::State& state) {
    Camera camera({0.0, 0.0, 0.0});
    FirstPersonViewModel viewmodel;
    viewmodel.set_selected_content(item_id(ItemType::TORCH));
    for (auto _ : state) {
        camera.process_mouse(1.0, 0.0);
        benchmark::DoNotOptimize(viewmodel.sync_visuals(camera));
    }
}
BENCHMARK(BM_ViewModelSyncTurningCamera);

}  // namespace
