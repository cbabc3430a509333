// The exact voxel walk inside one coarse-cell interval (Amanatides and Woo). Its steps tie Z,
// then Y, then X, unlike the coarse walk; the shadow and water-exit walks use the same order so
// that every ray type agrees on voxels next to a boundary.

struct FineDDA {
    float t;
    ivec3 voxel;
    ivec3 gpu_pos;
    ivec3 step;
    vec3 t_delta;
    vec3 t_max;
    int side;
};

FineDDA init_fine_dda_sampled_at(Ray ray, float current_t, float sample_t, int entry_side) {
    FineDDA state;
    state.t = current_t;
    state.voxel = ivec3(floor(ray.origin + ray.dir * sample_t));
    state.gpu_pos = world_voxel_to_gpu(state.voxel);
    state.t_delta = abs(vec3(1.0) / (ray.dir + vec3(DDA_DIRECTION_EPSILON)));
    vec3 direction_sign = sign(ray.dir);
    state.step = ivec3(direction_sign);
    state.t_max = (direction_sign * (vec3(state.voxel) - ray.origin) + direction_sign * 0.5 + 0.5) * state.t_delta;
    state.side = entry_side;
    return state;
}

// The sampling point sits 0.0001 inside a positive start so that a start exactly on a face lies
// in the voxel being entered; the current distance stays the unshifted start.
FineDDA init_fine_dda(Ray ray, float t_start, int entry_side) {
    float current_t = max(t_start, 0.0);
    return init_fine_dda_sampled_at(ray, current_t, current_t > 0.0 ? current_t + DDA_T_ADVANCE_EPSILON : current_t,
                                    entry_side);
}

int fine_dda_next_axis(FineDDA state) {
    if (state.t_max.x < state.t_max.y && state.t_max.x < state.t_max.z) {
        return 0;
    }
    return state.t_max.y < state.t_max.z ? 1 : 2;
}

float fine_dda_next_voxel_t(FineDDA state) {
    return min(state.t_max.x, min(state.t_max.y, state.t_max.z));
}

void advance_fine_dda(inout FineDDA state) {
    int axis = fine_dda_next_axis(state);
    state.t = state.t_max[axis];
    state.t_max[axis] += state.t_delta[axis];
    state.voxel[axis] += state.step[axis];
    state.gpu_pos[axis] += state.step[axis];
    wrap_fine_gpu_axis_after_unit_step(state.gpu_pos[axis], fine_gpu_size[axis]);
    state.side = axis;
}

bool is_visible_voxel_skipped(uint block_type, bool skip_water) {
    if (block_type == 0u) {
        return true;
    }
    if (is_water_block(block_type) && (camera_underwater != 0 || skip_water)) {
        return true;
    }
    return is_lava_block(block_type) && camera_in_lava != 0;
}

// The surface a visible ray meets in a non-skipped voxel, or the empty candidate (block id 0)
// when it passes through; `reached_past_end` reports a cube met just across the interval's end.
VoxelHitCandidate visible_voxel_surface_candidate(Ray ray, FineDDA state, uint block_type, float t_end,
                                                  out bool reached_past_end) {
    reached_past_end = false;
    float next_voxel_t = fine_dda_next_voxel_t(state);
    if (is_cross_plane_block(block_type)) {
        return trace_cross_plane_voxel_candidate(ray, state.voxel, state.gpu_pos, block_type, state.t, next_voxel_t,
                                                 t_end);
    }
    if (is_water_block(block_type) || is_lava_block(block_type)) {
        return trace_fluid_voxel_candidate(ray, state.voxel, state.gpu_pos, block_type, state.step, state.side,
                                           state.t, next_voxel_t, t_end);
    }
    float hit_t = voxel_surface_t(ray, state.voxel, state.step, state.side);
    if (hit_t > t_end + DDA_T_ADVANCE_EPSILON) {
        reached_past_end = true;
        return empty_voxel_hit_candidate();
    }
    return make_voxel_hit_candidate(hit_t, state.voxel, state.gpu_pos, block_type, state.step, state.side, false);
}

VoxelHitCandidate trace_fine_voxel_candidate_between_t(Ray ray, float t_start, float t_end, int entry_side,
                                                       bool skip_water) {
    FineDDA state = init_fine_dda(ray, t_start, entry_side);
    for (int i = 0; i < max_dda_steps; ++i) {
        if (state.t > t_end + DDA_T_ADVANCE_EPSILON || is_outside_loaded_bounds(state.voxel)) {
            break;
        }
        uint block_type = fetch_voxel_block_type(state.gpu_pos);
        if (!is_visible_voxel_skipped(block_type, skip_water)) {
            bool reached_past_end;
            VoxelHitCandidate candidate = visible_voxel_surface_candidate(ray, state, block_type, t_end,
                                                                          reached_past_end);
            if (reached_past_end) {
                break;
            }
            if (candidate.block_type != 0u) {
                return candidate;
            }
        }
        advance_fine_dda(state);
    }
    return empty_voxel_hit_candidate();
}
