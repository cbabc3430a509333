// Boolean voxel walks of shadow rays: the visible fine walk's set-up and strict Z, Y, X tie order,
// so that shadow and visible rays agree on voxels next to a boundary, with hard limits at max_t.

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

// The same walk in the Y-Z plane of a sun ray (X direction exactly 0): the voxel's X stays that
// of the start. The generic walk's X boundary would lie 5e6 away, so both visit the same voxels.
bool trace_fine_directional_sun_shadow_occlusion_between_t(Ray ray, float t_start, float t_end, float max_t,
                                                           bool may_contain_cutout) {
    float current_t = max(t_start, 0.0);
    float sample_t = shadow_fine_sample_t(current_t, max_t);
    if (current_t >= max_t || sample_t >= max_t) {
        return false;
    }
    ivec3 voxel = ivec3(floor(ray.origin + ray.dir * sample_t));
    ivec3 gpu_pos = world_voxel_to_gpu(voxel);
    vec2 t_delta = abs(vec2(1.0) / (ray.dir.yz + vec2(DDA_DIRECTION_EPSILON)));
    vec2 direction_sign = sign(ray.dir.yz);
    ivec2 step_yz = ivec2(direction_sign);
    vec2 t_max = (direction_sign * (vec2(voxel.yz) - ray.origin.yz) + direction_sign * 0.5 + 0.5) * t_delta;
    float bounded_end = min(t_end, max_t);
    for (int i = 0; i < max_dda_steps; ++i) {
        if (current_t > bounded_end + DDA_T_ADVANCE_EPSILON || current_t >= max_t || is_outside_loaded_bounds(voxel)) {
            break;
        }
        uint block_type = fetch_voxel_block_type(gpu_pos);
        if (is_shadow_blocking_voxel(block_type,
                                     shadow_voxel_may_contain_cutout(may_contain_cutout, current_t, bounded_end))) {
            return true;
        }
        int axis = t_max.x < t_max.y ? 0 : 1;
        current_t = t_max[axis];
        t_max[axis] += t_delta[axis];
        voxel[axis + 1] += step_yz[axis];
        gpu_pos[axis + 1] += step_yz[axis];
        wrap_fine_gpu_axis_after_unit_step(gpu_pos[axis + 1], fine_gpu_size[axis + 1]);
    }
    return false;
}
