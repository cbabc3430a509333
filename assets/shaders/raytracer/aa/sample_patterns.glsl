// Sub-pixel sample positions of the final programs, pixel-local with (0, 0) at the pixel's lower
// corner: the uniform patterns of 1, 2 and 4 samples and the refinement rays of weak edges.

const vec2 ROTATED_GRID_OFFSETS[4] = vec2[4](vec2(0.375, 0.125), vec2(0.875, 0.375), vec2(0.125, 0.625),
                                             vec2(0.625, 0.875));
// The centre sample is already traced; these complete it around a weak edge at 4 samples.
const vec2 REFINEMENT_OFFSETS[3] = vec2[3](vec2(0.25, 0.30), vec2(0.75, 0.30), vec2(0.50, 0.90));

// `antialiasing_samples` as a pattern size: 1, 2 or 4.
int get_antialiasing_sample_count() {
    if (antialiasing_samples <= 1) {
        return 1;
    }
    return antialiasing_samples == 2 ? 2 : 4;
}

vec2 get_antialiasing_offset(int index, int count) {
    if (count <= 1) {
        return vec2(0.5);
    }
    if (count == 2) {
        return index == 0 ? vec2(0.25) : vec2(0.75);
    }
    return ROTATED_GRID_OFFSETS[clamp(index, 0, 3)];
}

// With 2 samples the one extra ray alternates its diagonal side in a checkerboard.
vec2 get_adaptive_refinement_offset(ivec2 px, int index, int count) {
    if (count <= 2) {
        return (px.x + px.y) % 2 == 0 ? vec2(0.25) : vec2(0.75);
    }
    return REFINEMENT_OFFSETS[clamp(index, 0, 2)];
}
