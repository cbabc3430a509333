// DDA building blocks of the coarse and column walks. Boundary distances are absolute distances
// along the ray from its origin, so intervals hand over exactly between levels.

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

// Sun rays turn in the Y-Z plane (X direction exactly 0): their walk never moves along X and ties
// Y before Z like the generic step.
float directional_sun_coarse_cell_exit_t(CoarseDDA state) {
    return min(state.t_max.y, state.t_max.z);
}

void advance_directional_sun_coarse_dda(inout CoarseDDA state) {
    advance_coarse_dda_axis(state, state.t_max.y <= state.t_max.z ? 1 : 2);
}

#if ENABLE_COARSE_DISTANCE_SKIP
int coarse_distance_skip_crossings_before_exit(float next_boundary_t, float t_delta, float safe_exit_t) {
    if (next_boundary_t >= safe_exit_t - DDA_T_ADVANCE_EPSILON) {
        return 0;
    }
    return int(floor((safe_exit_t - next_boundary_t) / t_delta)) + 1;
}

int coarse_distance_skip_exit_side(vec3 safe_exit_t_by_axis) {
    if (safe_exit_t_by_axis.x <= safe_exit_t_by_axis.y && safe_exit_t_by_axis.x <= safe_exit_t_by_axis.z) {
        return 0;
    }
    return safe_exit_t_by_axis.y <= safe_exit_t_by_axis.z ? 1 : 2;
}

// Moves the cell `count` crossings along one axis of a jump.
void move_coarse_dda_axis_by(inout CoarseDDA state, int axis, int count) {
    state.cell[axis] += state.step[axis] * count;
    state.gpu_pos[axis] += state.step[axis] * count;
    wrap_coarse_gpu_axis(state.gpu_pos[axis], coarse_gpu_size[axis]);
    if (count > 0) {
        state.t_max[axis] += state.t_delta[axis] * float(count);
    }
}

// The crossings of one axis in a jump: those before the safe exit, at most d - 1, and exactly d
// on the exit axis.
int coarse_distance_skip_axis_count(CoarseDDA state, int axis, int exit_side, float safe_exit_t,
                                    uint coarse_distance) {
    if (axis == exit_side) {
        return int(coarse_distance);
    }
    return min(coarse_distance_skip_crossings_before_exit(state.t_max[axis], state.t_delta[axis], safe_exit_t),
               int(coarse_distance) - 1);
}

// Leaves the empty cube of Chebyshev radius d - 1 around the cell in one move; the cell entered
// is the one the plain steps would have reached, with the face it was really entered through.
bool jump_empty_coarse_cells_by_distance(inout CoarseDDA state, inout float t_start, float t_limit,
                                         uint coarse_distance) {
    if (coarse_distance < 2u) {
        return false;
    }
    vec3 exits = state.t_max + state.t_delta * float(coarse_distance - 1u);
    float safe_exit_t = min(exits.x, min(exits.y, exits.z));
    if (safe_exit_t >= t_limit - DDA_T_ADVANCE_EPSILON) {
        t_start = t_limit;
        return true;
    }
    int exit_side = coarse_distance_skip_exit_side(exits);
    // Each axis's count reads only its own boundary, so moving axis by axis is exact.
    for (int axis = 0; axis < 3; ++axis) {
        move_coarse_dda_axis_by(state, axis,
                                coarse_distance_skip_axis_count(state, axis, exit_side, safe_exit_t, coarse_distance));
    }
    state.entry_side = exit_side;
    t_start = safe_exit_t;
    return true;
}

// The jump restricted to Y and Z, for the sun rays' plane walk.
bool jump_empty_directional_sun_coarse_cells_by_distance(inout CoarseDDA state, inout float t_start, float t_limit,
                                                         uint coarse_distance) {
    if (coarse_distance < 2u) {
        return false;
    }
    vec2 exits = state.t_max.yz + state.t_delta.yz * float(coarse_distance - 1u);
    float safe_exit_t = min(exits.x, exits.y);
    if (safe_exit_t >= t_limit - DDA_T_ADVANCE_EPSILON) {
        t_start = t_limit;
        return true;
    }
    int exit_side = exits.x <= exits.y ? 1 : 2;
    for (int axis = 1; axis < 3; ++axis) {
        move_coarse_dda_axis_by(state, axis,
                                coarse_distance_skip_axis_count(state, axis, exit_side, safe_exit_t, coarse_distance));
    }
    state.entry_side = exit_side;
    t_start = safe_exit_t;
    return true;
}
#endif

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
