// The base terrain of the world: biomes from low-frequency climate noise, a surface height whose
// shape blends between ocean, plains and mountains, and the rock, filler and surface blocks of
// every X/Z column, filled into chunks with water at sea level and ice on cold seas.
//
// Every value is a pure function of the seed and the coordinates, and part of the world format:
// chunks that were never edited are not saved but regenerated, so they must match their saved
// neighbours bit for bit. Floating-point expressions are therefore evaluated in doubles in one
// fixed order, one rounding per operation; do not reorder or merge them.
//
// Supported domain: world X and Z within +-2^33 (the noise floors its coordinates to 32 bits);
// any chunk Y.
#pragma once

#include <array>
#include <cstdint>

#include "utils/noise.hpp"
#include "world/biome_registry.hpp"
#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

inline constexpr int DEFAULT_SEA_LEVEL = 0;
inline constexpr int DEFAULT_DIRT_DEPTH = 5;
inline constexpr int DEFAULT_BASE_HEIGHT = 10;

inline constexpr std::int64_t DETAIL_NOISE_SEED_OFFSET = 101;
inline constexpr std::int64_t CONTINENTALNESS_NOISE_SEED_OFFSET = 202;
inline constexpr std::int64_t TEMPERATURE_NOISE_SEED_OFFSET = 303;
inline constexpr std::int64_t HUMIDITY_NOISE_SEED_OFFSET = 404;
inline constexpr std::int64_t MOUNTAIN_NOISE_SEED_OFFSET = 505;
inline constexpr std::int64_t SURFACE_VARIATION_NOISE_SEED_OFFSET = 606;
inline constexpr std::int64_t ROCK_VARIATION_NOISE_SEED_OFFSET = 707;

inline constexpr double CONTINENTALNESS_SCALE = 0.0025;
inline constexpr double TEMPERATURE_SCALE = 0.002;
inline constexpr double HUMIDITY_SCALE = 0.002;
inline constexpr double MOUNTAIN_SCALE = 0.0035;
inline constexpr double HEIGHT_SCALE = 0.008;
inline constexpr double DETAIL_SCALE = 0.035;
inline constexpr double SURFACE_VARIATION_SCALE = 0.045;
inline constexpr double ROCK_VARIATION_SCALE = 0.03;

inline constexpr double MOUNTAIN_HEIGHT_START = 0.58;
inline constexpr double MOUNTAIN_HEIGHT_END = 0.84;
inline constexpr double MOUNTAIN_CONTINENTALNESS_START = 0.46;
inline constexpr double MOUNTAIN_CONTINENTALNESS_END = 0.62;
inline constexpr double OCEAN_HEIGHT_START = 0.24;
inline constexpr double OCEAN_HEIGHT_END = 0.42;

// The terrain decisions of one X/Z column.
struct TerrainColumn {
    BiomeType biome = BiomeType::PLAINS;
    std::int32_t surface_height = 0;  // world Y of the top terrain block
    BlockType surface_block = BlockType::AIR;
    BlockType filler_block = BlockType::AIR;  // the dirt_depth cells under the surface
    BlockType rock_block = BlockType::AIR;    // everything deeper
    bool cold_biome = false;                  // SNOWY_MOUNTAINS: the sea freezes at sea level

    friend bool operator==(const TerrainColumn&, const TerrainColumn&) = default;
};

// The columns of one chunk column, shared by every vertical chunk of it.
struct TerrainColumnData {
    // Entry x + 16 * z (local coordinates), X fastest like every chunk array.
    std::array<TerrainColumn, CHUNK_SIZE * CHUNK_SIZE> columns{};

    TerrainColumn& at(int local_x, int local_z) { return columns[index(local_x, local_z)]; }
    const TerrainColumn& at(int local_x, int local_z) const { return columns[index(local_x, local_z)]; }

    friend bool operator==(const TerrainColumnData&, const TerrainColumnData&) = default;

private:
    static constexpr std::size_t index(int local_x, int local_z) {
        return static_cast<std::size_t>(local_x + CHUNK_SIZE * local_z);
    }
};

// The level parameters of the terrain; nothing in the game departs from the defaults.
struct TerrainLevels {
    int sea_level = DEFAULT_SEA_LEVEL;
    int dirt_depth = DEFAULT_DIRT_DEPTH;
    int base_height = DEFAULT_BASE_HEIGHT;

    friend bool operator==(const TerrainLevels&, const TerrainLevels&) = default;
};

// World Y of the lowest row of chunk row chunk_y. Rows beyond +-2^32 chunks are pulled in to
// +-2^32: heights are 32-bit, so every cell there is far above or below any terrain or tree
// either way, and the arithmetic cannot overflow.
constexpr std::int64_t generation_chunk_origin_y(std::int64_t chunk_y) {
    constexpr std::int64_t limit = std::int64_t{1} << 32;
    return (chunk_y < -limit ? -limit : chunk_y > limit ? limit : chunk_y) * CHUNK_SIZE;
}

// What the tree generator needs from the terrain: single-column answers.
class TerrainQuery {
public:
    virtual ~TerrainQuery() = default;
    virtual int sea_level() const = 0;
    virtual BiomeType get_biome_at(std::int64_t world_x, std::int64_t world_z) const = 0;
    virtual TerrainColumn get_column_data(std::int64_t world_x, std::int64_t world_z) const = 0;
    virtual std::int32_t get_surface_height(std::int64_t world_x, std::int64_t world_z) const = 0;
};

// Immutable after construction, so one instance may serve any number of threads at once.
class TerrainGenerator final : public TerrainQuery {
public:
    explicit TerrainGenerator(std::int64_t seed = 1337, TerrainLevels levels = {});

    std::int64_t seed() const { return seed_; }
    const TerrainLevels& levels() const { return levels_; }
    int sea_level() const override { return levels_.sea_level; }
    int dirt_depth() const { return levels_.dirt_depth; }
    int base_height() const { return levels_.base_height; }

    // The columns of chunk column (chunk_x, chunk_z): world X = chunk_x * 16 + local x, Z alike.
    TerrainColumnData build_column_data(std::int64_t chunk_x, std::int64_t chunk_z) const;
    // The chunk at chunk_y filled from its column's data; the rows of the column are the same
    // for every chunk_y, so a vertical column builds them once.
    ChunkBytes generate_chunk_from_column_data(std::int64_t chunk_y, const TerrainColumnData& column_data) const;
    ChunkBytes generate_chunk(const ChunkCoord& coord) const;

    // Single columns; each equals the same column inside its chunk column's data.
    BiomeType get_biome_at(std::int64_t world_x, std::int64_t world_z) const override;
    TerrainColumn get_column_data(std::int64_t world_x, std::int64_t world_z) const override;
    std::int32_t get_surface_height(std::int64_t world_x, std::int64_t world_z) const override;

private:
    struct Climate;

    Climate sample_climate(double x, double z) const;
    std::int32_t surface_height(double x, double z, double continentalness, double mountain, BiomeType biome) const;

    std::int64_t seed_;
    TerrainLevels levels_;
    PerlinNoise2D height_noise_;
    PerlinNoise2D detail_noise_;
    PerlinNoise2D continentalness_noise_;
    PerlinNoise2D temperature_noise_;
    PerlinNoise2D humidity_noise_;
    PerlinNoise2D mountain_noise_;
    PerlinNoise2D surface_variation_noise_;
    PerlinNoise2D rock_variation_noise_;
};

}  // namespace voxmire
