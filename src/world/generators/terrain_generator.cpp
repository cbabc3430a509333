/*
 * Turns a seed and world X/Z into terrain. sample_climate reads four noise fields and maps each to
 * 0..1, classify_biome picks a biome from them, surface_height blends ocean, plains and mountain
 * height parameters into a rounded height, and get_column_data adds rock, surface and filler
 * blocks from two more noise fields. build_column_data computes every column of a chunk column
 * once, and generate_chunk_from_column_data asks cell_block for each cell of any vertical chunk of
 * it. The single-column queries repeat the same calls in the same order, so their answers agree
 * with the chunk data.
 */
#include "world/generators/terrain_generator.hpp"

#include <algorithm>
#include <limits>

#include "utils/feature_hash.hpp"
#include "utils/math_utils.hpp"
#include "utils/numeric.hpp"

namespace voxmire {

// The four climate inputs of a column, each already mapped into 0..1 by normalised.
struct TerrainGenerator::Climate {
    double continentalness = 0.0;
    double temperature = 0.0;
    double humidity = 0.0;
    double mountain = 0.0;
};

namespace {

// Only these three rows of the per-biome tables enter the height blend; the other biomes take
// their height shape from them.
constexpr std::size_t OCEAN_ROW = static_cast<std::size_t>(BiomeType::OCEAN);
constexpr std::size_t PLAINS_ROW = static_cast<std::size_t>(BiomeType::PLAINS);
constexpr std::size_t MOUNTAINS_ROW = static_cast<std::size_t>(BiomeType::MOUNTAINS);

// Maps noise from -1..1 onto 0..1 and clamps anything outside, so -0.4 gives 0.3 and 1.2 gives
// 1.0.
double normalised(double value) {
    return std::clamp((value + 1.0) * 0.5, 0.0, 1.0);
}

bool is_mountainous(BiomeType biome) {
    return biome == BiomeType::MOUNTAINS || biome == BiomeType::SNOWY_MOUNTAINS;
}

// Later rules override earlier ones.
BiomeType classify_biome(double continentalness, double temperature, double humidity, double mountain) {
    BiomeType biome = BiomeType::PLAINS;
    // Below 0.28 is ocean and 0.28 up to 0.34 is beach; only land, at 0.34 or more, can take any
    // of the later biomes.
    const bool land = continentalness >= 0.34;
    if (continentalness < 0.28) {
        biome = BiomeType::OCEAN;
    }
    if (continentalness >= 0.28 && continentalness < 0.34) {
        biome = BiomeType::BEACH;
    }
    if (land && temperature > 0.65 && humidity < 0.35) {
        biome = BiomeType::DESERT;
    }
    if (land && humidity > 0.58 && temperature > 0.3) {
        biome = BiomeType::FOREST;
    }
    // These two rules run last, so mountains override desert and forest. With mountain 0.70 and
    // temperature 0.20 the column is SNOWY_MOUNTAINS, while at temperature 0.30 neither rule fires
    // and it stays PLAINS, DESERT or FOREST.
    if (land && mountain > 0.72 && temperature >= 0.28) {
        biome = BiomeType::MOUNTAINS;
    }
    if (land && mountain > 0.68 && temperature < 0.28) {
        biome = BiomeType::SNOWY_MOUNTAINS;
    }
    return biome;
}

// Only mountainous biomes vary their rock, in bands of the variation value: 0.40 gives GRANITE,
// and 0.62 or more falls back to STONE.
BlockType rock_block_for(BiomeType biome, double rock_variation) {
    if (!is_mountainous(biome)) {
        return BlockType::STONE;
    }
    if (rock_variation < 0.18) {
        return BlockType::ANDESITE;
    }
    if (rock_variation < 0.32) {
        return BlockType::DIORITE;
    }
    if (rock_variation < 0.48) {
        return BlockType::GRANITE;
    }
    if (rock_variation < 0.62) {
        return BlockType::COBBLESTONE;
    }
    return BlockType::STONE;
}

// The variants apply whether or not the column lies under water.
BlockType surface_block_for(BiomeType biome, std::int32_t height, BlockType rock, double variation, int sea_level) {
    const BiomeDefinition& definition = get_biome_definition(biome);
    // A surface at or below sea level takes the biome's underwater block; the overrides below may
    // still replace it.
    BlockType block = height <= sea_level ? definition.underwater_block : definition.top_block;
    if (biome == BiomeType::PLAINS && variation > 0.72) {
        block = BlockType::FAIR_GRASS;
    }
    if (biome == BiomeType::FOREST && variation > 0.58) {
        block = BlockType::PODZOL;
    }
    // Mountains always show bare rock, whatever the variation and even under water.
    if (biome == BiomeType::MOUNTAINS) {
        block = rock;
    }
    if (biome == BiomeType::SNOWY_MOUNTAINS && variation < 0.18) {
        block = rock;
    }
    if (biome == BiomeType::SNOWY_MOUNTAINS && variation > 0.88) {
        block = BlockType::PACKED_ICE;
    }
    return block;
}

// Keeps a 64-bit height inside the 32-bit range, so the narrowing cast at the end of
// surface_height cannot wrap.
std::int64_t saturate_to_int32(std::int64_t value) {
    return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

// Equivalent to writing, in order: rock everywhere, filler in the dirt_depth cells under the
// surface, air above it, water above it up to sea level, ice over a cold sea, the surface block.
BlockType cell_block(const TerrainColumn& column, std::int64_t world_y, const TerrainLevels& levels) {
    const std::int64_t height = column.surface_height;
    // With surface 12 and dirt_depth 5, Y 12 is the surface block, 7..11 filler and 6 or below
    // rock; with sea level 0 and surface -4, Y -3..0 are water (0 is ice in a cold biome) and Y 1
    // upward is air.
    if (world_y == height) {
        return column.surface_block;
    }
    if (world_y > height) {
        if (world_y > levels.sea_level) {
            return BlockType::AIR;
        }
        return world_y == levels.sea_level && column.cold_biome ? BlockType::ICE : BlockType::WATER;
    }
    return world_y >= height - levels.dirt_depth ? column.filler_block : column.rock_block;
}

}  // namespace

// The height noise uses the seed itself and every other field its own seed from offset_seed, so
// each field gives different values at the same position.
TerrainGenerator::TerrainGenerator(std::int64_t seed, TerrainLevels levels)
    : seed_(seed),
      levels_(levels),
      height_noise_(seed),
      detail_noise_(offset_seed(seed, DETAIL_NOISE_SEED_OFFSET)),
      continentalness_noise_(offset_seed(seed, CONTINENTALNESS_NOISE_SEED_OFFSET)),
      temperature_noise_(offset_seed(seed, TEMPERATURE_NOISE_SEED_OFFSET)),
      humidity_noise_(offset_seed(seed, HUMIDITY_NOISE_SEED_OFFSET)),
      mountain_noise_(offset_seed(seed, MOUNTAIN_NOISE_SEED_OFFSET)),
      surface_variation_noise_(offset_seed(seed, SURFACE_VARIATION_NOISE_SEED_OFFSET)),
      rock_variation_noise_(offset_seed(seed, ROCK_VARIATION_NOISE_SEED_OFFSET)) {}

TerrainGenerator::Climate TerrainGenerator::sample_climate(double x, double z) const {
    Climate climate;
    // Each field scales the same position by its own frequency; the mountain field takes four
    // octaves, the others three.
    climate.continentalness = normalised(
        continentalness_noise_.fractal_sample(x * CONTINENTALNESS_SCALE, z * CONTINENTALNESS_SCALE, 3));
    climate.temperature =
        normalised(temperature_noise_.fractal_sample(x * TEMPERATURE_SCALE, z * TEMPERATURE_SCALE, 3));
    climate.humidity = normalised(humidity_noise_.fractal_sample(x * HUMIDITY_SCALE, z * HUMIDITY_SCALE, 3));
    climate.mountain = normalised(mountain_noise_.fractal_sample(x * MOUNTAIN_SCALE, z * MOUNTAIN_SCALE, 4));
    return climate;
}

std::int32_t TerrainGenerator::surface_height(double x, double z, double continentalness, double mountain,
                                              BiomeType biome) const {
    const double inland = smoothstep(OCEAN_HEIGHT_START, OCEAN_HEIGHT_END, continentalness);
    const double mountain_land =
        smoothstep(MOUNTAIN_CONTINENTALNESS_START, MOUNTAIN_CONTINENTALNESS_END, continentalness);
    const double mountain_weight = smoothstep(MOUNTAIN_HEIGHT_START, MOUNTAIN_HEIGHT_END, mountain) * mountain_land;
    // The ocean weight is what inland leaves over, and plains take whatever neither ocean nor
    // mountains claim, clamped to 0..1.
    const double ocean_weight = 1.0 - inland;
    const double plains_weight = std::clamp((1.0 - ocean_weight) - mountain_weight, 0.0, 1.0);
    // The explicit grouping fixes the order of the additions, which the saved world depends on.
    const auto blend = [&](const std::array<double, BIOME_COUNT>& row) {
        return (ocean_weight * row[OCEAN_ROW] + plains_weight * row[PLAINS_ROW]) + mountain_weight * row[MOUNTAINS_ROW];
    };
    const double offset = blend(BIOME_HEIGHT_OFFSETS);
    const double amplitude = blend(BIOME_HEIGHT_AMPLITUDES);
    const double roughness = blend(BIOME_ROUGHNESSES);

    const double base = height_noise_.fractal_sample(x * HEIGHT_SCALE, z * HEIGHT_SCALE, 4);
    const double detail = detail_noise_.fractal_sample(x * DETAIL_SCALE, z * DETAIL_SCALE, 2);
    // With base_height 10, offset 0, base 0.5, amplitude 8, detail 0.25 and roughness 1, the value
    // is 10 + 4 + 1 = 15.
    const double value =
        ((static_cast<double>(levels_.base_height) + offset) + base * amplitude) + (detail * 4.0) * roughness;
    // Heights stay far inside 32 bits with any sensible levels; saturating keeps absurd ones defined.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Clamping in double before the cast keeps the conversion of an out-of-range value defined;
    // round_half_even turns 14.5 into 14 and 15.5 into 16.
    std::int64_t height = static_cast<std::int64_t>(std::clamp(round_half_even(value), lowest, highest));
    const std::int64_t sea_level = levels_.sea_level;
    // With sea level 0, an ocean floor is at most -3 and a beach lies between -1 and 3, whatever
    // the blended height says.
    if (biome == BiomeType::OCEAN) {
        height = std::min(height, sea_level - 3);
    } else if (biome == BiomeType::BEACH) {
        height = std::clamp(height, sea_level - 1, sea_level + 3);
    }
    // Saturated again because sea_level +- 3 can move a height already at the 32-bit edge past it.
    return static_cast<std::int32_t>(saturate_to_int32(height));
}

TerrainColumn TerrainGenerator::get_column_data(std::int64_t world_x, std::int64_t world_z) const {
    const double x = static_cast<double>(world_x);
    const double z = static_cast<double>(world_z);
    const Climate climate = sample_climate(x, z);
    TerrainColumn column;
    column.biome = classify_biome(climate.continentalness, climate.temperature, climate.humidity, climate.mountain);
    // The height needs the biome for its ocean and beach limits, so classification must come
    // first.
    column.surface_height = surface_height(x, z, climate.continentalness, climate.mountain, column.biome);
    const double rock_variation =
        normalised(rock_variation_noise_.fractal_sample(x * ROCK_VARIATION_SCALE, z * ROCK_VARIATION_SCALE, 2));
    column.rock_block = rock_block_for(column.biome, rock_variation);
    const double surface_variation = normalised(
        surface_variation_noise_.fractal_sample(x * SURFACE_VARIATION_SCALE, z * SURFACE_VARIATION_SCALE, 2));
    // The surface block needs the rock and the height, so both are settled before it.
    column.surface_block = surface_block_for(column.biome, column.surface_height, column.rock_block, surface_variation,
                                             levels_.sea_level);
    // Mountainous columns fill with their rock instead of the biome's filler, so rock runs right
    // up to their surface.
    column.filler_block =
        is_mountainous(column.biome) ? column.rock_block : get_biome_definition(column.biome).filler_block;
    column.cold_biome = column.biome == BiomeType::SNOWY_MOUNTAINS;
    return column;
}

// Repeats the climate and classification steps of get_column_data, so it returns the same biome
// without sampling the block noises.
BiomeType TerrainGenerator::get_biome_at(std::int64_t world_x, std::int64_t world_z) const {
    const Climate climate = sample_climate(static_cast<double>(world_x), static_cast<double>(world_z));
    return classify_biome(climate.continentalness, climate.temperature, climate.humidity, climate.mountain);
}

// Same inputs and same calls as get_column_data up to the height, so the result equals that
// column's surface_height.
std::int32_t TerrainGenerator::get_surface_height(std::int64_t world_x, std::int64_t world_z) const {
    const double x = static_cast<double>(world_x);
    const double z = static_cast<double>(world_z);
    const Climate climate = sample_climate(x, z);
    const BiomeType biome =
        classify_biome(climate.continentalness, climate.temperature, climate.humidity, climate.mountain);
    return surface_height(x, z, climate.continentalness, climate.mountain, biome);
}

TerrainColumnData TerrainGenerator::build_column_data(std::int64_t chunk_x, std::int64_t chunk_z) const {
    TerrainColumnData data;
    // World coordinates of the chunk column's first column; local offsets are added per column.
    const std::int64_t x0 = chunk_x * CHUNK_SIZE;
    const std::int64_t z0 = chunk_z * CHUNK_SIZE;
    for (int local_z = 0; local_z < CHUNK_SIZE; ++local_z) {
        for (int local_x = 0; local_x < CHUNK_SIZE; ++local_x) {
            data.at(local_x, local_z) = get_column_data(x0 + local_x, z0 + local_z);
        }
    }
    return data;
}

ChunkBytes TerrainGenerator::generate_chunk_from_column_data(std::int64_t chunk_y,
                                                             const TerrainColumnData& column_data) const {
    ChunkBytes blocks;
    // Shares generation_chunk_origin_y with the tree writer, so both agree on which world rows a
    // chunk holds.
    const std::int64_t y0 = generation_chunk_origin_y(chunk_y);
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            const TerrainColumn& column = column_data.at(x, z);
            for (int y = 0; y < CHUNK_SIZE; ++y) {
                // Every cell is written once from its column alone; chunk_index places it in the
                // chunk's own layout.
                blocks[chunk_index(x, y, z)] = block_id(cell_block(column, y0 + y, levels_));
            }
        }
    }
    return blocks;
}

ChunkBytes TerrainGenerator::generate_chunk(const ChunkCoord& coord) const {
    // Builds all column data for this single chunk; a caller filling several chunks of one column
    // should build the data once and call generate_chunk_from_column_data instead.
    return generate_chunk_from_column_data(coord.y, build_column_data(coord.x, coord.z));
}

}  // namespace voxmire
