// The mob population stepped at 1/60 s over flat ground whose committed square ends 30 blocks from
// the player, so natural spawns (48 to 80 blocks away) never land and the counts stay fixed.
// - MobUpdate/N: `MobManager::update` with N walking mobs plus 10 death animations; every 120
//   steps the population is restored and 10 mobs are killed again, outside the timing.
// - MobSyncVisualsFrame/moving: one frame of `sync_visuals` for 25 pigs and 25 chickens that walk
//   (the interpolation factor changes every frame); /standing repeats one factor, so nothing moves.
// - MobSelection/N: `update` with N dormant records outside the activation square and the same
//   40 records inside; the index keeps the cost independent of N.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/mob_manager.hpp"

namespace {

using namespace voxmire;

// One step is 1/60 s, so the 120 steps between restarts in BM_MobUpdate cover two seconds of
// simulated time.
constexpr double STEP = 1.0 / 60.0;
constexpr int ANIMATION_STEPS = 120;

// Ground fills every cell at y 9 and below inside the square -30 to 30 on X and Z; outside it
// every cell reports collidable and no box counts as committed.
class FlatMobWorld final : public MobWorld {
public:
    int get_collision_flags_at(std::int64_t x, std::int64_t y, std::int64_t z) override {
        if (!loaded(x) || !loaded(z)) {
            return COLLISION_FLAG_COLLIDABLE;
        }
        return y <= 9 ? COLLISION_FLAG_COLLIDABLE : 0;
    }
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t, std::int64_t, std::int64_t) override {
        return std::nullopt;
    }
    // Only the X and Z edges are checked, floored: a box at x 29.6 with width 1.0 reaches
    // floor(30.1) = 30, outside the half-open square, so it is not committed.
    bool is_aabb_committed(const Vec3& origin, const Vec3& size) override {
        return loaded(std::floor(origin[0] - size[0] / 2.0)) && loaded(std::floor(origin[0] + size[0] / 2.0)) &&
               loaded(std::floor(origin[2] - size[2] / 2.0)) && loaded(std::floor(origin[2] + size[2] / 2.0));
    }
    std::int64_t get_surface_height(std::int64_t, std::int64_t) override { return 9; }

private:
    static bool loaded(double coordinate) { return coordinate >= -30.0 && coordinate < 30.0; }
};

class BenchPlayer final : public DynamicActor {
public:
    // Origin y 10.9001 is half the 1.8 height above 10.0001, like the blob rows at 10.5001 with
    // size 1.0, taking the origin as the box centre as is_aabb_committed does on X and Z.
    BenchPlayer() : controller({0.0, 10.9001, 0.0}, {0.5, 1.8, 0.5}) {}
    const std::array<float, 3>& origin() const override { return controller.origin; }
    const std::array<float, 3>& size() const override { return controller.size; }
    bool is_pushable() const override { return false; }
    CharacterController& movement_controller() override { return controller; }
    CharacterController controller;
};

// Builds one record in the shape restore_from_metadata reads: id, persisted kind name, position
// above the y <= 9 ground, size 1.0 and a grey colour.
nlohmann::ordered_json row(std::int64_t id, MobKind kind, double x, double z) {
    const double y = kind == MobKind::BLOB ? 10.5001 : 10.5501;
    return {{"id", id}, {"kind", std::string(persisted_mob_kind_name(kind))}, {"position", {x, y, z}},
            {"size", 1.0}, {"color", {0.5, 0.5, 0.5}}};
}

// Walkers on a ring 10 to 20 blocks out, then the victims at 8 blocks.
std::vector<nlohmann::ordered_json> walkers_and_victims(int walkers, int victims) {
    std::vector<nlohmann::ordered_json> rows;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> radius(10.0, 20.0);
    const MobKind kinds[] = {MobKind::BLOB, MobKind::PIG, MobKind::CHICKEN};
    // Kinds cycle blob, pig, chicken by index; an angle is drawn for every row but a radius only
    // for walkers, so with 10 walkers rows 10 to 19 stand 8 blocks out.
    for (int index = 0; index < walkers + victims; ++index) {
        const double a = angle(random);
        const double r = index < walkers ? radius(random) : 8.0;
        rows.push_back(row(index, kinds[index % 3], std::cos(a) * r, std::sin(a) * r));
    }
    return rows;
}

