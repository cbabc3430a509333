/*
 * Reads a chunk's block ids and summarises how sky light passes through them: whether any or all
 * cells transmit, the highest blocking cell of each column, and whether a transmitting cell lies
 * beneath its column's blocker. A second function turns those column tops into a packed array lit
 * 15 above each top.
 */
#include "world/lighting/sky_light_transmission.hpp"

#include <algorithm>

namespace voxmire {

SkyLightVerticalSummary sky_light_vertical_summary_for_blocks(const ChunkBytes& blocks) {
    const auto passes = [](std::uint8_t id) { return SKY_LIGHT_PASSES_BY_BLOCK_ID[id]; };
    SkyLightVerticalSummary summary;
    summary.transmits_any = std::any_of(blocks.begin(), blocks.end(), passes);
    // The all_of scan runs only when some cell transmits, so an opaque chunk keeps transmits_all
    // false without a second pass.
    summary.transmits_all = summary.transmits_any && std::all_of(blocks.begin(), blocks.end(), passes);
    if (!summary.transmits_any) {
        summary.blocker_tops.fill(CHUNK_SIZE - 1);
        return summary;
    }
    summary.blocker_tops.fill(-1);
    if (summary.transmits_all) {
        return summary;
    }
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            int top = -1;
            for (int y = CHUNK_SIZE - 1; y >= 0; --y) {
                if (!passes(blocks[chunk_index(x, y, z)])) {
                    top = y;
                    break;
                }
            }
            summary.blocker_tops[static_cast<std::size_t>(x + CHUNK_SIZE * z)] = static_cast<std::int8_t>(top);
            // Only cells strictly below the top are checked. The loop condition stops every later
            // column's scan once one cavity is found, because a single one settles the flag for
            // the whole chunk.
            for (int y = 0; y < top && !summary.cavity_below_blocker; ++y) {
                summary.cavity_below_blocker = passes(blocks[chunk_index(x, y, z)]);
            }
        }
    }
    return summary;
}

PackedSkyLight build_open_top_direct_sky_light(const SkyLightBlockerTops& blocker_tops) {
    PackedSkyLight packed = create_packed_sky_light();
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            const int top = blocker_tops[static_cast<std::size_t>(x + CHUNK_SIZE * z)];
            // A top of -1 starts at y 0 and lights the whole column, and a top of 15 lights
            // nothing. For example, a top of 9 sets y 10 to 15.
            for (int y = std::max(top + 1, 0); y < CHUNK_SIZE; ++y) {
                set_packed_sky_light_level(packed, x, y, z, MAX_SKY_LIGHT_LEVEL);
            }
        }
    }
    return packed;
}

}  // namespace voxmire
