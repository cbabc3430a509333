#version 410 core
// The fragment ray tracer: one invocation per pixel of the render-size target. One source gives
// six programs (final and centre pass for the normal, underwater and sky modes) through the four
// switches below, which the backend always defines.
#ifndef ENABLE_UNDERWATER_WATER_EXIT
#define ENABLE_UNDERWATER_WATER_EXIT 1
#endif
#ifndef ENABLE_COLUMN_TOP_PREFIX
#define ENABLE_COLUMN_TOP_PREFIX 0
#endif
#ifndef RAYTRACE_PASS_FINAL
#define RAYTRACE_PASS_FINAL 1
#endif
#ifndef RAYTRACE_PASS_ADAPTIVE_CENTER
#define RAYTRACE_PASS_ADAPTIVE_CENTER 0
#endif
#include "raytracer/common/constants.glsl"
#include "raytracer/common/types.glsl"
#include "raytracer/common/shader_interface.glsl"
#include "../raytracer/aa/adaptive_metadata.glsl"
#include "raytracer/scene/primitive_textures.glsl"
#include "raytracer/scene/primitives.glsl"
#include "raytracer/voxels/mapping.glsl"
#include "raytracer/voxels/block_materials.glsl"
#include "raytracer/voxels/dda_helpers.glsl"
#include "../raytracer/voxels/fine_visible_dda.glsl"
#include "../raytracer/voxels/underwater_exit_dda.glsl"
#include "raytracer/voxels/fine_shadow_dda.glsl"
#include "../raytracer/voxels/column_top_prefix.glsl"
#include "raytracer/voxels/coarse_dda.glsl"
#include "raytracer/voxels/voxel_traversal.glsl"
#include "raytracer/scene/scene_hit.glsl"
#include "raytracer/voxels/shadow_traversal.glsl"
#include "../raytracer/pipeline/camera_ray.glsl"
#include "../raytracer/shading/clouds.glsl"
#include "../raytracer/shading/sky_fog.glsl"
#include "../raytracer/shading/rain.glsl"
#include "raytracer/shading/lighting.glsl"
#include "raytracer/shading/water.glsl"
#include "raytracer/shading/screen_effects.glsl"
#include "../raytracer/aa/sample_patterns.glsl"
#include "raytracer/pipeline/trace_sample.glsl"
#include "raytracer/aa/adaptive_final.glsl"

// The quad's coordinate times the target size; v_uv of exactly 1 is the last pixel, not one past.
ivec2 fragment_pixel(ivec2 size) {
    return min(ivec2(v_uv * vec2(size)), size - ivec2(1));
}

void main() {
    ivec2 size = render_size;
    ivec2 px = fragment_pixel(size);
    if (px.x >= size.x || px.y >= size.y) {
        return;
    }
#if RAYTRACE_PASS_ADAPTIVE_CENTER
    write_adaptive_center_sample(px, size);
#endif
#if RAYTRACE_PASS_FINAL
    int sample_count = get_antialiasing_sample_count();
    vec3 color = adaptive_antialiasing_enabled ? compute_adaptive_antialiasing_color(px, size, sample_count)
                                               : compute_uniform_antialiasing_color(px, size, sample_count);
    color = apply_crosshair(px, size, color);
    scene_color = vec4(color, 1.0);
#endif
}
