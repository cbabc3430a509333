// The uniforms both ray-tracer backends declare, by role; the backend's interface file declares
// its outputs, textures and buffers (and uniforms only it has), then includes this one.

// Voxel window and ring mapping.
uniform ivec3 loaded_min_voxel;
uniform ivec3 loaded_max_voxel;
uniform ivec3 fine_gpu_origin;
uniform ivec3 fine_gpu_size;
uniform int coarse_scale;
uniform int coarse_scale_log2;
uniform ivec3 coarse_gpu_origin;
uniform ivec3 coarse_gpu_size;
uniform ivec3 loaded_min_coarse_cell;
uniform ivec3 loaded_max_coarse_cell;
uniform int column_top_scale;
uniform int column_top_scale_log2;
uniform ivec2 column_gpu_origin;
uniform ivec2 column_gpu_size;
uniform ivec2 loaded_min_column_cell;
uniform ivec2 loaded_max_column_cell;
uniform ivec2 sky_gpu_origin;
uniform ivec2 sky_gpu_size;
uniform int loaded_max_occupied_y;
uniform bool block_light_volume_has_light;
uniform int max_dda_steps;

// Camera and viewmodel.
uniform vec3 cam_pos;
uniform vec3 cam_dir;
uniform vec3 cam_right;
uniform vec3 cam_up;
uniform vec4 viewmodel_local_light;
uniform bool viewmodel_has_direct_sky;

// Primitive counts.
uniform int num_spheres;
uniform int num_boxes;
uniform int num_lights;
uniform int num_viewmodel_oriented_boxes;
uniform int num_placed_item_bvh_nodes;
uniform int num_dropped_stack_bvh_nodes;
uniform int num_dropped_stack_shadow_casters;

// Sun, moon, sky and weather.
uniform vec3 sun_direction;
uniform vec3 moon_direction;
uniform float sun_disk_cos_radius;
uniform float moon_disk_cos_radius;
uniform vec3 sun_color;
uniform vec3 moon_color;
uniform float sun_intensity;
uniform float moon_intensity;
uniform vec3 ambient_light;
uniform float sky_day_factor;
uniform float sky_overcast_factor;
uniform float sky_clear_night_factor;
uniform vec3 sky_day_color;
uniform vec3 sky_sunset_color;
uniform float sky_sunset_strength;
uniform float celestial_cloud_visibility;
uniform float rain_time;
uniform float rain_strength;

// Selection, fluids and block classes.
uniform ivec3 selected_block;
uniform ivec3 breaking_block;
uniform int breaking_stage;
uniform int camera_underwater;
uniform int camera_in_lava;
uniform int water_block_id;
uniform int lava_block_id;
uniform vec3 underwater_tint;
uniform vec3 lava_tint;
uniform float underwater_fog_density;
uniform float lava_fog_density;
uniform vec4 fluid_texture_offsets;
uniform vec2 still_water_texture_offset;
uniform uvec4 cross_plane_block_mask_words_0;
uniform uvec4 cross_plane_block_mask_words_1;
uniform float distance_fog_start;
uniform float distance_fog_end;
uniform vec2 block_atlas_texel_size;

// Anti-aliasing and feature switches.
uniform int antialiasing_samples;
uniform bool adaptive_antialiasing_enabled;
uniform bool direct_lighting_enabled;
uniform bool light_shadows_enabled;
uniform bool reflections_enabled;
uniform bool water_transmission_enabled;
uniform bool clouds_enabled;
uniform bool show_grid;

// Clouds.
uniform int cloud_texture_size;
uniform int cloud_texture_wrap_mask;
uniform bool cloud_texture_uses_power_of_two_wrap;
uniform float cloud_layer_y;
uniform float cloud_layer_thickness;
uniform float cloud_texel_world_size;
uniform float cloud_density_threshold;
uniform vec2 cloud_wind_offset;
uniform float cloud_opacity;
uniform float cloud_shadow_strength;
uniform float cloud_daylight_dimming;
uniform bool cloud_visible_layer;
uniform bool cloud_can_shadow_sun;
uniform vec3 cloud_render_color;