// One update after restoring comes before active_mobs is read; then up to victims mobs closer than
// 9 blocks on X and Z are hit for 100, and only hits that return true count.
void restart(MobManager& manager, FlatMobWorld& world, BenchPlayer& player,
             const std::vector<nlohmann::ordered_json>& rows, int victims) {
    manager.restore_from_metadata(rows);
    manager.update(STEP, world, &player);
    const auto mobs = manager.active_mobs();
    int killed = 0;
    for (const auto& mob : mobs) {
        // The 9-block cut takes the victims placed at 8 blocks and leaves the walkers, which start
        // 10 to 20 blocks out.
        if (killed < victims && std::hypot(mob->origin()[0], mob->origin()[2]) < 9.0) {
            killed += manager.hit(*mob, 100, {1.0, 0.0, 0.0}, world) ? 1 : 0;
        }
    }
}

void BM_MobUpdate(benchmark::State& state) {
    seed_mob_generators_for_testing(3);
    const int walkers = static_cast<int>(state.range(0));
    const auto rows = walkers_and_victims(walkers, 10);
    FlatMobWorld world;
    BenchPlayer player;
    MobManager manager;
    int step = 0;
    for (auto _ : state) {
        // Step 0 restarts too, so the first timed update already runs on a restored population;
        // later restarts fall at steps 120, 240 and so on.
        if (step % ANIMATION_STEPS == 0) {
            state.PauseTiming();
            restart(manager, world, player, rows, 10);
            state.ResumeTiming();
        }
        manager.update(STEP, world, &player);
        ++step;
    }
    state.counters["active"] = static_cast<double>(manager.active_count());
    // Hands the seed back with nullopt, undoing the call at the start.
    seed_mob_generators_for_testing(std::nullopt);
}
BENCHMARK(BM_MobUpdate)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_MobSyncVisualsFrame(benchmark::State& state) {
    seed_mob_generators_for_testing(5);
    const bool moving = state.range(0) == 1;
    std::vector<nlohmann::ordered_json> rows;
    for (int index = 0; index < 50; ++index) {
        // Angles step 0.1256 rad, so the 50 mobs spread around a ring of radius 15 over close to
        // one full turn (50 x 0.1256 = 6.28).
        const double angle = index * 0.1256;
        rows.push_back(row(index, index % 2 == 0 ? MobKind::PIG : MobKind::CHICKEN, std::cos(angle) * 15.0,
                           std::sin(angle) * 15.0));
    }
    FlatMobWorld world;
    BenchPlayer player;
    MobManager manager;
    manager.restore_from_metadata(rows);
    for (int step = 0; step < 30; ++step) {
        manager.update(STEP, world, &player);
    }
    double alpha = 0.25;
    for (auto _ : state) {
        manager.sync_visuals(alpha);
        // Moving alternates the factor between 0.25 and 0.75 each frame; standing passes 0.25 on
        // every call.
        if (moving) {
            alpha = alpha == 0.25 ? 0.75 : 0.25;
        }
    }
    state.counters["rendered"] = static_cast<double>(manager.rendered_count());
    seed_mob_generators_for_testing(std::nullopt);
}
BENCHMARK(BM_MobSyncVisualsFrame)->ArgName("moving")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_MobSelection(benchmark::State& state) {
    seed_mob_generators_for_testing(9);
    const auto dormant = state.range(0);
    std::vector<nlohmann::ordered_json> rows = walkers_and_victims(40, 0);
    std::mt19937 random(11);
    // Dormant pigs get x from 200 to 4000, always far past the 30-block square, and z anywhere
    // from -4000 to 4000; their ids follow the 40 walkers.
    std::uniform_real_distribution<double> far(200.0, 4000.0);
    std::uniform_real_distribution<double> side(-4000.0, 4000.0);
    for (std::int64_t index = 0; index < dormant; ++index) {
        rows.push_back(row(40 + index, MobKind::PIG, far(random), side(random)));
    }
    FlatMobWorld world;
    BenchPlayer player;
    MobManager manager;
    manager.restore_from_metadata(rows);
    manager.update(STEP, world, &player);
    for (auto _ : state) {
        manager.update(STEP, world, &player);
    }
    state.counters["active"] = static_cast<double>(manager.active_count());
    seed_mob_generators_for_testing(std::nullopt);
}
BENCHMARK(BM_MobSelection)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
