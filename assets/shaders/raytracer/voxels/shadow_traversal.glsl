// Shadow rays: is anything between a lit surface and its light? Voxels first, through the coarse
// walk with the shadow category set, boolean fine walks and direction-specific empty-space
// distances (a sun ray walks the Y-Z plane only); then the scene's primitives.

// Defined with the scene primitives.
bool is_primitive_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow);

bool trace_directional_sun_coarse_shadow_occlusion_between_t(Ray ray, float t_start, float t_end, float max_t,
                                                             int entry_side, uint relevant_mask_bits,
                                                             uint sun_distance_shift) {
    float t_limit = min(t_end, max_t);
    CoarseDDA state = init_coarse_dda_with_entry_side(ray, t_start, entry_side);
    for (int i = 0; i < max_dda_steps; ++i) {
        COUNT_COARSE_DDA_ITERATION();
        if (t_start >= t_limit - DDA_T_ADVANCE_EPSILON || is_coarse_cell_outside_loaded_bounds(state.cell)) {
            break;
        }
        float t_exit = min(directional_sun_coarse_cell_exit_t(state), t_limit);
        uint mask = fetch_coarse_voxel_mask(state.gpu_pos);
        if (coarse_voxel_mask_has_any(mask, relevant_mask_bits)) {
            if (trace_fine_directional_sun_shadow_occlusion_between_t(
                    ray, t_start, t_exit, t_limit, coarse_voxel_mask_has_any(mask, COARSE_MASK_CUTOUT))) {
                return true;
            }
        }
#if ENABLE_COARSE_DISTANCE_SKIP
        else if (jump_empty_directional_sun_coarse_cells_by_distance(
                     state, t_start, t_limit,
                     coarse_voxel_shadow_distance(mask, state.gpu_pos, true, sun_distance_shift, false))) {
            continue;
        }
#endif
        if (t_exit >= t_limit - DDA_T_ADVANCE_EPSILON) {
            break;
        }
        t_start = t_exit;
        advance_directional_sun_coarse_dda(state);
    }
    return false;
}

#include "shadow_traversal_shared.glsl"

bool is_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow, bool use_directional_sun_distance,
                        uint sun_distance_shift, bool suppress_contextual_water_distance) {
    return is_voxel_shadow_occluded(ray, max_t, use_directional_sun_distance, sun_distance_shift,
                                    suppress_contextual_water_distance) ||
           is_primitive_shadow_occluded(ray, max_t, ignore_local_player_shadow);
}
