/*
 * A renderer double that appends one text line per call to calls_ and models the voxel volume as a
 * map from ring slot to the identities and revisions of the chunk last written there. Loaded
 * bounds decide which slots count as visible. Two depth counters track open batches.
 * column_top_revision_ and prepared_revision_ model pending-window preparation: a write inside a
 * pending batch makes completion need a preparation taken at the current revision. Options choose
 * whether batch, bulk and pending calls are modelled here or also passed to ChunkUploadRenderer.
 */
#include "support/recording_renderer.hpp"

#include <stdexcept>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire::testing {

namespace {

std::string coord_text(const ChunkCoord& coord) { return format_tuple({coord.x, coord.y, coord.z}); }
std::string voxel_text(const VoxelPosition& voxel) { return format_tuple(voxel); }

}  // namespace

RecordedSlot RecordedSlot::of(const Chunk& chunk) {
    // Two slots compare equal only when all four arrays have the same identities and revisions.
    return {chunk.coord(),
            chunk.blocks_identity(),
            chunk.block_revision(),
            chunk.fluid_state_identity(),
            chunk.fluid_revision(),
            chunk.block_light_identity(),
            chunk.block_light_revision(),
            chunk.sky_light_identity(),
            chunk.sky_light_revision()};
}

RecordingRenderer::RecordingRenderer(int render_distance, std::optional<int> vertical_render_distance,
                                     RecordingRendererOptions options)
    : options_(options) {
    const RenderDistances distances = RenderDistances::from_chunks(render_distance, vertical_render_distance);
    render_distance_ = distances.horizontal();
    vertical_render_distance_ = distances.vertical();
}

bool RecordingRenderer::render_distances_match(RenderDistances distances) const {
    return distances.horizontal() == render_distance_ && distances.vertical() == vertical_render_distance_;
}

bool RecordingRenderer::set_render_distances(RenderDistances distances) {
    const int r = distances.horizontal();
    const int v = distances.vertical();
    // The call is recorded before the no-change check, so a repeated call still appears in calls_.
    calls_.push_back("set_render_distances " + std::to_string(r) + " " + std::to_string(v));
    if (r == render_distance_ && v == vertical_render_distance_) {
        return false;
    }
    // The volume is rebuilt empty; the bounds go back to nothing.
    render_distance_ = r;
    vertical_render_distance_ = v;
    slots_.clear();
    loaded_world_bounds_.reset();
    // Bumping the revision makes any earlier preparation stale.
    ++column_top_revision_;
    return true;
}

void RecordingRenderer::clear_voxel_volume() {
    calls_.push_back("clear_voxel_volume");
    slots_.clear();
    ++column_top_revision_;
}

void RecordingRenderer::set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel,
                                                const VoxelPosition& loaded_max_voxel) {
    calls_.push_back("set_loaded_world_bounds " + voxel_text(loaded_min_voxel) + " " + voxel_text(loaded_max_voxel));
    const std::int64_t s = options_.chunk_size;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // floor_mod keeps alignment checks right for negative bounds: with size 16, -32 passes and
        // -8 throws.
        if (floor_mod(loaded_min_voxel[axis], s) != 0 || floor_mod(loaded_max_voxel[axis], s) != 0) {
            throw ArgumentError("Loaded voxel bounds must be chunk-aligned: min=" + voxel_text(loaded_min_voxel) +
                                ", max=" + voxel_text(loaded_max_voxel) + ", chunk_size=" + std::to_string(s));
        }
    }
    const VoxelPosition span{loaded_max_voxel[0] - loaded_min_voxel[0], loaded_max_voxel[1] - loaded_min_voxel[1],
                             loaded_max_voxel[2] - loaded_min_voxel[2]};
    // With r = 2, v = 1 and s = 16, the active window is (80, 48, 80) voxels.
    const VoxelPosition active{(2 * render_distance_ + 1) * s, (2 * vertical_render_distance_ + 1) * s,
                               (2 * render_distance_ + 1) * s};
    if (span != active) {
        throw ArgumentError("Loaded voxel window must exactly match active window size: min=" +
                            voxel_text(loaded_min_voxel) + ", max=" + voxel_text(loaded_max_voxel) +
                            ", span=" + voxel_text(span) + ", active_size=" + voxel_text(active));
    }
    loaded_world_bounds_ = LoadedWorldBounds{loaded_min_voxel, loaded_max_voxel};
}

