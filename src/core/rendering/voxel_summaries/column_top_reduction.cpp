#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

#include <algorithm>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {

void reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect,
                             std::span<std::int32_t> destination, std::int64_t destination_width,
                             std::int64_t destination_x, std::int64_t destination_z) {
    const std::int64_t t = slots.tile_size;
    const std::int64_t slots_x = slots.slots_per_axis[0];
    const std::int64_t slots_y = slots.slots_per_axis[1];
    for (std::int64_t j = 0; j < rect.count_z; ++j) {
        for (std::int64_t i = 0; i < rect.count_x; ++i) {
            // The tile's first texel; rows of the tile are destination_width apart.
            const std::int64_t origin = (destination_z + j * t) * destination_width + destination_x + i * t;
            for (std::int64_t z = 0; z < t; ++z) {
                const auto row = destination.subspan(static_cast<std::size_t>(origin + z * destination_width),
                                                     static_cast<std::size_t>(t));
                std::fill(row.begin(), row.end(), EMPTY_COLUMN_TOP_Y);
            }
            const std::int64_t sx = rect.slot_x + i;
            const std::int64_t sz = rect.slot_z + j;
            for (std::int64_t sy = 0; sy < slots_y; ++sy) {
                const auto& tops = slots.tiles[static_cast<std::size_t>(sx + slots_x * (sy + slots_y * sz))];
                if (tops.empty()) {
                    continue;
                }
                for (std::int64_t z = 0; z < t; ++z) {
                    std::int32_t* texel = destination.data() + origin + z * destination_width;
                    const std::int32_t* top = tops.data() + z * t;
                    for (std::int64_t x = 0; x < t; ++x) {
                        texel[x] = std::max(texel[x], top[x]);
                    }
                }
            }
        }
    }
}

std::vector<std::int32_t> reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect) {
    const std::int64_t width = rect.count_x * slots.tile_size;
    std::vector<std::int32_t> texels(static_cast<std::size_t>(width * rect.count_z * slots.tile_size));
    reduce_column_top_slots(slots, rect, texels, width, 0, 0);
    return texels;
}

}  // namespace voxmire
