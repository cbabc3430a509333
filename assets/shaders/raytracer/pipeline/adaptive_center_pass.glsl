// Entry of the adaptive centre programs: one centre sample per pixel, no crosshair.

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(adaptive_center_color_image);
    if (px.x >= size.x || px.y >= size.y) {
        return;
    }
    write_adaptive_center_sample(px, size);
}
