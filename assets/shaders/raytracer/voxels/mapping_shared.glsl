// World coordinates to ring texels, the loaded-window predicates that keep every read inside the
// committed window, the texel fetches with their unpacking, the ray-type coarse category sets,
// and sky visibility: what both backends share. The backend's mapping file defines
// `coarse_voxel_mask_has_any` (how its coarse mask holds the category bits) and includes this
// one. Stale ring slots outside the window are never sampled: callers test a cell with its
// predicate before mapping it.

#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
#define VOXEL_MAPPING_HAS_COLUMN_TOPS 1
#endif
#endif
#if ENABLE_RAIN
#ifndef VOXEL_MAPPING_HAS_COLUMN_TOPS
#define VOXEL_MAPPING_HAS_COLUMN_TOPS 1
#endif
#endif

// Exact only for a value in [0, 2 * size): the window is never larger than the ring.
int wrap_gpu_axis_once(int axis, int size) {
    return axis >= size ? axis - size : axis;
}

ivec3 wrap_gpu_pos_once(ivec3 pos, ivec3 size) {
    return ivec3(wrap_gpu_axis_once(pos.x, size.x), wrap_gpu_axis_once(pos.y, size.y),
                 wrap_gpu_axis_once(pos.z, size.z));
}

ivec2 wrap_gpu_pos_once(ivec2 pos, ivec2 size) {
    return ivec2(wrap_gpu_axis_once(pos.x, size.x), wrap_gpu_axis_once(pos.y, size.y));
}

void wrap_fine_gpu_axis_after_unit_step(inout int axis, int size) {
    if (axis < 0) {
        axis += size;
    } else if (axis >= size) {
        axis -= size;
    }
}

ivec3 world_voxel_to_gpu(ivec3 world_voxel) {
    return wrap_gpu_pos_once(world_voxel - loaded_min_voxel + fine_gpu_origin, fine_gpu_size);
}

ivec3 world_coarse_cell_to_gpu(ivec3 world_coarse_cell) {
    return wrap_gpu_pos_once(world_coarse_cell - loaded_min_coarse_cell + coarse_gpu_origin, coarse_gpu_size);
}

ivec2 world_sky_column_to_gpu(ivec2 world_voxel_xz) {
    return wrap_gpu_pos_once(world_voxel_xz - loaded_min_voxel.xz + sky_gpu_origin, sky_gpu_size);
}

#ifdef VOXEL_MAPPING_HAS_COLUMN_TOPS
ivec2 world_column_to_gpu(ivec2 world_column) {
    return wrap_gpu_pos_once(world_column - loaded_min_column_cell + column_gpu_origin, column_gpu_size);
}
#endif

bool is_outside_loaded_bounds(ivec3 world_voxel) {
    return any(lessThan(world_voxel, loaded_min_voxel)) || any(greaterThanEqual(world_voxel, loaded_max_voxel));
}

bool is_coarse_cell_outside_loaded_bounds(ivec3 world_coarse_cell) {
    return any(lessThan(world_coarse_cell, loaded_min_coarse_cell)) ||
           any(greaterThanEqual(world_coarse_cell, loaded_max_coarse_cell));
}

#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
bool is_column_top_cell_outside_loaded_bounds(ivec2 world_column) {
    return any(lessThan(world_column, loaded_min_column_cell)) ||
           any(greaterThanEqual(world_column, loaded_max_column_cell));
}
#endif
#endif

bool is_sky_column_outside_loaded_bounds(ivec2 world_voxel_xz) {
    return any(lessThan(world_voxel_xz, loaded_min_voxel.xz)) || any(greaterThanEqual(world_voxel_xz, loaded_max_voxel.xz));
}

LoadedVoxelRayBounds intersect_loaded_voxel_bounds(Ray ray) {
    LoadedVoxelRayBounds bounds;
    bounds.hit = false;
    bounds.t_start = 0.0;
    bounds.t_end = 0.0;
    float t_min = 0.0;
    float t_max = HIT_T_INFINITY;
    vec3 window_min = vec3(loaded_min_voxel);
    vec3 window_max = vec3(loaded_max_voxel);
    for (int axis = 0; axis < 3; ++axis) {
        float origin = ray.origin[axis];
        float dir = ray.dir[axis];
        if (abs(dir) < DDA_DIRECTION_EPSILON) {
            if (origin < window_min[axis] || origin >= window_max[axis]) {
                return bounds;
            }
            continue;
        }
        float t0 = (window_min[axis] - origin) / dir;
        float t1 = (window_max[axis] - origin) / dir;
        t_min = max(t_min, min(t0, t1));
        t_max = min(t_max, max(t0, t1));
        if (t_min > t_max) {
            return bounds;
        }
    }
    if (t_max >= 0.0) {
        bounds.hit = true;
        bounds.t_start = t_min;
        bounds.t_end = t_max;
    }
    return bounds;
}

