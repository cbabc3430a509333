// Hit lighting: sky-light-scaled ambient, the sun with voxel, primitive and cloud shadows, point
// lights with range falloff and shadows, a highlight on open water tops, and coloured block light
// filling the diffuse headroom that is left. The moon never lights a surface.
// Needs the shadow traversal, the voxel mapping and the cloud layer included first. Both backends
// include this file after defining the sun's and a point light's shadow test,
// `is_sun_shadow_occluded(origin)` (with celestial direct light) and
// `is_point_light_shadow_occluded(ray, max_t, ignore_local_player)`, and the light reader
// `get_point_light(index)`.

struct SurfaceLighting {
    vec3 diffuse;
    vec3 specular;
};

struct SpecularMaterial {
    float strength;
    float shininess;
};

// Direct sky light needs a fully open front cell.
const uint SKY_LIGHT_DIRECT_LEVEL = 15u;
const float SKY_LIGHT_MAX_LEVEL = 15.0;
// Far enough along the normal to land in the open cell in front of the face.
const float SURFACE_SKY_LIGHT_NORMAL_OFFSET = 0.002;
const float CLOUD_AMBIENT_DIMMING = 0.60;
const float CLOUD_SUN_DIMMING = 0.45;
const float NIGHT_SUN_INTENSITY = 0.001;
// Faces turned further away than about 88.9 degrees get nothing and cast no shadow ray.
const float MIN_LIGHT_COSINE = 0.02;
// Above the blocked factor: the sun reached the surface, so clouds may still shade it.
const float UNBLOCKED_SHADOW_FACTOR = 0.011;
const float MIN_POINT_LIGHT_SHADOW_T = 0.001;
const float BLOCK_LIGHT_MAX_WHITE_MIX = 0.9;

// n / (4 - 3n): 0 stays 0, 1 stays 1, one half gives 0.2.
float sky_light_brightness_from_normalized(float n) {
    return n / (4.0 - 3.0 * n);
}

float sky_light_brightness(float level) {
    return sky_light_brightness_from_normalized(level / SKY_LIGHT_MAX_LEVEL);
}

uint surface_sky_light_level(vec3 position, vec3 normal) {
    return sample_sky_light_level(ivec3(floor(position + normal * SURFACE_SKY_LIGHT_NORMAL_OFFSET)));
}

float cloud_daylight_dimming_factor() {
    return cloud_daylight_dimming;
}

vec3 make_ambient_diffuse_light(float cloud_dimming, float sky_brightness) {
    return ambient_light * mix(1.0, CLOUD_AMBIENT_DIMMING, cloud_dimming) * sky_brightness;
}

SurfaceLighting make_surface_lighting(vec3 diffuse) {
    return SurfaceLighting(diffuse, vec3(0.0));
}

SpecularMaterial make_specular_material(float strength, float shininess) {
    return SpecularMaterial(strength, shininess);
}

bool is_top_water_specular_surface(int hit_kind, vec3 normal) {
    return hit_kind == HIT_KIND_WATER && normal.y > 0.5;
}

SpecularMaterial specular_material_for_hit(int hit_kind, vec3 normal) {
    if (is_top_water_specular_surface(hit_kind, normal)) {
        return make_specular_material(WATER_TOP_SPECULAR_STRENGTH, WATER_TOP_SPECULAR_SHININESS);
    }
    return make_specular_material(0.0, 1.0);
}

vec3 calculate_blinn_phong_specular(vec3 normal, vec3 light_dir, vec3 view_dir, vec3 light_color, float light_factor,
                                    float strength, float shininess) {
    vec3 half_vector = light_dir + view_dir;
    half_vector /= sqrt(max(dot(half_vector, half_vector), DDA_DIRECTION_EPSILON * DDA_DIRECTION_EPSILON));
    return light_color * pow(max(dot(normal, half_vector), 0.0), shininess) * strength * light_factor;
}

#if ENABLE_CELESTIAL_DIRECT_LIGHT
void add_sun_light(inout SurfaceLighting lighting, vec3 position, vec3 normal, vec3 view_dir,
                   SpecularMaterial material) {
    if (sun_intensity <= NIGHT_SUN_INTENSITY) {
        return;
    }
    float cosine = max(dot(normal, sun_direction), 0.0);
    if (cosine <= MIN_LIGHT_COSINE) {
        return;
    }
    float base = sun_intensity * mix(1.0, CLOUD_SUN_DIMMING, cloud_daylight_dimming_factor());
    float light = base * cosine;
    float shadow = 1.0;
    if (light_shadows_enabled && light > SUN_SHADOW_MIN_LIGHT &&
        is_sun_shadow_occluded(position + normal * SHADOW_RAY_BIAS)) {
        shadow = SHADOW_BLOCKED_FACTOR;
    }
    float cloud = 1.0;
    if (shadow > UNBLOCKED_SHADOW_FACTOR) {
        cloud = cloud_sunlight_visibility(position, sun_direction);
    }
    lighting.diffuse += sun_color * light * shadow * cloud;
    if (material.strength > 0.0) {
        lighting.specular += calculate_blinn_phong_specular(normal, sun_direction, view_dir, sun_color,
                                                            base * shadow * cloud, material.strength,
                                                            material.shininess);
    }
}
#endif

