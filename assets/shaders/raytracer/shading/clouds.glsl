// The blocky cloud layer: a flat slab of binary texels that camera rays cross from below or
// inside (underside first, then a bounded walk for the vertical sides), and the cloud shadow on
// direct sunlight. Coverage, colour and dimming arrive as per-frame uniforms.

#ifndef ENABLE_CLOUDS
#define ENABLE_CLOUDS 1
#endif

#if ENABLE_CLOUDS
const float CLOUD_MIN_RAY_DIR_Y = 0.015;
const float CLOUD_FULL_ALPHA_RAY_DIR_Y = 0.10;
const float CLOUD_SLAB_T_EPSILON = 0.001;
const float CLOUD_SIDE_SHADE = 0.86;
const float CLOUD_BOTTOM_SHADE = 0.76;
const int CLOUD_SIDE_TRACE_MAX_STEPS = 32;
// Texel-space walk tolerances: segments shorter than this are points, axes this flat never cross.
const float CLOUD_SIDE_MIN_SEGMENT_SQUARED = 1e-6;
const float CLOUD_SIDE_PARALLEL_DELTA = 1e-6;
const float CLOUD_SIDE_NO_CROSSING = 1e6;
const float CLOUD_SIDE_END_PARAMETER = 1.001;

// GLSL leaves % undefined for a negative operand, so negative values are folded first.
int positive_cloud_mod(int value, int size) {
    if (value >= 0) {
        return value % size;
    }
    return size - 1 - (-(value + 1)) % size;
}

ivec2 cloud_wrapped_texel(ivec2 texel) {
    if (cloud_texture_uses_power_of_two_wrap) {
        return texel & ivec2(cloud_texture_wrap_mask);
    }
    return ivec2(positive_cloud_mod(texel.x, cloud_texture_size), positive_cloud_mod(texel.y, cloud_texture_size));
}

vec2 cloud_grid_for_world_xz(vec2 world_xz) {
    return (world_xz + cloud_wind_offset) / cloud_texel_world_size;
}

ivec2 cloud_texel_for_world_xz(vec2 world_xz) {
    return cloud_wrapped_texel(ivec2(floor(cloud_grid_for_world_xz(world_xz))));
}

float cloud_density_from_score(uint score) {
    return float(score) >= cloud_density_threshold ? 1.0 : 0.0;
}

bool cloud_texture_is_usable() {
    return cloud_visible_layer && cloud_texture_size > 0;
}

// `texel` may lie outside the texture; it is wrapped here.
float sample_cloud_density_for_texel(ivec2 texel) {
    if (!cloud_texture_is_usable()) {
        return 0.0;
    }
    return cloud_density_from_score(texelFetch(cloud_density_texture, cloud_wrapped_texel(texel), 0).r);
}

float sample_cloud_density(vec2 world_xz) {
    if (!cloud_texture_is_usable() || cloud_texel_world_size <= 0.0) {
        return 0.0;
    }
    return sample_cloud_density_for_texel(ivec2(floor(cloud_grid_for_world_xz(world_xz))));
}

float cloud_side_axis_first_crossing(float start, int cell, int step_dir, float delta) {
    if (abs(delta) <= CLOUD_SIDE_PARALLEL_DELTA) {
        return CLOUD_SIDE_NO_CROSSING;
    }
    float boundary = float(step_dir > 0 ? cell + 1 : cell);
    return (boundary - start) / delta;
}

