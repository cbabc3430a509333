// The packed sky-light format of one chunk: levels 0 to 15, two X-adjacent cells per byte
// (even x in the low nibble, odd x in the high nibble), bytes stored X fastest over
// (8, 16, 16). The renderer uploads these bytes unchanged. A chunk whose cells are all dark has
// no array; a published array is never written again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/chunk_coord.hpp"

namespace voxmire {

inline constexpr int MAX_SKY_LIGHT_LEVEL = 15;  // direct sky; also the 4-bit level mask
using SkyLightByte = std::uint8_t;              // element of packed and unpacked light arrays

constexpr int packed_sky_light_x_size(int chunk_size) {
    return (chunk_size + 1) / 2;
}

inline constexpr int PACKED_SKY_LIGHT_X_SIZE = packed_sky_light_x_size(CHUNK_SIZE);
inline constexpr std::size_t PACKED_SKY_LIGHT_BYTES =
    static_cast<std::size_t>(PACKED_SKY_LIGHT_X_SIZE) * CHUNK_SIZE * CHUNK_SIZE;

using PackedSkyLight = std::array<SkyLightByte, PACKED_SKY_LIGHT_BYTES>;

// The byte that holds local cell (x, y, z); the caller keeps each coordinate in 0..15.
constexpr std::size_t packed_sky_light_index(int x, int y, int z) {
    return static_cast<std::size_t>((x >> 1) + PACKED_SKY_LIGHT_X_SIZE * (y + CHUNK_SIZE * z));
}

constexpr PackedSkyLight create_packed_sky_light() {
    return PackedSkyLight{};
}

constexpr int get_packed_sky_light_level(const PackedSkyLight& packed, int lx, int ly, int lz) {
    const int shift = (lx & 1) * 4;
    return (packed[packed_sky_light_index(lx, ly, lz)] >> shift) & MAX_SKY_LIGHT_LEVEL;
}

// Writes the low four bits of `level` and keeps the byte's other nibble.
constexpr void set_packed_sky_light_level(PackedSkyLight& packed, int lx, int ly, int lz, int level) {
    const int shift = (lx & 1) * 4;
    SkyLightByte& byte = packed[packed_sky_light_index(lx, ly, lz)];
    byte = static_cast<SkyLightByte>((byte & ~(MAX_SKY_LIGHT_LEVEL << shift)) | ((level & MAX_SKY_LIGHT_LEVEL) << shift));
}

}  // namespace voxmire
