// Golden values come from tools/golden_world_randomness.py, an independent reference written from
// the algorithm on unbounded integers.
#include "utils/feature_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace voxmire {
namespace {

// The most negative 64-bit value, used with the largest one to cover both ends of the signed
// range.
constexpr std::int64_t INT64_LOWEST = std::numeric_limits<std::int64_t>::min();

TEST(FeatureHashTest, HashesMatchReference) {
    struct Case {
        std::int64_t seed;
        std::int64_t x;
        std::int64_t z;
        std::int64_t salt;
        std::uint32_t expected;
        double expected_unit;
    };
    // Each unit float equals its hash divided by 2^32, for example 211870620 * 2 / 2^33. The
    // values are written as hex floats so they compare exactly.
    const std::vector<Case> cases{
        {1337LL, 0LL, 0LL, 0, 3196406196U, 0x1.7d0a936800000p-1},
        {2145LL, 17LL, -42LL, 1, 211870620U, 0x1.941c738000000p-5},
        {2145LL, -17LL, 42LL, 2, 1848363600U, 0x1.b8af294000000p-2},
        {0LL, 0LL, 0LL, 3, 637265172U, 0x1.2fdf28a000000p-3},
        {-5LL, -100000LL, 99999LL, 4, 419612776U, 0x1.902c868000000p-4},
        {9223372036854775807LL, 9223372036854775807LL, INT64_LOWEST, 2, 236322590U, 0x1.c2bfe3c000000p-5},
        {INT64_LOWEST, 3LL, 4LL, 1, 3875156667U, 0x1.cdf4657600000p-1},
        {42LL, 123456789LL, -987654321LL, 0, 3472714180U, 0x1.9dfad38800000p-1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash_u32(c.seed, c.x, c.z, c.salt), c.expected) << c.seed << " " << c.x << " " << c.z;
        EXPECT_EQ(hash_unit_float(c.seed, c.x, c.z, c.salt), c.expected_unit) << c.seed;
    }
    // Leaving out the salt is the same as passing 0.
    EXPECT_EQ(hash_u32(1337, 0, 0), hash_u32(1337, 0, 0, 0));
}

TEST(FeatureHashTest, UnitFloatStaysBelowOne) {
    // The largest 32-bit hash divided by UINT32_RANGE is below 1, so unit floats lie in [0, 1).
    EXPECT_LT(static_cast<double>(std::numeric_limits<std::uint32_t>::max()) / UINT32_RANGE, 1.0);
    for (std::int64_t x = -50; x < 50; ++x) {
        const double value = hash_unit_float(-3, x, x * 7, 3);
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
}

TEST(FeatureHashTest, StableDaySeedMatchesReference) {
    struct Case {
        std::int64_t world_seed;
        std::int64_t day;
        std::uint64_t expected;
    };
    // Reference seeds, including negative days and both ends of the signed range.
    const std::vector<Case> cases{
        {1337LL, 0LL, 15569846753941982989ULL},
        {1337LL, 1LL, 9969377889049134565ULL},
        {1337LL, 5LL, 12828774053322728235ULL},
        {0LL, 0LL, 10854084378908001583ULL},
        {0LL, -1LL, 3625543750378626784ULL},
        {-1LL, 3LL, 3120953497854441906ULL},
        {INT64_LOWEST, -7LL, 18015770964433032754ULL},
        {9223372036854775807LL, 9223372036854775807LL, 2394447043391135552ULL},
        {987654321LL, 123456LL, 17502737828293560999ULL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stable_day_seed(c.world_seed, c.day), c.expected) << c.world_seed << " " << c.day;
    }
}

TEST(FeatureHashTest, StableDaySeedKeepsTheWideProducts) {
    // The same steps reduced to 64 bits after each product give another value.
    const std::uint64_t v = 1337ULL ^ 0x9E3779B97F4A7C15ULL;
    std::uint64_t narrow = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ULL;
    narrow = (narrow ^ (narrow >> 27)) * 0x94D049BB133111EBULL;
    narrow ^= narrow >> 31;
    // One input whose results differ is enough to show that stable_day_seed does not compute the
    // narrow form.
    EXPECT_NE(stable_day_seed(1337, 0), narrow);
}

}  // namespace
}  // namespace voxmire
