#version 430 core
// Touches every resource of the ray tracer's interface (so introspection sees them all) and
// writes the constants that C++ mirrors, one per slot, for the parity test. Compiled with both
// root switches, together with every shared include.
#define ENABLE_UNDERWATER_WATER_EXIT 1
#define ENABLE_COLUMN_TOP_PREFIX 1
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"

uvec4 int_constant(int value) {
    return uvec4(uint(value), 0u, 0u, 0u);
}

uvec4 float_constant(float value) {
    return uvec4(floatBitsToUint(value), 1u, 0u, 0u);
}

uvec4 parity_constant(int index) {
    switch (index) {
        case 0: return int_constant(int(COARSE_MASK_SOLID_BLOCKER));
        case 1: return int_constant(int(COARSE_MASK_WATER));
        case 2: return int_constant(int(COARSE_MASK_LAVA));
        case 3: return int_constant(int(COARSE_MASK_CUTOUT));
        case 4: return int_constant(int(COARSE_MASK_CATEGORY_BITS));
        case 5: return int_constant(int(COARSE_DISTANCE_SHIFT));
        case 6: return int_constant(int(COARSE_DISTANCE_MAX));
        case 7: return int_constant(int(COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT));
        case 8: return int_constant(int(COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT));
        case 9: return int_constant(EMPTY_HIGHEST_OCCUPIED_Y);
        case 10: return int_constant(BOX_BUFFER_CAPACITY);
        case 11: return int_constant(PRIMARY_BOX_TILE_CAPACITY);
        case 12: return int_constant(int(FLUID_RENDER_MAX_LEVEL));
        case 13: return int_constant(BLOCK_FACE_COUNT);
        case 14: return int_constant(BLOCK_MATERIAL_BLOCK_COUNT);
        case 15: return int_constant(DESTROY_STAGE_COUNT);
        case 16: return int_constant(int(FLUID_RENDER_FALLING_CODE));
        case 17: return int_constant(ABSENT_SELECTION_COORDINATE);
        case 18: return float_constant(FLUID_RENDER_LEVEL_HEIGHT_SCALE);
        case 19: return float_constant(DIRECTIONAL_SHADOW_MAX_T);
        case 20: return float_constant(SUN_SHADOW_MIN_LIGHT);
        case 21: return float_constant(SHADOW_RAY_BIAS);
        case 22: return float_constant(WATER_TRANSMISSION_RAY_BIAS);
    }
    return uvec4(0xFFFFFFFFu);
}

float touch_uniforms() {
    float sum = 0.0;
    sum += dot(vec3(loaded_min_voxel), vec3(1.0));
    sum += dot(vec3(loaded_max_voxel), vec3(1.0));
    sum += dot(vec3(fine_gpu_origin), vec3(1.0));
    sum += dot(vec3(fine_gpu_size), vec3(1.0));
    sum += float(coarse_scale);
    sum += float(coarse_scale_log2);
    sum += dot(vec3(coarse_gpu_origin), vec3(1.0));
    sum += dot(vec3(coarse_gpu_size), vec3(1.0));
    sum += dot(vec3(loaded_min_coarse_cell), vec3(1.0));
    sum += dot(vec3(loaded_max_coarse_cell), vec3(1.0));
    sum += float(column_top_scale);
    sum += float(column_top_scale_log2);
    sum += dot(vec2(column_gpu_origin), vec2(1.0));
    sum += dot(vec2(column_gpu_size), vec2(1.0));
    sum += dot(vec2(loaded_min_column_cell), vec2(1.0));
    sum += dot(vec2(loaded_max_column_cell), vec2(1.0));
    sum += dot(vec2(sky_gpu_origin), vec2(1.0));
    sum += dot(vec2(sky_gpu_size), vec2(1.0));
    sum += float(loaded_max_occupied_y);
    sum += (block_light_volume_has_light ? 1.0 : 0.0);
    sum += float(max_dda_steps);
    sum += dot(cam_pos, vec3(1.0));
    sum += dot(cam_dir, vec3(1.0));
    sum += dot(cam_right, vec3(1.0));
    sum += dot(cam_up, vec3(1.0));
    sum += dot(viewmodel_local_light, vec4(1.0));
    sum += (viewmodel_has_direct_sky ? 1.0 : 0.0);
    sum += float(num_spheres);
    sum += float(num_boxes);
    sum += float(num_lights);
    sum += float(num_viewmodel_oriented_boxes);
    sum += float(num_placed_item_bvh_nodes);
    sum += float(num_dropped_stack_bvh_nodes);
    sum += float(num_dropped_stack_shadow_casters);
    sum += float(num_primary_box_indices);
    sum += float(num_primary_box_tile_indices);
    sum += dot(vec2(primary_box_tile_grid_size), vec2(1.0));
    sum += dot(primary_box_tile_scale, vec2(1.0));
    sum += dot(sun_direction, vec3(1.0));
    sum += dot(moon_direction, vec3(1.0));
    sum += sun_disk_cos_radius;
    sum += moon_disk_cos_radius;
    sum += dot(sun_color, vec3(1.0));
    sum += dot(moon_color, vec3(1.0));
    sum += sun_intensity;
    sum += moon_intensity;
    sum += dot(ambient_light, vec3(1.0));
    sum += sky_day_factor;
    sum += sky_overcast_factor;
    sum += sky_clear_night_factor;
    sum += dot(sky_day_color, vec3(1.0));
    sum += dot(sky_sunset_color, vec3(1.0));
    sum += sky_sunset_strength;
    sum += celestial_cloud_visibility;
    sum += rain_time;
    sum += rain_strength;
    sum += dot(vec3(selected_block), vec3(1.0));
    sum += dot(vec3(breaking_block), vec3(1.0));
    sum += float(breaking_stage);
    sum += float(camera_underwater);
    sum += float(camera_in_lava);
    sum += float(water_block_id);
    sum += float(lava_block_id);
    sum += dot(underwater_tint, vec3(1.0));
    sum += dot(lava_tint, vec3(1.0));
    sum += underwater_fog_density;
    sum += lava_fog_density;
    sum += dot(fluid_texture_offsets, vec4(1.0));
    sum += dot(still_water_texture_offset, vec2(1.0));
    sum += dot(vec4(cross_plane_block_mask_words_0), vec4(1.0));
    sum += dot(vec4(cross_plane_block_mask_words_1), vec4(1.0));
    sum += distance_fog_start;
    sum += distance_fog_end;
    sum += dot(block_atlas_texel_size, vec2(1.0));
    sum += float(antialiasing_samples);
    sum += (adaptive_antialiasing_enabled ? 1.0 : 0.0);
    sum += (direct_lighting_enabled ? 1.0 : 0.0);
    sum += (light_shadows_enabled ? 1.0 : 0.0);
    sum += (reflections_enabled ? 1.0 : 0.0);
    sum += (water_transmission_enabled ? 1.0 : 0.0);
    sum += (clouds_enabled ? 1.0 : 0.0);
    sum += (show_grid ? 1.0 : 0.0);
    sum += float(cloud_texture_size);
    sum += float(cloud_texture_wrap_mask);
    sum += (cloud_texture_uses_power_of_two_wrap ? 1.0 : 0.0);
    sum += cloud_layer_y;
    sum += cloud_layer_thickness;
    sum += cloud_texel_world_size;
    sum += cloud_density_threshold;
    sum += dot(cloud_wind_offset, vec2(1.0));
    sum += cloud_opacity;
    sum += cloud_shadow_strength;
    sum += cloud_daylight_dimming;
    sum += (cloud_visible_layer ? 1.0 : 0.0);
    sum += (cloud_can_shadow_sun ? 1.0 : 0.0);
    sum += dot(cloud_render_color, vec3(1.0));
    return sum;
}

