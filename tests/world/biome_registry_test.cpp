/*
 * Checks that the biome lookup arrays line up with the biome table. Index i of every array belongs
 * to the BiomeType with value i, and the names fix that order.
 */
#include "world/biome_registry.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

TEST(BiomeRegistryTest, LookupArraysFollowTheTable) {
    // Stops before names is indexed if the biome count changes.
    ASSERT_EQ(BIOME_COUNT, 7U);
    const char* names[] = {"ocean", "beach", "plains", "forest", "desert", "mountains", "snowy_mountains"};
    for (std::size_t biome = 0; biome < BIOME_COUNT; ++biome) {
        EXPECT_EQ(biome_name(static_cast<BiomeType>(biome)), names[biome]);
    }
    EXPECT_EQ(BIOME_TOP_BLOCKS, (std::array<std::uint8_t, 7>{7, 6, 1, 1, 6, 3, 18}));
    EXPECT_EQ(BIOME_FILLER_BLOCKS, (std::array<std::uint8_t, 7>{3, 6, 2, 2, 16, 3, 3}));
    EXPECT_EQ(BIOME_UNDERWATER_BLOCKS, (std::array<std::uint8_t, 7>{6, 6, 6, 6, 6, 7, 7}));
    EXPECT_EQ(BIOME_HEIGHT_OFFSETS, (std::array<double, 7>{-18.0, -9.0, 0.0, 1.0, -1.0, 12.0, 16.0}));
    EXPECT_EQ(BIOME_HEIGHT_AMPLITUDES, (std::array<double, 7>{4.0, 2.0, 9.0, 11.0, 7.0, 28.0, 30.0}));
    EXPECT_EQ(BIOME_ROUGHNESSES, (std::array<double, 7>{0.25, 0.2, 0.45, 0.55, 0.35, 1.0, 1.0}));
    EXPECT_EQ(BIOME_TREE_DENSITIES, (std::array<double, 7>{0.0, 0.0, 0.04, 0.65, 0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace voxmire
