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
