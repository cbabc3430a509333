// Boolean voxel walks of shadow rays (shared with the fragment backend), then the sun's Y-Z plane
// walk that only the sun-specific distance field of this backend uses.
#include "fine_shadow_dda_shared.glsl"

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
