// Chunk coordinates and the fixed chunk geometry shared by every chunk-sized array.
//
// A world cell (x, y, z) lies in chunk (x div 16, y div 16, z div 16) at local cell
// (x mod 16, y mod 16, z mod 16), both rounding toward negative infinity. Every chunk-sized
// array is stored X fastest, then Y, then Z: index x + 16 * (y + 16 * z).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "utils/numeric.hpp"

namespace voxmire {

inline constexpr int CHUNK_SIZE = 16;
inline constexpr std::size_t CHUNK_VOLUME = CHUNK_SIZE * CHUNK_SIZE * CHUNK_SIZE;

// One byte per cell of a chunk, in chunk memory order.
using ChunkBytes = std::array<std::uint8_t, CHUNK_VOLUME>;

constexpr std::size_t chunk_index(int x, int y, int z) {
    return static_cast<std::size_t>(x + CHUNK_SIZE * (y + CHUNK_SIZE * z));
}

struct ChunkCoord {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;

    friend constexpr auto operator<=>(const ChunkCoord&, const ChunkCoord&) = default;
};

struct WorldCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;

    friend constexpr auto operator<=>(const WorldCell&, const WorldCell&) = default;
};

constexpr ChunkCoord chunk_of_cell(const WorldCell& cell) {
    return {floor_div<std::int64_t>(cell.x, CHUNK_SIZE), floor_div<std::int64_t>(cell.y, CHUNK_SIZE),
            floor_div<std::int64_t>(cell.z, CHUNK_SIZE)};
}

constexpr std::array<int, 3> local_of_cell(const WorldCell& cell) {
    return {static_cast<int>(floor_mod<std::int64_t>(cell.x, CHUNK_SIZE)),
            static_cast<int>(floor_mod<std::int64_t>(cell.y, CHUNK_SIZE)),
            static_cast<int>(floor_mod<std::int64_t>(cell.z, CHUNK_SIZE))};
}

struct ChunkCoordHash {
    std::size_t operator()(const ChunkCoord& c) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(c.z) * 0x165667B19E3779F9ULL + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

}  // namespace voxmire
