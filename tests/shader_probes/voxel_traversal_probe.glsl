// Body of the visible traversal probes: one ray per invocation. Slots of a case:
//   0: origin xyz, flags (bit 0 skip water, bit 1 primary ray) as an integer
//   1: direction xyz, maximum_t (bounded roots only)
//   2: answers: world voxel xyz, block id       3: answers: t, side, coarse iterations, prefix columns
// The root defines the switches first; uniforms camera_underwater and camera_in_lava are set by the test.
int probe_coarse_iterations = 0;
int probe_column_iterations = 0;
#define COUNT_COARSE_DDA_ITERATION() (probe_coarse_iterations++)
#define COUNT_COLUMN_TOP_ITERATION() (probe_column_iterations++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_visible_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/column_top_prefix.glsl"
#include "../../assets/shaders/raytracer/voxels/coarse_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/voxel_traversal.glsl"

const int CASE_SLOTS = 4;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    vec4 a = uintBitsToFloat(probe_data[base]);
    vec4 b = uintBitsToFloat(probe_data[base + 1]);
    int flags = int(probe_data[base].w);
    Ray ray = Ray(a.xyz, b.xyz);
    bool skip_water = (flags & 1) != 0;
    bool is_primary_ray = (flags & 2) != 0;
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    VoxelHitCandidate candidate = get_coarse_accelerated_voxel_candidate(ray, skip_water, is_primary_ray, b.w);
#else
    VoxelHitCandidate candidate = get_coarse_accelerated_voxel_candidate(ray, skip_water, is_primary_ray);
#endif
    probe_data[base + 2] = uvec4(uvec3(candidate.world_voxel), candidate.block_type);
    probe_data[base + 3] = uvec4(floatBitsToUint(candidate.t), uint(candidate.side), uint(probe_coarse_iterations),
                                 uint(probe_column_iterations));
}
