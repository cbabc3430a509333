// Entry of the final programs: one invocation per pixel resolves the pixel with the resolver this
// program was built with, then draws the crosshair over the resolved colour so that it stays sharp.

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(img_output);
    // Work groups cover the target in whole 16 x 16 tiles.
    if (px.x >= size.x || px.y >= size.y) {
        return;
    }
    int sample_count = get_antialiasing_sample_count();
#if RAYTRACE_FINAL_USE_ADAPTIVE_AA
    vec3 color = compute_adaptive_antialiasing_color(px, size, sample_count);
#else
    vec3 color = compute_uniform_antialiasing_color(px, size, sample_count);
#endif
    color = apply_crosshair(px, size, color);
    imageStore(img_output, px, vec4(color, 1.0));
}
