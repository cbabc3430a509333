/*
 * Checks how sky-light levels are packed as two 4-bit nibbles per byte: a row of x needs half as
 * many bytes (rounded up), cells are stored at byte x/2 + 8·(y + 16·z), odd x goes in the high
 * nibble, and every cell of a chunk reads back what was written.
 */
#include "world/lighting/sky_light_packing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace voxmire {
namespace {

TEST(SkyLightPackingTest, TwoXAdjacentLevelsShareAByte) {
    EXPECT_EQ(packed_sky_light_x_size(16), 8);
    EXPECT_EQ(packed_sky_light_x_size(15), 8);
    EXPECT_EQ(packed_sky_light_x_size(1), 1);
    // 16·16·16 cells at two per byte gives 2048 bytes.
    EXPECT_EQ(PACKED_SKY_LIGHT_BYTES, 2048U);

    PackedSkyLight packed = create_packed_sky_light();
    EXPECT_EQ(packed, PackedSkyLight{});
    set_packed_sky_light_level(packed, 5, 3, 11, 9);
    set_packed_sky_light_level(packed, 4, 3, 11, 3);
    // Cell (5,3,11) and cell (4,3,11) both land in byte 2 + 8·179 = 1434.
    const std::size_t byte = 2 + 8 * (3 + 16 * 11);
    // Level 9 goes in the high nibble for odd x and level 3 in the low nibble: 9·16 + 3 = 147.
    EXPECT_EQ(packed[byte], 147);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        if (i != byte) {
            ASSERT_EQ(packed[i], 0) << i;
        }
    }
    // Only the low four bits of a level are written, and the neighbour's nibble is kept.
    set_packed_sky_light_level(packed, 5, 3, 11, 0x1F);
    // 0x1F is cut to 0xF in the high nibble, and the 3 in the low nibble is kept.
    EXPECT_EQ(packed[byte], 0xF3);
    set_packed_sky_light_level(packed, 4, 3, 11, 16);
    // 16 keeps only its low four bits, which are 0, so the low nibble is cleared.
    EXPECT_EQ(packed[byte], 0xF0);
}

TEST(SkyLightPackingTest, EveryCellRoundTrips) {
    std::mt19937 random(15);
    std::array<int, CHUNK_VOLUME> levels{};
    PackedSkyLight packed = create_packed_sky_light();
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int y = 0; y < CHUNK_SIZE; ++y) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                const int level = static_cast<int>(random() % 16);
                levels[chunk_index(x, y, z)] = level;
                set_packed_sky_light_level(packed, x, y, z, level);
            }
        }
    }
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int y = 0; y < CHUNK_SIZE; ++y) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                const int level = levels[chunk_index(x, y, z)];
                ASSERT_EQ(get_packed_sky_light_level(packed, x, y, z), level);
                // Reads the raw nibble, so the layout itself is checked and not just the getter.
                const int nibble = (packed[packed_sky_light_index(x, y, z)] >> ((x & 1) * 4)) & 15;
                ASSERT_EQ(nibble, level);
            }
        }
    }
}

}  // namespace
}  // namespace voxmire
