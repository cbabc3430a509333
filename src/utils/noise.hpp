// Seeded two-dimensional gradient noise with octave sums, the base of terrain generation.
// Every value is part of the world format: it is evaluated in doubles, one rounding per
// operation in a fixed order, so a chunk regenerated anywhere matches its saved neighbours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voxmire {

// Values of a chunk's 16 x 16 columns, one per element, in the caller's own order.
using ChunkNoiseGrid = std::array<double, 256>;

// A two-dimensional noise argument or result in row-major order. Arguments broadcast against
// each other the way array libraries do: a dimension of 1 stretches to the other's size, so a
// column of X values against a row of Z values gives the whole grid.
class NoiseArray {
public:
    // Fails with ArgumentError when values.size() != rows * cols.
    NoiseArray(std::size_t rows, std::size_t cols, std::vector<double> values);
    static NoiseArray column(std::span<const double> values);  // shape (n, 1)
    static NoiseArray row(std::span<const double> values);     // shape (1, n)

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    const std::vector<double>& values() const { return values_; }
    double at(std::size_t row, std::size_t col) const { return values_[row * cols_ + col]; }

    bool operator==(const NoiseArray&) const = default;

private:
    std::size_t rows_;
    std::size_t cols_;
    std::vector<double> values_;
};

class PerlinNoise2D {
public:
    // The noise seed is read modulo 2^64: seeds 0 to 2^63 - 1 keep their own permutation, and a
    // negative seed s takes the permutation of s + 2^64, its two's complement. Every seed user
    // (the coordinate hashes and the day seeds too) reduces seeds modulo 2^64 the same way, so
    // offset seeds may be formed with offset_seed() and still match exact integer sums.
    explicit PerlinNoise2D(std::int64_t seed = 1337);

    std::int64_t seed() const { return seed_; }
    // The 512 entries: the shuffled 0..255 followed by the same 256 again.
    const std::array<std::int32_t, 512>& permutation() const { return permutation_; }

    // One octave at one point; 0 at every integer lattice point. Cheap, allocation-free, and
    // bit-identical to the same point inside any grid form. The supported domain is a floor in
    // the 32-bit signed range; beyond it (up to 2^63) the lattice keeps repeating every 256 cells.
    double sample(double x, double y) const noexcept;
    // One octave elementwise over equal-length spans (for instance a flattened 16 x 16 grid);
    // fails with ArgumentError when the lengths differ.
    void sample(std::span<const double> x, std::span<const double> y, std::span<double> out) const;
    ChunkNoiseGrid sample(const ChunkNoiseGrid& x, const ChunkNoiseGrid& y) const noexcept;
    // One octave over broadcast arrays.
    NoiseArray sample(const NoiseArray& x, const NoiseArray& y) const;

    // The normalised octave sum; octave k samples (x * lacunarity^k, y * lacunarity^k) with
    // weight gain^k. Fails with ArgumentError when octaves < 1.
    double fractal_sample(double x, double y, int octaves = 4, double lacunarity = 2.0, double gain = 0.5) const;
    ChunkNoiseGrid fractal_sample(const ChunkNoiseGrid& x, const ChunkNoiseGrid& y, int octaves = 4,
                                  double lacunarity = 2.0, double gain = 0.5) const;
    // Fails with ArgumentError when the shapes do not broadcast or octaves < 1.
    NoiseArray fractal_sample(const NoiseArray& x, const NoiseArray& y, int octaves = 4, double lacunarity = 2.0,
                              double gain = 0.5) const;

    // Equal seeds give equal tables, so the seed alone decides equality.
    bool operator==(const PerlinNoise2D& other) const { return seed_ == other.seed_; }

private:
    std::int64_t seed_;
    std::array<std::int32_t, 512> permutation_;
};

}  // namespace voxmire
