// Boolean voxel walks of shadow rays: the visible fine walk's set-up and strict Z, Y, X tie order,
// so that shadow and visible rays agree on voxels next to a boundary, with hard limits at max_t.
// Both backends include this file; the sun's Y-Z plane walk of the compute programs follows it
// in their own file.

// Water never blocks; lava blocks unless the camera is inside lava; a cross-plane plant never
// blocks, and is looked for only where a cutout may be.
bool is_shadow_blocking_voxel(uint block_type, bool may_contain_cutout) {
    if (block_type == 0u || is_water_block(block_type)) {
        return false;
    }
    if (is_lava_block(block_type)) {
        return camera_in_lava == 0;
    }
    return !(may_contain_cutout && is_cross_plane_block(block_type));
}

// The sampling distance of a shadow walk: 0.0001 inside a positive start, never beyond max_t.
float shadow_fine_sample_t(float start_t, float max_t) {
    return start_t > 0.0 ? min(start_t + DDA_T_ADVANCE_EPSILON, max_t) : start_t;
}

// The soft end lets the walk reach the first voxel of the next coarse cell, whose cutout bit this
// walk does not know: such a voxel is tested as if a plant could be there.
bool shadow_voxel_may_contain_cutout(bool may_contain_cutout, float current_t, float bounded_end) {
    return may_contain_cutout || current_t > bounded_end - DDA_T_ADVANCE_EPSILON;
}

bool trace_fine_shadow_occlusion_between_t(Ray ray, float t_start, float t_end, float max_t,
                                           bool may_contain_cutout) {
    float start_t = max(t_start, 0.0);
    float sample_t = shadow_fine_sample_t(start_t, max_t);
    if (start_t >= max_t || sample_t >= max_t) {
        return false;
    }
    FineDDA state = init_fine_dda_sampled_at(ray, start_t, sample_t, 0);
    float bounded_end = min(t_end, max_t);
    for (int i = 0; i < max_dda_steps; ++i) {
        if (state.t > bounded_end + DDA_T_ADVANCE_EPSILON || state.t >= max_t ||
            is_outside_loaded_bounds(state.voxel)) {
            break;
        }
        uint block_type = fetch_voxel_block_type(state.gpu_pos);
        if (is_shadow_blocking_voxel(block_type,
                                     shadow_voxel_may_contain_cutout(may_contain_cutout, state.t, bounded_end))) {
            return true;
        }
        advance_fine_dda(state);
    }
    return false;
}
