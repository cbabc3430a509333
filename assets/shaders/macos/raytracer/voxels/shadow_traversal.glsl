// Shadow rays: is anything between a lit surface and its light? Voxels first, through the coarse
// walk with the shadow category set and boolean fine walks (the sun takes the same walk as every
// other light); then the scene's primitives: yes-or-no tests that build no Hit. Spheres, boxes
// (a box with children only through its children) and the non-sprite leaves of the dropped-stack
// hierarchy block; placed items and the viewmodel never do.

#include "../../../raytracer/scene/primitive_shadows.glsl"

bool trace_coarse_shadow_occlusion_between_t(Ray ray, float t_start, float t_end, float max_t, int entry_side,
                                             uint relevant_mask_bits) {
    float t_limit = min(t_end, max_t);
    CoarseDDA state = init_coarse_dda_with_entry_side(ray, t_start, entry_side);
    for (int i = 0; i < max_dda_steps; ++i) {
        COUNT_COARSE_DDA_ITERATION();
        if (t_start >= t_limit - DDA_T_ADVANCE_EPSILON || is_coarse_cell_outside_loaded_bounds(state.cell)) {
            break;
        }
        float t_exit = min(coarse_cell_exit_t(state), t_limit);
        uint mask = fetch_coarse_voxel_mask(state.gpu_pos);
        if (coarse_voxel_mask_has_any(mask, relevant_mask_bits)) {
            if (trace_fine_shadow_occlusion_between_t(ray, t_start, t_exit, t_limit,
                                                      coarse_voxel_mask_has_any(mask, COARSE_MASK_CUTOUT))) {
                return true;
            }
        }
        if (t_exit >= t_limit - DDA_T_ADVANCE_EPSILON) {
            break;
        }
        t_start = t_exit;
        advance_coarse_dda(state);
    }
    return false;
}

bool is_voxel_shadow_occluded(Ray ray, float max_t) {
    if (max_t <= 0.0) {
        return false;
    }
    LoadedVoxelRayBounds bounds = intersect_loaded_voxel_bounds(ray);
    if (!bounds.hit) {
        return false;
    }
    float t_start = bounds.t_start;
    float t_limit = min(max_t, bounds.t_end);
    if (t_start >= t_limit || !clamp_shadow_voxel_interval_to_loaded_top_y(ray, t_start, t_limit)) {
        return false;
    }
    return trace_coarse_shadow_occlusion_between_t(ray, t_start, t_limit, t_limit, 0, coarse_mask_bits_for_shadow_ray());
}

bool is_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow) {
    return is_voxel_shadow_occluded(ray, max_t) ||
           is_primitive_shadow_occluded(ray, max_t, ignore_local_player_shadow);
}
