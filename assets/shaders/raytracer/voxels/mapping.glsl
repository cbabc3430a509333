// World coordinates to ring texels and the texel fetches (shared with the fragment backend), the
// coarse mask decoding of this backend, whose mask byte carries an empty-space distance in its
// high nibble, and the distance readers of the distance jumps.

bool is_water_block(uint block_type) {
    return block_type == uint(water_block_id);
}

bool is_lava_block(uint block_type) {
    return block_type == uint(lava_block_id);
}

uint coarse_voxel_category_bits(uint mask) {
    return mask & COARSE_MASK_CATEGORY_BITS;
}

uint coarse_voxel_distance(uint mask) {
    return mask >> COARSE_DISTANCE_SHIFT;
}

bool coarse_voxel_mask_has_any(uint mask, uint bits) {
    return (coarse_voxel_category_bits(mask) & bits) != 0u;
}

#include "mapping_shared.glsl"

#if ENABLE_COARSE_DISTANCE_SKIP
// A water-only cell holds the upward shadow-blocker distance, which ignores cutout and holds only
// for rays that do not descend: a visible ray crosses such cells one at a time.
uint coarse_voxel_visible_distance(uint mask) {
    return coarse_voxel_category_bits(mask) == COARSE_MASK_WATER ? 0u : coarse_voxel_distance(mask);
}

uint coarse_voxel_shadow_distance(uint mask, ivec3 coarse_gpu_pos, bool use_directional_sun_distance,
                                  uint sun_distance_shift, bool suppress_contextual_water_distance) {
    if (coarse_voxel_category_bits(mask) != COARSE_MASK_WATER) {
        return coarse_voxel_distance(mask);
    }
    if (suppress_contextual_water_distance) {
        return 0u;
    }
    if (use_directional_sun_distance) {
        uint texel = texelFetch(coarse_sun_shadow_distance_volume, coarse_gpu_pos, 0).r;
        return (texel >> sun_distance_shift) & 15u;
    }
    return coarse_voxel_distance(mask);
}
#endif
