// The boundary between the ray-tracer programs and the backends that feed them: work-group size,
// images, samplers on fixed units, uniforms by role and the storage buffers. Binding 0 of the
// storage buffers is left free.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(rgba32f, binding = 0) writeonly uniform image2D img_output;
layout(rgba32f, binding = 1) uniform image2D adaptive_center_color_image;
layout(r32ui, binding = 2) uniform uimage2D adaptive_hit_metadata_image;
layout(r8ui, binding = 3) uniform uimage2D adaptive_edge_mask_image;

layout(binding = 1) uniform sampler2D block_tex;
layout(binding = 2) uniform samplerCube skybox;
layout(binding = 4) uniform usampler3D voxel_volume;
layout(binding = 5) uniform usampler3D coarse_voxel_volume;
layout(binding = 6) uniform isampler2D column_top_y_texture;
layout(binding = 7) uniform usampler2D cloud_density_texture;
layout(binding = 8) uniform isampler2D sky_column_top_y_texture;
layout(binding = 9) uniform usampler3D block_light_volume;
layout(binding = 10) uniform sampler2DArray item_tex;
layout(binding = 11) uniform usampler3D sky_light_volume;
layout(binding = 12) uniform usampler3D coarse_sun_shadow_distance_volume;
layout(binding = 13) uniform usampler3D fluid_state_volume;

#include "shader_interface_shared.glsl"

// Box lists.
uniform int num_primary_box_indices;
uniform int num_primary_box_tile_indices;
uniform ivec2 primary_box_tile_grid_size;
uniform vec2 primary_box_tile_scale;

layout(std430, binding = 1) readonly buffer PlacedItemBvhBuffer {
    vec4 placed_item_bvh_data[];
};

layout(std430, binding = 2) buffer SphereBuffer {
    Sphere spheres[];
};

layout(std430, binding = 3) buffer BoxBuffer {
    Box boxes[1024];
    uint primary_box_indices[1024];
    uvec2 primary_box_tile_ranges[576];
    uint primary_box_tile_indices[];
};

layout(std430, binding = 4) buffer LightBuffer {
    PointLight lights[];
};

layout(std430, binding = 5) buffer OrientedBoxBuffer {
    OrientedBox oriented_boxes[];
};

layout(std430, binding = 6) readonly buffer BlockMaterialBuffer {
    vec4 block_face_uvs[1536];
    vec4 destroy_stage_uvs[10];
    vec4 block_emissive_materials[256];
};

layout(std430, binding = 7) readonly buffer DroppedStackBvhBuffer {
    vec4 dropped_stack_bvh_data[];
};
