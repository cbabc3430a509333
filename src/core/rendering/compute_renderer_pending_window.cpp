// The pending-window upload and the compute backend's chunk-upload overrides that drive it.
#include "core/rendering/compute_renderer_pending_window.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/gpu_voxel_volume.hpp"
#include "utils/errors.hpp"

namespace voxmire {

// --- PendingWindowUpload ---

void PendingWindowUpload::configure() {
    // Any preparation is dropped here without returning its arrays, since the storage is replaced
    // right after.
    batch_depth_ = 0;
    preparation_.reset();
    // The old window's arrays go first, so both sizes are never held at once.
    storage_ = {};
    // Sized from the slot summaries of the newly configured window.
    storage_ = allocate_pending_column_top_storage(slot_summaries());
}

void PendingWindowUpload::begin_batch() {
    // Batches nest: each begin raises the depth and enters the volume's deferral.
    ++batch_depth_;
    volume_.begin_deferred_column_top_y_uploads();
}

void PendingWindowUpload::end_batch() {
    if (batch_depth_ <= 0) {
        throw StateError("end_pending_window_upload_batch() called without a matching begin.");
    }
    --batch_depth_;
    // Only the outermost end lets the volume stop deferring; e.g. begin, begin, end leaves depth 1
    // and writes still deferred, and the second end reaches 0.
    if (batch_depth_ == 0) {
        volume_.end_deferred_column_top_y_uploads();
    }
}

bool PendingWindowUpload::preparation_required() const {
    // Required when either the coarse or the sky deferred slot count reaches the volume's
    // whole-texture threshold.
    return volume_.should_upload_full_column_top_texture(
               static_cast<std::int64_t>(volume_.deferred_column_top_xz_slots().size())) ||
           volume_.should_upload_full_column_top_texture(
               static_cast<std::int64_t>(volume_.deferred_sky_column_top_xz_slots().size()));
}

ColumnTopSlotSummaries PendingWindowUpload::slot_summaries() const {
    const VoxelWindowLayout& layout = volume_.layout();
    return {
        volume_.chunk_column_top_y_slots().view(layout.gpu_chunk_slots_per_axis, layout.column_top_chunk_size),
        volume_.chunk_sky_column_top_y_slots().view(layout.gpu_chunk_slots_per_axis, layout.sky_column_top_chunk_size),
    };
}

bool PendingWindowUpload::prepare(double budget_ms) {
    if (!preparation_required()) {
        // With no whole-texture write pending, any stale preparation is dropped and the call
        // reports prepared.
        reset_preparation();
        return true;
    }
    const ColumnTopSlotSummaries summaries = slot_summaries();
    // A preparation is restarted when the column-top slots changed since it began; the old one's
    // arrays go back into storage first and are then handed to the new one.
    if (!preparation_ || preparation_->slot_revision != volume_.column_top_slot_revision()) {
        reset_preparation();
        preparation_ =
            start_pending_column_top_preparation(volume_.column_top_slot_revision(), summaries, std::move(storage_));
    }
    // A NaN budget counts as none.
    if (!(budget_ms > 0.0)) {
        return false;
    }
    // The clock counts seconds, so the budget is converted: 4 ms gives a deadline 0.004 after now,
    // and the advance stops once the clock passes it.
    const double deadline = clock_() + budget_ms / 1000.0;
    return advance_pending_column_top_preparation(*preparation_, summaries, [&] { return clock_() > deadline; });
}

bool PendingWindowUpload::is_prepared() const {
    if (!preparation_required()) {
        return true;
    }
    // A preparation made for an older slot revision counts as unprepared.
    return preparation_ && preparation_->slot_revision == volume_.column_top_slot_revision() &&
           preparation_->complete();
}

void PendingWindowUpload::reset_preparation() {
    if (preparation_) {
        // The preparation's arrays are kept in storage for the next one instead of being freed.
        storage_ = release_pending_column_top_storage(std::move(*preparation_));
        preparation_.reset();
    }
}

void PendingWindowUpload::complete() {
    if (preparation_required()) {
        if (!is_prepared()) {
            throw StateError("Pending column-top summaries are not prepared.");
        }
        // Each texture decides separately between a whole-texture write from the prepared bytes
        // and strip uploads of its dirty slots, by the same threshold the preparation check used.
        const auto [coarse, sky] = volume_.take_deferred_column_top_xz_slots();
        const PendingColumnTopPreparation& prepared = *preparation_;
        if (volume_.should_upload_full_column_top_texture(static_cast<std::int64_t>(coarse.size()))) {
            volume_.write_full_column_top_texture(VoxelVolumeTexture::COLUMN_TOP_Y,
                                                  std::as_bytes(std::span(*prepared.column_top_y_bytes)));
        } else {
            volume_.upload_dirty_column_top_y_strips(coarse);
        }
        if (volume_.should_upload_full_column_top_texture(static_cast<std::int64_t>(sky.size()))) {
            volume_.write_full_column_top_texture(VoxelVolumeTexture::SKY_COLUMN_TOP_Y,
                                                  std::as_bytes(std::span(*prepared.sky_column_top_y_bytes)));
        } else {
            volume_.upload_dirty_sky_column_top_y_strips(sky);
        }
    } else {
        // With no whole-texture write needed, the volume writes its deferred column tops itself.
        volume_.flush_deferred_column_top_y_uploads();
    }
    reset_preparation();
}

// --- ComputeRenderer's pending-window operations ---

void ComputeRenderer::begin_pending_window_upload_batch() {
    // The chunk-upload batch opens around the pending batch, and closing runs in reverse order.
    begin_chunk_upload_batch();
    pending_window_.begin_batch();
}

void ComputeRenderer::end_pending_window_upload_batch() {
    pending_window_.end_batch();
    // The field waits for the bounds switch, so the batch closes without a rebuild.
    RendererBase::end_chunk_upload_batch();
    coarse_distance_.end_batch();
}

bool ComputeRenderer::prepare_pending_window_upload(double budget_ms) { return pending_window_.prepare(budget_ms); }

bool ComputeRenderer::pending_window_upload_is_prepared() const { return pending_window_.is_prepared(); }

void ComputeRenderer::reset_pending_window_upload_preparation() { pending_window_.reset_preparation(); }

void ComputeRenderer::complete_pending_window_upload() {
    pending_window_.complete();
    // The distance field is rebuilt, when ready, only after the column tops it depends on are
    // written.
    _rebuild_coarse_distance_if_ready();
}

}  // namespace voxmire
