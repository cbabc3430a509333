// Terrain generation evaluates eight octave-noise fields over every chunk column; these measure
// the single-point and the 16 x 16 grid forms it uses.
#include <benchmark/benchmark.h>

#include "utils/feature_hash.hpp"
#include "utils/noise.hpp"

namespace {

// x grows by 0.013 per iteration and z is -0.7x, so every call samples a new point.
void BM_NoiseSample(benchmark::State& state) {
    const voxmire::PerlinNoise2D noise(1337);
    double x = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(noise.sample(x, -x * 0.7));
        x += 0.013;
    }
}
BENCHMARK(BM_NoiseSample);

// Fills a 16 x 16 grid with x from i and z from j at index i * 16 + j, spaced 0.0125 apart. With
// origin 16, cell i = 2, j = 5 gets x = 18 * 0.0125 = 0.225 and z = 21 * 0.0125 = 0.2625. Origin
// moves 16 per iteration, shifting both axes.
void BM_FractalChunkGrid(benchmark::State& state) {
    const voxmire::PerlinNoise2D noise(1337);
    voxmire::ChunkNoiseGrid xs{};
    voxmire::ChunkNoiseGrid zs{};
    double origin = 0.0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 16; ++i) {
            for (std::size_t j = 0; j < 16; ++j) {
                xs[i * 16 + j] = (origin + static_cast<double>(i)) * 0.0125;
                zs[i * 16 + j] = (origin + static_cast<double>(j)) * 0.0125;
            }
        }
        benchmark::DoNotOptimize(noise.fractal_sample(xs, zs));
        origin += 16.0;
    }
    // 256 points per grid, so the items rate counts sampled points.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_FractalChunkGrid);

void BM_NoiseConstruction(benchmark::State& state) {
    std::int64_t seed = 0;
    for (auto _ : state) {
        // A new seed each time, so every construction builds from different input.
        benchmark::DoNotOptimize(voxmire::PerlinNoise2D(seed++));
    }
}
BENCHMARK(BM_NoiseConstruction);

void BM_HashU32(benchmark::State& state) {
    std::int64_t x = -500;
    for (auto _ : state) {
        // Walks x by one per call, with 3x as the second coordinate, so consecutive hashes take
        // different inputs.
        benchmark::DoNotOptimize(voxmire::hash_u32(2145, x, x * 3, 1));
        ++x;
    }
}
BENCHMARK(BM_HashU32);

}  // namespace
