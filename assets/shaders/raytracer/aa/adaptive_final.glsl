// Adaptive anti-aliasing, final pass: unmarked pixels keep the centre colour, weak edges add one
// or two refinement rays to it, strong edges trace the full uniform pattern. Both kinds of edge
// share one loop and one call of the sample function, so the driver inlines the ray graph once.

int get_adaptive_extra_sample_count(int count, uint strength) {
    if (count <= 1 || strength == ADAPTIVE_EDGE_NONE) {
        return 0;
    }
    return count == 4 ? 2 : 1;
}

vec3 compute_adaptive_antialiasing_color(ivec2 px, ivec2 size, int count) {
    uint strength = imageLoad(adaptive_edge_mask_image, px).r;
    bool strong = strength >= ADAPTIVE_EDGE_STRONG;
    vec3 sum = vec3(0.0);
    int rays = clamp(count, 1, 4);
    if (!strong) {
        sum = imageLoad(adaptive_center_color_image, px).rgb;
        rays = get_adaptive_extra_sample_count(count, strength);
        if (rays == 0) {
            return sum;
        }
    }
    for (int index = 0; index < rays; ++index) {
        vec2 offset = strong ? get_antialiasing_offset(index, count) : get_adaptive_refinement_offset(px, index, count);
        sum += trace_primary_sample(vec2(px) + offset, size).color;
    }
    return sum / float(strong ? rays : rays + 1);
}
