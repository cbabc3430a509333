// The sky-light field of a chunk window: levels 0 to 15 that follow from the block ids alone.
// A cell is direct (15) when it and every cell above it up to the top of its column's highest
// loaded chunk transmit, through loaded chunks without a gap; any other transmitting cell holds
// 15 minus its face-step distance to a direct cell (at least 0); other cells hold 0. Light
// never enters through the window's sides, its bottom, or a missing chunk.
//
// Chunk streaming calls these on the main thread, which alone touches live chunks: the full
// build for a whole-window load, the repair after a block edit that changes sky transmission,
// and the installation of update maps (also those of a shifted-window preparation).
//
// Results are update maps: a chunk coordinate to its new packed array (holding at least one
// lit cell), or to null when the chunk becomes dark. Published arrays are never written again;
// fully lit chunks of one build share one array.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "world/chunk.hpp"
#include "world/chunk_coord.hpp"
#include "world/lighting/sky_light_packing.hpp"

namespace voxmire {

using SkyLightArray = std::shared_ptr<const PackedSkyLight>;
using SkyLightUpdates = std::unordered_map<ChunkCoord, SkyLightArray, ChunkCoordHash>;
using ChunkCoordSet = std::unordered_set<ChunkCoord, ChunkCoordHash>;
using ChunkPointerMap = std::unordered_map<ChunkCoord, Chunk*, ChunkCoordHash>;

// Resolves chunk coordinates to live chunks. Chunk streaming may answer from several stores
// (staged chunks before committed ones). The sky-light code reads blocks and summaries through
// it and installs light arrays into the chunks it returns.
class SkyLightChunkView {
public:
    virtual ~SkyLightChunkView() = default;
    // The chunk at `coord`; throws LookupError when the coordinate does not resolve.
    virtual Chunk& chunk_at(const ChunkCoord& coord) const = 0;
};

// A view over one coordinate-to-chunk map; the map must outlive the view.
class ChunkMapView final : public SkyLightChunkView {
public:
    explicit ChunkMapView(const ChunkPointerMap& chunks) : chunks_(chunks) {}
    Chunk& chunk_at(const ChunkCoord& coord) const override;

private:
    const ChunkPointerMap& chunks_;
};

// The lit chunks of the window and their arrays; dark chunks are omitted. Publishes nothing.
// The window must not be empty and each of its coordinates must resolve in `chunks`.
SkyLightUpdates build_chunk_window_sky_light(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords);

// Installs a full build: every window coordinate gets its entry of `sky_light_by_coord`, or
// darkness when it has none. Returns the coordinates whose published array changed.
ChunkCoordSet apply_chunk_window_sky_light(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords,
                                           const SkyLightUpdates& sky_light_by_coord);

// Installs an update map (null clears, an array is set as known to hold light). Returns the
// coordinates whose chunk reported a change.
ChunkCoordSet apply_sky_light_updates(const SkyLightChunkView& chunks, const SkyLightUpdates& sky_light_updates);

// Repairs the committed field after `current_block_id` was written at `world_cell` and the old
// and new blocks differ in whether they block sky light. Publishes every changed chunk before it
// returns their coordinates; an edit that changes no light, or lies outside the window, returns
// an empty set.
ChunkCoordSet update_sky_light_after_block_change(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords,
                                                  const WorldCell& world_cell, int current_block_id);

}  // namespace voxmire
