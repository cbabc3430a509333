// Reference draws from tools/golden_world_randomness.py, whose generator is itself checked there
// against Python's random module (MT19937, init_by_array, genrand_res53).
#include "utils/mersenne_twister.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace voxmire {
namespace {

TEST(Mt19937Test, ArraySeedingAndDrawsMatchReference) {
    const std::vector<std::uint32_t> long_key{0x123, 0x234, 0x345, 0x456};
    Mt19937 reference(long_key);
    EXPECT_EQ(reference.next_u32(), 0x3fa23623U);
    EXPECT_EQ(reference.next_u32(), 0x38fa935fU);
    EXPECT_EQ(reference.next_u32(), 0x1c72dc38U);
    EXPECT_EQ(reference.next_double(), 0x1.e99e5ebf0443dp-1);
    EXPECT_EQ(reference.next_double(), 0x1.8eacef7200854p-1);
    EXPECT_EQ(reference.next_double(), 0x1.b22ab8c12ab30p-5);

    const std::vector<std::uint32_t> short_key{5};
    Mt19937 single(short_key);
    EXPECT_EQ(single.next_u32(), 0x9f767c45U);
    EXPECT_EQ(single.next_u32(), 0x4164d839U);
    EXPECT_EQ(single.next_u32(), 0xbde5c099U);
    EXPECT_EQ(single.next_double(), 0x1.6f23eee5c8e70p-2);
    EXPECT_EQ(single.next_double(), 0x1.61823fbc511afp-1);
    EXPECT_EQ(single.next_double(), 0x1.aeda866f5a7f8p-1);
}

TEST(Mt19937Test, EmptyKeyIsTheWordZeroAndStateRegenerates) {
    const std::vector<std::uint32_t> zero{0};
    Mt19937 empty(std::vector<std::uint32_t>{});
    Mt19937 explicit_zero(zero);
    // 700 draws cross a regeneration of the 624-word state.
    for (int k = 0; k < 700; ++k) {
        ASSERT_EQ(empty.next_u32(), explicit_zero.next_u32()) << k;
    }
    const double draw = empty.next_double();
    EXPECT_GE(draw, 0.0);
    EXPECT_LT(draw, 1.0);
}

}  // namespace
}  // namespace voxmire
