#version 430 core
// Final pass with uniform anti-aliasing, steep upward view from outside any liquid.
#ifndef ENABLE_UNDERWATER_WATER_EXIT
#define ENABLE_UNDERWATER_WATER_EXIT 0
#endif
#ifndef ENABLE_COLUMN_TOP_PREFIX
#define ENABLE_COLUMN_TOP_PREFIX 1
#endif
#ifndef RAYTRACE_PASS_FINAL
#define RAYTRACE_PASS_FINAL 1
#endif
#ifndef RAYTRACE_PASS_ADAPTIVE_CENTER
#define RAYTRACE_PASS_ADAPTIVE_CENTER 0
#endif
#ifndef RAYTRACE_FINAL_USE_ADAPTIVE_AA
#define RAYTRACE_FINAL_USE_ADAPTIVE_AA 0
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
#include "raytracer/voxels/column_top_prefix.glsl"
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
#include "raytracer/aa/sample_patterns.glsl"
#include "raytracer/pipeline/trace_sample.glsl"
#include "raytracer/aa/uniform_final.glsl"
#include "raytracer/pipeline/final_pass.glsl"
