// The colour of rays that leave the world: a night, day and sunset blend (the star cube map only
// at night or twilight), the sun and moon disks, the cloud layer for camera and reflection rays,
// and the distance fog towards the bare sky colour.

const vec3 SKY_OVERCAST_NIGHT_COLOR = vec3(0.018, 0.020, 0.026);
const float SKY_STAR_MAP_WEIGHT = 0.38;

vec3 get_sky_base_color(vec3 dir) {
    vec3 night = SKY_OVERCAST_NIGHT_COLOR * sky_overcast_factor;
    if (sky_clear_night_factor > 0.0 && sky_day_factor < 1.0) {
        night += texture(skybox, dir).rgb * SKY_STAR_MAP_WEIGHT * sky_clear_night_factor;
    }
    vec3 base = mix(night, sky_day_color, sky_day_factor);
    return mix(base, sky_sunset_color, sky_sunset_strength);
}

#if ENABLE_CELESTIAL_SKY_OBJECTS
// A disk may sink this many of its radii below the horizontal before it is cut off.
const float HORIZON_SINK_RADIUS_FACTOR = 4.0;
const float SUN_DISK_MIN_BLEND = 0.12;
const float SUN_DISK_COLOR_SCALE = 1.20;
const float MOON_DISK_MIN_BLEND = 0.10;
const float MOON_DISK_COLOR_SCALE = 1.15;

bool ray_hits_celestial_disk(vec3 dir, vec3 body_direction, float cos_radius) {
    if (dot(dir, body_direction) < cos_radius) {
        return false;
    }
    float sink_limit = HORIZON_SINK_RADIUS_FACTOR * HORIZON_SINK_RADIUS_FACTOR * (1.0 - cos_radius * cos_radius);
    return dir.y >= 0.0 || dir.y * dir.y <= sink_limit;
}

// Cloud cover fades a disk without changing its size; a low disk stays faint.
vec3 blend_celestial_disk(vec3 sky, vec3 body_color, float height_factor, float min_blend, float color_scale) {
    float weight = mix(min_blend, 1.0, clamp(height_factor, 0.0, 1.0)) * clamp(celestial_cloud_visibility, 0.0, 1.0);
    vec3 bright = max(body_color * color_scale, sky);
    return mix(sky, bright, weight);
}

vec3 apply_celestial_sky_objects(vec3 sky, vec3 dir) {
    if (ray_hits_celestial_disk(dir, sun_direction, sun_disk_cos_radius)) {
        return blend_celestial_disk(sky, sun_color, sun_intensity, SUN_DISK_MIN_BLEND, SUN_DISK_COLOR_SCALE);
    }
    if (ray_hits_celestial_disk(dir, moon_direction, moon_disk_cos_radius)) {
        return blend_celestial_disk(sky, moon_color, moon_intensity / MOON_MAX_INTENSITY, MOON_DISK_MIN_BLEND,
                                    MOON_DISK_COLOR_SCALE);
    }
    return sky;
}
#endif

vec3 get_sky_color(vec3 dir) {
    vec3 sky = get_sky_base_color(dir);
#if ENABLE_CELESTIAL_SKY_OBJECTS
    sky = apply_celestial_sky_objects(sky, dir);
#endif
    return sky;
}

vec3 get_sky_color_for_ray(Ray ray) {
    return apply_cloud_layer_to_sky(get_sky_color(ray.dir), ray);
}

float distance_fog_visibility(float view_distance) {
    return clamp((distance_fog_end - view_distance) / max(distance_fog_end - distance_fog_start, 0.001), 0.0, 1.0);
}

vec3 apply_distance_fog(vec3 color, float view_distance, vec3 dir) {
    float visibility = distance_fog_visibility(view_distance);
    if (visibility >= 1.0) {
        return color;
    }
    return mix(get_sky_base_color(dir), color, visibility);
}
