// The fine walk of primary camera rays under water: water stays transparent inside, but the walk
// stops where the ray leaves the water into the open (a lowered top surface, a cube face towards
// air, or a side face above lower neighbouring water). Only the underwater roots carry it.

#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
float water_surface_y_at(ivec3 world_voxel, vec3 plane, vec3 position) {
    vec2 local_xz = clamp(position.xz - vec2(world_voxel.xz), 0.0, 1.0);
    return float(world_voxel.y) + fluid_render_surface_height(plane, local_xz);
}

// The cube face through which the walk leaves a water cell, when open: towards air, or sideways
// towards water whose surface lies below the exit point. The neighbour's world voxel is tested
// before its texel is read, so a stale ring slot never fakes an exit.
VoxelHitCandidate underwater_water_exit_face_candidate(Ray ray, FineDDA state, uint block_type, vec3 plane,
                                                       float t_end) {
    int exit_axis = fine_dda_next_axis(state);
    float exit_t = state.t_max[exit_axis];
    ivec3 offset = ivec3(0);
    offset[exit_axis] = state.step[exit_axis];
    ivec3 neighbour = state.voxel + offset;
    if (exit_t > t_end + DDA_T_ADVANCE_EPSILON || is_outside_loaded_bounds(neighbour)) {
        return empty_voxel_hit_candidate();
    }
    ivec3 neighbour_gpu_pos = offset_fine_gpu_pos(state.gpu_pos, offset);
    uint neighbour_block = fetch_voxel_block_type(neighbour_gpu_pos);
    bool into_water = is_water_block(neighbour_block);
    if (neighbour_block != 0u && !(into_water && exit_axis != 1)) {
        return empty_voxel_hit_candidate();
    }
    vec3 exit_point = ray.origin + ray.dir * exit_t;
    float surface_y = water_surface_y_at(state.voxel, plane, exit_point);
    if (exit_point.y > surface_y + DDA_T_ADVANCE_EPSILON) {
        return empty_voxel_hit_candidate();
    }
    if (into_water) {
        vec3 neighbour_plane = fluid_render_surface_plane(neighbour, neighbour_gpu_pos, false);
        if (exit_point.y <= water_surface_y_at(neighbour, neighbour_plane, exit_point) + DDA_T_ADVANCE_EPSILON) {
            return empty_voxel_hit_candidate();
        }
    }
    VoxelHitCandidate candidate =
        make_voxel_hit_candidate(exit_t, state.voxel, state.gpu_pos, block_type, state.step, exit_axis, true);
    if (exit_axis != 1 && !fluid_render_surface_is_full(plane)) {
        vec3 face_normal = vec3(0.0);
        face_normal[exit_axis] = float(state.step[exit_axis]);
        candidate.custom_uv = normalized_water_side_uv(exit_point, state.voxel, surface_y - float(state.voxel.y),
                                                       face_normal);
    }
    return candidate;
}

// The top plane of a lowered cell before its exit face; full cells leave through cube faces.
VoxelHitCandidate underwater_water_exit_candidate(Ray ray, FineDDA state, uint block_type, float t_end) {
    vec3 plane = fluid_render_surface_plane(state.voxel, state.gpu_pos, false);
    if (!fluid_render_surface_is_full(plane)) {
        vec3 normal;
        float exit_t = state.t_max[fine_dda_next_axis(state)];
        float top_t = fluid_render_top_hit_t(ray, state.voxel, plane, state.t, min(exit_t, t_end), normal);
        if (top_t < HIT_T_INFINITY) {
            VoxelHitCandidate candidate =
                make_custom_voxel_hit_candidate(top_t, state.voxel, state.gpu_pos, block_type, normal, vec2(0.0));
            candidate.is_underwater_water_exit = true;
            return candidate;
        }
    }
    return underwater_water_exit_face_candidate(ray, state, block_type, plane, t_end);
}

VoxelHitCandidate trace_fine_underwater_water_exit_candidate_between_t(Ray ray, float t_start, float t_end,
                                                                       int entry_side, bool skip_water) {
    FineDDA state = init_fine_dda(ray, t_start, entry_side);
    for (int i = 0; i < max_dda_steps; ++i) {
        if (state.t > t_end + DDA_T_ADVANCE_EPSILON || is_outside_loaded_bounds(state.voxel)) {
            break;
        }
        uint block_type = fetch_voxel_block_type(state.gpu_pos);
        if (is_water_block(block_type)) {
            VoxelHitCandidate exit_candidate = underwater_water_exit_candidate(ray, state, block_type, t_end);
            if (exit_candidate.block_type != 0u) {
                return exit_candidate;
            }
        }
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
#endif
#endif
