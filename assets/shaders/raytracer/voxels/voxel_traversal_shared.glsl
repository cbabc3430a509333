// The visible-ray voxel query both backends run: window and top-Y clip, the column-top prefix for
// steep primary rays in the sky programs, then the coarse walk; with bounded top-water
// transmission, nothing at or beyond the caller's distance.

// A ray from outside the window enters through one of its faces: the first voxel's face is on that
// axis (the largest entry distance, ties to X, then Y, then Z), not on X.
int loaded_window_entry_side(Ray ray, float t_start) {
    if (t_start <= 0.0) {
        return 0;
    }
    int side = 0;
    float entry_t = -HIT_T_INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (abs(ray.dir[axis]) < DDA_DIRECTION_EPSILON) {
            continue;
        }
        float bound = ray.dir[axis] > 0.0 ? float(loaded_min_voxel[axis]) : float(loaded_max_voxel[axis]);
        float axis_t = (bound - ray.origin[axis]) / ray.dir[axis];
        if (axis_t > entry_t) {
            entry_t = axis_t;
            side = axis;
        }
    }
    return side;
}

#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
VoxelHitCandidate get_coarse_accelerated_voxel_candidate(Ray ray, bool skip_water, bool is_primary_ray,
                                                         float maximum_t) {
#else
VoxelHitCandidate get_coarse_accelerated_voxel_candidate(Ray ray, bool skip_water, bool is_primary_ray) {
#endif
    LoadedVoxelRayBounds bounds = intersect_loaded_voxel_bounds(ray);
    if (!bounds.hit) {
        return empty_voxel_hit_candidate();
    }
    float t_start = bounds.t_start;
    float t_end = bounds.t_end;
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    t_end = min(t_end, maximum_t);
#endif
    if (!clamp_visible_voxel_interval_to_loaded_top_y(ray, t_start, t_end)) {
        return empty_voxel_hit_candidate();
    }
    int entry_side = loaded_window_entry_side(ray, t_start);
#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
    if (should_use_column_top_prefix_for_visible_ray(ray, is_primary_ray, skip_water, t_start, t_end)) {
        ColumnTopPrefixResult prefix = skip_column_top_prefix(ray, t_start, t_end);
        if (prefix.no_voxel_possible) {
            return empty_voxel_hit_candidate();
        }
        t_start = max(t_start, prefix.t_resume);
        entry_side = prefix.entry_side;
    }
#endif
#endif
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    VoxelHitCandidate candidate = trace_coarse_voxel_candidate_between_t(
        ray, t_start, t_end, entry_side, coarse_mask_bits_for_visible_ray(skip_water), skip_water);
    if (candidate.t >= maximum_t) {
        return empty_voxel_hit_candidate();
    }
    return candidate;
#else
    return trace_coarse_voxel_candidate_between_t(ray, t_start, t_end, entry_side,
                                                  coarse_mask_bits_for_visible_ray(skip_water), skip_water);
#endif
}

#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
// Primary camera rays under water: no column-top prefix and no distance limit.
VoxelHitCandidate get_coarse_accelerated_underwater_water_exit_candidate(Ray ray, bool skip_water) {
    LoadedVoxelRayBounds bounds = intersect_loaded_voxel_bounds(ray);
    if (!bounds.hit) {
        return empty_voxel_hit_candidate();
    }
    float t_start = bounds.t_start;
    float t_end = bounds.t_end;
    if (!clamp_visible_voxel_interval_to_loaded_top_y(ray, t_start, t_end)) {
        return empty_voxel_hit_candidate();
    }
    return trace_coarse_underwater_water_exit_candidate_between_t(ray, t_start, t_end,
                                                                  loaded_window_entry_side(ray, t_start),
                                                                  coarse_mask_bits_for_underwater_water_exit_ray(),
                                                                  skip_water);
}
#endif
#endif
