#version 430 core
// Runs the window addressing layer on one case per invocation. Slots of a case:
//   0: op, three integers        1: floats a        2: floats b        3: answers
// Op 8 also answers in slots 1 and 2.
#define ENABLE_UNDERWATER_WATER_EXIT 1
#define ENABLE_COLUMN_TOP_PREFIX 1
#include "../../assets/shaders/raytracer/common/constants.glsl"
#include "../../assets/shaders/raytracer/common/types.glsl"
#include "../../assets/shaders/raytracer/common/shader_interface.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"

layout(std430, binding = 0) buffer ProbeBuffer {
    uvec4 probe_data[];
};
uniform int probe_case_count;

const int CASE_SLOTS = 4;
const int OP_FINE_TEXEL = 0;
const int OP_WINDOW_INTERVAL = 1;
const int OP_SKY_LIGHT = 2;
const int OP_OPEN_SKY = 3;
const int OP_CLIP_VISIBLE = 4;
const int OP_CLIP_SHADOW = 5;
const int OP_CATEGORY_SETS = 6;
const int OP_DISTANCE_READERS = 7;
const int OP_FETCH_ALL = 8;
const int OP_COARSE_TEXEL = 9;
const int OP_COLUMN_TEXEL = 10;
const int OP_SKY_COLUMN_TEXEL = 11;

uvec4 clip_answer(bool kept, float t_start, float t_end) {
    return uvec4(kept ? 1u : 0u, floatBitsToUint(t_start), floatBitsToUint(t_end), 0u);
}

void main() {
    int index = int(gl_WorkGroupID.x) * 256 + int(gl_LocalInvocationIndex);
    if (index >= probe_case_count) {
        return;
    }
    int base = index * CASE_SLOTS;
    ivec4 head = ivec4(probe_data[base]);
    vec4 a = uintBitsToFloat(probe_data[base + 1]);
    vec4 b = uintBitsToFloat(probe_data[base + 2]);
    int op = head.x;
    ivec3 cell = head.yzw;
    Ray ray = Ray(a.xyz, b.xyz);
    uvec4 answer = uvec4(0u);
    if (op == OP_FINE_TEXEL) {
        answer = uvec4(world_voxel_to_gpu(cell), 0u);
    } else if (op == OP_COARSE_TEXEL) {
        answer = uvec4(world_coarse_cell_to_gpu(cell), 0u);
    } else if (op == OP_COLUMN_TEXEL) {
        answer = uvec4(world_column_to_gpu(cell.xz), 0u, 0u);
    } else if (op == OP_SKY_COLUMN_TEXEL) {
        answer = uvec4(world_sky_column_to_gpu(cell.xz), 0u, 0u);
    } else if (op == OP_WINDOW_INTERVAL) {
        LoadedVoxelRayBounds bounds = intersect_loaded_voxel_bounds(ray);
        answer = clip_answer(bounds.hit, bounds.t_start, bounds.t_end);
    } else if (op == OP_SKY_LIGHT) {
        answer.x = sample_sky_light_level(cell);
    } else if (op == OP_OPEN_SKY) {
        answer.x = is_position_open_to_sky(a.xyz) ? 1u : 0u;
    } else if (op == OP_CLIP_VISIBLE || op == OP_CLIP_SHADOW) {
        float t_start = a.w;
        float t_end = b.w;
        bool kept = op == OP_CLIP_VISIBLE ? clamp_visible_voxel_interval_to_loaded_top_y(ray, t_start, t_end)
                                          : clamp_shadow_voxel_interval_to_loaded_top_y(ray, t_start, t_end);
        answer = clip_answer(kept, t_start, t_end);
    } else if (op == OP_CATEGORY_SETS) {
        answer = uvec4(coarse_mask_bits_for_visible_ray(false), coarse_mask_bits_for_visible_ray(true),
                       coarse_mask_bits_for_shadow_ray(), coarse_mask_bits_for_underwater_water_exit_ray());
    } else if (op == OP_DISTANCE_READERS) {
        uint mask = uint(head.y);
        bool has_relevant = coarse_voxel_mask_has_any(mask, coarse_mask_bits_for_shadow_ray());
        answer = uvec4(coarse_voxel_visible_distance(mask),
                       coarse_voxel_shadow_distance(mask, ivec3(1, 0, 0), head.z != 0, uint(head.w), a.x > 0.5),
                       has_relevant ? 1u : 0u, coarse_voxel_category_bits(mask));
    } else if (op == OP_FETCH_ALL) {
        ivec3 gpu_pos = world_voxel_to_gpu(cell);
        uint packed_light = fetch_packed_block_light(gpu_pos);
        answer = uvec4(fetch_voxel_block_type(gpu_pos), fetch_fluid_state_code(gpu_pos), fetch_sky_light_level(gpu_pos),
                       packed_light);
        ivec3 coarse_cell = cell >> coarse_scale_log2;
        ivec2 column = cell.xz >> column_top_scale_log2;
        probe_data[base + 1] = uvec4(floatBitsToUint(unpack_block_light_rgb(packed_light)), sample_sky_light_level(cell));
        probe_data[base + 2] = uvec4(fetch_coarse_voxel_mask(world_coarse_cell_to_gpu(coarse_cell)),
                                     uint(fetch_column_top_y(world_column_to_gpu(column))),
                                     uint(fetch_sky_column_top_y(world_sky_column_to_gpu(cell.xz))), 0u);
    }
    probe_data[base + 3] = answer;
}
