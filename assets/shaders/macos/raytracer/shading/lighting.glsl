// Hit lighting of the compute programs, without the sun-specific distance field: every shadow ray,
// the sun's included, takes the general coarse walk, and point lights are read from the scene
// texture. The hit shading that uses it opens the water file.

#if ENABLE_CELESTIAL_DIRECT_LIGHT
bool is_sun_shadow_occluded(vec3 origin) {
    return is_shadow_occluded(Ray(origin, sun_direction), DIRECTIONAL_SHADOW_MAX_T, false);
}
#endif

bool is_point_light_shadow_occluded(Ray ray, float max_t, bool ignore_local_player) {
    return is_shadow_occluded(ray, max_t, ignore_local_player);
}

#define get_point_light(index) PointLight(get_light_pos(index), get_light_color(index))

#include "../../../raytracer/shading/lighting_shared.glsl"
