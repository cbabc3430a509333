// DDA building blocks of the coarse and column walks. Boundary distances are absolute distances
// along the ray from its origin, so intervals hand over exactly between levels.
// Both backends include this file; the distance jumps and the sun's plane walk of the compute
// programs follow it in their own helpers file.

// A probe may count coarse iterations and prefix columns by defining these hooks first.
#ifndef COUNT_COARSE_DDA_ITERATION
#define COUNT_COARSE_DDA_ITERATION()
#endif
#ifndef COUNT_COLUMN_TOP_ITERATION
#define COUNT_COLUMN_TOP_ITERATION()
#endif

ivec3 dda_step_direction(vec3 direction) {
    return ivec3(greaterThan(direction, vec3(DDA_DIRECTION_EPSILON))) -
           ivec3(lessThan(direction, vec3(-DDA_DIRECTION_EPSILON)));
}

ivec2 dda_step_direction_xz(vec3 direction) {
    return dda_step_direction(direction).xz;
}

float axis_t_delta(float direction_axis, float cell_size) {
    return abs(direction_axis) < DDA_DIRECTION_EPSILON ? HIT_T_INFINITY : abs(cell_size / direction_axis);
}

float axis_first_boundary_t(float origin_axis, float direction_axis, int cell_coord, int step_axis, float cell_size) {
    if (step_axis == 0 || abs(direction_axis) < DDA_DIRECTION_EPSILON) {
        return HIT_T_INFINITY;
    }
    float boundary = step_axis > 0 ? float(cell_coord + 1) * cell_size : float(cell_coord) * cell_size;
    return (boundary - origin_axis) / direction_axis;
}

void wrap_coarse_gpu_axis(inout int axis, int size) {
    if (axis < 0) {
        axis += size;
    } else if (axis >= size) {
        axis -= size;
    }
}

void wrap_column_top_gpu_axis(inout int axis, int size) {
    if (axis < 0) {
        axis += size;
    } else if (axis >= size) {
        axis -= size;
    }
}

// No inward offset: the start point is the exact hand-over distance. The start voxel is clamped
// into the loaded window first, so that a ray entering through a maximum face (or rounded just
// outside it) starts in the window's last cell instead of ending at once outside it.
CoarseDDA init_coarse_dda_with_entry_side(Ray ray, float t_start, int entry_side) {
    CoarseDDA state;
    float start_t = max(t_start, 0.0);
    vec3 start_point = ray.origin + ray.dir * start_t;
    ivec3 start_voxel = clamp(ivec3(floor(start_point)), loaded_min_voxel, loaded_max_voxel - ivec3(1));
    state.cell = start_voxel >> coarse_scale_log2;
    state.gpu_pos = world_coarse_cell_to_gpu(state.cell);
    state.step = dda_step_direction(ray.dir);
    float size = float(coarse_scale);
    for (int axis = 0; axis < 3; ++axis) {
        state.t_delta[axis] = axis_t_delta(ray.dir[axis], size);
        state.t_max[axis] =
            axis_first_boundary_t(ray.origin[axis], ray.dir[axis], state.cell[axis], state.step[axis], size);
    }
    state.entry_side = entry_side;
    return state;
}

float coarse_cell_exit_t(CoarseDDA state) {
    return min(state.t_max.x, min(state.t_max.y, state.t_max.z));
}

void advance_coarse_dda_axis(inout CoarseDDA state, int axis) {
    state.cell[axis] += state.step[axis];
    state.gpu_pos[axis] += state.step[axis];
    wrap_coarse_gpu_axis(state.gpu_pos[axis], coarse_gpu_size[axis]);
    state.t_max[axis] += state.t_delta[axis];
    state.entry_side = axis;
}

// Coarse steps tie X, then Y, then Z.
void advance_coarse_dda(inout CoarseDDA state) {
    if (state.t_max.x <= state.t_max.y && state.t_max.x <= state.t_max.z) {
        advance_coarse_dda_axis(state, 0);
    } else if (state.t_max.y <= state.t_max.z) {
        advance_coarse_dda_axis(state, 1);
    } else {
        advance_coarse_dda_axis(state, 2);
    }
}

#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
ColumnTopDDA init_column_top_dda(Ray ray, float t_start) {
    ColumnTopDDA state;
    float start_t = max(t_start, 0.0);
    vec3 start_point = ray.origin + ray.dir * (start_t > 0.0 ? start_t + DDA_T_ADVANCE_EPSILON : start_t);
    state.column = ivec2(floor(start_point.xz)) >> column_top_scale_log2;
    state.gpu_pos = world_column_to_gpu(state.column);
    state.step = dda_step_direction_xz(ray.dir);
    float size = float(column_top_scale);
    state.t_delta = vec2(axis_t_delta(ray.dir.x, size), axis_t_delta(ray.dir.z, size));
    state.t_max = vec2(axis_first_boundary_t(ray.origin.x, ray.dir.x, state.column.x, state.step.x, size),
                       axis_first_boundary_t(ray.origin.z, ray.dir.z, state.column.y, state.step.y, size));
    state.entry_side = 0;
    return state;
}

float column_top_cell_exit_t(ColumnTopDDA state) {
    return min(state.t_max.x, state.t_max.y);
}

// X when its boundary is at most that of Z.
void advance_column_top_dda(inout ColumnTopDDA state) {
    int axis = state.t_max.x <= state.t_max.y ? 0 : 1;
    state.column[axis] += state.step[axis];
    state.gpu_pos[axis] += state.step[axis];
    wrap_column_top_gpu_axis(state.gpu_pos[axis], column_gpu_size[axis]);
    state.t_max[axis] += state.t_delta[axis];
    state.entry_side = axis == 0 ? 0 : 2;
}

ColumnTopPrefixResult make_column_top_prefix_result(bool no_voxel_possible, float t_resume, int entry_side) {
    ColumnTopPrefixResult result;
    result.no_voxel_possible = no_voxel_possible;
    result.t_resume = t_resume;
    result.entry_side = entry_side;
    return result;
}
#endif
#endif
