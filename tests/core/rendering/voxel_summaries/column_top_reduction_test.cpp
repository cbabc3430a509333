#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

// Slots (6, 2, 4) of T x T tiles; about a third of the slots empty.
struct ReductionGrid {
    std::array<std::int64_t, 3> slots{6, 2, 4};
    int tile;
    std::vector<std::vector<std::int32_t>> tiles;

    explicit ReductionGrid(int tile_size = 2) : tile(tile_size) {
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

// The textures' own tile sizes 4 and 16 take their own path; 2 stands for any other.
class ColumnTopReduction : public ::testing::TestWithParam<int> {};

TEST_P(ColumnTopReduction, RectanglesHoldTheMaximumOverVerticalSlots) {
    const ReductionGrid grid(GetParam());
    // Rows of slots are reduced a few X slots at a time: whole and partial runs of them.
    for (const ColumnTopSlotRect rect :
         {ColumnTopSlotRect{0, 0, 6, 4}, ColumnTopSlotRect{1, 2, 1, 1}, ColumnTopSlotRect{2, 0, 1, 4},
          ColumnTopSlotRect{0, 3, 3, 1}, ColumnTopSlotRect{1, 1, 5, 2}}) {
        const std::vector<std::int32_t> texels = reduce_column_top_slots(grid.view(), rect);
        const std::int64_t width = rect.count_x * grid.tile;
        ASSERT_EQ(texels.size(), static_cast<std::size_t>(width * rect.count_z * grid.tile));
        for (std::int64_t z = 0; z < rect.count_z * grid.tile; ++z) {
            for (std::int64_t x = 0; x < width; ++x) {
                ASSERT_EQ(texels[static_cast<std::size_t>(z * width + x)],
                          grid.texel(rect.slot_x * grid.tile + x, rect.slot_z * grid.tile + z))
                    << rect.slot_x << "," << rect.slot_z << " texel " << x << "," << z;
            }
        }
    }
}

TEST_P(ColumnTopReduction, AStridedDestinationGetsOnlyTheRectanglesTexelsOverwritten) {
    const ReductionGrid grid(GetParam());
    // A whole-texture grid of stale values; the X slot column 1 is written in place.
    const std::int64_t width = grid.slots[0] * grid.tile;
    std::vector<std::int32_t> texture(static_cast<std::size_t>(width * grid.slots[2] * grid.tile), 12345);
    reduce_column_top_slots(grid.view(), {1, 0, 1, grid.slots[2]}, texture, width, grid.tile, 0);
    for (std::int64_t z = 0; z < grid.slots[2] * grid.tile; ++z) {
        for (std::int64_t x = 0; x < width; ++x) {
            const bool inside = x >= grid.tile && x < 2 * grid.tile;
            ASSERT_EQ(texture[static_cast<std::size_t>(z * width + x)], inside ? grid.texel(x, z) : 12345)
                << x << "," << z;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TileSizes, ColumnTopReduction, ::testing::Values(2, 4, 16));

}  // namespace
}  // namespace voxmire
