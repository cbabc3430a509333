/*
 * Builds a seeded 512-entry permutation table once per PerlinNoise2D and evaluates two-dimensional
 * gradient noise from it. It can do so at single points, over flat spans, over chunk grids and
 * over broadcast NoiseArrays. Every grid form calls the scalar sample per element, so all forms
 * give bit-identical values, and fractal_sample sums scalar samples over octaves. map_broadcast
 * holds the shape rules shared by the NoiseArray overloads.
 */
#include "utils/noise.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "utils/errors.hpp"
#include "utils/pcg64.hpp"

namespace voxmire {
namespace {

// Negative seeds are taken as their two's complement (the seed modulo 2^64).
std::array<std::int32_t, 512> build_permutation(std::int64_t seed) {
    Pcg64 generator(static_cast<std::uint64_t>(seed));
    std::array<std::int32_t, 256> values{};
    std::iota(values.begin(), values.end(), 0);
    // A shuffle from the top down: j is a 32-bit draw masked to the smallest all-ones value
    // covering i and redrawn while j > i, so j is uniform in 0..i. For i = 200 the mask is 255,
    // for i = 5 it is 7. The number of draws taken shapes the table.
    for (std::uint32_t i = 255; i >= 1; --i) {
        std::uint32_t mask = i;
        mask |= mask >> 1;
        mask |= mask >> 2;
        mask |= mask >> 4;
        std::uint32_t j = generator.next_u32() & mask;
        while (j > i) {
            j = generator.next_u32() & mask;
        }
        std::swap(values[i], values[j]);
    }
    std::array<std::int32_t, 512> table{};
    // The second copy lets sample index p[p[xi] + yi + 1] up to 255 + 255 + 1 = 511 without
    // wrapping.
    for (std::size_t k = 0; k < 512; ++k) {
        table[k] = values[k % 256];
    }
    return table;
}

// t^3 (6t - 5), not the quintic smoothstep: this curve is part of the world format.
inline double fade(double t) { return ((t * t) * t) * (((t * 6.0) - 15.0) + 10.0); }

inline double lerp(double a, double b, double t) { return a + t * (b - a); }

// Bit 0 negates both terms; the swap for h >= 4 cannot change a sum, so it is left out.
inline double grad(std::int32_t h, double x, double y) { return (h & 1) == 0 ? x + y : (-x) + (-y); }

void check_octaves(int octaves) {
    if (octaves < 1) {
        throw ArgumentError("octaves must be at least 1.");
    }
}

std::size_t broadcast_dimension(std::size_t a, std::size_t b) {
    // Per dimension: 3 with 1 gives 3, 3 with 3 gives 3, 2 with 3 throws, and 0 with 1 gives 0, an
    // empty result.
    if (a != b && a != 1 && b != 1) {
        throw ArgumentError("noise coordinates do not broadcast together.");
    }
    return a == 1 ? b : a;
}

template <typename PointFunction>
NoiseArray map_broadcast(const NoiseArray& x, const NoiseArray& y, PointFunction point) {
    const std::size_t rows = broadcast_dimension(x.rows(), y.rows());
    const std::size_t cols = broadcast_dimension(x.cols(), y.cols());
    std::vector<double> values(rows * cols);
    for (std::size_t r = 0; r < rows; ++r) {
        // A stretched dimension always reads index 0, so a column of X values against a row of Z
        // values gives element (r, c) from x.at(r, 0) and y.at(0, c).
        const std::size_t xr = x.rows() == 1 ? 0 : r;
        const std::size_t yr = y.rows() == 1 ? 0 : r;
        for (std::size_t c = 0; c < cols; ++c) {
            values[r * cols + c] = point(x.at(xr, x.cols() == 1 ? 0 : c), y.at(yr, y.cols() == 1 ? 0 : c));
        }
    }
    return NoiseArray(rows, cols, std::move(values));
}

}  // namespace

NoiseArray::NoiseArray(std::size_t rows, std::size_t cols, std::vector<double> values)
    : rows_(rows), cols_(cols), values_(std::move(values)) {
    // Rows and columns must account for every value, since at() indexes values_ by row * cols_ +
    // col without checks.
    if (values_.size() != rows_ * cols_) {
        throw ArgumentError("noise array values do not match its shape.");
    }
}

NoiseArray NoiseArray::column(std::span<const double> values) {
    return NoiseArray(values.size(), 1, std::vector<double>(values.begin(), values.end()));
}

NoiseArray NoiseArray::row(std::span<const double> values) {
    return NoiseArray(1, values.size(), std::vector<double>(values.begin(), values.end()));
}

PerlinNoise2D::PerlinNoise2D(std::int64_t seed) : seed_(seed), permutation_(build_permutation(seed)) {}

double PerlinNoise2D::sample(double x, double y) const noexcept {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const double xf = x - fx;
    const double yf = y - fy;
    const double u = fade(xf);
    const double v = fade(yf);
    // The low 8 bits of the floor as a 32-bit integer; the wider conversion keeps them and stays
    // defined for floors beyond the 32-bit range.
    const auto xi = static_cast<std::int32_t>(static_cast<std::int64_t>(fx) & 255);
    const auto yi = static_cast<std::int32_t>(static_cast<std::int64_t>(fy) & 255);
    const auto& p = permutation_;
    // Hashes each of the cell's four corners through the table; xi + 1 reaches at most 256, so the
    // doubled table needs no wrap here either.
    const std::int32_t aa = p[p[xi] + yi];
    const std::int32_t ab = p[p[xi] + yi + 1];
    const std::int32_t ba = p[p[xi + 1] + yi];
    const std::int32_t bb = p[p[xi + 1] + yi + 1];
    // Blends the corner gradients across x with u, then blends the two edge values across y with
    // v.
    const double x1 = lerp(grad(aa, xf, yf), grad(ba, xf - 1.0, yf), u);
    const double x2 = lerp(grad(ab, xf, yf - 1.0), grad(bb, xf - 1.0, yf - 1.0), u);
    return lerp(x1, x2, v);
}

void PerlinNoise2D::sample(std::span<const double> x, std::span<const double> y, std::span<double> out) const {
    // Checked before any write, so a mismatch leaves out untouched.
    if (x.size() != y.size() || x.size() != out.size()) {
        throw ArgumentError("noise coordinates and output must have the same length.");
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = sample(x[i], y[i]);
    }
}

ChunkNoiseGrid PerlinNoise2D::sample(const ChunkNoiseGrid& x, const ChunkNoiseGrid& y) const noexcept {
    ChunkNoiseGrid out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = sample(x[i], y[i]);
    }
    return out;
}

