// Body of the shading probes: sky, fog, clouds, rain and medium views, one case per invocation.
// Slots of a case: 0: op; 1..3: arguments a, b, c (see main); 4..5: answers.
// The root defines the feature switches first; every uniform is set by the test.
int probe_rain_cells = 0;
#define COUNT_RAIN_CELL() (probe_rain_cells++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/shading/clouds.glsl"
#include "../../assets/shaders/raytracer/shading/sky_fog.glsl"
#include "../../assets/shaders/raytracer/shading/rain.glsl"
#include "../../assets/shaders/raytracer/shading/view_effects.glsl"

const int CASE_SLOTS = 6;
const int OP_SKY_BASE = 0;
const int OP_SKY = 1;
const int OP_SKY_FOR_RAY = 2;
const int OP_FOG = 3;
const int OP_CLOUD_SLAB = 4;
const int OP_CLOUD_LAYER = 5;
const int OP_CLOUD_SUN = 6;
const int OP_CLOUD_DENSITY = 7;
const int OP_RAIN_HASH = 8;
const int OP_RAIN_ALPHA = 9;
const int OP_RAIN_APPLY = 10;
const int OP_UNDERWATER = 11;
const int OP_LAVA = 12;

void answer(int base, vec4 first, vec4 second) {
    probe_data[base + 4] = floatBitsToUint(first);
    probe_data[base + 5] = floatBitsToUint(second);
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
    vec4 none = vec4(0.0);
    if (op == OP_SKY_BASE) {
        answer(base, vec4(get_sky_base_color(a.xyz), 0.0), none);
    } else if (op == OP_SKY) {
        answer(base, vec4(get_sky_color(a.xyz), 0.0), none);
    } else if (op == OP_SKY_FOR_RAY) {
        answer(base, vec4(get_sky_color_for_ray(Ray(a.xyz, b.xyz)), 0.0), none);
    } else if (op == OP_FOG) {
        answer(base, vec4(apply_distance_fog(a.xyz, a.w, b.xyz), 0.0), vec4(distance_fog_visibility(a.w)));
    } else if (op == OP_CLOUD_LAYER) {
        answer(base, vec4(apply_cloud_layer_to_sky(a.xyz, Ray(b.xyz, c.xyz)), 0.0), none);
    } else if (op == OP_CLOUD_SUN) {
        answer(base, vec4(cloud_sunlight_visibility(a.xyz, b.xyz)), none);
    } else if (op == OP_RAIN_APPLY) {
        answer(base, vec4(apply_rain_to_sample(Ray(a.xyz, b.xyz), c.xyz, a.w), 0.0), none);
    } else if (op == OP_UNDERWATER) {
        answer(base, vec4(apply_underwater_view(a.xyz, a.w), 0.0), none);
    } else if (op == OP_LAVA) {
        answer(base, vec4(apply_lava_view(a.xyz, a.w), 0.0), none);
#if ENABLE_CLOUDS
    } else if (op == OP_CLOUD_SLAB) {
        float density;
        float shade;
        bool hit = trace_cloud_slab(Ray(a.xyz, b.xyz), density, shade);
        answer(base, vec4(hit ? 1.0 : 0.0, density, shade, 0.0), none);
    } else if (op == OP_CLOUD_DENSITY) {
        answer(base, vec4(sample_cloud_density(a.xy), vec2(cloud_texel_for_world_xz(a.xy)), 0.0), none);
#endif
#if ENABLE_RAIN
    } else if (op == OP_RAIN_HASH) {
        answer(base, vec4(rain_hash(a.xy)), none);
    } else if (op == OP_RAIN_ALPHA) {
        float alpha = rain_alpha(Ray(a.xyz, b.xyz), a.w);
        answer(base, vec4(alpha, float(probe_rain_cells), 0.0, 0.0), none);
#endif
    }
}