// The packed radius is r, or -(r + 1) for a light the local player's box must not shadow; the
// ray stops short of the light's own emitting volume.
float point_light_shadow_factor(PointLight light, vec3 position, vec3 normal, vec3 light_dir,
                                float light_distance) {
    if (!light_shadows_enabled) {
        return 1.0;
    }
    float packed_radius = light.color.w;
    bool ignore_local_player = packed_radius < 0.0;
    float source_radius = ignore_local_player ? -packed_radius - 1.0 : packed_radius;
    float shadow_t = max(light_distance - source_radius, 0.0);
    if (shadow_t <= MIN_POINT_LIGHT_SHADOW_T) {
        return 1.0;
    }
    Ray shadow_ray = Ray(position + normal * SHADOW_RAY_BIAS, light_dir);
    bool occluded = is_point_light_shadow_occluded(shadow_ray, shadow_t, ignore_local_player);
    return occluded ? SHADOW_BLOCKED_FACTOR : 1.0;
}

void add_point_light(inout SurfaceLighting lighting, PointLight light, vec3 position, vec3 normal, vec3 view_dir,
                     SpecularMaterial material) {
    vec3 to_light = light.pos.xyz - position;
    float distance_squared = dot(to_light, to_light);
    float range = light.pos.w;
    if (range > 0.0 && distance_squared >= range * range) {
        return;
    }
    vec3 light_dir = to_light / sqrt(max(distance_squared, DDA_DIRECTION_EPSILON * DDA_DIRECTION_EPSILON));
    float cosine = max(dot(normal, light_dir), 0.0);
    if (cosine <= MIN_LIGHT_COSINE) {
        return;
    }
    float light_distance = sqrt(distance_squared);
    float attenuation = 1.0;
    if (range > 0.0) {
        float falloff = clamp(1.0 - light_distance / range, 0.0, 1.0);
        attenuation = falloff * falloff;
    }
    if (attenuation <= 0.0) {
        return;
    }
    float shadow = point_light_shadow_factor(light, position, normal, light_dir, light_distance);
    lighting.diffuse += light.color.rgb * cosine * shadow * attenuation;
    if (material.strength > 0.0) {
        lighting.specular += calculate_blinn_phong_specular(normal, light_dir, view_dir, light.color.rgb,
                                                            shadow * attenuation, material.strength,
                                                            material.shininess);
    }
}

// Whitest at the ends of its range and purest in tint at one half; it only fills the headroom
// below 1, so it never overexposes and ignores the time of day.
vec3 fill_diffuse_with_block_light(vec3 diffuse, vec3 block_light) {
    float level = max(block_light.r, max(block_light.g, block_light.b));
    if (level <= 0.0) {
        return diffuse;
    }
    float brightness = sky_light_brightness_from_normalized(level);
    vec3 tint = block_light / level;
    float centered = 2.0 * level - 1.0;
    vec3 block_diffuse = mix(tint, vec3(1.0), BLOCK_LIGHT_MAX_WHITE_MIX * centered * centered) * brightness;
    vec3 clamped = min(diffuse, vec3(1.0));
    return clamped + block_diffuse * (1.0 - clamped);
}

// `view_dir` points from the surface towards the viewer.
SurfaceLighting calculate_surface_lighting(vec3 position, vec3 normal, vec3 block_light, vec3 view_dir,
                                           SpecularMaterial specular_material, float sky_brightness,
                                           bool has_direct_sky) {
    SurfaceLighting lighting =
        make_surface_lighting(make_ambient_diffuse_light(cloud_daylight_dimming_factor(), sky_brightness));
#if ENABLE_CELESTIAL_DIRECT_LIGHT
    if (has_direct_sky) {
        add_sun_light(lighting, position, normal, view_dir, specular_material);
    }
#endif
    for (int i = 0; i < num_lights; ++i) {
        add_point_light(lighting, get_point_light(i), position, normal, view_dir, specular_material);
    }
    lighting.diffuse = fill_diffuse_with_block_light(lighting.diffuse, block_light);
    return lighting;
}
