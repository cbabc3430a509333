// What a camera sample sees through a water surface: the transmitted scene behind an above-water
// surface (one extra query that skips water, never recursive), the surface alpha, and in the
// underwater programs the water-to-air surface seen from below, shaded without lights.

// Defined by the closest-hit and hit-lighting layers, which every ray-tracer root includes first.
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode,
                  float maximum_t);
#else
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode);
#endif
vec3 shade_hit_color(Ray ray, Hit hit);

#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
// Below a top surface only this much water is looked through; the bed fades into the surface.
const float TOP_WATER_TRANSMISSION_FADE_START_DISTANCE = 16.0;
const float TOP_WATER_TRANSMISSION_MAX_DISTANCE = 24.0;

vec3 sample_transmitted_scene_color(Ray ray, bool include_viewmodel, int list_mode, bool is_top_water_surface,
                                    vec3 water_surface_color) {
    float maximum_t = is_top_water_surface ? TOP_WATER_TRANSMISSION_MAX_DISTANCE : HIT_T_INFINITY;
    Hit hit = get_scene_hit(ray, include_viewmodel, true, true, list_mode, maximum_t);
    if (hit.hit_kind == HIT_KIND_SKY) {
        return is_top_water_surface ? water_surface_color : get_sky_color(ray.dir);
    }
    vec3 lit = shade_hit_color(ray, hit);
    if (!is_top_water_surface) {
        return lit;
    }
    float visibility =
        1.0 - smoothstep(TOP_WATER_TRANSMISSION_FADE_START_DISTANCE, TOP_WATER_TRANSMISSION_MAX_DISTANCE, hit.t);
    return mix(water_surface_color, lit, visibility);
}
#endif

#include "water_shared.glsl"
