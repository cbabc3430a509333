#version 430 core
// Start-up ray tracer: one centre ray per pixel without sun and moon, sun light, clouds,
// rain or distance skipping, built apart from the full programs for the first frames.
#ifndef ENABLE_UNDERWATER_WATER_EXIT
#define ENABLE_UNDERWATER_WATER_EXIT 0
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
#ifndef ENABLE_CELESTIAL_SKY_OBJECTS
#define ENABLE_CELESTIAL_SKY_OBJECTS 0
#endif
#ifndef ENABLE_CELESTIAL_DIRECT_LIGHT
#define ENABLE_CELESTIAL_DIRECT_LIGHT 0
#endif
#ifndef ENABLE_CLOUDS
#define ENABLE_CLOUDS 0
#endif
#ifndef ENABLE_RAIN
#define ENABLE_RAIN 0
#endif
#ifndef ENABLE_COARSE_DISTANCE_SKIP
#define ENABLE_COARSE_DISTANCE_SKIP 0
#endif
#include "raytracer/common/constants.glsl"
#include "raytracer/common/types.glsl"
#include "raytracer/common/shader_interface.glsl"
#include "raytracer/common/math_utils.glsl"
#include "raytracer/aa/adaptive_metadata.glsl"
#include "raytracer/scene/primitives.glsl"
#include "raytracer/scene/primitive_shadows.glsl"
#include "raytracer/voxels/mapping.glsl"
#include "raytracer/voxels/block_materials.glsl"
#include "raytracer/voxels/dda_helpers.glsl"
#include "raytracer/voxels/fine_visible_dda.glsl"
#include "raytracer/voxels/fine_shadow_dda.glsl"
#include "raytracer/voxels/coarse_dda.glsl"
#include "raytracer/voxels/top_y_clipping.glsl"
#include "raytracer/voxels/voxel_traversal.glsl"
#include "raytracer/scene/scene_hit.glsl"
#include "raytracer/voxels/shadow_traversal.glsl"
#include "raytracer/pipeline/camera_ray.glsl"
#include "raytracer/shading/clouds.glsl"
#include "raytracer/shading/sky_fog.glsl"
#include "raytracer/shading/rain.glsl"
#include "raytracer/shading/lighting.glsl"
#include "raytracer/shading/water.glsl"
#include "raytracer/shading/view_effects.glsl"
#include "raytracer/shading/screen_effects.glsl"
#include "raytracer/pipeline/trace_sample.glsl"

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(img_output);
    if (px.x >= size.x || px.y >= size.y) {
        return;
    }
    vec3 color = trace_primary_sample(vec2(px) + vec2(0.5), size).color;
    color = apply_crosshair(px, size, color);
    imageStore(img_output, px, vec4(color, 1.0));
}
