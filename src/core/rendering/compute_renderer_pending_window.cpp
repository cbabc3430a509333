// ComputeRenderer: the pending-window upload. Entering chunks go into spare ring slots inside
// pending batches while column-top writes are deferred; the whole-texture column-top payloads
// are prepared in budgeted steps; completion publishes them and rebuilds the distance field.
#include <algorithm>
#include <span>
#include <utility>

#include "core/rendering/compute_renderer.hpp"
#include "utils/errors.hpp"

namespace voxmire {

void ComputeRenderer::begin_pending_window_upload_batch() {
    begin_chunk_upload_batch();
    ++pending_window_upload_batch_depth_;
    mutable_voxel_volume().begin_deferred_column_top_y_uploads();
}

void ComputeRenderer::end_pending_window_upload_batch() {
    if (pending_window_upload_batch_depth_ <= 0) {
        throw StateError("end_pending_window_upload_batch() called without a matching begin.");
    }
    --pending_window_upload_batch_depth_;
    if (pending_window_upload_batch_depth_ == 0) {
        mutable_voxel_volume().end_deferred_column_top_y_uploads();
    }
    // The field waits for the bounds switch, so the batch closes without a rebuild.
    RendererBase::end_chunk_upload_batch();
    coarse_distance_update_batch_depth_ = std::max(0, coarse_distance_update_batch_depth_ - 1);
}

bool ComputeRenderer::_pending_column_top_preparation_required() const {
    return voxel_volume().should_upload_full_column_top_texture(static_cast<std::int64_t>(voxel_volume().deferred_column_top_xz_slots().size())) ||
           voxel_volume().should_upload_full_column_top_texture(
               static_cast<std::int64_t>(voxel_volume().deferred_sky_column_top_xz_slots().size()));
}

ColumnTopSlotSummaries ComputeRenderer::_column_top_slot_summaries() const {
    const VoxelWindowLayout& layout = voxel_window_layout();
    return {
        voxel_volume().chunk_column_top_y_slots().view(layout.gpu_chunk_slots_per_axis, layout.column_top_chunk_size),
        voxel_volume().chunk_sky_column_top_y_slots().view(layout.gpu_chunk_slots_per_axis, layout.sky_column_top_chunk_size),
    };
}

bool ComputeRenderer::prepare_pending_window_upload(double budget_ms) {
    if (!_pending_column_top_preparation_required()) {
        _drop_pending_column_top_preparation();
        return true;
    }
    const ColumnTopSlotSummaries summaries = _column_top_slot_summaries();
    if (!pending_column_top_preparation_ ||
        pending_column_top_preparation_->slot_revision != voxel_volume().column_top_slot_revision()) {
        _drop_pending_column_top_preparation();
        pending_column_top_preparation_ = start_pending_column_top_preparation(
            voxel_volume().column_top_slot_revision(), summaries, std::move(pending_column_top_storage_));
    }
    // A NaN budget counts as none.
    if (!(budget_ms > 0.0)) {
        return false;
    }
    const double deadline = clock_() + budget_ms / 1000.0;
    return advance_pending_column_top_preparation(*pending_column_top_preparation_, summaries,
                                                  [&] { return clock_() > deadline; });
}

bool ComputeRenderer::pending_window_upload_is_prepared() const {
    if (!_pending_column_top_preparation_required()) {
        return true;
    }
    return pending_column_top_preparation_ &&
           pending_column_top_preparation_->slot_revision == voxel_volume().column_top_slot_revision() &&
           pending_column_top_preparation_->complete();
}

void ComputeRenderer::reset_pending_window_upload_preparation() { _drop_pending_column_top_preparation(); }

void ComputeRenderer::_drop_pending_column_top_preparation() {
    if (pending_column_top_preparation_) {
        pending_column_top_storage_ = release_pending_column_top_storage(std::move(*pending_column_top_preparation_));
        pending_column_top_preparation_.reset();
    }
}

void ComputeRenderer::complete_pending_window_upload() {
    if (_pending_column_top_preparation_required()) {
        if (!pending_window_upload_is_prepared()) {
            throw StateError("Pending column-top summaries are not prepared.");
        }
        const auto [coarse, sky] = mutable_voxel_volume().take_deferred_column_top_xz_slots();
        const PendingColumnTopPreparation& prepared = *pending_column_top_preparation_;
        if (voxel_volume().should_upload_full_column_top_texture(static_cast<std::int64_t>(coarse.size()))) {
            mutable_voxel_volume().write_full_column_top_texture(VoxelVolumeTexture::COLUMN_TOP_Y,
                                           std::as_bytes(std::span(*prepared.column_top_y_bytes)));
        } else {
            mutable_voxel_volume().upload_dirty_column_top_y_strips(coarse);
        }
        if (voxel_volume().should_upload_full_column_top_texture(static_cast<std::int64_t>(sky.size()))) {
            mutable_voxel_volume().write_full_column_top_texture(VoxelVolumeTexture::SKY_COLUMN_TOP_Y,
                                           std::as_bytes(std::span(*prepared.sky_column_top_y_bytes)));
        } else {
            mutable_voxel_volume().upload_dirty_sky_column_top_y_strips(sky);
        }
    } else {
        mutable_voxel_volume().flush_deferred_column_top_y_uploads();
    }
    _drop_pending_column_top_preparation();
    _rebuild_coarse_distance_if_ready();
}

}  // namespace voxmire