// The nibble of a two-voxels-per-texel texture: even ring X in bits 0-3, odd in bits 4-7.
uint fetch_packed_nibble(usampler3D volume, ivec3 voxel_gpu_pos) {
    uint texel = texelFetch(volume, ivec3(voxel_gpu_pos.x >> 1, voxel_gpu_pos.yz), 0).r;
    return (texel >> uint((voxel_gpu_pos.x & 1) << 2)) & 15u;
}

uint fetch_voxel_block_type(ivec3 voxel_gpu_pos) {
    return texelFetch(voxel_volume, voxel_gpu_pos, 0).r;
}

uint fetch_fluid_state_code(ivec3 voxel_gpu_pos) {
    return fetch_packed_nibble(fluid_state_volume, voxel_gpu_pos);
}

uint fetch_packed_block_light(ivec3 voxel_gpu_pos) {
    return texelFetch(block_light_volume, voxel_gpu_pos, 0).r;
}

uint fetch_sky_light_level(ivec3 voxel_gpu_pos) {
    return fetch_packed_nibble(sky_light_volume, voxel_gpu_pos);
}

uint sample_sky_light_level(ivec3 world_voxel) {
    if (is_outside_loaded_bounds(world_voxel)) {
        bool above_window = !is_sky_column_outside_loaded_bounds(world_voxel.xz) && world_voxel.y >= loaded_max_voxel.y;
        return above_window ? 15u : 0u;
    }
    return fetch_sky_light_level(world_voxel_to_gpu(world_voxel));
}

vec3 unpack_block_light_rgb(uint light) {
    return vec3(float((light >> 5u) & 7u) / 7.0, float((light >> 2u) & 7u) / 7.0, float(light & 3u) / 3.0);
}

uint fetch_coarse_voxel_mask(ivec3 coarse_gpu_pos) {
    return texelFetch(coarse_voxel_volume, coarse_gpu_pos, 0).r;
}

#ifdef VOXEL_MAPPING_HAS_COLUMN_TOPS
int fetch_column_top_y(ivec2 column_gpu_pos) {
    return texelFetch(column_top_y_texture, column_gpu_pos, 0).r;
}
#endif

int fetch_sky_column_top_y(ivec2 column_gpu_pos) {
    return texelFetch(sky_column_top_y_texture, column_gpu_pos, 0).r;
}

uint coarse_mask_bits_for_visible_ray(bool skip_water) {
    uint bits = COARSE_MASK_SOLID_BLOCKER | COARSE_MASK_CUTOUT;
    if (!skip_water && camera_underwater == 0) {
        bits |= COARSE_MASK_WATER;
    }
    if (camera_in_lava == 0) {
        bits |= COARSE_MASK_LAVA;
    }
    return bits;
}

#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
uint coarse_mask_bits_for_underwater_water_exit_ray() {
    uint bits = COARSE_MASK_SOLID_BLOCKER | COARSE_MASK_CUTOUT | COARSE_MASK_WATER;
    if (camera_in_lava == 0) {
        bits |= COARSE_MASK_LAVA;
    }
    return bits;
}

bool should_trace_underwater_water_exit(bool is_primary_ray, bool skip_water) {
    return is_primary_ray && !skip_water && camera_underwater != 0 && camera_in_lava == 0;
}
#endif
#endif

uint coarse_mask_bits_for_shadow_ray() {
    uint bits = COARSE_MASK_SOLID_BLOCKER;
    if (camera_in_lava == 0) {
        bits |= COARSE_MASK_LAVA;
    }
    return bits;
}

#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
bool should_use_column_top_prefix_for_visible_ray(Ray ray, bool is_primary_ray, bool skip_water, float t_start,
                                                  float t_end) {
    return is_primary_ray && !skip_water && camera_underwater == 0 && camera_in_lava == 0 &&
           loaded_max_occupied_y != EMPTY_HIGHEST_OCCUPIED_Y && ray.dir.y > COLUMN_TOP_MIN_UPWARD_DIR &&
           t_end - max(t_start, 0.0) > COLUMN_TOP_MIN_PREFIX_T;
}
#endif
#endif

bool is_position_open_to_sky(vec3 world_pos) {
    if (loaded_max_occupied_y == EMPTY_HIGHEST_OCCUPIED_Y) {
        return true;
    }
    ivec2 column = ivec2(floor(world_pos.xz));
    if (is_sky_column_outside_loaded_bounds(column)) {
        return false;
    }
    int column_top = fetch_sky_column_top_y(world_sky_column_to_gpu(column));
    if (column_top == EMPTY_HIGHEST_OCCUPIED_Y) {
        return true;
    }
    return world_pos.y > float(column_top) + 1.0 + COLUMN_TOP_EPSILON;
}
