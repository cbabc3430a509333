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
#else
vec3 sample_transmitted_scene_color(Ray ray, bool include_viewmodel, int list_mode) {
    Hit hit = get_scene_hit(ray, include_viewmodel, true, true, list_mode);
    if (hit.hit_kind == HIT_KIND_SKY) {
        return get_sky_color(ray.dir);
    }
    return shade_hit_color(ray, hit);
}
#endif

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

// The hit normal points from the water into the air. No program with the exit bounds its
// transmission, so the exit always looks through unbounded.
vec3 shade_underwater_water_exit(Ray ray, Hit hit) {
    vec3 surface =
        clamp(mix(hit.color, underwater_tint, WATER_EXIT_TINT_BLEND) * WATER_EXIT_SURFACE_BRIGHTNESS, 0.0, 1.0);
    vec3 transmitted = surface;
    if (water_transmission_enabled) {
        Ray through = Ray(hit.pos + hit.normal * WATER_TRANSMISSION_RAY_BIAS, ray.dir);
        transmitted = sample_transmitted_scene_color(through, true, DYNAMIC_BOX_RAY_LIST_FULL);
    }
    return mix(transmitted, surface, get_underwater_water_exit_alpha(ray, hit));
}
#endif
#endif
