// The anti-aliasing resolves of the fragment ray tracer, chosen at run time because each final
// program serves both modes: the uniform pattern, the adaptive resolve over the centre pass's
// colour and the edge mask, and the centre writer of the centre programs.

vec3 compute_uniform_antialiasing_color(ivec2 px, ivec2 size, int sample_count) {
    int samples = clamp(sample_count, 1, 4);
    vec3 sum = vec3(0.0);
    for (int index = 0; index < samples; ++index) {
        sum += trace_primary_sample(vec2(px) + get_antialiasing_offset(index, samples), size).color;
    }
    return sum / float(samples);
}

void write_adaptive_center_sample(ivec2 px, ivec2 size) {
    TraceSample center = trace_primary_sample(vec2(px) + vec2(0.5), size);
    scene_color = vec4(center.color, center.hit_distance);
    uint metadata = pack_adaptive_hit_metadata(center.hit_kind, center.block_type, center.face_index);
    adaptive_hit_metadata_color = uvec4(metadata, 0u, 0u, 0u);
}

int get_adaptive_extra_sample_count(int sample_count, uint edge_strength) {
    if (sample_count <= 1 || edge_strength <= ADAPTIVE_EDGE_NONE) {
        return 0;
    }
    if (edge_strength == ADAPTIVE_EDGE_WEAK) {
        return sample_count == 4 ? 2 : 1;
    }
    return sample_count - 1;
}

// Strong edges take the full uniform pattern; otherwise the centre colour, averaged with the
// refinement rays a weak edge asks for.
vec3 compute_adaptive_antialiasing_color(ivec2 px, ivec2 size, int sample_count) {
    uint strength = texelFetch(adaptive_edge_mask_tex, px, 0).r;
    if (strength >= ADAPTIVE_EDGE_STRONG) {
        return compute_uniform_antialiasing_color(px, size, sample_count);
    }
    vec3 sum = texelFetch(adaptive_center_color_tex, px, 0).rgb;
    int extra = min(get_adaptive_extra_sample_count(sample_count, strength), 3);
    if (extra == 0) {
        return sum;
    }
    for (int index = 0; index < extra; ++index) {
        sum += trace_primary_sample(vec2(px) + get_adaptive_refinement_offset(px, index, sample_count), size).color;
    }
    return sum / float(extra + 1);
}
