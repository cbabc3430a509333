#version 430 core
// The production files joined in the include order of an underwater ray-tracer root, with the
// real primitive shadow half behind the shadow traversal's prototype. Slots of a case (those of
// the scene probe, so one table serves both):
//   0: op, flags, sun distance shift; answers: coarse iterations in z
//      scene hit flags: bit 0 primary ray, bit 1 hide local player, bit 2 skip water
//      shadow flags: bit 0 directional sun path, bit 1 ignore local player, bit 2 suppress the
//      contextual water distance
//   1: origin xyz, max_t (shadow rays)        2: direction xyz
//   3: answers: t, hit kind, block type, face index    4: colour xyz, material flags
//   5: normal xyz, hierarchy nodes visited              6: block light xyz, occluded
#define ENABLE_UNDERWATER_WATER_EXIT 1
#define ENABLE_COLUMN_TOP_PREFIX 0
int probe_coarse_iterations = 0;
int probe_node_visits = 0;
#define COUNT_COARSE_DDA_ITERATION() (probe_coarse_iterations++)
#define COUNT_BVH_NODE_VISIT() (probe_node_visits++)
#define COUNT_SHADOW_BVH_NODE_VISIT() (probe_node_visits++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/scene/primitives.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_visible_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/underwater_exit_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_shadow_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/coarse_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/voxel_traversal.glsl"
#include "../../assets/shaders/raytracer/scene/scene_hit.glsl"
#include "../../assets/shaders/raytracer/scene/primitive_shadows.glsl"
#include "../../assets/shaders/raytracer/voxels/shadow_traversal.glsl"

const int CASE_SLOTS = 7;
const int OP_SCENE_HIT = 0;
const int OP_SHADOW = 1;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    int op = int(probe_data[base].x);
    uint flags = probe_data[base].y;
    uint sun_distance_shift = probe_data[base].z;
    vec4 a = uintBitsToFloat(probe_data[base + 1]);
    vec4 b = uintBitsToFloat(probe_data[base + 2]);
    Ray ray = Ray(a.xyz, b.xyz);
    if (op == OP_SHADOW) {
        bool occluded = is_shadow_occluded(ray, a.w, (flags & 2u) != 0u, (flags & 1u) != 0u, sun_distance_shift,
                                           (flags & 4u) != 0u);
        probe_data[base].z = uint(probe_coarse_iterations);
        probe_data[base + 5] = uvec4(0u, 0u, 0u, uint(probe_node_visits));
        probe_data[base + 6] = uvec4(0u, 0u, 0u, occluded ? 1u : 0u);
        return;
    }
    Hit hit = get_scene_hit(ray, (flags & 1u) != 0u, (flags & 2u) != 0u, (flags & 4u) != 0u,
                            DYNAMIC_BOX_RAY_LIST_FULL);
    uint material = (hit.is_emissive ? 1u : 0u) | (hit.is_reflective ? 2u : 0u) | (hit.single_bounce_only ? 4u : 0u);
    probe_data[base].z = uint(probe_coarse_iterations);
    probe_data[base + 3] = uvec4(floatBitsToUint(hit.t), uint(hit.hit_kind), hit.block_type, uint(hit.face_index));
    probe_data[base + 4] = uvec4(floatBitsToUint(hit.color), material);
    probe_data[base + 5] = uvec4(floatBitsToUint(hit.normal), uint(probe_node_visits));
    probe_data[base + 6] = uvec4(floatBitsToUint(hit.block_light), 0u);
}