float touch_samplers() {
    float sum = texelFetch(block_tex, ivec2(0), 0).r;
    sum += textureLod(skybox, vec3(1.0, 0.0, 0.0), 0.0).r;
    sum += float(texelFetch(voxel_volume, ivec3(0), 0).r);
    sum += float(texelFetch(coarse_voxel_volume, ivec3(0), 0).r);
    sum += float(texelFetch(column_top_y_texture, ivec2(0), 0).r);
    sum += float(texelFetch(cloud_density_texture, ivec2(0), 0).r);
    sum += float(texelFetch(sky_column_top_y_texture, ivec2(0), 0).r);
    sum += float(texelFetch(block_light_volume, ivec3(0), 0).r);
    sum += texelFetch(item_tex, ivec3(0), 0).r;
    sum += float(texelFetch(sky_light_volume, ivec3(0), 0).r);
    sum += float(texelFetch(coarse_sun_shadow_distance_volume, ivec3(0), 0).r);
    sum += float(texelFetch(fluid_state_volume, ivec3(0), 0).r);
    return sum;
}

float touch_buffers() {
    float sum = placed_item_bvh_data[0].x + dropped_stack_bvh_data[0].x;
    sum += spheres[0].pos_radius.x + spheres[0].color.x;
    sum += boxes[1].p_min.x + boxes[1].p_max.x + boxes[1].color.x + boxes[1].options.x;
    sum += float(primary_box_indices[0] + primary_box_tile_ranges[0].x + primary_box_tile_indices[0]);
    sum += lights[0].pos.x + lights[0].color.x;
    sum += oriented_boxes[0].center_half_x.x + oriented_boxes[0].axis_x_half_y.x + oriented_boxes[0].axis_y_half_z.x +
           oriented_boxes[0].axis_z_material.x + oriented_boxes[0].color.x + oriented_boxes[0].options.x;
    sum += block_face_uvs[0].x + destroy_stage_uvs[0].x + block_emissive_materials[0].x;
    return sum;
}

void main() {
    int index = int(gl_WorkGroupID.x) * 256 + int(gl_LocalInvocationIndex);
    if (index >= probe_case_count) {
        return;
    }
    if (index == 0) {
        // Distinct values per image, read back through textures of the declared formats.
        imageStore(img_output, ivec2(0), vec4(0.25, 0.5, 0.75, 1.0));
        imageStore(adaptive_center_color_image, ivec2(0), imageLoad(adaptive_center_color_image, ivec2(0)) + vec4(2.0));
        imageStore(adaptive_hit_metadata_image, ivec2(0),
                   uvec4(pack_adaptive_hit_metadata(HIT_KIND_WATER, 7u, BLOCK_FACE_NEG_Z)) +
                       imageLoad(adaptive_hit_metadata_image, ivec2(0)));
        imageStore(adaptive_edge_mask_image, ivec2(0), uvec4(ADAPTIVE_EDGE_STRONG) + imageLoad(adaptive_edge_mask_image, ivec2(0)));
    }
    if (index == probe_case_count - 1) {
        probe_data[index] = uvec4(floatBitsToUint(touch_uniforms() + touch_samplers() + touch_buffers()));
        return;
    }
    probe_data[index] = parity_constant(index);
}
