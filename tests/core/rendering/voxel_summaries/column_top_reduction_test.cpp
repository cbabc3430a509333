#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

// Slots of T x T tiles, each tile set through the table that keeps its highest value.
struct ReductionGrid {
    std::array<std::int64_t, 3> slots;
    int tile;
    ColumnTopSlotTable table;

    ReductionGrid(std::array<std::int64_t, 3> slots_per_axis, int tile_size) : slots(slots_per_axis), tile(tile_size) {
        table.assign(static_cast<std::size_t>(slots[0] * slots[1] * slots[2]));
    }
    std::size_t index(std::int64_t sx, std::int64_t sy, std::int64_t sz) const {
        return static_cast<std::size_t>(sx + slots[0] * (sy + slots[1] * sz));
    }
    ColumnTopSlotTiles view() const { return table.view(slots, tile); }
    // Texel (x, z) of the whole texture, straight from the definition.
    std::int32_t texel(std::int64_t x, std::int64_t z) const {
        std::int32_t top = EMPTY_COLUMN_TOP_Y;
        for (std::int64_t sy = 0; sy < slots[1]; ++sy) {
            const auto& entry = table.tiles()[index(x / tile, sy, z / tile)];
            if (!entry.empty()) {
                top = std::max(top, entry[static_cast<std::size_t>(x % tile + tile * (z % tile))]);
            }
        }
        return top;
    }
};

// Slots (6, 2, 4) of unrelated values, some of them empty columns; about a third of the slots empty.
ReductionGrid scattered_grid(int tile) {
    ReductionGrid grid({6, 2, 4}, tile);
    std::mt19937 random(17);
    std::vector<std::int32_t> tops;
    for (std::size_t slot = 0; slot < grid.table.tiles().size(); ++slot) {
        if (random() % 3 == 0) {
            continue;
        }
        tops.clear();
        for (int i = 0; i < tile * tile; ++i) {
            tops.push_back(random() % 4 == 0 ? EMPTY_COLUMN_TOP_Y : static_cast<std::int32_t>(random() % 200) - 50);
        }
        grid.table.set(slot, tops);
    }
    return grid;
}

// A vertical window of six chunk layers over rough ground, ring-shifted by two layers: layers
// below the ground are full (every top at the layer's top), the ground layers are partly empty,
// and empty layers lie between filled ones (a floating layer above the air).
ReductionGrid layered_grid(int tile) {
    ReductionGrid grid({5, 6, 3}, tile);
    std::mt19937 random(29);
    std::vector<std::int32_t> tops(static_cast<std::size_t>(tile * tile));
    for (std::int64_t sz = 0; sz < grid.slots[2]; ++sz) {
        for (std::int64_t sx = 0; sx < grid.slots[0]; ++sx) {
            for (std::int64_t layer = 0; layer < grid.slots[1]; ++layer) {
                const std::int64_t sy = (layer + 2) % grid.slots[1];
                const auto bottom = static_cast<std::int32_t>(16 * layer);
                for (auto& top : tops) {
                    const auto ground = static_cast<std::int32_t>(20 + random() % 24);
                    if (layer == 5) {
                        top = random() % 5 == 0 ? bottom + static_cast<std::int32_t>(random() % 16) : EMPTY_COLUMN_TOP_Y;
                    } else if (layer >= 3) {
                        top = EMPTY_COLUMN_TOP_Y;
                    } else if (ground < bottom) {
                        top = EMPTY_COLUMN_TOP_Y;
                    } else {
                        top = std::min(ground, bottom + 15);
                    }
                }
                grid.table.set(grid.index(sx, sy, sz), tops);
            }
        }
    }
    return grid;
}

// The textures' own tile sizes 4 and 16 take their own path; 2 stands for any other.
class ColumnTopReduction : public ::testing::TestWithParam<int> {};

