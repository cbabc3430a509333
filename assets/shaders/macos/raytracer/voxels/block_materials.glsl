// The voxel material layer of the compute programs. The three block tables are read from the
// material texture through the scene-texture accessors, the block-light volume is always read,
// and the water and lava tests open the file here.

#define BLOCK_LIGHT_SKIPS_UNLIT_VOLUME 0

bool is_water_block(uint block_type) {
    return block_type == uint(water_block_id);
}

bool is_lava_block(uint block_type) {
    return block_type == uint(lava_block_id);
}

#include "../../../raytracer/voxels/block_materials_shared.glsl"
