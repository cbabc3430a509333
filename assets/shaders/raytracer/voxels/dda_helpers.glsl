// DDA building blocks of the coarse and column walks (shared with the fragment backend), then the
// sun's Y-Z plane walk and the empty-space distance jumps that only this backend has.
#include "dda_helpers_shared.glsl"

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

