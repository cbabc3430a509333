// Sky light of a render-distance-12 window (25 x 13 x 25 chunks): the full build that every
// start-up runs, and the step-wise preparation of a one-chunk window move.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "world/chunk.hpp"
#include "world/lighting/shifted_sky_light_preparation.hpp"
#include "world/lighting/sky_light.hpp"

namespace {

using namespace voxmire;

// The window spans -12..12 chunks across and -6..6 up, so 25 x 13 x 25 = 8125 chunks.
constexpr int HORIZONTAL_RADIUS = 12;
constexpr int VERTICAL_RADIUS = 6;
constexpr std::uint8_t AIR = 0;
constexpr std::uint8_t GRASS = 1;
constexpr std::uint8_t STONE = 3;
constexpr std::uint8_t WATER = 5;

// Rolling hills around sea level 0, water below it, and winding caves underground.
class BenchTerrain {
public:
    std::uint8_t block(std::int64_t x, std::int64_t y, std::int64_t z) const {
        // The surface height is 6 plus two sine terms (±14 and ±5), so it runs from about -13 to
        // 25; at x = z = 0 it is exactly 6.
        const double height = 6.0 + 14.0 * std::sin(static_cast<double>(x) * 0.031) * std::cos(static_cast<double>(z) * 0.027) +
                              5.0 * std::sin(static_cast<double>(x + z) * 0.09);
        const double cave = std::sin(static_cast<double>(x) * 0.11) + std::sin(static_cast<double>(y) * 0.17) +
                            std::sin(static_cast<double>(z) * 0.13 + static_cast<double>(x) * 0.02);
        // The water test comes before the cave test, so any cell above the surface is water or air
        // and never a cave.
        if (static_cast<double>(y) > height) {
            return y <= 0 ? WATER : AIR;
        }
        // The cave sum of three sines peaks at 3, so only cells near its peak are carved, and only
        // at least 3 below the surface, so caves never break through. At x = 0 the sum is at most
        // 1, so no caves.
        if (cave > 2.2 && static_cast<double>(y) < height - 3.0) {
            return AIR;
        }
        // Only the top cell with height - 1 < y <= height is grass: at height 6, y = 6 is grass
        // and y = 5 is stone.
        return static_cast<double>(y) > height - 1.0 ? GRASS : STONE;
    }
};

ChunkCoordSet window_around(const ChunkCoord& centre) {
    ChunkCoordSet window;
    for (std::int64_t x = -HORIZONTAL_RADIUS; x <= HORIZONTAL_RADIUS; ++x) {
        for (std::int64_t y = -VERTICAL_RADIUS; y <= VERTICAL_RADIUS; ++y) {
            for (std::int64_t z = -HORIZONTAL_RADIUS; z <= HORIZONTAL_RADIUS; ++z) {
                window.insert({centre.x + x, centre.y + y, centre.z + z});
            }
        }
    }
    return window;
}

// Every chunk of the committed window and of the windows one chunk away in each direction.
class BenchWorld {
public:
    BenchWorld() {
        ChunkCoordSet coords = window_around({0, 0, 0});
        // Adds the +x, +y and -y windows, the same shifts BM_WindowShiftPreparation runs, so every
        // chunk a shift brings in is already loaded. Each extra window adds one slab: 325 chunks
        // for x and 625 for each y.
        for (const ChunkCoord& shift : {ChunkCoord{1, 0, 0}, ChunkCoord{0, 1, 0}, ChunkCoord{0, -1, 0}}) {
            const ChunkCoordSet moved = window_around(shift);
            coords.insert(moved.begin(), moved.end());
        }
        const BenchTerrain terrain;
        for (const ChunkCoord& coord : coords) {
            ChunkBytes blocks{};
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                for (int y = 0; y < CHUNK_SIZE; ++y) {
                    for (int x = 0; x < CHUNK_SIZE; ++x) {
                        // World block coordinate = chunk coordinate * CHUNK_SIZE + local offset.
                        blocks[chunk_index(x, y, z)] = terrain.block(coord.x * CHUNK_SIZE + x, coord.y * CHUNK_SIZE + y,
                                                                     coord.z * CHUNK_SIZE + z);
                    }
                }
            }
            auto chunk = std::make_unique<Chunk>(coord, blocks);
            chunk->get_open_top_direct_sky_light();  // as materialisation leaves it
            // pointers_ keeps raw pointers, and chunks_ owns the chunks. Moving the unique_ptr
            // into the vector leaves the Chunk where it is, so the pointer stays valid.
            pointers_[coord] = chunk.get();
            chunks_.push_back(std::move(chunk));
        }
        view_ = std::make_shared<ChunkMapView>(pointers_);
    }

    const std::shared_ptr<ChunkMapView>& view() const { return view_; }

private:
    std::vector<std::unique_ptr<Chunk>> chunks_;
    ChunkPointerMap pointers_;
    std::shared_ptr<ChunkMapView> view_;
};

BenchWorld& bench_world() {
    // Built once, on the first call, and shared by both benchmarks. That first call comes before
    // each timed loop, so the terrain fill is never timed.
    static BenchWorld world;
    return world;
}

void BM_FullWindowBuild(benchmark::State& state) {
    const ChunkCoordSet window = window_around({0, 0, 0});
    const SkyLightChunkView& view = *bench_world().view();
    std::size_t lit = 0;
    for (auto _ : state) {
        // Only the last iteration's count is kept and reported.
        lit = build_chunk_window_sky_light(view, window).size();
        benchmark::DoNotOptimize(lit);
    }
    state.counters["chunks"] = static_cast<double>(window.size());
    state.counters["lit_chunks"] = static_cast<double>(lit);
}
BENCHMARK(BM_FullWindowBuild)->Unit(benchmark::kMillisecond);

// One shift of the lit committed window, advanced step by step to completion as chunk
// streaming does; reports the number of steps and the longest step.
void BM_WindowShiftPreparation(benchmark::State& state) {
    // Only x and y come from the arguments, and z is always 0. The three registered shifts match
    // the windows BenchWorld loaded.
    const ChunkCoord shift{state.range(0), state.range(1), 0};
    const ChunkCoordSet committed = window_around({0, 0, 0});
    const ChunkCoordSet target = window_around(shift);
    const std::vector<ChunkCoord> entering = window_difference(target, committed);
    const std::vector<ChunkCoord> leaving = window_difference(committed, target);
    const auto& view = bench_world().view();
    // Lights the committed window once, outside the timing, so every preparation starts from a lit
    // window.
    apply_chunk_window_sky_light(*view, committed, build_chunk_window_sky_light(*view, committed));

    // Never reset between iterations, so this is the longest step across all runs, while steps
    // reports only the last run.
    double longest_step_ms = 0.0;
    std::size_t steps = 0;
    for (auto _ : state) {
        // A new preparation each iteration, so every run does the whole shift from the start.
        ShiftedSkyLightPreparation preparation(view, committed, target, entering, leaving, shift);
        steps = 0;
        bool complete = false;
        while (!complete) {
            const auto start = std::chrono::steady_clock::now();
            complete = preparation.advance();
            const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
            longest_step_ms = std::max(longest_step_ms, elapsed.count());
            ++steps;
        }
        benchmark::DoNotOptimize(preparation.updates().size());
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["longest_step_ms"] = longest_step_ms;
}
// +x, +y and -y shifts.
BENCHMARK(BM_WindowShiftPreparation)->Args({1, 0})->Args({0, 1})->Args({0, -1})->Unit(benchmark::kMillisecond);

}  // namespace
