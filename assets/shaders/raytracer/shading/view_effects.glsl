// Full-screen medium effects for a camera inside water or lava: darkening and exponential fog
// towards the medium's tint over the primary view distance.

vec3 apply_underwater_view(vec3 color, float view_distance) {
    float d = clamp(view_distance, 0.0, UNDERWATER_SKY_FOG_DISTANCE);
    float fog = clamp(1.0 - exp(-d * max(underwater_fog_density, 0.0)), 0.0, UNDERWATER_MAX_FOG);
    // Night darkens the scene and the fog colour alike.
    float light = mix(UNDERWATER_NIGHT_LIGHT_FACTOR, 1.0, clamp(sky_day_factor, 0.0, 1.0));
    return mix(color * UNDERWATER_DARKEN_FACTOR * light, underwater_tint * light, fog);
}

vec3 apply_lava_view(vec3 color, float view_distance) {
    float d = clamp(view_distance, 0.0, LAVA_VIEW_FOG_DISTANCE);
    float fog = clamp(1.0 - exp(-d * max(lava_fog_density, 0.0)), 0.0, LAVA_MAX_FOG);
    return mix(color * LAVA_DARKEN_FACTOR, lava_tint, fog);
}

// The one view effect of a sample, chosen by the camera medium. Distance fog leaves the sky
// (already the fog colour's source) and the viewmodel (always in front) alone.
vec3 apply_camera_medium_view(vec3 color, float view_distance, vec3 primary_dir, int primary_hit_kind) {
    if (camera_in_lava != 0) {
        return apply_lava_view(color, view_distance);
    }
    if (camera_underwater != 0) {
        return apply_underwater_view(color, view_distance);
    }
    if (primary_hit_kind != HIT_KIND_SKY && primary_hit_kind != HIT_KIND_VIEWMODEL) {
        return apply_distance_fog(color, view_distance, primary_dir);
    }
    return color;
}