NoiseArray PerlinNoise2D::sample(const NoiseArray& x, const NoiseArray& y) const {
    return map_broadcast(x, y, [this](double px, double py) { return sample(px, py); });
}

double PerlinNoise2D::fractal_sample(double x, double y, int octaves, double lacunarity, double gain) const {
    check_octaves(octaves);
    double value = 0.0;
    double amplitude = 1.0;
    double frequency = 1.0;
    double total = 0.0;
    for (int octave = 0; octave < octaves; ++octave) {
        value = value + sample(x * frequency, y * frequency) * amplitude;
        total = total + amplitude;
        amplitude = amplitude * gain;
        frequency = frequency * lacunarity;
    }
    // total is the sum of the weights: four octaves at gain 0.5 give 1 + 0.5 + 0.25 + 0.125 =
    // 1.875.
    return value / total;
}

ChunkNoiseGrid PerlinNoise2D::fractal_sample(const ChunkNoiseGrid& x, const ChunkNoiseGrid& y, int octaves,
                                             double lacunarity, double gain) const {
    // Checked once up front, so a bad count throws before any point is evaluated.
    check_octaves(octaves);
    ChunkNoiseGrid out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = fractal_sample(x[i], y[i], octaves, lacunarity, gain);
    }
    return out;
}

NoiseArray PerlinNoise2D::fractal_sample(const NoiseArray& x, const NoiseArray& y, int octaves, double lacunarity,
                                         double gain) const {
    check_octaves(octaves);
    return map_broadcast(x, y, [&](double px, double py) { return fractal_sample(px, py, octaves, lacunarity, gain); });
}

}  // namespace voxmire
