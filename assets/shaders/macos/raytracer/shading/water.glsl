// Hit shading, then what a camera sample sees through a water surface: the transmitted scene
// behind it (one extra query that skips water, never recursive, looked through unbounded), the
// surface alpha, and in the underwater variants the water-to-air surface seen from below.

#include "../../../raytracer/shading/shade_hit_shared.glsl"

// Defined by the closest-hit layer, which the root includes first.
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water);

#include "../../../raytracer/shading/water_shared.glsl"
