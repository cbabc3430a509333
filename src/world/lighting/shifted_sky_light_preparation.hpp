// The sky light of a chunk window moved by one chunk along one axis, prepared on the main thread
// in short resumable steps while the old window stays visible. It reuses the committed field,
// lights the entering slab, and repairs only the retained chunks whose light depended on the
// leaving slab or on the moved top of the window. Any other shift is rebuilt in one step.
//
// Chunk streaming creates one per pending window once all its chunks are present, calls
// `advance` between its other work under its time budget, takes `updates` when complete and
// installs them with apply_sky_light_updates. Nothing of a chunk changes before then. It must
// be discarded after any edit that changes sky transmission in a target or leaving chunk.
#pragma once

#include <memory>
#include <vector>

#include "world/lighting/sky_light.hpp"
#include "world/lighting/sky_light_steps.hpp"

namespace voxmire {

// The coordinates of `coords` that are not in `other`, ascending: the entering slab of a move
// (target minus committed) or its leaving slab (committed minus target).
std::vector<ChunkCoord> window_difference(const ChunkCoordSet& coords, const ChunkCoordSet& other);

class ShiftedSkyLightPreparation {
public:
    // `chunks_by_coord` resolves every target and leaving chunk (staged before committed).
    // `entering_coords` are the target chunks not committed and `leaving_coords` the committed
    // chunks not in the target; `window_shift` is the target centre minus the committed centre.
    // Runs no step.
    ShiftedSkyLightPreparation(std::shared_ptr<const SkyLightChunkView> chunks_by_coord,
                               ChunkCoordSet committed_chunk_coords, ChunkCoordSet target_chunk_coords,
                               std::vector<ChunkCoord> entering_coords, std::vector<ChunkCoord> leaving_coords,
                               ChunkCoord window_shift);
    // Reads both windows in place instead of copying them: they must outlive the preparation
    // and stay unchanged while it runs.
    struct BorrowedWindows {
        const ChunkCoordSet& committed;
        const ChunkCoordSet& target;
    };
    ShiftedSkyLightPreparation(std::shared_ptr<const SkyLightChunkView> chunks_by_coord, BorrowedWindows windows,
                               std::vector<ChunkCoord> entering_coords, std::vector<ChunkCoord> leaving_coords,
                               ChunkCoord window_shift);

    // Runs the next step, at most one chunk-sized operation; returns whether the preparation
    // is complete. Once complete it does nothing and returns true.
    bool advance();
    bool is_complete() const { return is_complete_; }
    // Every entering coordinate (its array, or null when dark) and the retained chunks whose
    // light was recomputed. Throws StateError before completion.
    const SkyLightUpdates& updates() const;

private:
    StepSequence<SkyLightUpdates> steps_;
    SkyLightUpdates updates_;
    bool is_complete_ = false;
};

}  // namespace voxmire
