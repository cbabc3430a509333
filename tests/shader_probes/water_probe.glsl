// Body of the water probes. The closest hit and the hit lighting are fixture stand-ins defined
// after the production files: the scene holds one surface at `fixture_hit_t` along any ray
// (nothing when it is 1e30 or beyond the query's limit), lighting halves its colour, and every
// scene query records its arguments. Slots of a case: 0: op (the probe writes the query count
// into y); 1..4: arguments a..d; 5: colour and alpha; 6: query flags; 7: query origin and limit.
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/shading/clouds.glsl"
#include "../../assets/shaders/raytracer/shading/sky_fog.glsl"
#include "../../assets/shaders/raytracer/shading/water.glsl"

uniform float fixture_hit_t;
uniform vec3 fixture_hit_color;

int fixture_scene_queries = 0;
ivec4 fixture_query_flags = ivec4(-1);
vec4 fixture_query_ray = vec4(0.0);
float fixture_query_maximum_t = -1.0;

Hit fixture_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode,
                      float maximum_t) {
    fixture_scene_queries++;
    fixture_query_flags = ivec4(is_primary_ray, hide_local_player, skip_water, list_mode);
    fixture_query_ray = vec4(ray.origin, ray.dir.y);
    fixture_query_maximum_t = maximum_t;
    Hit hit = empty_hit();
    if (fixture_hit_t < HIT_T_INFINITY && fixture_hit_t < maximum_t) {
        hit.t = fixture_hit_t;
        hit.pos = ray.origin + ray.dir * fixture_hit_t;
        hit.normal = vec3(0.0, 1.0, 0.0);
        hit.color = fixture_hit_color;
        hit.hit_kind = HIT_KIND_VOXEL;
        hit.block_type = 1u;
        hit.face_index = BLOCK_FACE_POS_Y;
    }
    return hit;
}

#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode,
                  float maximum_t) {
    return fixture_scene_hit(ray, is_primary_ray, hide_local_player, skip_water, list_mode, maximum_t);
}
#else
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode) {
    return fixture_scene_hit(ray, is_primary_ray, hide_local_player, skip_water, list_mode, HIT_T_INFINITY);
}
#endif

vec3 shade_hit_color(Ray ray, Hit hit) {
    return hit.color * 0.5;
}

const int CASE_SLOTS = 8;
const int OP_TRANSMIT = 0;
const int OP_EXIT = 1;
const int OP_SURFACE_ALPHA = 2;
const int OP_SKY = 3;
const int OP_SKY_FOR_RAY = 4;

Hit probe_surface(vec3 pos, vec3 normal, vec3 color) {
    Hit hit = empty_hit();
    hit.t = 1.0;
    hit.pos = pos;
    hit.normal = normal;
    hit.color = color;
    hit.hit_kind = HIT_KIND_WATER;
    hit.block_type = uint(water_block_id);
    return hit;
}

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    int op = int(probe_data[base].x);
    vec4 a = uintBitsToFloat(probe_data[base + 1]);
    vec4 b = uintBitsToFloat(probe_data[base + 2]);
    vec4 c = uintBitsToFloat(probe_data[base + 3]);
    vec4 d = uintBitsToFloat(probe_data[base + 4]);
    vec4 result = vec4(0.0);
    if (op == OP_TRANSMIT) {
        Ray ray = Ray(a.xyz, b.xyz);
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
        result.rgb = sample_transmitted_scene_color(ray, c.x > 0.5, int(c.y), c.z > 0.5, d.rgb);
#else
        result.rgb = sample_transmitted_scene_color(ray, c.x > 0.5, int(c.y));
#endif
    } else if (op == OP_SURFACE_ALPHA) {
        result.w = get_water_surface_alpha(probe_surface(a.xyz, c.xyz, d.rgb));
#if ENABLE_UNDERWATER_WATER_EXIT
    } else if (op == OP_EXIT) {
        Ray ray = Ray(a.xyz - b.xyz, b.xyz);
        Hit hit = probe_surface(a.xyz, c.xyz, d.rgb);
        result = vec4(shade_underwater_water_exit(ray, hit), get_underwater_water_exit_alpha(ray, hit));
#endif
    } else if (op == OP_SKY) {
        result.rgb = get_sky_color(b.xyz);
    } else if (op == OP_SKY_FOR_RAY) {
        result.rgb = get_sky_color_for_ray(Ray(a.xyz, b.xyz));
    }
    probe_data[base + 5] = floatBitsToUint(result);
    probe_data[base + 6] = uvec4(fixture_query_flags);
    probe_data[base + 7] = uvec4(floatBitsToUint(fixture_query_ray.xyz), floatBitsToUint(fixture_query_maximum_t));
    probe_data[base].y = uint(fixture_scene_queries);
}
