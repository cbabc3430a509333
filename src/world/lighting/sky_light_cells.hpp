// Whole-chunk building blocks of the sky-light solvers: one bit per cell masks with their
// neighbour shifts and face transfers, unpacked level volumes and their packing, and the direct
// light of chunk columns. Internal to the lighting code; callers outside it use sky_light.hpp.
//
// Masks and level volumes use the chunk memory order (index x + 16 * (y + 16 * z)), so one
// 64-bit mask word covers four X rows of one Z slice and every neighbour shift is a few word
// operations.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/lighting/sky_light.hpp"
#include "world/lighting/sky_light_steps.hpp"

namespace voxmire {

// The six face directions, in the order every neighbour walk uses: +X, -X, +Y, -Y, +Z, -Z.
inline constexpr std::array<ChunkCoord, 6> FACE_NEIGHBORS = {
    ChunkCoord{1, 0, 0}, ChunkCoord{-1, 0, 0}, ChunkCoord{0, 1, 0},
    ChunkCoord{0, -1, 0}, ChunkCoord{0, 0, 1}, ChunkCoord{0, 0, -1},
};
inline constexpr int FACE_DIRECTION_COUNT = static_cast<int>(FACE_NEIGHBORS.size());
inline constexpr int SKY_LIGHT_LEVEL_COUNT = MAX_SKY_LIGHT_LEVEL + 1;
inline constexpr int CHUNK_FACE_CELLS = CHUNK_SIZE * CHUNK_SIZE;

constexpr int opposite_direction(int direction) {
    return direction ^ 1;
}

// The index in FACE_NEIGHBORS of a unit offset.
constexpr int face_direction(const ChunkCoord& offset) {
    for (int direction = 0; direction < FACE_DIRECTION_COUNT; ++direction) {
        if (FACE_NEIGHBORS[static_cast<std::size_t>(direction)] == offset) {
            return direction;
        }
    }
    return -1;
}

constexpr ChunkCoord offset_coord(const ChunkCoord& coord, const ChunkCoord& offset) {
    return {coord.x + offset.x, coord.y + offset.y, coord.z + offset.z};
}

// One sky-light level per cell, in chunk memory order.
using LevelVolume = ChunkBytes;

// One flag per (x, z) column, index x + 16 * z.
using ColumnMask = std::bitset<CHUNK_FACE_CELLS>;

constexpr int packed_level_of_cell(const PackedSkyLight& packed, std::size_t cell) {
    return (packed[cell >> 1] >> ((cell & 1U) * 4)) & MAX_SKY_LIGHT_LEVEL;
}

// One flag per cell of a chunk.
struct CellMask {
    static constexpr std::size_t WORD_COUNT = CHUNK_VOLUME / 64;
    std::array<std::uint64_t, WORD_COUNT> words{};

    bool test(std::size_t index) const { return (words[index >> 6] >> (index & 63)) & 1U; }
    void set(std::size_t index) { words[index >> 6] |= std::uint64_t{1} << (index & 63); }
    bool any() const;
    CellMask& operator|=(const CellMask& other);
    CellMask& operator&=(const CellMask& other);

    // Calls visit(index) for every set cell, in ascending index order.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t w = 0; w < WORD_COUNT; ++w) {
            std::uint64_t bits = words[w];
            while (bits != 0) {
                visit((w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits)));
                bits &= bits - 1;
            }
        }
    }
};

// The cell indices of a chunk's boundary plane on the side of `direction`, over the two other
// axes in order ([y, z] for X, [x, z] for Y, [x, y] for Z). Position p of a chunk's face toward
// a neighbour touches position p of the neighbour's face toward it.
const std::array<std::uint16_t, CHUNK_FACE_CELLS>& face_cells(int direction);

// ORs the source mask moved by one cell along each of the six directions into `target`.
void or_shifted_within_chunk(const CellMask& source, CellMask& target);
// ORs the source's boundary plane on the side of `direction` onto the touching plane of the
// neighbour's mask `target`.
void or_face_into_neighbor(const CellMask& source, int direction, CellMask& target);

CellMask cells_at_level(const LevelVolume& levels, int level);
CellMask cells_below_level(const LevelVolume& levels, int level);
CellMask transmission_mask(const ChunkBytes& blocks);

bool levels_are_dark(const LevelVolume& levels);
bool levels_are_fully_direct(const LevelVolume& levels);
LevelVolume unpack_sky_light(const PackedSkyLight& packed);
PackedSkyLight pack_sky_light_levels(const LevelVolume& levels);
bool packed_sky_light_is_fully_direct(const PackedSkyLight& packed);
SkyLightArray create_full_direct_sky_light();

// The one read-only all-15 array of a build, created on first need.
class FullDirectSkyLight {
public:
    const SkyLightArray& get();

private:
    SkyLightArray array_;
};

// A chunk's direct light when the columns in `open` are open at its top, or null when it has
// none; also narrows `open` to the columns that stay open below the chunk.
SkyLightArray direct_sky_light_for_open_columns(Chunk& chunk, ColumnMask& open, FullDirectSkyLight& full_direct);

// Direct light of a set of chunks, traced per chunk column from its highest chunk of the set
// down (a missing chunk between two closes the column). Only chunks with direct light appear.
// One step per coordinate grouped and per chunk traced; `chunks` and `full_direct` must
// outlive the sequence.
StepSequence<SkyLightUpdates> build_direct_sky_light_steps(const SkyLightChunkView* chunks,
                                                           std::vector<ChunkCoord> coords,
                                                           FullDirectSkyLight* full_direct);

}  // namespace voxmire
