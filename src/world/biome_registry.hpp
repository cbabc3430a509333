// The seven biomes and the per-biome lookup arrays that terrain and tree generation index with
// a biome value. Constant data only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "world/block_registry.hpp"

namespace voxmire {

// The values index BIOMES and every column below, so the enumerators must stay in the same order
// as the table's rows.
enum class BiomeType : std::uint8_t {
    OCEAN = 0,
    BEACH = 1,
    PLAINS = 2,
    FOREST = 3,
    DESERT = 4,
    MOUNTAINS = 5,
    SNOWY_MOUNTAINS = 6,
};

// Derived from the last enumerator, it sizes BIOMES and each column, so a biome added after
// SNOWY_MOUNTAINS must change this line.
inline constexpr std::size_t BIOME_COUNT = static_cast<std::size_t>(BiomeType::SNOWY_MOUNTAINS) + 1;

// One row of the biome table; the defaulted operator== compares every field in order.
struct BiomeDefinition {
    std::string_view name;
    BlockType top_block = BlockType::AIR;
    BlockType filler_block = BlockType::AIR;
    BlockType underwater_block = BlockType::AIR;
    double height_offset = 0.0;
    double height_amplitude = 0.0;
    double roughness = 0.0;
    double tree_density = 0.0;

    friend constexpr bool operator==(const BiomeDefinition&, const BiomeDefinition&) = default;
};

// Indexed by biome value.
inline constexpr std::array<BiomeDefinition, BIOME_COUNT> BIOMES = {{
    {"ocean", BlockType::GRAVEL, BlockType::STONE, BlockType::SAND, -18.0, 4.0, 0.25, 0.0},
    {"beach", BlockType::SAND, BlockType::SAND, BlockType::SAND, -9.0, 2.0, 0.2, 0.0},
    {"plains", BlockType::GRASS, BlockType::DIRT, BlockType::SAND, 0.0, 9.0, 0.45, 0.04},
    {"forest", BlockType::GRASS, BlockType::DIRT, BlockType::SAND, 1.0, 11.0, 0.55, 0.65},
    {"desert", BlockType::SAND, BlockType::SANDSTONE, BlockType::SAND, -1.0, 7.0, 0.35, 0.0},
    {"mountains", BlockType::STONE, BlockType::STONE, BlockType::GRAVEL, 12.0, 28.0, 1.0, 0.0},
    {"snowy_mountains", BlockType::SNOW_BLOCK, BlockType::STONE, BlockType::GRAVEL, 16.0, 30.0, 1.0, 0.0},
}};

// There is no range check: the biome must be one of the seven enumerators.
constexpr const BiomeDefinition& get_biome_definition(BiomeType biome) {
    return BIOMES[static_cast<std::size_t>(biome)];
}

constexpr std::string_view biome_name(BiomeType biome) {
    return get_biome_definition(biome).name;
}

namespace biome_table_detail {

// Builds a column at compile time by applying `field` to each row and casting the result to T.
template <typename T, typename Field>
constexpr std::array<T, BIOME_COUNT> column(Field field) {
    std::array<T, BIOME_COUNT> values{};
    for (std::size_t i = 0; i < BIOME_COUNT; ++i) {
        values[i] = static_cast<T>(field(BIOMES[i]));
    }
    return values;
}

}  // namespace biome_table_detail

// Per-biome columns of the table, indexed by biome value.
inline constexpr auto BIOME_TOP_BLOCKS =
    biome_table_detail::column<std::uint8_t>([](const BiomeDefinition& b) { return b.top_block; });
// Block columns hold each block as a byte: BIOME_FILLER_BLOCKS[4] is SANDSTONE as a byte, from the
// desert row.
inline constexpr auto BIOME_FILLER_BLOCKS =
    biome_table_detail::column<std::uint8_t>([](const BiomeDefinition& b) { return b.filler_block; });
inline constexpr auto BIOME_UNDERWATER_BLOCKS =
    biome_table_detail::column<std::uint8_t>([](const BiomeDefinition& b) { return b.underwater_block; });
// Height offsets run from -18.0 for ocean to 16.0 for snowy mountains.
inline constexpr auto BIOME_HEIGHT_OFFSETS =
    biome_table_detail::column<double>([](const BiomeDefinition& b) { return b.height_offset; });
// Amplitudes run from 2.0 for beach to 30.0 for snowy mountains.
inline constexpr auto BIOME_HEIGHT_AMPLITUDES =
    biome_table_detail::column<double>([](const BiomeDefinition& b) { return b.height_amplitude; });
// Roughness is 1.0 for both mountain biomes and lower elsewhere.
inline constexpr auto BIOME_ROUGHNESSES =
    biome_table_detail::column<double>([](const BiomeDefinition& b) { return b.roughness; });
// Only plains at 0.04 and forest at 0.65 have a nonzero tree density.
inline constexpr auto BIOME_TREE_DENSITIES =
    biome_table_detail::column<double>([](const BiomeDefinition& b) { return b.tree_density; });

}  // namespace voxmire
