// The exact column-top payloads of one pending-window publication, built on the CPU in
// time-budgeted steps while the old window stays on screen: groups of X slots are reduced into
// whole-texture arrays, then each array is handed over as its texture's payload. The frame of the
// window switch then only copies two prepared payloads to the GPU. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

namespace voxmire {

// X slots reduced per step of the preparation.
inline constexpr int PENDING_COLUMN_TOP_SLOT_GROUP_SIZE = 4;

// The two whole-texture arrays, kept between preparations by their owner: a new preparation takes
// them over, so a step never allocates, clears or first-touches the megabytes a wide window needs.
struct PendingColumnTopStorage {
    std::vector<std::int32_t> column_top_y;
    std::vector<std::int32_t> sky_column_top_y;
};

struct PendingColumnTopPreparation {
    // The column-top slot revision when the preparation started; any later change to the
    // per-slot summaries makes the record unusable.
    std::int64_t slot_revision = 0;
    // First X slot not yet reduced into the arrays.
    std::int64_t next_slot_x = 0;
    // The whole coarse and sky column-top textures being built, X fastest; empty once handed over.
    std::vector<std::int32_t> column_top_y;
    std::vector<std::int32_t> sky_column_top_y;
    // The finished arrays, moved here once complete: their memory is the texture's bytes in
    // texture order, so serialising is a hand-over rather than a copy.
    std::optional<std::vector<std::int32_t>> column_top_y_bytes;
    std::optional<std::vector<std::int32_t>> sky_column_top_y_bytes;

    bool complete() const { return column_top_y_bytes.has_value() && sky_column_top_y_bytes.has_value(); }
};

// The per-slot tiles of both textures, read at each step.
struct ColumnTopSlotSummaries {
    ColumnTopSlotTiles coarse;
    ColumnTopSlotTiles sky;
};

// Arrays of both textures' sizes, allocated and touched now, when the voxel window is configured,
// rather than in a budgeted step.
PendingColumnTopStorage allocate_pending_column_top_storage(const ColumnTopSlotSummaries& summaries);

// A new record for `slot_revision` on `storage` (resized only if the textures' sizes differ; its
// contents are overwritten by the steps), nothing reduced and no bytes.
PendingColumnTopPreparation start_pending_column_top_preparation(std::int64_t slot_revision,
                                                                 const ColumnTopSlotSummaries& summaries,
                                                                 PendingColumnTopStorage storage = {});

// The record's two arrays, wherever they are at its stage, for the next preparation.
PendingColumnTopStorage release_pending_column_top_storage(PendingColumnTopPreparation&& preparation);

// Runs whole steps (one group of X slots, or one serialisation) until the record is complete
// or `deadline_passed` answers true after a step; true when complete. Progress stays in the
// record, so the next call continues where this one stopped.
bool advance_pending_column_top_preparation(PendingColumnTopPreparation& preparation,
                                            const ColumnTopSlotSummaries& summaries,
                                            const std::function<bool()>& deadline_passed);

}  // namespace voxmire
