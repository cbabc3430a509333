// Reference draws from tools/golden_world_randomness.py, whose generator is itself checked there
// against numpy's PCG64 behind the same seed mixer.
#include "utils/pcg64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "utils/errors.hpp"
#include "utils/seed_words.hpp"

namespace voxmire {
namespace {

// Each case seeds two generators from the same entropy, drawing one 64 bits at a time and the
// other 32 bits at a time. The expected 32-bit draws are the low then the high halves of the
// 64-bit ones, so two narrow draws consume one wide draw.
TEST(Pcg64Test, DrawsMatchReferenceForEveryEntropyLength) {
    struct Case {
        std::vector<std::uint32_t> entropy;
        std::vector<std::uint64_t> draws64;
        std::vector<std::uint32_t> draws32;
    };
    // Six and seven words take the mixer's last loop.
    const std::vector<Case> cases{
        {{0x0},
         {0xa30febcfd9c2825fULL, 0x4510bdf882d9d721ULL, 0xa7d3da94ecde8b8ULL},
         {0xd9c2825f, 0xa30febcf, 0x82d9d721}},
        {{0x539},
         {0xe0cb49408bdbe881ULL, 0x2f7ec2afba1d1a31ULL, 0xebc021d88a4ae104ULL},
         {0x8bdbe881, 0xe0cb4940, 0xba1d1a31}},
        {{0x5, 0x1},
         {0xc6323ec321deb8d1ULL, 0x78814821c73a0583ULL, 0xb22536d8e0ec17c0ULL},
         {0x21deb8d1, 0xc6323ec3, 0xc73a0583}},
        {{0x3039, 0x0, 0x0, 0x0, 0x0, 0x1},
         {0x3da64221719982f0ULL, 0x8b99757e148fd79eULL, 0xb47d060429a35ea1ULL},
         {0x719982f0, 0x3da64221, 0x148fd79e}},
        {std::vector<std::uint32_t>(7, 0xffffffff),
         {0xd7de9d8a179f77aaULL, 0x18ee15c500cab6bdULL, 0x35835ad2a2ae21d2ULL},
         {0x179f77aa, 0xd7de9d8a, 0xcab6bd}},
    };
    for (const Case& c : cases) {
        Pcg64 wide(c.entropy);
        Pcg64 narrow(c.entropy);
        for (std::size_t k = 0; k < c.draws64.size(); ++k) {
            // The streamed entropy length and draw index locate a mismatch.
            EXPECT_EQ(wide.next_u64(), c.draws64[k]) << c.entropy.size() << " " << k;
            EXPECT_EQ(narrow.next_u32(), c.draws32[k]) << c.entropy.size() << " " << k;
        }
    }
}

TEST(Pcg64Test, SeedWordsAndFloatDraws) {
    // seed_entropy_words splits a seed into 32-bit words, low word first, and gives a single word
    // when the seed fits in 32 bits, zero included.
    EXPECT_EQ(seed_entropy_words(0), std::vector<std::uint32_t>{0U});
    EXPECT_EQ(seed_entropy_words(0xFFFFFFFFULL), std::vector<std::uint32_t>{0xFFFFFFFFU});
    EXPECT_EQ(seed_entropy_words(0x100000005ULL), (std::vector<std::uint32_t>{5U, 1U}));
    Pcg64 from_seed(1337);
    Pcg64 from_words(seed_entropy_words(1337));
    // Seeding with an integer must match seeding with its words.
    EXPECT_EQ(from_seed.next_u64(), from_words.next_u64());

    Pcg64 floats(0);
    // next_float keeps the top 24 bits of a 32-bit draw and divides by 2^24, giving a value in [0,
    // 1). These are the first two 32-bit draws of the zero-entropy case above.
    EXPECT_EQ(floats.next_float(), static_cast<float>(0xd9c2825fU >> 8) / 16777216.0F);
    EXPECT_EQ(floats.next_float(), static_cast<float>(0xa30febcfU >> 8) / 16777216.0F);
    // Empty entropy is refused.
    EXPECT_THROW(Pcg64(std::vector<std::uint32_t>{}), ArgumentError);
}

}  // namespace
}  // namespace voxmire
