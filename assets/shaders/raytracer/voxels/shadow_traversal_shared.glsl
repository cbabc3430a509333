// What both backends share of a shadow ray's voxel test: the coarse walk with the shadow category
// set and boolean fine walks, clipped to the window and the loaded top Y. With the coarse distance
// fields the walk also takes direction-specific empty-space distances, and a risen sun may take
// its own Y-Z plane walk, `trace_directional_sun_coarse_shadow_occlusion_between_t`, which the
// backend's shadow file defines before including this one.

bool trace_coarse_shadow_occlusion_between_t(Ray ray, float t_start, float t_end, float max_t, int entry_side,
                                             uint relevant_mask_bits
#if HAS_COARSE_DISTANCE_FIELDS
                                             ,
                                             bool use_directional_sun_distance, uint sun_distance_shift,
                                             bool suppress_contextual_water_distance
#endif
) {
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
#if ENABLE_COARSE_DISTANCE_SKIP
        else if (jump_empty_coarse_cells_by_distance(
                     state, t_start, t_limit,
                     coarse_voxel_shadow_distance(mask, state.gpu_pos, use_directional_sun_distance,
                                                  sun_distance_shift, suppress_contextual_water_distance))) {
            continue;
        }
#endif
        if (t_exit >= t_limit - DDA_T_ADVANCE_EPSILON) {
            break;
        }
        t_start = t_exit;
        advance_coarse_dda(state);
    }
    return false;
}

bool is_voxel_shadow_occluded(Ray ray, float max_t
#if HAS_COARSE_DISTANCE_FIELDS
                              ,
                              bool use_directional_sun_distance, uint sun_distance_shift,
                              bool suppress_contextual_water_distance
#endif
) {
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
#if HAS_COARSE_DISTANCE_FIELDS
    uint relevant_mask_bits = coarse_mask_bits_for_shadow_ray();
    if (use_directional_sun_distance) {
        return trace_directional_sun_coarse_shadow_occlusion_between_t(ray, t_start, t_limit, t_limit, 0,
                                                                       relevant_mask_bits, sun_distance_shift);
    }
    return trace_coarse_shadow_occlusion_between_t(ray, t_start, t_limit, t_limit, 0, relevant_mask_bits, false,
                                                   sun_distance_shift, suppress_contextual_water_distance);
#else
    return trace_coarse_shadow_occlusion_between_t(ray, t_start, t_limit, t_limit, 0, coarse_mask_bits_for_shadow_ray());
#endif
}