// Walks the texels that the segment between the slab's entry and exit columns crosses after the
// entry texel, for a vertical cloud side. Both axes advance on an exact corner, so a diagonal
// segment cannot slip between two texels that meet only at that corner.
bool trace_cloud_side_wall(vec2 entry_xz, vec2 exit_xz, out float density) {
    density = 0.0;
    if (cloud_texture_size <= 0 || cloud_texel_world_size <= 0.0) {
        return false;
    }
    vec2 start = cloud_grid_for_world_xz(entry_xz);
    vec2 delta = cloud_grid_for_world_xz(exit_xz) - start;
    if (dot(delta, delta) <= CLOUD_SIDE_MIN_SEGMENT_SQUARED) {
        return false;
    }
    ivec2 cell = ivec2(floor(start));
    ivec2 step_dir = ivec2(delta.x >= 0.0 ? 1 : -1, delta.y >= 0.0 ? 1 : -1);
    vec2 parameter_step = vec2(abs(delta.x) > CLOUD_SIDE_PARALLEL_DELTA ? 1.0 / abs(delta.x) : CLOUD_SIDE_NO_CROSSING,
                               abs(delta.y) > CLOUD_SIDE_PARALLEL_DELTA ? 1.0 / abs(delta.y) : CLOUD_SIDE_NO_CROSSING);
    vec2 next_crossing = vec2(cloud_side_axis_first_crossing(start.x, cell.x, step_dir.x, delta.x),
                              cloud_side_axis_first_crossing(start.y, cell.y, step_dir.y, delta.y));
    int max_steps = min(CLOUD_SIDE_TRACE_MAX_STEPS, int(ceil(abs(delta.x)) + ceil(abs(delta.y))) + 1);
    for (int i = 0; i < max_steps; ++i) {
        if (min(next_crossing.x, next_crossing.y) > CLOUD_SIDE_END_PARAMETER) {
            break;
        }
        bool advance_x = next_crossing.x <= next_crossing.y;
        bool advance_z = next_crossing.y <= next_crossing.x;
        if (advance_x) {
            cell.x += step_dir.x;
            next_crossing.x += parameter_step.x;
        }
        if (advance_z) {
            cell.y += step_dir.y;
            next_crossing.y += parameter_step.y;
        }
        density = sample_cloud_density_for_texel(cell);
        if (density > 0.0) {
            return true;
        }
    }
    return false;
}

// The cloud that a point of the slab shows: its density and its shade.
bool sample_cloud_slab_hit(vec3 entry_point, out float density, out float shade) {
    density = sample_cloud_density(entry_point.xz);
    shade = CLOUD_BOTTOM_SHADE;
    return density > 0.0;
}

// Clouds are seen only from below or inside the slab, looking up.
bool trace_cloud_slab(Ray ray, out float density, out float shade) {
    density = 0.0;
    shade = 1.0;
    float slab_top = cloud_layer_y + cloud_layer_thickness;
    if (ray.dir.y <= CLOUD_MIN_RAY_DIR_Y || ray.origin.y >= slab_top) {
        return false;
    }
    float t_bottom = (cloud_layer_y - ray.origin.y) / ray.dir.y;
    float t_top = (slab_top - ray.origin.y) / ray.dir.y;
    float entry_t = max(min(t_bottom, t_top), 0.0);
    float exit_t = max(t_bottom, t_top);
    if (exit_t <= 0.0 || entry_t > exit_t) {
        return false;
    }
    vec3 entry_point = ray.origin + ray.dir * entry_t;
    if (sample_cloud_slab_hit(entry_point, density, shade)) {
        return true;
    }
    if (exit_t > entry_t + CLOUD_SLAB_T_EPSILON) {
        vec3 exit_point = ray.origin + ray.dir * exit_t;
        if (trace_cloud_side_wall(entry_point.xz, exit_point.xz, density)) {
            shade = CLOUD_SIDE_SHADE;
            return true;
        }
    }
    return false;
}
#endif

vec3 apply_cloud_layer_to_sky(vec3 sky_color, Ray ray) {
#if ENABLE_CLOUDS
    if (!clouds_enabled || !cloud_visible_layer || camera_underwater != 0 || camera_in_lava != 0) {
        return sky_color;
    }
    float horizon_fade = smoothstep(CLOUD_MIN_RAY_DIR_Y, CLOUD_FULL_ALPHA_RAY_DIR_Y, ray.dir.y);
    if (horizon_fade <= 0.0) {
        return sky_color;
    }
    float density;
    float shade;
    if (!trace_cloud_slab(ray, density, shade)) {
        return sky_color;
    }
    float alpha = clamp(density * cloud_opacity * horizon_fade, 0.0, 1.0);
    return mix(sky_color, cloud_render_color * shade, alpha);
#else
    return sky_color;
#endif
}

// The factor on direct sunlight at `position`; point lights, ambient and block light are never
// cloud-shadowed, and neither is anything at or above the slab's top.
float cloud_sunlight_visibility(vec3 position, vec3 light_dir) {
#if ENABLE_CLOUDS
    if (!clouds_enabled || !cloud_can_shadow_sun || light_dir.y <= CLOUD_MIN_RAY_DIR_Y ||
        position.y >= cloud_layer_y + cloud_layer_thickness) {
        return 1.0;
    }
    float t = (cloud_layer_y - position.y) / light_dir.y;
    if (t <= 0.0) {
        return 1.0;
    }
    vec3 crossing = position + light_dir * t;
    return clamp(1.0 - sample_cloud_density(crossing.xz) * cloud_shadow_strength, 0.0, 1.0);
#else
    return 1.0;
#endif
}
