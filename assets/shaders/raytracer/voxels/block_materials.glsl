// The voxel material layer of the compute programs: the block tables come from storage buffers,
// and a frame whose block-light volume holds no light skips reading it.

#define BLOCK_LIGHT_SKIPS_UNLIT_VOLUME 1
#define fetch_block_face_uv(index) block_face_uvs[index]
#define fetch_destroy_stage_uv(index) destroy_stage_uvs[index]

vec4 fetch_block_emissive_material(uint block) {
    return block_emissive_materials[block];
}

#include "block_materials_shared.glsl"
