// Clips voxel intervals against the highest occupied Y of the loaded window: a level or rising
// ray above every voxel meets none. Correct only while loaded_max_occupied_y never lies below the
// real highest non-air voxel.

bool clamp_voxel_interval_to_loaded_top_y(Ray ray, float t_start, inout float t_end) {
    if (loaded_max_occupied_y == EMPTY_HIGHEST_OCCUPIED_Y) {
        return false;
    }
    float empty_space_start = float(loaded_max_occupied_y) + 1.0;
    float start_height = ray.origin.y + ray.dir.y * max(t_start, 0.0);
    if (ray.dir.y >= -DDA_DIRECTION_EPSILON && start_height >= empty_space_start) {
        return false;
    }
    if (ray.dir.y > DDA_DIRECTION_EPSILON) {
        t_end = min(t_end, (empty_space_start - ray.origin.y) / ray.dir.y);
    }
    return t_start < t_end - DDA_T_ADVANCE_EPSILON;
}

bool clamp_visible_voxel_interval_to_loaded_top_y(Ray ray, inout float t_start, inout float t_end) {
    return clamp_voxel_interval_to_loaded_top_y(ray, t_start, t_end);
}

bool clamp_shadow_voxel_interval_to_loaded_top_y(Ray ray, inout float t_start, inout float t_limit) {
    return clamp_voxel_interval_to_loaded_top_y(ray, t_start, t_limit);
}
