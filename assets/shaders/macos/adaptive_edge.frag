#version 410 core
// Adaptive anti-aliasing, edge pass: marks every pixel of the centre textures as no edge, weak
// edge or strong edge against twelve neighbours, with the compute edge pass's thresholds and
// neighbour order. Each neighbour is read straight from the two centre textures.

// The packed metadata word's layout; this program does not include the ray tracer's constants.
const uint ADAPTIVE_METADATA_FIELD_MASK = 255u;
const uint ADAPTIVE_METADATA_BLOCK_TYPE_SHIFT = 8u;
const uint ADAPTIVE_METADATA_FACE_CODE_SHIFT = 16u;
const uint ADAPTIVE_METADATA_FACE_MASK = 15u;

#include "../raytracer/aa/adaptive_metadata.glsl"

const float HIT_T_INFINITY = 1e30;
const uint ADAPTIVE_EDGE_NONE = 0u;
const uint ADAPTIVE_EDGE_WEAK = 1u;
const uint ADAPTIVE_EDGE_STRONG = 2u;
const float ADAPTIVE_AA_COLOR_EDGE_THRESHOLD = 0.08;
const float ADAPTIVE_AA_DEPTH_EDGE_ABSOLUTE_THRESHOLD = 0.05;
const float ADAPTIVE_AA_DEPTH_EDGE_RELATIVE_THRESHOLD = 0.02;
const float ADAPTIVE_AA_STRONG_DEPTH_EDGE_MULTIPLIER = 4.0;
const vec3 ADAPTIVE_EDGE_LUMINANCE_WEIGHTS = vec3(0.299, 0.587, 0.114);
// Distance 1 first, then distance 2.
const int ADAPTIVE_EDGE_NEIGHBOR_COUNT = 12;
const ivec2 ADAPTIVE_EDGE_NEIGHBOR_OFFSETS[ADAPTIVE_EDGE_NEIGHBOR_COUNT] = ivec2[ADAPTIVE_EDGE_NEIGHBOR_COUNT](
    ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1), ivec2(-1, -1), ivec2(1, -1), ivec2(-1, 1), ivec2(1, 1),
    ivec2(-2, 0), ivec2(2, 0), ivec2(0, -2), ivec2(0, 2));

in vec2 v_uv;

layout(location = 0) out uvec4 edge_mask;

uniform ivec2 render_size;
uniform sampler2D adaptive_center_color_tex;
uniform usampler2D adaptive_hit_metadata_tex;

bool is_pixel_inside_adaptive_edge_image(ivec2 px, ivec2 size) {
    return all(greaterThanEqual(px, ivec2(0))) && all(lessThan(px, size));
}

float color_luminance(vec3 color) {
    return dot(color, ADAPTIVE_EDGE_LUMINANCE_WEIGHTS);
}

// Sky depths carry no distance to compare; a sky pixel beside terrain is caught by its hit kind.
uint classify_adaptive_depth_edge(float center_depth, float neighbor_depth) {
    if (center_depth >= HIT_T_INFINITY * 0.5 || neighbor_depth >= HIT_T_INFINITY * 0.5) {
        return ADAPTIVE_EDGE_NONE;
    }
    float scale = max(1.0, min(center_depth, neighbor_depth));
    float threshold = max(ADAPTIVE_AA_DEPTH_EDGE_ABSOLUTE_THRESHOLD, ADAPTIVE_AA_DEPTH_EDGE_RELATIVE_THRESHOLD * scale);
    float difference = abs(center_depth - neighbor_depth);
    if (difference <= threshold) {
        return ADAPTIVE_EDGE_NONE;
    }
    return difference > threshold * ADAPTIVE_AA_STRONG_DEPTH_EDGE_MULTIPLIER ? ADAPTIVE_EDGE_STRONG : ADAPTIVE_EDGE_WEAK;
}

uint classify_adaptive_metadata_edge(uint center_metadata, uint neighbor_metadata) {
    if (adaptive_metadata_hit_kind(center_metadata) != adaptive_metadata_hit_kind(neighbor_metadata)) {
        return ADAPTIVE_EDGE_STRONG;
    }
    if (adaptive_metadata_block_type(center_metadata) != adaptive_metadata_block_type(neighbor_metadata)
        || adaptive_metadata_face_code(center_metadata) != adaptive_metadata_face_code(neighbor_metadata)) {
        return ADAPTIVE_EDGE_WEAK;
    }
    return ADAPTIVE_EDGE_NONE;
}

// Colour alone never makes a strong edge; a neighbour outside the target is no edge.
uint classify_adaptive_edge_to_neighbor(ivec2 px, ivec2 offset, ivec2 size) {
    ivec2 neighbor_px = px + offset;
    if (!is_pixel_inside_adaptive_edge_image(neighbor_px, size)) {
        return ADAPTIVE_EDGE_NONE;
    }
    vec4 center = texelFetch(adaptive_center_color_tex, px, 0);
    vec4 neighbor = texelFetch(adaptive_center_color_tex, neighbor_px, 0);
    uint strength = classify_adaptive_metadata_edge(texelFetch(adaptive_hit_metadata_tex, px, 0).r,
                                                    texelFetch(adaptive_hit_metadata_tex, neighbor_px, 0).r);
    strength = max(strength, classify_adaptive_depth_edge(center.a, neighbor.a));
    if (abs(color_luminance(center.rgb) - color_luminance(neighbor.rgb)) > ADAPTIVE_AA_COLOR_EDGE_THRESHOLD) {
        strength = max(strength, ADAPTIVE_EDGE_WEAK);
    }
    return strength;
}

void write_adaptive_edge_mask(ivec2 px, ivec2 size) {
    uint strength = ADAPTIVE_EDGE_NONE;
    for (int i = 0; i < ADAPTIVE_EDGE_NEIGHBOR_COUNT; ++i) {
        strength = max(strength, classify_adaptive_edge_to_neighbor(px, ADAPTIVE_EDGE_NEIGHBOR_OFFSETS[i], size));
    }
    edge_mask = uvec4(strength, 0u, 0u, 0u);
}

void main() {
    ivec2 size = render_size;
    ivec2 px = min(ivec2(v_uv * vec2(size)), size - ivec2(1));
    if (px.x >= size.x || px.y >= size.y) {
        return;
    }
    write_adaptive_edge_mask(px, size);
}
