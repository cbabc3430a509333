/*
 * Builds the coarse and sky column-top arrays of a pending window in resumable steps. The two
 * arrays pass from storage into each new preparation. Advance reduces up to four X slots of both
 * textures per step, checking the deadline after each, then moves each finished array into its
 * optional payload. Release hands the arrays back for reuse.
 */
#include "core/rendering/pending_column_top_preparation.hpp"

#include <algorithm>
#include <utility>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

std::int64_t column_top_texture_width(const ColumnTopSlotTiles& tiles) { return tiles.slots_per_axis[0] * tiles.tile_size; }

std::size_t column_top_texel_count(const ColumnTopSlotTiles& tiles) {
    // Width is X slots times tile size and height is Z slots times tile size. Example: 8 by 6
    // slots of 16-texel tiles give 128 × 96 = 12288 texels.
    return static_cast<std::size_t>(column_top_texture_width(tiles) * tiles.slots_per_axis[2] * tiles.tile_size);
}

void reduce_slot_group(const ColumnTopSlotTiles& tiles, std::int64_t slot_x, std::int64_t count,
                       std::vector<std::int32_t>& texels) {
    // Each group spans all Z slots and writes at X offset slot_x times tile size, so successive
    // groups fill disjoint columns.
    reduce_column_top_slots(tiles, {slot_x, 0, count, tiles.slots_per_axis[2]}, texels, column_top_texture_width(tiles),
                            slot_x * tiles.tile_size, 0);
}

// The array's memory already holds the texture's bytes in texture order: hand it over.
void hand_over_payload(std::vector<std::int32_t>& texels, std::optional<std::vector<std::int32_t>>& bytes) {
    bytes.emplace(std::move(texels));
    texels.clear();
}

std::vector<std::int32_t> take_array(std::vector<std::int32_t>& texels,
                                     std::optional<std::vector<std::int32_t>>& bytes) {
    // Before hand-over the array is in the vector, and after it the array is in the optional;
    // either way its buffer moves on.
    return bytes ? std::move(*bytes) : std::move(texels);
}

}  // namespace

PendingColumnTopStorage allocate_pending_column_top_storage(const ColumnTopSlotSummaries& summaries) {
    return {std::vector<std::int32_t>(column_top_texel_count(summaries.coarse), EMPTY_COLUMN_TOP_Y),
            std::vector<std::int32_t>(column_top_texel_count(summaries.sky), EMPTY_COLUMN_TOP_Y)};
}

PendingColumnTopPreparation start_pending_column_top_preparation(std::int64_t slot_revision,
                                                                 const ColumnTopSlotSummaries& summaries,
                                                                 PendingColumnTopStorage storage) {
    PendingColumnTopPreparation preparation;
    preparation.slot_revision = slot_revision;
    preparation.column_top_y = std::move(storage.column_top_y);
    preparation.sky_column_top_y = std::move(storage.sky_column_top_y);
    // Existing contents are kept and later overwritten; memory is allocated only when the given
    // arrays are smaller.
    preparation.column_top_y.resize(column_top_texel_count(summaries.coarse));
    preparation.sky_column_top_y.resize(column_top_texel_count(summaries.sky));
    return preparation;
}

PendingColumnTopStorage release_pending_column_top_storage(PendingColumnTopPreparation&& preparation) {
    return {take_array(preparation.column_top_y, preparation.column_top_y_bytes),
            take_array(preparation.sky_column_top_y, preparation.sky_column_top_y_bytes)};
}

bool advance_pending_column_top_preparation(PendingColumnTopPreparation& preparation,
                                            const ColumnTopSlotSummaries& summaries,
                                            const std::function<bool()>& deadline_passed) {
    const std::int64_t slots_x = summaries.coarse.slots_per_axis[0];
    while (preparation.next_slot_x < slots_x) {
        // The last group may be narrower: 10 X slots give groups of 4, 4 and 2.
        const std::int64_t count =
            std::min<std::int64_t>(PENDING_COLUMN_TOP_SLOT_GROUP_SIZE, slots_x - preparation.next_slot_x);
        reduce_slot_group(summaries.coarse, preparation.next_slot_x, count, preparation.column_top_y);
        reduce_slot_group(summaries.sky, preparation.next_slot_x, count, preparation.sky_column_top_y);
        preparation.next_slot_x += count;
        if (deadline_passed()) {
            return false;
        }
    }
    // The optional guards let a resumed call skip a hand-over already done.
    if (!preparation.column_top_y_bytes) {
        hand_over_payload(preparation.column_top_y, preparation.column_top_y_bytes);
        if (deadline_passed()) {
            return false;
        }
    }
    if (!preparation.sky_column_top_y_bytes) {
        hand_over_payload(preparation.sky_column_top_y, preparation.sky_column_top_y_bytes);
    }
    return true;
}

}  // namespace voxmire
