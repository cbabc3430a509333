// Steep primary rays in the sky roots: skip the part of the path above every crossed column top,
// on the 4 x 4 column texture, before any coarse work. A rising ray is lowest where it enters a
// column, so one height test per column is enough.

#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
ColumnTopPrefixResult skip_column_top_prefix(Ray ray, float t_start, float t_limit) {
    ColumnTopDDA state = init_column_top_dda(ray, t_start);
    float current_t = max(t_start, 0.0);
    for (int i = 0; i < COLUMN_TOP_MAX_STEPS; ++i) {
        COUNT_COLUMN_TOP_ITERATION();
        if (current_t >= t_limit - DDA_T_ADVANCE_EPSILON) {
            return make_column_top_prefix_result(true, t_limit, state.entry_side);
        }
        if (is_column_top_cell_outside_loaded_bounds(state.column)) {
            return make_column_top_prefix_result(false, current_t, state.entry_side);
        }
        float t_exit = min(column_top_cell_exit_t(state), t_limit);
        int column_top = fetch_column_top_y(state.gpu_pos);
        float height = ray.origin.y + ray.dir.y * current_t;
        if (column_top != EMPTY_HIGHEST_OCCUPIED_Y && height <= float(column_top) + 1.0 + COLUMN_TOP_EPSILON) {
            return make_column_top_prefix_result(false, current_t, state.entry_side);
        }
        if (t_exit >= t_limit - DDA_T_ADVANCE_EPSILON) {
            return make_column_top_prefix_result(true, t_limit, state.entry_side);
        }
        current_t = t_exit;
        advance_column_top_dda(state);
    }
    return make_column_top_prefix_result(false, current_t, state.entry_side);
}
#endif
#endif
