// Which cells let sky light through, and the per-chunk vertical summary that the chunk caches
// per block revision and the sky-light field is built from. Generation workers compute the same
// summary beside each generated chunk, so both sides must call this one function.
#pragma once

#include <array>
#include <cstdint>

#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"
#include "world/lighting/sky_light_packing.hpp"

namespace voxmire {

// True exactly for ids the block table defines as not blocking sky light (air, lava, water,
// tall grass); ids without a row block.
inline constexpr std::array<bool, MAX_BLOCK_ID + 1> SKY_LIGHT_PASSES_BY_BLOCK_ID = [] {
    std::array<bool, MAX_BLOCK_ID + 1> passes{};
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        passes[block_id(definition.block_id)] = !definition.blocks_sky_light;
    }
    return passes;
}();

// Highest local Y of a non-transmitting cell per column [x, z] (entry x + 16 * z), -1 when the
// column has none. 8-bit signed, which serves chunk edges up to 128.
using SkyLightBlockerTops = std::array<std::int8_t, CHUNK_SIZE * CHUNK_SIZE>;

struct SkyLightVerticalSummary {
    bool transmits_any = false;
    bool transmits_all = false;
    SkyLightBlockerTops blocker_tops{};
    // Some transmitting cell lies at or below its own column's blocker top.
    bool cavity_below_blocker = false;

    friend bool operator==(const SkyLightVerticalSummary&, const SkyLightVerticalSummary&) = default;
};

// An opaque chunk gives (false, false, every top 15, false), a fully transmitting one
// (true, true, every top -1, false).
SkyLightVerticalSummary sky_light_vertical_summary_for_blocks(const ChunkBytes& blocks);

// 15 in every cell above its column's blocker top, 0 elsewhere: the chunk's direct light if all
// its columns were open at the top. Says nothing about whether the chunk is really exposed.
PackedSkyLight build_open_top_direct_sky_light(const SkyLightBlockerTops& blocker_tops);

}  // namespace voxmire
