// Shadow rays: is anything between a lit surface and its light? Voxels first, through the coarse
// walk with the shadow category set and boolean fine walks (the sun takes the same walk as every
// other light); then the scene's primitives: yes-or-no tests that build no Hit. Spheres, boxes
// (a box with children only through its children) and the non-sprite leaves of the dropped-stack
// hierarchy block; placed items and the viewmodel never do.

#include "../../../raytracer/scene/primitive_shadows.glsl"

#include "../../../raytracer/voxels/shadow_traversal_shared.glsl"

bool is_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow) {
    return is_voxel_shadow_occluded(ray, max_t) ||
           is_primitive_shadow_occluded(ray, max_t, ignore_local_player_shadow);
}
