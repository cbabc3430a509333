#version 430 core
// Draws the crosshair over a gradient into img_output, one invocation per pixel.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#include "../../assets/shaders/raytracer/common/constants.glsl"
#include "../../assets/shaders/raytracer/common/types.glsl"
#include "../../assets/shaders/raytracer/common/shader_interface.glsl"
#include "../../assets/shaders/raytracer/shading/screen_effects.glsl"

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(img_output);
    if (px.x >= size.x || px.y >= size.y) {
        return;
    }
    vec3 background = vec3(float(px.x) / float(size.x), float(px.y) / float(size.y), 0.5);
    imageStore(img_output, px, vec4(apply_crosshair(px, size, background), 1.0));
}
