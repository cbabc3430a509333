// Hit shading, then what a camera sample sees through a water surface: the transmitted scene
// behind it (one extra query that skips water, never recursive, looked through unbounded), the
// surface alpha, and in the underwater variants the water-to-air surface seen from below.

#include "../../../raytracer/shading/shade_hit_shared.glsl"

// Defined by the closest-hit layer, which the root includes first.
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water);

vec3 sample_transmitted_scene_color(Ray ray, bool include_viewmodel) {
    Hit hit = get_scene_hit(ray, include_viewmodel, true, true);
    if (hit.hit_kind == HIT_KIND_SKY) {
        return get_sky_color(ray.dir);
    }
    return shade_hit_color(ray, hit);
}

// Top and side surfaces alike.
float get_water_surface_alpha(Hit hit) {
    return WATER_SURFACE_ALPHA;
}

#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
// 0.60 looking straight out of the water, rising to 0.85 at grazing angles.
float get_underwater_water_exit_alpha(Ray ray, Hit hit) {
    return mix(WATER_EXIT_GRAZING_ALPHA, WATER_EXIT_BASE_ALPHA, clamp(dot(ray.dir, hit.normal), 0.0, 1.0));
}

// The hit normal points from the water into the air.
vec3 shade_underwater_water_exit(Ray ray, Hit hit) {
    vec3 surface =
        clamp(mix(hit.color, underwater_tint, WATER_EXIT_TINT_BLEND) * WATER_EXIT_SURFACE_BRIGHTNESS, 0.0, 1.0);
    vec3 transmitted = surface;
    if (water_transmission_enabled) {
        Ray through = Ray(hit.pos + hit.normal * WATER_TRANSMISSION_RAY_BIAS, ray.dir);
        transmitted = sample_transmitted_scene_color(through, true);
    }
    return mix(transmitted, surface, get_underwater_water_exit_alpha(ray, hit));
}
#endif
#endif