RecordingRenderer::Slot RecordingRenderer::slot_of(const ChunkCoord& coord) const {
    // Each axis has a ring of 2r + 2 slots. With r = 2, coordinates -1 and 5 both map to slot 5
    // and overwrite each other.
    const std::int64_t horizontal = 2 * static_cast<std::int64_t>(render_distance_) + 2;
    const std::int64_t vertical = 2 * static_cast<std::int64_t>(vertical_render_distance_) + 2;
    return {floor_mod(coord.x, horizontal), floor_mod(coord.y, vertical), floor_mod(coord.z, horizontal)};
}

void RecordingRenderer::fail_upload_if_asked() {
    if (upload_failure_) {
        // The message is moved out and the optional reset, so one requested failure fires on
        // exactly one upload.
        const std::string message = std::move(*upload_failure_);
        upload_failure_.reset();
        throw std::runtime_error(message);
    }
}

bool RecordingRenderer::write(const Chunk& chunk) {
    const RecordedSlot content = RecordedSlot::of(chunk);
    // A chunk of another coordinate already in the same slot is replaced by this one.
    auto [slot, inserted] = slots_.try_emplace(slot_of(chunk.coord()), content);
    if (!inserted) {
        // Rewriting identical content reports false and leaves revisions untouched.
        if (slot->second == content) {
            return false;
        }
        slot->second = content;
    }
    // Inside a pending batch, any change requires a fresh preparation before completion. Outside
    // one, it only stales the preparation when ordinary_uploads_make_preparation_stale_ is set.
    if (pending_batch_depth_ > 0) {
        completion_needed_ = true;
        ++column_top_revision_;
    } else if (ordinary_uploads_make_preparation_stale_) {
        ++column_top_revision_;
    }
    return true;
}

bool RecordingRenderer::upload_chunk(Chunk& chunk) {
    calls_.push_back("upload_chunk " + coord_text(chunk.coord()));
    fail_upload_if_asked();
    return write(chunk);
}

std::size_t RecordingRenderer::upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    if (!options_.bulk_chunk_upload) {
        // With bulk uploads off, ChunkUploadRenderer's version handles the span and nothing is
        // recorded here as one call.
        return ChunkUploadRenderer::upload_chunks(chunks);
    }
    std::string call = "upload_chunks";
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        call += " " + coord_text(chunk->coord());
    }
    // The call, with every coordinate, is logged before the failure check, so a failing bulk
    // upload is still recorded but writes no chunk.
    calls_.push_back(std::move(call));
    fail_upload_if_asked();
    std::size_t written = 0;
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        written += write(*chunk) ? 1 : 0;
    }
    return written;
}

std::size_t RecordingRenderer::upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    std::string call = "upload_block_light_chunks";
    std::size_t uploaded = 0;
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        call += " " + coord_text(chunk->coord());
        const auto slot = slots_.find(slot_of(chunk->coord()));
        // Light is updated only when the slot currently holds this very coordinate; a chunk from
        // another ring lap in that slot is skipped.
        if (slot != slots_.end() && slot->second.coord == chunk->coord()) {
            const RecordedSlot current = RecordedSlot::of(*chunk);
            slot->second.block_light_identity = current.block_light_identity;
            slot->second.block_light_revision = current.block_light_revision;
            ++uploaded;
        }
    }
    // Unlike the other uploads, this call is logged after the loop, and it never consults the
    // failure request.
    calls_.push_back(std::move(call));
    return uploaded;
}

void RecordingRenderer::begin_chunk_upload_batch() {
    if (!options_.chunk_upload_batches) {
        // With the option off, the base version runs first and the recording below still follows.
        ChunkUploadRenderer::begin_chunk_upload_batch();
    }
    calls_.push_back("begin_chunk_upload_batch");
    ++chunk_batch_depth_;
}

void RecordingRenderer::end_chunk_upload_batch() {
    if (!options_.chunk_upload_batches) {
        ChunkUploadRenderer::end_chunk_upload_batch();
    }
    calls_.push_back("end_chunk_upload_batch");
    // The depth is checked after logging, so an unmatched end still appears in calls_ before the
    // throw.
    if (chunk_batch_depth_ == 0) {
        throw StateError("end_chunk_upload_batch() called without a matching begin.");
    }
    --chunk_batch_depth_;
}

