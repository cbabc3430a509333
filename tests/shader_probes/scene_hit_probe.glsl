// Body of the scene probes: the closest-hit query and the primitive shadow test, one ray per
// invocation; the root sets the bounded-query and column-top switches first. Slots of a case:
//   0: op, flags (bit 0 primary ray, bit 1 hide local player / ignore it for shadows, bit 2 skip
//      water, bit 3 primary box list)      1: origin xyz, max_t (maximum_t of a bounded query)
//   2: direction xyz
//   3: answers: t, hit kind, block type, face index    4: colour xyz, material flags
//   5: normal xyz, hierarchy nodes visited              6: block light xyz, occluded
// Op 2 tests the contact-shadow disk of placed item 0 alone, limited by max_t.
#define ENABLE_UNDERWATER_WATER_EXIT 0
int probe_node_visits = 0;
#define COUNT_BVH_NODE_VISIT() (probe_node_visits++)
#define COUNT_SHADOW_BVH_NODE_VISIT() (probe_node_visits++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/scene/primitives.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_visible_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/column_top_prefix.glsl"
#include "../../assets/shaders/raytracer/voxels/coarse_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/voxel_traversal.glsl"
#include "../../assets/shaders/raytracer/scene/scene_hit.glsl"
#include "../../assets/shaders/raytracer/scene/primitive_shadows.glsl"

const int CASE_SLOTS = 7;
const int OP_SCENE_HIT = 0;
const int OP_PRIMITIVE_SHADOW = 1;
const int OP_CONTACT_SHADOW = 2;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    int op = int(probe_data[base].x);
    uint flags = probe_data[base].y;
    vec4 a = uintBitsToFloat(probe_data[base + 1]);
    vec4 b = uintBitsToFloat(probe_data[base + 2]);
    Ray ray = Ray(a.xyz, b.xyz);
    if (op == OP_PRIMITIVE_SHADOW) {
        bool occluded = is_primitive_shadow_occluded(ray, a.w, (flags & 2u) != 0u);
        probe_data[base + 5] = uvec4(0u, 0u, 0u, uint(probe_node_visits));
        probe_data[base + 6] = uvec4(0u, 0u, 0u, occluded ? 1u : 0u);
        return;
    }
    if (op == OP_CONTACT_SHADOW) {
        Hit disk = hit_placed_item_contact_shadow_geometry(get_placed_item_box(0), ray, a.w);
        probe_data[base + 3] = uvec4(floatBitsToUint(disk.t), uint(disk.hit_kind), disk.block_type, 0u);
        return;
    }
    int list_mode = (flags & 8u) != 0u ? DYNAMIC_BOX_RAY_LIST_PRIMARY : DYNAMIC_BOX_RAY_LIST_FULL;
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    Hit hit = get_scene_hit(ray, (flags & 1u) != 0u, (flags & 2u) != 0u, (flags & 4u) != 0u, list_mode, a.w);
#else
    Hit hit = get_scene_hit(ray, (flags & 1u) != 0u, (flags & 2u) != 0u, (flags & 4u) != 0u, list_mode);
#endif
    uint material = (hit.is_emissive ? 1u : 0u) | (hit.is_reflective ? 2u : 0u) | (hit.single_bounce_only ? 4u : 0u);
    probe_data[base + 3] = uvec4(floatBitsToUint(hit.t), uint(hit.hit_kind), hit.block_type, uint(hit.face_index));
    probe_data[base + 4] = uvec4(floatBitsToUint(hit.color), material);
    probe_data[base + 5] = uvec4(floatBitsToUint(hit.normal), uint(probe_node_visits));
    probe_data[base + 6] = uvec4(floatBitsToUint(hit.block_light), 0u);
}
