/*
 * Checks the voxel window layout and its ring mapping. Window sizes come from two render
 * distances, a chunk size and a coarse scale, and world coordinates wrap into fixed GPU volumes by
 * floor modulo of chunk indices. The tests pin derived sizes for two window shapes, the validation
 * errors, and the origins of one mapped bounds box. They then cross-check each world-to-GPU
 * conversion against slot-plus-offset arithmetic over sampled voxels, and pin sample fluid codes
 * and the absent selection sentinel.
 */
#include "core/rendering/voxel_volume_layout.hpp"

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire {
namespace {

// With both distances 0 the loaded span is one chunk per axis, and the window adds one spare slot.
// So 2 slots of 16 give 32 voxels and 8 coarse cells at scale 4, and the fluid and sky light maps
// halve only x.
TEST(VoxelWindowLayoutTest, DimensionsFollowTheRenderDistances) {
    const auto small = voxel_window_layout(0, 0, 16, 4);
    EXPECT_EQ(small.gpu_chunk_slots_per_axis, (Int3{2, 2, 2}));
    EXPECT_EQ(small.gpu_map_size, (Int3{32, 32, 32}));
    EXPECT_EQ(small.coarse_gpu_map_size, (Int3{8, 8, 8}));
    EXPECT_EQ(small.fluid_state_gpu_map_size, (Int3{16, 32, 32}));
    EXPECT_EQ(small.sky_light_gpu_map_size, (Int3{16, 32, 32}));
    EXPECT_EQ(small.column_top_tex_size, (Int2{8, 8}));
    EXPECT_EQ(small.sky_column_top_tex_size, (Int2{32, 32}));
    EXPECT_EQ(small.max_dda_steps, 64);

    // Distances 20 and 6 give spans of 2*20+1 = 41 and 2*6+1 = 13 chunks and one more slot each,
    // so 42*16 = 672 and 14*16 = 224 voxels. The loaded voxel span counts only the loaded chunks
    // (656, 208).
    const auto large = voxel_window_layout(20, 6, 16, 4);
    EXPECT_EQ(large.loaded_chunk_span_per_axis, (Int3{41, 13, 41}));
    EXPECT_EQ(large.gpu_chunk_slots_per_axis, (Int3{42, 14, 42}));
    EXPECT_EQ(large.gpu_map_size, (Int3{672, 224, 672}));
    EXPECT_EQ(large.coarse_gpu_map_size, (Int3{168, 56, 168}));
    EXPECT_EQ(large.fluid_state_gpu_map_size, (Int3{336, 224, 672}));
    EXPECT_EQ(large.column_top_tex_size, (Int2{168, 168}));
    EXPECT_EQ(large.sky_column_top_tex_size, (Int2{672, 672}));
    EXPECT_EQ(large.loaded_voxel_span, (Int3{656, 208, 656}));
    EXPECT_EQ(large.max_dda_steps, 1536);
    EXPECT_EQ(large.coarse_chunk_size, 4);
    EXPECT_EQ(large.column_top_chunk_size, 4);
    EXPECT_EQ(large.coarse_scale_log2, 2);
    EXPECT_EQ(large.column_top_scale_log2, 2);
    EXPECT_EQ(large.slot_count(), 42 * 14 * 42);
}

TEST(VoxelWindowLayoutTest, SizesAndScalesMustBePowersOfTwo) {
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { voxel_window_layout(1, 1, 12, 4); }),
              "chunk_size must be a positive power of two: chunk_size=12");
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { voxel_window_layout(1, 1, 16, 0); }),
              "coarse_scale must be a positive power of two: coarse_scale=0");
    // A distance-0 window is 32 voxels per axis, which scale 64 cannot divide.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { voxel_window_layout(0, 0, 16, 64); }),
              "gpu_map_size must be divisible by coarse_scale on all axes: gpu_map_size=(32, 32, 32), "
              "coarse_scale=64");
}

