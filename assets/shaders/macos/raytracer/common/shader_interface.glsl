// The boundary between the fragment ray tracer and the macOS backend: the quad coordinate in, the
// two colour outputs, sixteen samplers (the OpenGL 4.1 minimum for one fragment stage; the
// backend sets each sampler uniform to its texture unit) and the uniforms by role. Dynamic
// primitives and the block tables come from two float textures instead of storage buffers.

in vec2 v_uv;

layout(location = 0) out vec4 scene_color;
layout(location = 1) out uvec4 adaptive_hit_metadata_color;

uniform usampler3D voxel_volume;
uniform usampler3D fluid_state_volume;
uniform usampler3D block_light_volume;
uniform usampler3D sky_light_volume;
uniform usampler3D coarse_voxel_volume;
uniform isampler2D column_top_y_texture;
uniform isampler2D sky_column_top_y_texture;
uniform sampler2D block_tex;
uniform sampler2DArray item_tex;
uniform samplerCube skybox;
uniform usampler2D cloud_density_texture;
uniform sampler2D adaptive_center_color_tex;
uniform usampler2D adaptive_hit_metadata_tex;
uniform usampler2D adaptive_edge_mask_tex;
uniform sampler2D scene_data_tex;
uniform sampler2D block_material_tex;

// Target.
uniform ivec2 render_size;

#include "../../../raytracer/common/shader_interface_shared.glsl"
