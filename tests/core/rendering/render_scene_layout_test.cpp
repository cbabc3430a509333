/*
 * Pins the scene layout constants to fixed numbers: box buffer offsets and total size, BVH byte
 * sizes and node capacities, the box tile capacity, the oriented box size, and the scene texture's
 * row starts, row count and width. Each case carries its constant's name, so a failure says which
 * value moved when a capacity in the layout header changes. The default tile grid is compared as a
 * whole.
 */
#include "core/rendering/render_scene_layout.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace voxmire {
namespace {

TEST(RenderSceneLayoutTest, BufferSizesOffsetsAndTextureRowsFollowFromTheCapacities) {
    struct Case {
        const char* name;
        std::size_t value;
        std::size_t expected;
    };
    // In table order, the box numbers step by 4096, 4608 and 32768 bytes from one offset to the
    // next and then to the total size. The texture rows start at 2, 6, 12, 20 and 28 within 30
    // rows.
    const std::vector<Case> cases = {
        {"BOX_INDEX_BUFFER_OFFSET", BOX_INDEX_BUFFER_OFFSET, 65536},
        {"BOX_TILE_RANGE_BUFFER_OFFSET", BOX_TILE_RANGE_BUFFER_OFFSET, 69632},
        {"BOX_TILE_INDEX_BUFFER_OFFSET", BOX_TILE_INDEX_BUFFER_OFFSET, 74240},
        {"BOX_BUFFER_BYTE_SIZE", BOX_BUFFER_BYTE_SIZE, 107008},
        {"PLACED_ITEM_BVH_COMPUTE_BYTE_SIZE", PLACED_ITEM_BVH_COMPUTE_BYTE_SIZE, 163808},
        {"DROPPED_STACK_BVH_COMPUTE_BYTE_SIZE", DROPPED_STACK_BVH_COMPUTE_BYTE_SIZE, 40928},
        {"PLACED_ITEM_BVH_NODE_CAPACITY", PLACED_ITEM_BVH_NODE_CAPACITY, 2047},
        {"DROPPED_STACK_BVH_NODE_CAPACITY", DROPPED_STACK_BVH_NODE_CAPACITY, 511},
        {"PRIMARY_BOX_TILE_CAPACITY", PRIMARY_BOX_TILE_CAPACITY, 576},
        {"ORIENTED_BOX_BYTE_SIZE", ORIENTED_BOX_BYTE_SIZE, 96},
        {"TEXTURE_SCENE_BOX_ROW", TEXTURE_SCENE_BOX_ROW, 2},
        {"TEXTURE_SCENE_ORIENTED_BOX_ROW", TEXTURE_SCENE_ORIENTED_BOX_ROW, 6},
        {"TEXTURE_SCENE_PLACED_ITEM_BVH_ROW", TEXTURE_SCENE_PLACED_ITEM_BVH_ROW, 12},
        {"TEXTURE_SCENE_DROPPED_STACK_BVH_ROW", TEXTURE_SCENE_DROPPED_STACK_BVH_ROW, 20},
        {"TEXTURE_SCENE_LIGHT_ROW", TEXTURE_SCENE_LIGHT_ROW, 28},
        {"TEXTURE_SCENE_ROWS", TEXTURE_SCENE_ROWS, 30},
        {"TEXTURE_SCENE_WIDTH", TEXTURE_SCENE_WIDTH, 2048},
    };
    // The streamed name identifies the failing constant, since every case uses the same line.
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
    // The default grid is checked as a whole, so both width and height must match.
    EXPECT_EQ(DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE, (TileGridSize{16, 9}));
}

}  // namespace
}  // namespace voxmire
