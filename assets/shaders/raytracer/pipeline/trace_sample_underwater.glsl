// One camera sample of the programs selected while the camera is below the rendered water
// surface. The traversal skips water cells there, so a water hit of the camera ray is always a
// water-to-air exit surface; no query takes a distance limit.

TraceSample trace_primary_sample(vec2 sample_pos, ivec2 size) {
    TraceSample result = empty_trace_sample();
    Ray ray = make_camera_ray(sample_pos, size);
    Ray primary_ray = ray;
    vec3 color = vec3(0.0);
    vec3 throughput = vec3(1.0);
    float primary_view_distance = UNDERWATER_SKY_FOG_DISTANCE;
    for (int query = 0; query < MAX_RAY_BOUNCES; ++query) {
        bool is_primary = query == 0;
        int list_mode = is_primary ? DYNAMIC_BOX_RAY_LIST_PRIMARY : DYNAMIC_BOX_RAY_LIST_FULL;
        Hit hit = get_scene_hit(ray, is_primary, is_primary, false, list_mode);
        if (hit.hit_kind == HIT_KIND_SKY) {
            color += get_sky_color_for_ray(ray) * throughput;
            break;
        }
        if (is_primary) {
            primary_view_distance = hit.t;
            record_primary_hit(result, hit);
        }
        if (is_primary && hit.hit_kind == HIT_KIND_WATER) {
            color += shade_underwater_water_exit(ray, hit) * throughput;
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
