// The voxel window mapping of the compute programs; the coarse mask holds category bits only, so
// the category test reads the whole texel. `is_water_block` and `is_lava_block` open the block
// materials here.

bool coarse_voxel_mask_has_any(uint mask, uint bits) {
    return (mask & bits) != 0u;
}

#include "../../../raytracer/voxels/mapping_shared.glsl"
