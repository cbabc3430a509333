// One camera sample as both backends trace it: up to three scene queries (the camera ray and two
// mirror bounces), the transmitted scene behind a water surface the camera ray meets (or, in the
// underwater programs while the camera is under water, the water-to-air exit), then the camera
// medium's view effect and rain.

// A top water surface farther than this blends its transmitted colour out, until it is gone.
const float WATER_TOP_DETAIL_DISTANCE = 64.0;
const float WATER_TOP_TRANSMISSION_MAX_DISTANCE = 96.0;

vec3 shade_above_water_surface(Ray ray, Hit hit) {
    vec3 surface = shade_hit_color(ray, hit);
    bool is_top_surface = hit.normal.y > 0.5;
    bool far_top_surface = is_top_surface && hit.t > WATER_TOP_DETAIL_DISTANCE;
    vec3 transmitted = surface;
    if (water_transmission_enabled && (!far_top_surface || hit.t < WATER_TOP_TRANSMISSION_MAX_DISTANCE)) {
        Ray through = Ray(hit.pos + ray.dir * WATER_TRANSMISSION_RAY_BIAS, ray.dir);
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
        transmitted =
            sample_transmitted_scene_color(through, false, DYNAMIC_BOX_RAY_LIST_PRIMARY, is_top_surface, surface);
#elif HAS_DYNAMIC_BOX_LISTS
        transmitted = sample_transmitted_scene_color(through, false, DYNAMIC_BOX_RAY_LIST_PRIMARY);
#else
        transmitted = sample_transmitted_scene_color(through, false);
#endif
        if (far_top_surface) {
            float visibility = 1.0 - smoothstep(WATER_TOP_DETAIL_DISTANCE, WATER_TOP_TRANSMISSION_MAX_DISTANCE, hit.t);
            transmitted = mix(surface, transmitted, visibility);
        }
    }
    return mix(transmitted, surface, get_water_surface_alpha(hit));
}

TraceSample trace_primary_sample(vec2 sample_pos, ivec2 size) {
    TraceSample result = empty_trace_sample();
    Ray ray = make_camera_ray(sample_pos, size);
    Ray primary_ray = ray;
    vec3 color = vec3(0.0);
    vec3 throughput = vec3(1.0);
    float primary_view_distance = UNDERWATER_SKY_FOG_DISTANCE;
    for (int query = 0; query < MAX_RAY_BOUNCES; ++query) {
        bool is_primary = query == 0;
#if HAS_DYNAMIC_BOX_LISTS
        int list_mode = is_primary ? DYNAMIC_BOX_RAY_LIST_PRIMARY : DYNAMIC_BOX_RAY_LIST_FULL;
#endif
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
        Hit hit = get_scene_hit(ray, is_primary, is_primary, false, list_mode, HIT_T_INFINITY);
#elif HAS_DYNAMIC_BOX_LISTS
        Hit hit = get_scene_hit(ray, is_primary, is_primary, false, list_mode);
#else
        Hit hit = get_scene_hit(ray, is_primary, is_primary, false);
#endif
        if (hit.hit_kind == HIT_KIND_SKY) {
            color += get_sky_color_for_ray(ray) * throughput;
            break;
        }
        if (is_primary) {
            primary_view_distance = hit.t;
            record_primary_hit(result, hit);
        }
        bool primary_water = is_primary && hit.hit_kind == HIT_KIND_WATER;
#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
        if (primary_water && camera_underwater != 0) {
            color += shade_underwater_water_exit(ray, hit) * throughput;
            break;
        }
#endif
#endif
        if (primary_water && camera_underwater == 0) {
            color += shade_above_water_surface(ray, hit) * throughput;
            break;
        }
        if (hit.is_emissive) {
            color += hit.color * throughput;
            break;
        }
        color += shade_hit_color(ray, hit) * throughput;
        if (hit.single_bounce_only || !reflections_enabled || !hit.is_reflective) {
            break;
        }
        throughput *= 0.5 * hit.color;
        ray = Ray(hit.pos + hit.normal * REFLECTION_RAY_BIAS, reflect(ray.dir, hit.normal));
    }
    color = apply_camera_medium_view(color, primary_view_distance, primary_ray.dir, result.hit_kind);
    result.color = apply_rain_to_sample(primary_ray, color, primary_view_distance);
    return result;
}
