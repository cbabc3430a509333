#include "utils/feature_hash.hpp"

namespace voxmire {
namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t SALT_WEIGHT = 0xD6E8FEB86659FD93ULL;
constexpr std::uint64_t X_WEIGHT = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t Z_WEIGHT = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t FINALISER_MULTIPLIER_1 = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t FINALISER_MULTIPLIER_2 = 0x94D049BB133111EBULL;
constexpr std::uint64_t DAY_INDEX_OFFSET = 0x9E3779B97F4A7C15ULL;

}  // namespace

std::uint32_t hash_u32(std::int64_t seed, std::int64_t x, std::int64_t z, std::int64_t salt) {
    // The exact sum is reduced once modulo 2^64; unsigned wrap-around of each term gives the
    // same residue, and a negative argument converts to its two's complement residue.
    std::uint64_t v = static_cast<std::uint64_t>(seed) + static_cast<std::uint64_t>(salt) * SALT_WEIGHT +
                      static_cast<std::uint64_t>(x) * X_WEIGHT + static_cast<std::uint64_t>(z) * Z_WEIGHT;
    v = (v ^ (v >> 30)) * FINALISER_MULTIPLIER_1;
    v = (v ^ (v >> 27)) * FINALISER_MULTIPLIER_2;
    v = v ^ (v >> 31);
    return static_cast<std::uint32_t>(v >> 32);
}

double hash_unit_float(std::int64_t seed, std::int64_t x, std::int64_t z, std::int64_t salt) {
    return static_cast<double>(hash_u32(seed, x, z, salt)) / UINT32_RANGE;
}

std::uint64_t stable_day_seed(std::int64_t world_seed, std::int64_t day_index) {
    const std::uint64_t v =
        static_cast<std::uint64_t>(world_seed) ^ (static_cast<std::uint64_t>(day_index) + DAY_INDEX_OFFSET);
    // The first product is exact in 128 bits. The second keeps only its low 128 bits, which is
    // enough: the result reads bits 0 to 94 of it.
    const u128 w = u128{v ^ (v >> 30)} * FINALISER_MULTIPLIER_1;
    const u128 y = (w ^ (w >> 27)) * FINALISER_MULTIPLIER_2;
    return static_cast<std::uint64_t>(y ^ (y >> 31));
}

}  // namespace voxmire
