#version 430 core
// DDA building blocks on synthetic uniforms and a synthetic column-top texture. Slots of a case:
//   0: origin xyz, mode (bits 0-7: 0 distance jump, 1 column-top prefix, 2 the sun's Y-Z distance
//      jump; bits 8-15: coarse distance)
//   1: direction xyz, t_limit
//   2: answers, jumps: coarse cell xyz, bit 0 jumped | entry side << 1;
//      prefix: no voxel possible, entry side, columns visited
//   3: answers, jumps: next boundaries xyz, t_start after the jump; prefix: t_resume
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 1
#define ENABLE_COARSE_DISTANCE_SKIP 1
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
int probe_column_iterations = 0;
#define COUNT_COLUMN_TOP_ITERATION() (probe_column_iterations++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/column_top_prefix.glsl"

const int CASE_SLOTS = 4;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    vec4 a = uintBitsToFloat(probe_data[base]);
    vec4 b = uintBitsToFloat(probe_data[base + 1]);
    uint mode = probe_data[base].w & 255u;
    uint coarse_distance = (probe_data[base].w >> 8u) & 255u;
    Ray ray = Ray(a.xyz, b.xyz);
    if (mode != 1u) {
        CoarseDDA state = init_coarse_dda_with_entry_side(ray, 0.0, 0);
        float t_start = 0.0;
        bool jumped = mode == 0u
                          ? jump_empty_coarse_cells_by_distance(state, t_start, b.w, coarse_distance)
                          : jump_empty_directional_sun_coarse_cells_by_distance(state, t_start, b.w, coarse_distance);
        probe_data[base + 2] = uvec4(uvec3(state.cell), uint(jumped) | (uint(state.entry_side) << 1u));
        probe_data[base + 3] = uvec4(floatBitsToUint(state.t_max), floatBitsToUint(t_start));
    } else {
        ColumnTopPrefixResult result = skip_column_top_prefix(ray, 0.0, b.w);
        probe_data[base + 2] = uvec4(uint(result.no_voxel_possible), uint(result.entry_side),
                                     uint(probe_column_iterations), 0u);
        probe_data[base + 3] = uvec4(floatBitsToUint(result.t_resume), 0u, 0u, 0u);
    }
}
