// The exact column-top payloads of one pending-window publication, built on the CPU in
// time-budgeted steps while the old window stays on screen: groups of X slots are reduced into
// whole-texture arrays, then each array is serialised once. The frame of the window switch then
// only copies two prepared payloads to the GPU. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

namespace voxmire {

// X slots reduced per step of the preparation.
inline constexpr int PENDING_COLUMN_TOP_SLOT_GROUP_SIZE = 4;

struct PendingColumnTopPreparation {
    // The column-top slot revision when the preparation started; any later change to the
    // per-slot summaries makes the record unusable.
    std::int64_t slot_revision = 0;
    // First X slot not yet reduced into the arrays.
    std::int64_t next_slot_x = 0;
    // The whole coarse and sky column-top textures being built, X fastest.
    std::vector<std::int32_t> column_top_y;
    std::vector<std::int32_t> sky_column_top_y;
    // The arrays serialised in texture order, once complete.
    std::optional<std::vector<std::uint8_t>> column_top_y_bytes;
    std::optional<std::vector<std::uint8_t>> sky_column_top_y_bytes;

    bool complete() const { return column_top_y_bytes.has_value() && sky_column_top_y_bytes.has_value(); }
};

// The per-slot tiles of both textures, read at each step.
struct ColumnTopSlotSummaries {
    ColumnTopSlotTiles coarse;
    ColumnTopSlotTiles sky;
};

// A new record for `slot_revision` with arrays of both textures' sizes (contents to be
// overwritten), nothing reduced and no bytes.
PendingColumnTopPreparation start_pending_column_top_preparation(std::int64_t slot_revision,
                                                                 const ColumnTopSlotSummaries& summaries);

// Runs whole steps (one group of X slots, or one serialisation) until the record is complete
// or `deadline_passed` answers true after a step; true when complete. Progress stays in the
// record, so the next call continues where this one stopped.
bool advance_pending_column_top_preparation(PendingColumnTopPreparation& preparation,
                                            const ColumnTopSlotSummaries& summaries,
                                            const std::function<bool()>& deadline_passed);

}  // namespace voxmire
