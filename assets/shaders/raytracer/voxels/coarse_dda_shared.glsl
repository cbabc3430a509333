// The coarse walk over 4 x 4 x 4 cells that both backends run: a mask fetch per cell, the fine
// walk only inside cells whose category bits the ray can see, and with ENABLE_COARSE_DISTANCE_SKIP
// distance jumps over empty space (otherwise an empty cell is left for the next one).

VoxelHitCandidate trace_coarse_voxel_candidate_between_t(Ray ray, float t_start, float t_end, int entry_side,
                                                         uint relevant_mask_bits, bool skip_water) {
    CoarseDDA state = init_coarse_dda_with_entry_side(ray, t_start, entry_side);
    for (int i = 0; i < max_dda_steps; ++i) {
        COUNT_COARSE_DDA_ITERATION();
        if (t_start >= t_end - DDA_T_ADVANCE_EPSILON || is_coarse_cell_outside_loaded_bounds(state.cell)) {
            break;
        }
        float t_exit = min(coarse_cell_exit_t(state), t_end);
        uint mask = fetch_coarse_voxel_mask(state.gpu_pos);
        if (coarse_voxel_mask_has_any(mask, relevant_mask_bits)) {
            VoxelHitCandidate candidate =
                trace_fine_voxel_candidate_between_t(ray, t_start, t_exit, state.entry_side, skip_water);
            if (candidate.block_type != 0u) {
                return candidate;
            }
        }
#if ENABLE_COARSE_DISTANCE_SKIP
        else if (jump_empty_coarse_cells_by_distance(state, t_start, t_end, coarse_voxel_visible_distance(mask))) {
            continue;
        }
#endif
        if (t_exit >= t_end - DDA_T_ADVANCE_EPSILON) {
            break;
        }
        // Exact hand-over: only the fine walk offsets its sampling point.
        t_start = t_exit;
        advance_coarse_dda(state);
    }
    return empty_voxel_hit_candidate();
}

#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
// The same walk for primary rays under water, searching relevant cells with the exit walk; water
// is in the category set, so every cell holding water is searched and no exit is skipped.
VoxelHitCandidate trace_coarse_underwater_water_exit_candidate_between_t(Ray ray, float t_start, float t_end,
                                                                         int entry_side, uint relevant_mask_bits,
                                                                         bool skip_water) {
    CoarseDDA state = init_coarse_dda_with_entry_side(ray, t_start, entry_side);
    for (int i = 0; i < max_dda_steps; ++i) {
        COUNT_COARSE_DDA_ITERATION();
        if (t_start >= t_end - DDA_T_ADVANCE_EPSILON || is_coarse_cell_outside_loaded_bounds(state.cell)) {
            break;
        }
        float t_exit = min(coarse_cell_exit_t(state), t_end);
        uint mask = fetch_coarse_voxel_mask(state.gpu_pos);
        if (coarse_voxel_mask_has_any(mask, relevant_mask_bits)) {
            VoxelHitCandidate candidate = trace_fine_underwater_water_exit_candidate_between_t(
                ray, t_start, t_exit, state.entry_side, skip_water);
            if (candidate.block_type != 0u) {
                return candidate;
            }
        }
#if ENABLE_COARSE_DISTANCE_SKIP
        else if (jump_empty_coarse_cells_by_distance(state, t_start, t_end, coarse_voxel_visible_distance(mask))) {
            continue;
        }
#endif
        if (t_exit >= t_end - DDA_T_ADVANCE_EPSILON) {
            break;
        }
        t_start = t_exit;
        advance_coarse_dda(state);
    }
    return empty_voxel_hit_candidate();
}
#endif
#endif
