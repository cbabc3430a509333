// Dropped stacks stepped at 1/60 s: 256 stacks over flat ground with low walls, a quarter of them
// on a water current. Argument 0 times stacks that have settled (resting or drifting); argument 1
// times stacks in flight, thrown again every 90 steps outside the timing. Reports microseconds per
// `DroppedStackManager::update`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "entities/dropped_stack.hpp"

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
    DroppedStackManager manager(static_cast<std::int64_t>(DROPPED_STACK_MAX_ACTIVE), DROPPED_STACK_PICKUP_RADIUS, DROPPED_STACK_RENDER_RADIUS, 1e12);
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

}  // namespace