void RecordingRenderer::begin_pending_window_upload_batch() {
    if (!options_.pending_window_upload) {
        ChunkUploadRenderer::begin_pending_window_upload_batch();
    }
    calls_.push_back("begin_pending_window_upload_batch");
    // A pending batch also counts as a chunk batch; the matching end decrements both.
    ++chunk_batch_depth_;
    ++pending_batch_depth_;
}

void RecordingRenderer::end_pending_window_upload_batch() {
    if (!options_.pending_window_upload) {
        ChunkUploadRenderer::end_pending_window_upload_batch();
    }
    calls_.push_back("end_pending_window_upload_batch");
    if (pending_batch_depth_ == 0) {
        throw StateError("end_pending_window_upload_batch() called without a matching begin.");
    }
    --pending_batch_depth_;
    --chunk_batch_depth_;
}

void RecordingRenderer::complete_pending_window_upload() {
    if (!options_.pending_window_upload) {
        ChunkUploadRenderer::complete_pending_window_upload();
    }
    calls_.push_back("complete_pending_window_upload");
    // Completion throws only if a pending write happened and no preparation matches the current
    // revision. Either way, it then clears both flags.
    if (completion_needed_ && prepared_revision_ != column_top_revision_) {
        throw StateError("Pending column-top summaries are not prepared.");
    }
    completion_needed_ = false;
    prepared_revision_.reset();
}

bool RecordingRenderer::prepare_pending_window_upload(double budget_ms) {
    if (!options_.pending_window_upload) {
        ChunkUploadRenderer::prepare_pending_window_upload(budget_ms);
    }
    calls_.push_back("prepare_pending_window_upload " + format_float(budget_ms));
    // Nothing to do, or already prepared at this revision, succeeds without consuming a forced
    // failure.
    if (!completion_needed_ || prepared_revision_ == column_top_revision_) {
        return true;
    }
    // Forced failures are spent before the budget check. With one forced failure left and a budget
    // of 0, the call uses it up and returns false.
    if (failing_preparations_ > 0) {
        --failing_preparations_;
        return false;
    }
    if (budget_ms <= 0.0) {
        return false;
    }
    // Any later pending-batch write bumps the revision and makes this snapshot stale again.
    prepared_revision_ = column_top_revision_;
    return true;
}

bool RecordingRenderer::pending_window_upload_is_prepared() const {
    if (!options_.pending_window_upload) {
        ChunkUploadRenderer::pending_window_upload_is_prepared();
    }
    calls_.push_back("pending_window_upload_is_prepared");
    return !completion_needed_ || prepared_revision_ == column_top_revision_;
}

void RecordingRenderer::reset_pending_window_upload_preparation() {
    if (!options_.pending_window_upload) {
        ChunkUploadRenderer::reset_pending_window_upload_preparation();
    }
    calls_.push_back("reset_pending_window_upload_preparation");
    // After a reset, completion throws if pending writes are outstanding, until preparation runs
    // again.
    prepared_revision_.reset();
}

std::optional<RecordedSlot> RecordingRenderer::slot_content(const ChunkCoord& coord) const {
    const auto found = slots_.find(slot_of(coord));
    // The content returned may belong to a different coordinate that shares the slot.
    return found == slots_.end() ? std::nullopt : std::optional<RecordedSlot>(found->second);
}

std::optional<RecordedSlot> RecordingRenderer::visible_chunk(const ChunkCoord& coord) const {
    if (!loaded_world_bounds_) {
        return std::nullopt;
    }
    const std::int64_t s = options_.chunk_size;
    // The chunk's minimum voxel is tested against the bounds, minimum inclusive and maximum
    // exclusive. A chunk is never visible before bounds are set.
    const VoxelPosition voxel{coord.x * s, coord.y * s, coord.z * s};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (voxel[axis] < loaded_world_bounds_->min_voxel[axis] || voxel[axis] >= loaded_world_bounds_->max_voxel[axis]) {
            return std::nullopt;
        }
    }
    std::optional<RecordedSlot> content = slot_content(coord);
    // The slot must hold this coordinate, not another chunk from a different lap of the ring.
    if (!content || content->coord != coord) {
        return std::nullopt;
    }
    return content;
}

bool RecordingRenderer::shows_current(const Chunk& chunk) const {
    // An absent or different slot never equals the chunk's current content, so this is false for
    // chunks that are not visible.
    return visible_chunk(chunk.coord()) == RecordedSlot::of(chunk);
}

}  // namespace voxmire::testing
