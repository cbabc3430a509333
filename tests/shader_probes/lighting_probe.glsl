// Body of the hit-lighting probes: one hit per invocation over a real voxel window. Every shadow
// query the lighting makes is recorded (its first three in full) and then answered by the real
// voxel traversal; the primitive half is a stand-in holding one occluder that may be the local
// player's box. Slots of a case:
//   0: op, hit kind, flags (bit 0 emissive hit, bit 1 direct sky for the surface op)
//   1: ray origin xyz; for the surface op the view direction xyz and, in w, the sky brightness
//   2: ray direction xyz; 3: hit position xyz, w the curve op's argument
//   4: hit normal xyz; 5: hit colour rgb; 6: hit block light rgb
//   7: answer rgb, w the number of shadow queries; 8: second answer
//   9..14: shadow queries as (origin xyz, max_t), (direction xyz, flags: bit 0 ignore the local
//          player, bit 1 directional sun path, bit 2 suppress the water distance, bits 8-15 shift)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_visible_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_shadow_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/coarse_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/voxel_traversal.glsl"
#define is_shadow_occluded traced_is_shadow_occluded
#include "../../assets/shaders/raytracer/voxels/shadow_traversal.glsl"
#undef is_shadow_occluded
#include "../../assets/shaders/raytracer/shading/clouds.glsl"

uniform bool probe_primitive_occluded;
uniform bool probe_primitive_is_local_player;

bool is_primitive_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow) {
    return probe_primitive_occluded && !(ignore_local_player_shadow && probe_primitive_is_local_player);
}

const int RECORDED_QUERIES = 3;
int probe_query_count = 0;
vec4 probe_query_origin[RECORDED_QUERIES];
vec4 probe_query_direction[RECORDED_QUERIES];
uint probe_query_flags[RECORDED_QUERIES];

bool is_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow, bool use_directional_sun_distance,
                        uint sun_distance_shift, bool suppress_contextual_water_distance) {
    if (probe_query_count < RECORDED_QUERIES) {
        probe_query_origin[probe_query_count] = vec4(ray.origin, max_t);
        probe_query_direction[probe_query_count] = vec4(ray.dir, 0.0);
        probe_query_flags[probe_query_count] = uint(ignore_local_player_shadow) |
                                               (uint(use_directional_sun_distance) << 1u) |
                                               (uint(suppress_contextual_water_distance) << 2u) |
                                               (sun_distance_shift << 8u);
    }
    probe_query_count++;
    return traced_is_shadow_occluded(ray, max_t, ignore_local_player_shadow, use_directional_sun_distance,
                                     sun_distance_shift, suppress_contextual_water_distance);
}

#include "../../assets/shaders/raytracer/shading/lighting.glsl"

const int CASE_SLOTS = 15;
const int OP_SHADE = 0;
const int OP_SURFACE = 1;
const int OP_CURVE = 2;
const int OP_SKY_LEVEL = 3;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    uvec4 head = probe_data[base];
    int op = int(head.x);
    vec4 a = uintBitsToFloat(probe_data[base + 1]);
    vec4 b = uintBitsToFloat(probe_data[base + 2]);
    vec4 position = uintBitsToFloat(probe_data[base + 3]);
    vec3 normal = uintBitsToFloat(probe_data[base + 4]).xyz;
    Hit hit = empty_hit();
    hit.t = 1.0;
    hit.pos = position.xyz;
    hit.normal = normal;
    hit.color = uintBitsToFloat(probe_data[base + 5]).rgb;
    hit.block_light = uintBitsToFloat(probe_data[base + 6]).rgb;
    hit.hit_kind = int(head.y);
    hit.is_emissive = (head.z & 1u) != 0u;
    vec4 first = vec4(0.0);
    vec4 second = vec4(0.0);
    if (op == OP_SHADE) {
        first.rgb = shade_hit_color(Ray(a.xyz, b.xyz), hit);
    } else if (op == OP_SURFACE) {
        SurfaceLighting lighting =
            calculate_surface_lighting(hit.pos, hit.normal, hit.block_light, a.xyz,
                                       specular_material_for_hit(hit.hit_kind, hit.normal), a.w, (head.z & 2u) != 0u);
        first.rgb = lighting.diffuse;
        second.rgb = lighting.specular;
    } else if (op == OP_CURVE) {
        first.x = sky_light_brightness(position.w);
        second.x = sky_light_brightness_from_normalized(position.w);
    } else if (op == OP_SKY_LEVEL) {
        first.x = float(surface_sky_light_level(hit.pos, hit.normal));
    }
    first.w = float(probe_query_count);
    probe_data[base + 7] = floatBitsToUint(first);
    probe_data[base + 8] = floatBitsToUint(second);
    for (int q = 0; q < RECORDED_QUERIES; ++q) {
        probe_data[base + 9 + 2 * q] = floatBitsToUint(probe_query_origin[q]);
        probe_data[base + 10 + 2 * q] = uvec4(floatBitsToUint(probe_query_direction[q].xyz), probe_query_flags[q]);
    }
}
