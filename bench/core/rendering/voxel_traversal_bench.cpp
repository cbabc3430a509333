// Voxel traversal through a render-distance-4 window of generated terrain: seeded camera-like
// rays from above the centre's surface (a near view of the ground and a long level view), one probe dispatch (upload, dispatch, read-back) against
// the fine-only CPU reference on the same rays in the same run, with the coarse distance skip on
// and off; and sun shadow rays from the terrain surface on the directional and the generic path.
// Counters: rays per second of each side and their ratio, and llvmpipe's thread count (set
// LP_NUM_THREADS=1 for one thread).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using Clock = std::chrono::steady_clock;

constexpr std::size_t RAY_COUNT = 8192;

int llvmpipe_threads() {
    const char* value = std::getenv("LP_NUM_THREADS");
    return value != nullptr ? std::atoi(value) : static_cast<int>(std::thread::hardware_concurrency());
}

const testing::TraversalWindow& window() {
    static const auto instance =
        std::make_unique<testing::TraversalWindow>(testing::TraversalWindowOptions{.seed = 7, .render_distance = 4});
    return *instance;
}

std::array<double, 3> normalized(std::array<double, 3> v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

int open_height(const testing::TraversalWindow& w, int x, int z) {
    for (int y = w.max_voxel()[1] - 1; y > w.min_voxel()[1]; --y) {
        if (w.block({x, y - 1, z}) != testing::AIR) {
            return y;
        }
    }
    return w.min_voxel()[1] + 1;
}

struct BenchRay {
    std::array<double, 3> origin;
    std::array<double, 3> dir;
};

// A camera 2 blocks above the centre's surface turning through eight headings, pitched by
// `pitch` (down for a near view of the ground, level for long views over the terrain), with a
// 90-degree field of view; every ray a random pixel of its frame.
std::vector<BenchRay> camera_rays(const testing::TraversalWindow& w, double pitch) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int cx = (w.min_voxel()[0] + w.max_voxel()[0]) / 2;
    const int cz = (w.min_voxel()[2] + w.max_voxel()[2]) / 2;
    std::vector<BenchRay> rays;
    for (std::size_t i = 0; i < RAY_COUNT; ++i) {
        const double heading = (i / 1024) * 0.785;
        const std::array<double, 3> forward{std::cos(heading), pitch, std::sin(heading)};
        const std::array<double, 3> right{-std::sin(heading), 0.0, std::cos(heading)};
        const double u = unit(random) * 2.0 - 1.0;
        const double v = unit(random) * 2.0 - 1.0;
        const std::array<double, 3> dir = normalized(
            {forward[0] + u * right[0], forward[1] + v * 0.75, forward[2] + u * right[2]});
        rays.push_back({{cx + 0.5, open_height(w, cx, cz) + 2.0, cz + 0.5}, dir});
    }
    return rays;
}

std::vector<ProbeSlot> visible_slots(const std::vector<BenchRay>& rays) {
    std::vector<ProbeSlot> slots;
    for (const BenchRay& ray : rays) {
        slots.push_back({testing::probe_word(static_cast<float>(ray.origin[0])),
                         testing::probe_word(static_cast<float>(ray.origin[1])),
                         testing::probe_word(static_cast<float>(ray.origin[2])), 2U});
        slots.push_back(testing::probe_floats(static_cast<float>(ray.dir[0]), static_cast<float>(ray.dir[1]),
                                              static_cast<float>(ray.dir[2]), 1e30F));
        slots.insert(slots.end(), 2, ProbeSlot{});
    }
    return slots;
}

// The dispatch and the reference take turns inside each iteration; each side keeps its own clock.
void BM_VisibleRaysAgainstReference(benchmark::State& state) {
    const testing::TraversalWindow& w = window();
    testing::ShaderProbe probe(state.range(0) != 0 ? "voxel_traversal_probe.comp"
                                                   : "voxel_traversal_no_skip_probe.comp");
    w.bind(probe);
    probe.set_int("camera_underwater", 0);
    probe.set_int("camera_in_lava", 0);
    const bool long_view = state.range(1) != 0;
    const std::vector<BenchRay> rays = camera_rays(w, long_view ? 0.0 : -0.25);
    const std::vector<ProbeSlot> slots = visible_slots(rays);
    probe.run(slots, rays.size());
    double gpu_seconds = 0.0;
    double cpu_seconds = 0.0;
    int hits = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(probe.run(slots, rays.size()));
        const Clock::time_point middle = Clock::now();
        hits = 0;
        for (const BenchRay& ray : rays) {
            hits += testing::reference_visible_candidate(w, ray.origin, ray.dir, {}).hit ? 1 : 0;
        }
        gpu_seconds += std::chrono::duration<double>(middle - start).count();
        cpu_seconds += std::chrono::duration<double>(Clock::now() - middle).count();
    }
    const double traced = static_cast<double>(rays.size()) * static_cast<double>(state.iterations());
    state.counters["gpu_rays_per_second"] = traced / gpu_seconds;
    state.counters["cpu_rays_per_second"] = traced / cpu_seconds;
    state.counters["gpu_over_cpu"] = cpu_seconds / gpu_seconds;
    state.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(rays.size());
    state.counters["threads"] = llvmpipe_threads();
    state.SetLabel(std::string(state.range(0) != 0 ? "distance skip on" : "distance skip off") +
                   (long_view ? ", long view" : ", near view"));
}
BENCHMARK(BM_VisibleRaysAgainstReference)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sun rays (X exactly 0, rising) from open cells just above the surface across the window.
std::vector<ProbeSlot> sun_shadow_slots(const testing::TraversalWindow& w, bool directional) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ProbeSlot> slots;
    for (std::size_t i = 0; i < RAY_COUNT; ++i) {
        const int x = w.min_voxel()[0] + static_cast<int>(unit(random) * (w.max_voxel()[0] - w.min_voxel()[0]));
        const int z = w.min_voxel()[2] + static_cast<int>(unit(random) * (w.max_voxel()[2] - w.min_voxel()[2]));
        const double angle = 0.2 + unit(random) * 2.7;
        const float dz = static_cast<float>(std::cos(angle));
        const std::uint32_t shift = directional ? (dz < 0.0F ? 4U : 0U) : 4U;
        slots.push_back({testing::probe_word(x + 0.5F), testing::probe_word(open_height(w, x, z) + 0.001F),
                         testing::probe_word(z + 0.5F), (directional ? 1U : 0U) | (shift << 8U)});
        slots.push_back(testing::probe_floats(0.0F, static_cast<float>(std::sin(angle)), dz, 192.0F));
        slots.push_back(ProbeSlot{});
    }
    return slots;
}

void BM_SunShadowRays(benchmark::State& state) {
    const testing::TraversalWindow& w = window();
    testing::ShaderProbe probe("shadow_traversal_probe.comp");
    w.bind(probe);
    testing::TraversalWindow::bind_cross_plane_mask(probe);
    probe.set_int("camera_underwater", 0);
    probe.set_int("camera_in_lava", 0);
    probe.set_int("probe_primitive_occluded", 0);
    const bool directional = state.range(0) != 0;
    const std::vector<ProbeSlot> slots = sun_shadow_slots(w, directional);
    probe.run(slots, RAY_COUNT);
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe.run(slots, RAY_COUNT));
    }
    state.counters["rays_per_second"] =
        benchmark::Counter(static_cast<double>(RAY_COUNT), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = llvmpipe_threads();
    state.SetLabel(directional ? "directional" : "generic");
}
BENCHMARK(BM_SunShadowRays)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
