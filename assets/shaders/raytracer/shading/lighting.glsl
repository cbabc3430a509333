// Hit lighting of the compute programs: the sun's shadow takes the sun-specific distance field,
// point lights come from their storage buffer, and the hit shading follows the lighting.

#if ENABLE_CELESTIAL_DIRECT_LIGHT
// The sun turns in the plane x = 0, so a risen sun takes the sun-specific distance field.
bool is_sun_shadow_occluded(vec3 origin) {
    bool directional = sun_direction.x == 0.0 && sun_direction.y > 0.0;
    uint shift = COARSE_DISTANCE_SHIFT;
    if (directional) {
        shift = sun_direction.z < 0.0 ? COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT : COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT;
    }
    return is_shadow_occluded(Ray(origin, sun_direction), DIRECTIONAL_SHADOW_MAX_T, false, directional, shift,
                              sun_direction.y < 0.0);
}
#endif

// Point-light rays take the general walk; a descending one skips no contextual water distance.
bool is_point_light_shadow_occluded(Ray ray, float max_t, bool ignore_local_player) {
    return is_shadow_occluded(ray, max_t, ignore_local_player, false, COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT,
                              ray.dir.y < 0.0);
}

#define get_point_light(index) lights[index]

#include "lighting_shared.glsl"
#include "shade_hit_shared.glsl"