void expect_rectangle_matches_definition(const ReductionGrid& grid, const ColumnTopSlotRect& rect) {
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

TEST_P(ColumnTopReduction, RectanglesHoldTheMaximumOverVerticalSlots) {
    const ReductionGrid grid = scattered_grid(GetParam());
    // Rows of slots are reduced a few X slots at a time: whole and partial runs of them.
    for (const ColumnTopSlotRect rect :
         {ColumnTopSlotRect{0, 0, 6, 4}, ColumnTopSlotRect{1, 2, 1, 1}, ColumnTopSlotRect{2, 0, 1, 4},
          ColumnTopSlotRect{0, 3, 3, 1}, ColumnTopSlotRect{1, 1, 5, 2}}) {
        expect_rectangle_matches_definition(grid, rect);
    }
}

TEST_P(ColumnTopReduction, LayeredGroundWithEmptyLayersBetweenFilledOnesMatchesTheDefinition) {
    const ReductionGrid grid = layered_grid(GetParam());
    expect_rectangle_matches_definition(grid, {0, 0, 5, 3});
    expect_rectangle_matches_definition(grid, {3, 1, 2, 2});
}

TEST_P(ColumnTopReduction, AStridedDestinationGetsOnlyTheRectanglesTexelsOverwritten) {
    const ReductionGrid grid = scattered_grid(GetParam());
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

TEST(ColumnTopReductionSkipping, SlotsNoHigherThanEveryMaximumFoundAreNeverRead) {
    // One slot column of 2 x 2 tiles. The per-slot values say the lower slots cannot raise any
    // texel, so their tiles (holding values they would never hold) must not be read.
    const std::vector<std::vector<std::int32_t>> tiles{{5, 900, 900, 900}, {40, 41, 42, 43}, {7, 900, 900, 900}, {}};
    const std::vector<std::int32_t> highest{40, 43, 40, EMPTY_COLUMN_TOP_Y};
    const ColumnTopSlotTiles view{tiles, highest, {1, 4, 1}, 2};
    EXPECT_EQ(reduce_column_top_slots(view, {0, 0, 1, 1}), (std::vector<std::int32_t>{40, 41, 42, 43}));
    // Above the lowest maximum, a slot is merged.
    const std::vector<std::int32_t> higher{41, 43, 40, EMPTY_COLUMN_TOP_Y};
    EXPECT_EQ(reduce_column_top_slots({tiles, higher, {1, 4, 1}, 2}, {0, 0, 1, 1}),
              (std::vector<std::int32_t>{40, 900, 900, 900}));
}

TEST(ColumnTopSlotTable, KeepsEachSlotsHighestTopAndStoresNothingForEmptyColumns) {
    ColumnTopSlotTable table;
    table.assign(3);
    EXPECT_EQ(std::vector<std::int32_t>(table.highest().begin(), table.highest().end()),
              std::vector<std::int32_t>(3, EMPTY_COLUMN_TOP_Y));
    table.set(0, std::vector<std::int32_t>{3, EMPTY_COLUMN_TOP_Y, -7, 12});
    table.set(1, std::vector<std::int32_t>(4, EMPTY_COLUMN_TOP_Y));
    table.set(2, std::vector<std::int32_t>{-9, -4, -8, -6});
    EXPECT_EQ(table.highest()[0], 12);
    EXPECT_EQ(table.highest()[1], EMPTY_COLUMN_TOP_Y);
    EXPECT_EQ(table.highest()[2], -4);
    EXPECT_EQ(table.tiles()[0], (std::vector<std::int32_t>{3, EMPTY_COLUMN_TOP_Y, -7, 12}));
    EXPECT_TRUE(table.tiles()[1].empty());
    // A chunk replaced by an empty one leaves nothing behind.
    table.set(0, std::vector<std::int32_t>(4, EMPTY_COLUMN_TOP_Y));
    EXPECT_TRUE(table.tiles()[0].empty());
    EXPECT_EQ(table.highest()[0], EMPTY_COLUMN_TOP_Y);
    table.clear();
    EXPECT_TRUE(table.tiles()[2].empty());
    EXPECT_EQ(table.highest()[2], EMPTY_COLUMN_TOP_Y);
}

}  // namespace
}  // namespace voxmire
