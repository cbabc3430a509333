// What both backends share of a camera sample through a water surface: the unbounded transmitted
// scene (one extra query that skips water, never recursive), the surface alpha, and in the
// underwater programs the water-to-air surface seen from below, shaded without lights. The
// backend's water file declares `get_scene_hit` and `shade_hit_color` first and, with bounded
// top-water transmission, defines its own `sample_transmitted_scene_color`.

#if !ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
#if HAS_DYNAMIC_BOX_LISTS
vec3 sample_transmitted_scene_color(Ray ray, bool include_viewmodel, int list_mode) {
    Hit hit = get_scene_hit(ray, include_viewmodel, true, true, list_mode);
#else
vec3 sample_transmitted_scene_color(Ray ray, bool include_viewmodel) {
    Hit hit = get_scene_hit(ray, include_viewmodel, true, true);
#endif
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
#if HAS_DYNAMIC_BOX_LISTS
        transmitted = sample_transmitted_scene_color(through, true, DYNAMIC_BOX_RAY_LIST_FULL);
#else
        transmitted = sample_transmitted_scene_color(through, true);
#endif
    }
    return mix(transmitted, surface, get_underwater_water_exit_alpha(ray, hit));
}
#endif
#endif
