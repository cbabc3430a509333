// The coarse distance field pass (three stages with their barriers) over the whole coarse ring
// of render distances 12 and 20 (vertical 6), ending with glFinish so the GPU work counts. The
// pass follows every coarse upload batch. Counters: cells per second and the driver's thread
// count (llvmpipe spreads the dispatches over LP_NUM_THREADS, by default one per core).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "support/coarse_distance_field.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

// The coarse ring of a window of render distance r and vertical distance v: one chunk slot more
// than the window per axis, four coarse cells per chunk edge.
std::array<int, 3> coarse_ring_size(int render_distance, int vertical_render_distance) {
    const int horizontal = (2 * render_distance + 2) * 4;
    return {horizontal, (2 * vertical_render_distance + 2) * 4, horizontal};
}

// Terrain-like content: solid below a rolling height, a water layer, scattered cutout.
std::vector<std::uint8_t> terrain_ring(std::array<int, 3> size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size[0]) * size[1] * size[2], 0);
    std::mt19937 random(7);
    for (int z = 0; z < size[2]; ++z) {
        for (int x = 0; x < size[0]; ++x) {
            const int ground = size[1] / 2 + static_cast<int>(3.0 * std::sin(x * 0.1) + 3.0 * std::cos(z * 0.13));
            for (int y = 0; y < size[1]; ++y) {
                std::uint8_t bits = 0;
                if (y <= ground) {
                    bits = 1;
                } else if (y <= size[1] / 2 + 1) {
                    bits = 2;
                } else if (y == ground + 1 && random() % 8 == 0) {
                    bits = 8;
                }
                bytes[static_cast<std::size_t>(x) + size[0] * (static_cast<std::size_t>(y) + size[1] * z)] = bits;
            }
        }
    }
    return bytes;
}

int llvmpipe_threads() {
    const char* value = std::getenv("LP_NUM_THREADS");
    return value != nullptr ? std::atoi(value) : static_cast<int>(std::thread::hardware_concurrency());
}

void BM_CoarseDistanceFieldPass(benchmark::State& state) {
    const testing::HiddenGlContext context;
    const std::array<int, 3> size = coarse_ring_size(static_cast<int>(state.range(0)), 6);
    const std::vector<std::uint8_t> bytes = terrain_ring(size);
    const testing::ProbeTexture volume(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, size, bytes.data(), 5);
    testing::CoarseDistanceFieldDriver driver(size);
    driver.run(volume.name(), {4, 0, 4});
    glFinish();
    for (auto _ : state) {
        driver.run(volume.name(), {4, 0, 4});
        glFinish();
    }
    const double cells = static_cast<double>(size[0]) * size[1] * size[2];
    state.counters["cells"] = cells;
    state.counters["cells_per_second"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = llvmpipe_threads();
    state.SetLabel(std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
}
BENCHMARK(BM_CoarseDistanceFieldPass)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
