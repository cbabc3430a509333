// The column-top textures' reduction: for each ring X/Z slot, the maximum over all vertical ring
// slots of each resident chunk's column-top tile. The strip writes of the voxel volume and the
// pending window's prepared whole-texture payloads both come from this one function, so the two
// paths can never disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voxmire {

// Per-slot tiles of one column-top texture: entry x + sx * (y + sy * z) holds T x T values
// [x + T * z] of the chunk in that ring slot, or is empty when every column is empty. `highest`
// holds, per entry, the tile's highest value (EMPTY_COLUMN_TOP_Y for an empty tile): a slot no
// higher than every maximum found so far cannot change the result, and is never read.
struct ColumnTopSlotTiles {
    std::span<const std::vector<std::int32_t>> tiles;
    std::span<const std::int32_t> highest;
    std::array<std::int64_t, 3> slots_per_axis{};
    int tile_size = 0;
};

// The per-slot tiles with their highest values, both written in one place so they always agree.
class ColumnTopSlotTable {
public:
    // `slot_count` empty slots.
    void assign(std::size_t slot_count);
    // Every slot empty.
    void clear();
    // A copy of `tops` for the slot, or nothing when every column is empty.
    void set(std::size_t slot, std::span<const std::int32_t> tops);

    const std::vector<std::vector<std::int32_t>>& tiles() const { return tiles_; }
    std::span<const std::int32_t> highest() const { return highest_; }
    ColumnTopSlotTiles view(const std::array<std::int64_t, 3>& slots_per_axis, int tile_size) const {
        return {tiles_, highest_, slots_per_axis, tile_size};
    }

private:
    std::vector<std::vector<std::int32_t>> tiles_;
    std::vector<std::int32_t> highest_;
};

// A rectangle of X/Z slots.
struct ColumnTopSlotRect {
    std::int64_t slot_x = 0;
    std::int64_t slot_z = 0;
    std::int64_t count_x = 0;
    std::int64_t count_z = 0;
};

// Writes the rectangle's texels into `destination`, a texel grid `destination_width` wide (X
// fastest), with the rectangle's first texel at column `destination_x`, row `destination_z`.
// Columns that no resident chunk occupies get EMPTY_COLUMN_TOP_Y.
void reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect,
                             std::span<std::int32_t> destination, std::int64_t destination_width,
                             std::int64_t destination_x, std::int64_t destination_z);

// The rectangle alone, laid out like the texture: count_x * T texels per row, count_z * T rows.
std::vector<std::int32_t> reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect);

}  // namespace voxmire
