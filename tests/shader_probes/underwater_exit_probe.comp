#version 430 core
// Underwater exit probe: one primary camera ray per invocation. Slots of a case:
//   0: origin xyz, flags (bit 0 skip water) as an integer     1: direction xyz
//   2: answers: world voxel xyz, block id
//   3: answers: t, side, bit 0 exit flag | bit 1 custom surface, coarse iterations
//   4: answers: custom normal xyz                              5: answers: custom uv xy
// camera_underwater and camera_in_lava are set by the test.
#define ENABLE_UNDERWATER_WATER_EXIT 1
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_COARSE_DISTANCE_SKIP 1
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
int probe_coarse_iterations = 0;
#define COUNT_COARSE_DDA_ITERATION() (probe_coarse_iterations++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_visible_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/underwater_exit_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/coarse_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/voxel_traversal.glsl"

const int CASE_SLOTS = 6;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    Ray ray = Ray(uintBitsToFloat(probe_data[base].xyz), uintBitsToFloat(probe_data[base + 1].xyz));
    bool skip_water = (probe_data[base].w & 1u) != 0u;
    VoxelHitCandidate candidate = get_coarse_accelerated_underwater_water_exit_candidate(ray, skip_water);
    uint flags = (candidate.is_underwater_water_exit ? 1u : 0u) | (candidate.has_custom_surface ? 2u : 0u);
    probe_data[base + 2] = uvec4(uvec3(candidate.world_voxel), candidate.block_type);
    probe_data[base + 3] = uvec4(floatBitsToUint(candidate.t), uint(candidate.side), flags,
                                 uint(probe_coarse_iterations));
    probe_data[base + 4] = uvec4(floatBitsToUint(candidate.custom_normal), 0u);
    probe_data[base + 5] = uvec4(floatBitsToUint(candidate.custom_uv), 0u, 0u);
}
