#version 430 core
// Runs the material layer on one case per invocation. Slots of a case:
//   0: op, world voxel xyz          1: ray origin xyz, current_t (or face uv in xy)
//   2: ray dir xyz, next_voxel_t    3: step xyz, side (or face, or open-top flag)
//   4..7: answers (see main); slot 6.x holds t_end on input.
#define ENABLE_UNDERWATER_WATER_EXIT 1
#define ENABLE_COLUMN_TOP_PREFIX 1
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"

const int CASE_SLOTS = 8;
const int OP_CUBE = 0;
const int OP_CROSS_PLANE = 1;
const int OP_FLUID = 2;
const int OP_SURFACE_PLANE = 3;
const int OP_AMBIENT_OCCLUSION = 4;
const int OP_FACE_BLOCK_LIGHT = 5;

void write_hit(int base, VoxelHitCandidate candidate, Hit hit) {
    uint flags = (hit.is_emissive ? 1u : 0u) | (candidate.block_type != 0u ? 2u : 0u) |
                 (candidate.has_custom_surface ? 4u : 0u) | (hit.is_reflective ? 8u : 0u) |
                 (hit.single_bounce_only ? 16u : 0u);
    probe_data[base + 4] = uvec4(floatBitsToUint(hit.color), floatBitsToUint(hit.t));
    probe_data[base + 5] = uvec4(uint(hit.face_index), uint(hit.hit_kind), flags, hit.block_type);
    probe_data[base + 6] = uvec4(floatBitsToUint(hit.normal), floatBitsToUint(candidate.t));
    probe_data[base + 7] = uvec4(floatBitsToUint(hit.block_light), floatBitsToUint(candidate.custom_uv.x));
}

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    ivec4 head = ivec4(probe_data[base]);
    vec4 a = uintBitsToFloat(probe_data[base + 1]);
    vec4 b = uintBitsToFloat(probe_data[base + 2]);
    ivec4 c = ivec4(probe_data[base + 3]);
    float t_end = uintBitsToFloat(probe_data[base + 6].x);
    int op = head.x;
    ivec3 world_voxel = head.yzw;
    ivec3 gpu_pos = world_voxel_to_gpu(world_voxel);
    Ray ray = Ray(a.xyz, b.xyz);
    if (op == OP_SURFACE_PLANE) {
        probe_data[base + 4] = uvec4(floatBitsToUint(fluid_render_surface_plane(world_voxel, gpu_pos, c.x != 0)), 0u);
        return;
    }
    if (op == OP_AMBIENT_OCCLUSION) {
        probe_data[base + 4] = uvec4(floatBitsToUint(calculate_voxel_ambient_occlusion(world_voxel, gpu_pos, c.x, a.xy)));
        return;
    }
    if (op == OP_FACE_BLOCK_LIGHT) {
        probe_data[base + 4] = uvec4(floatBitsToUint(sample_voxel_face_block_light(world_voxel, gpu_pos, c.x, a.xy)), 0u);
        return;
    }
    uint block = fetch_voxel_block_type(gpu_pos);
    VoxelHitCandidate candidate;
    if (op == OP_CUBE) {
        candidate = make_voxel_hit_candidate(voxel_surface_t(ray, world_voxel, c.xyz, c.w), world_voxel, gpu_pos, block,
                                             c.xyz, c.w, false);
    } else if (op == OP_CROSS_PLANE) {
        candidate = trace_cross_plane_voxel_candidate(ray, world_voxel, gpu_pos, block, a.w, b.w, t_end);
    } else {
        candidate = trace_fluid_voxel_candidate(ray, world_voxel, gpu_pos, block, c.xyz, c.w, a.w, b.w, t_end);
    }
    write_hit(base, candidate, materialize_voxel_hit_candidate(candidate, ray));
}
