// Reference draws from tools/golden_world_randomness.py, whose generator is itself checked there
// against Python's random module (MT19937, init_by_array, genrand_res53).
#include "utils/mersenne_twister.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace voxmire {
namespace {

// Each case seeds from a key array, then checks 32-bit words and, after them, doubles from the
// same continuing stream, so the expected doubles also depend on the words consumed first.
TEST(Mt19937Test, ArraySeedingAndDrawsMatchReference) {
    struct Case {
        std::vector<std::uint32_t> key;
        std::vector<std::uint32_t> words;
        std::vector<double> doubles;
    };
    const std::vector<Case> cases{
        {{0x123, 0x234, 0x345, 0x456},
         {0x3fa23623U, 0x38fa935fU, 0x1c72dc38U},
         {0x1.e99e5ebf0443dp-1, 0x1.8eacef7200854p-1, 0x1.b22ab8c12ab30p-5}},
        {{5}, {0x9f767c45U, 0x4164d839U, 0xbde5c099U}, {0x1.6f23eee5c8e70p-2, 0x1.61823fbc511afp-1, 0x1.aeda866f5a7f8p-1}},
    };
    for (const Case& c : cases) {
        Mt19937 generator(c.key);
        for (const std::uint32_t word : c.words) {
            // The key length is streamed so a failure shows which case it came from.
            EXPECT_EQ(generator.next_u32(), word) << c.key.size();
        }
        for (const double value : c.doubles) {
            EXPECT_EQ(generator.next_double(), value) << c.key.size();
        }
    }
}

TEST(Mt19937Test, EmptyKeyIsTheWordZeroAndStateRegenerates) {
    const std::vector<std::uint32_t> zero{0};
    // An empty key must seed exactly like the one-word key {0}.
    Mt19937 empty(std::vector<std::uint32_t>{});
    Mt19937 explicit_zero(zero);
    // 700 draws cross a regeneration of the 624-word state.
    for (int k = 0; k < 700; ++k) {
        // ASSERT stops at the first mismatch, and k shows how many draws matched.
        ASSERT_EQ(empty.next_u32(), explicit_zero.next_u32()) << k;
    }
    // A double drawn after the regeneration must still lie in [0, 1).
    const double draw = empty.next_double();
    EXPECT_GE(draw, 0.0);
    EXPECT_LT(draw, 1.0);
}

}  // namespace
}  // namespace voxmire
