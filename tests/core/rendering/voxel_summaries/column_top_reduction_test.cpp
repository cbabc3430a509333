#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

// Slots (3, 2, 4) of 2 x 2 tiles; about a third of the slots empty.
struct ReductionGrid {
    std::array<std::int64_t, 3> slots{3, 2, 4};
    int tile = 2;
    std::vector<std::vector<std::int32_t>> tiles;

    ReductionGrid() {
        std::mt19937 random(17);
        tiles.resize(static_cast<std::size_t>(slots[0] * slots[1] * slots[2]));
        for (auto& entry : tiles) {
            if (random() % 3 == 0) {
                continue;
            }
            for (int i = 0; i < tile * tile; ++i) {
                entry.push_back(random() % 4 == 0 ? EMPTY_COLUMN_TOP_Y : static_cast<std::int32_t>(random() % 200) - 50);
            }
        }
    }
    ColumnTopSlotTiles view() const { return {tiles, slots, tile}; }
    // Texel (x, z) of the whole texture, straight from the definition.
    std::int32_t texel(std::int64_t x, std::int64_t z) const {
        std::int32_t top = EMPTY_COLUMN_TOP_Y;
        for (std::int64_t sy = 0; sy < slots[1]; ++sy) {
            const auto& entry = tiles[static_cast<std::size_t>(x / tile + slots[0] * (sy + slots[1] * (z / tile)))];
            if (!entry.empty()) {
                top = std::max(top, entry[static_cast<std::size_t>(x % tile + tile * (z % tile))]);
            }
        }
        return top;
    }
};

TEST(ColumnTopReduction, RectanglesHoldTheMaximumOverVerticalSlots) {
    const ReductionGrid grid;
    for (const ColumnTopSlotRect rect : {ColumnTopSlotRect{0, 0, 3, 4}, ColumnTopSlotRect{1, 2, 1, 1},
                                         ColumnTopSlotRect{2, 0, 1, 4}, ColumnTopSlotRect{0, 3, 3, 1}}) {
        const std::vector<std::int32_t> texels = reduce_column_top_slots(grid.view(), rect);
        const std::int64_t width = rect.count_x * grid.tile;
        ASSERT_EQ(texels.size(), static_cast<std::size_t>(width * rect.count_z * grid.tile));
        for (std::int64_t z = 0; z < rect.count_z * grid.tile; ++z) {
            for (std::int64_t x = 0; x < width; ++x) {
                EXPECT_EQ(texels[static_cast<std::size_t>(z * width + x)],
                          grid.texel(rect.slot_x * grid.tile + x, rect.slot_z * grid.tile + z))
                    << rect.slot_x << "," << rect.slot_z << " texel " << x << "," << z;
            }
        }
    }
}

TEST(ColumnTopReduction, AStridedDestinationGetsOnlyTheRectanglesTexelsOverwritten) {
    const ReductionGrid grid;
    // A whole-texture grid of stale values; the X slot column 1 is written in place.
    const std::int64_t width = grid.slots[0] * grid.tile;
    std::vector<std::int32_t> texture(static_cast<std::size_t>(width * grid.slots[2] * grid.tile), 12345);
    reduce_column_top_slots(grid.view(), {1, 0, 1, grid.slots[2]}, texture, width, grid.tile, 0);
    for (std::int64_t z = 0; z < grid.slots[2] * grid.tile; ++z) {
        for (std::int64_t x = 0; x < width; ++x) {
            const bool inside = x >= grid.tile && x < 2 * grid.tile;
            EXPECT_EQ(texture[static_cast<std::size_t>(z * width + x)], inside ? grid.texel(x, z) : 12345)
                << x << "," << z;
        }
    }
}

}  // namespace
}  // namespace voxmire
