// Uniform anti-aliasing: the same sub-pixel pattern traced in every pixel and averaged.

vec3 compute_uniform_antialiasing_color(ivec2 px, ivec2 size, int count) {
    int samples = clamp(count, 1, 4);
    vec3 sum = vec3(0.0);
    for (int index = 0; index < samples; ++index) {
        sum += trace_primary_sample(vec2(px) + get_antialiasing_offset(index, samples), size).color;
    }
    return sum / float(samples);
}
