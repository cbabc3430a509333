// The compute backend's pending-window upload: while a pending batch is open, entering chunks go
// into spare ring slots and the voxel volume defers its column-top writes; the whole-texture
// column-top payloads are prepared in budgeted steps while the old window stays on screen;
// completion writes them into the volume.
//
// ComputeRenderer owns one and hands it its voxel volume and clock; it nests the pending batches
// inside its own chunk-upload batches and rebuilds the distance field after completion. Main
// thread only.
#pragma once

#include <optional>
#include <utility>

#include "core/rendering/pending_column_top_preparation.hpp"
#include "utils/monotonic_clock.hpp"

namespace voxmire {

class GpuVoxelVolume;

class PendingWindowUpload {
public:
    PendingWindowUpload(GpuVoxelVolume& volume, MonotonicClock clock) : volume_(volume), clock_(std::move(clock)) {}
    PendingWindowUpload(const PendingWindowUpload&) = delete;
    PendingWindowUpload& operator=(const PendingWindowUpload&) = delete;

    // After the volume was configured anew: no open batch, no preparation, arrays for the window.
    void configure();
    void begin_batch();
    // StateError "end_pending_window_upload_batch() called without a matching begin." when none is open.
    void end_batch();
    int batch_depth() const { return batch_depth_; }
    // Whether completion writes a whole column-top texture, which needs a prepared payload.
    bool preparation_required() const;
    // One step within `budget_ms` (NaN counts as none); true once prepared.
    bool prepare(double budget_ms);
    bool is_prepared() const;
    // Drops any preparation, keeping its arrays for the next one.
    void reset_preparation();
    // StateError "Pending column-top summaries are not prepared." when a whole-texture write is
    // needed and not prepared; nothing changes then.
    void complete();
    const std::optional<PendingColumnTopPreparation>& preparation() const { return preparation_; }

private:
    ColumnTopSlotSummaries slot_summaries() const;

    GpuVoxelVolume& volume_;
    MonotonicClock clock_;
    int batch_depth_ = 0;
    std::optional<PendingColumnTopPreparation> preparation_;
    // The preparation's arrays while none exists, sized with the voxel window.
    PendingColumnTopStorage storage_;
};

}  // namespace voxmire