TEST(VoxelWindowLayoutTest, RingMappingOfTheBoundsExample) {
    const auto layout = voxel_window_layout(20, 6, 16, 4);
    // The minimum chunk is -336/16 = -21 (y: -7). Floor modulo 42 (14) puts it in slot 21 (7), so
    // the fine origin is 336 (112) and coarse and column origins are a quarter of that. Coarse
    // cells span -336/4 = -84 to 320/4 = 80.
    const auto mapping = voxel_ring_mapping(layout, {-336, -112, -336}, {320, 96, 320});
    EXPECT_EQ(mapping.loaded_min_chunk_slot, (Int3{21, 7, 21}));
    EXPECT_EQ(mapping.fine_gpu_origin, (Int3{336, 112, 336}));
    EXPECT_EQ(mapping.coarse_gpu_origin, (Int3{84, 28, 84}));
    EXPECT_EQ(mapping.column_gpu_origin, (Int2{84, 84}));
    EXPECT_EQ(mapping.sky_gpu_origin, (Int2{336, 336}));
    EXPECT_EQ(mapping.loaded_min_coarse_cell, (Int3{-84, -28, -84}));
    EXPECT_EQ(mapping.loaded_max_coarse_cell, (Int3{80, 24, 80}));
    EXPECT_EQ(mapping.loaded_min_column_cell, (Int2{-84, -84}));
    EXPECT_EQ(mapping.loaded_max_column_cell, (Int2{80, 80}));

    // Slots are a floor modulo, so -1 and -43 both wrap to 41 and 42 wraps to 0.
    EXPECT_EQ(gpu_chunk_slot(-1, 42), 41);
    EXPECT_EQ(gpu_chunk_slot(42, 42), 0);
    EXPECT_EQ(gpu_chunk_slot(-43, 42), 41);
}

// The one-subtraction wrap of every in-window voxel lands in the slot its chunk is written to.
TEST(VoxelWindowLayoutTest, WorldToTexelWrapMatchesTheChunkSlots) {
    // Distance 1 loads three chunks (48 voxels) per axis into four slots; the three minima cover
    // negative, zero and mixed-sign chunks.
    const auto layout = voxel_window_layout(1, 1, 16, 4);
    for (const Int3 min_chunk : {Int3{-3, -2, -3}, Int3{0, 0, 0}, Int3{5, -7, 2}}) {
        const Int3 min{min_chunk[0] * 16, min_chunk[1] * 16, min_chunk[2] * 16};
        const Int3 max{min[0] + 48, min[1] + 48, min[2] + 48};
        const auto mapping = voxel_ring_mapping(layout, min, max);
        for (std::int64_t z = min[2]; z < max[2]; z += 5) {
            for (std::int64_t y = min[1]; y < max[1]; y += 3) {
                for (std::int64_t x = min[0]; x < max[0]; x += 7) {
                    const Int3 chunk{floor_div<std::int64_t>(x, 16), floor_div<std::int64_t>(y, 16),
                                     floor_div<std::int64_t>(z, 16)};
                    const Int3 slot = gpu_chunk_slot(chunk, layout.gpu_chunk_slots_per_axis);
                    const Int3 local{floor_mod<std::int64_t>(x, 16), floor_mod<std::int64_t>(y, 16),
                                     floor_mod<std::int64_t>(z, 16)};
                    // The reference texel is the chunk's slot times 16 plus the floor-modulo
                    // offset inside the chunk; coarse and column texels use slot times 4 plus
                    // offset divided by 4.
                    const Int3 expected{slot[0] * 16 + local[0], slot[1] * 16 + local[1], slot[2] * 16 + local[2]};
                    ASSERT_EQ(world_voxel_to_gpu(mapping, {x, y, z}), expected);
                    const Int3 coarse{floor_div<std::int64_t>(x, 4), floor_div<std::int64_t>(y, 4),
                                      floor_div<std::int64_t>(z, 4)};
                    ASSERT_EQ(world_coarse_cell_to_gpu(mapping, coarse),
                              (Int3{slot[0] * 4 + local[0] / 4, slot[1] * 4 + local[1] / 4, slot[2] * 4 + local[2] / 4}));
                    ASSERT_EQ(world_column_to_gpu(mapping, {coarse[0], coarse[2]}),
                              (Int2{slot[0] * 4 + local[0] / 4, slot[2] * 4 + local[2] / 4}));
                    ASSERT_EQ(world_sky_column_to_gpu(mapping, {x, z}), (Int2{expected[0], expected[2]}));
                }
            }
        }
    }
}

TEST(VoxelWindowLayoutTest, FluidCodesAndAbsentSelection) {
    // Only samples are pinned: 0 and 8 map to themselves, 9, 12 and 127 to 0, and 128, 131 and 255
    // to 9.
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[0], 0);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[8], 8);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[9], 0);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[12], 0);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[127], 0);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[128], 9);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[131], 9);
    EXPECT_EQ(GPU_FLUID_STATE_CODE_LUT[255], 9);
    // Each axis holds the 32-bit minimum, written as -2147483647 - 1 because 2147483648 does not
    // fit an int before negation.
    EXPECT_EQ(ABSENT_SELECTION_CELL, (std::array<std::int32_t, 3>{-2147483647 - 1, -2147483647 - 1, -2147483647 - 1}));
}

}  // namespace
}  // namespace voxmire
