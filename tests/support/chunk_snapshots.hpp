// Snapshots with recognisable content: every cell depends on its index and a seed, so a
// misplaced axis, row or chunk shows up as a mismatch.
#pragma once

#include <cstdint>

#include "world/chunk_snapshot.hpp"

namespace voxmire::testing {

inline ChunkSnapshot patterned_snapshot(const ChunkCoord& coord, int seed) {
    ChunkSnapshot snapshot;
    snapshot.coord = coord;
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        snapshot.blocks[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
        snapshot.fluid_state[i] = static_cast<std::uint8_t>((i * 3 + static_cast<std::size_t>(seed) * 5) & 0xFF);
    }
    return snapshot;
}

inline ChunkSnapshot uniform_snapshot(const ChunkCoord& coord, std::uint8_t value) {
    ChunkSnapshot snapshot;
    snapshot.coord = coord;
    snapshot.blocks.fill(value);
    snapshot.fluid_state.fill(value);
    return snapshot;
}

}  // namespace voxmire::testing
