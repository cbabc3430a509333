// Stable integer hashes of (seed, x, z, salt) for tree placement and of (world seed, day) for
// the weather. Their values are part of the world format.
//
// World seeds are signed 64-bit integers, and every consumer of a seed (these hashes, the day
// seeds and the noise permutation) reads it modulo 2^64. A seed derived by adding an offset is
// therefore formed with offset_seed(), whose wrap-around is exact for all of them.
#pragma once

#include <cstdint>

namespace voxmire {

inline constexpr std::uint64_t UINT64_MASK = 18446744073709551615ULL;
inline constexpr double UINT32_RANGE = 4294967296.0;

// (seed + offset) modulo 2^64 in two's complement: no overflow, and the same residue as the
// exact sum.
constexpr std::int64_t offset_seed(std::int64_t seed, std::int64_t offset) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(seed) + static_cast<std::uint64_t>(offset));
}

// SplitMix64 finaliser over (seed + salt * K1 + x * K2 + z * K3) modulo 2^64; the upper 32 bits.
std::uint32_t hash_u32(std::int64_t seed, std::int64_t x, std::int64_t z, std::int64_t salt = 0);
// hash_u32(...) / 2^32, in [0, 1).
double hash_unit_float(std::int64_t seed, std::int64_t x, std::int64_t z, std::int64_t salt = 0);
// The seed of one game day's weather. Its multiplications keep their full width (bits above 64
// reach the result through the shifts), unlike hash_u32's finaliser.
std::uint64_t stable_day_seed(std::int64_t world_seed, std::int64_t day_index);

}  // namespace voxmire
