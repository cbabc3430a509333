#version 430 core
// Adaptive anti-aliasing, second pass: marks every pixel of the centre images as no edge, weak
// edge or strong edge against twelve neighbours. Each work group first copies its 16 x 16 pixels
// and a 2-pixel border into shared memory, so an image texel is read once per group instead of
// up to thirteen times.

// The packed metadata word's layout; this program does not include the ray tracer's constants.
const uint ADAPTIVE_METADATA_FIELD_MASK = 255u;
const uint ADAPTIVE_METADATA_BLOCK_TYPE_SHIFT = 8u;
const uint ADAPTIVE_METADATA_FACE_CODE_SHIFT = 16u;
const uint ADAPTIVE_METADATA_FACE_MASK = 15u;

#include "raytracer/aa/adaptive_metadata.glsl"

const float HIT_T_INFINITY = 1e30;
const uint ADAPTIVE_EDGE_NONE = 0u;
const uint ADAPTIVE_EDGE_WEAK = 1u;
const uint ADAPTIVE_EDGE_STRONG = 2u;
const float ADAPTIVE_AA_COLOR_EDGE_THRESHOLD = 0.08;
const float ADAPTIVE_AA_DEPTH_EDGE_ABSOLUTE_THRESHOLD = 0.05;
const float ADAPTIVE_AA_DEPTH_EDGE_RELATIVE_THRESHOLD = 0.02;
const float ADAPTIVE_AA_STRONG_DEPTH_EDGE_MULTIPLIER = 4.0;
const int ADAPTIVE_EDGE_WORKGROUP_SIZE = 16;
const int ADAPTIVE_EDGE_RADIUS = 2;
const int ADAPTIVE_EDGE_TILE_SIZE = 20;
const int ADAPTIVE_EDGE_TILE_PIXEL_COUNT = 400;
const int ADAPTIVE_EDGE_WORKGROUP_PIXEL_COUNT = 256;
const vec3 ADAPTIVE_EDGE_LUMINANCE_WEIGHTS = vec3(0.299, 0.587, 0.114);
// Distance 1 first, then distance 2: the outer ring widens the refinement band around thin or
// distant silhouettes.
const int ADAPTIVE_EDGE_NEIGHBOR_COUNT = 12;
const ivec2 ADAPTIVE_EDGE_NEIGHBOR_OFFSETS[ADAPTIVE_EDGE_NEIGHBOR_COUNT] = ivec2[ADAPTIVE_EDGE_NEIGHBOR_COUNT](
    ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1), ivec2(-1, -1), ivec2(1, -1), ivec2(-1, 1), ivec2(1, 1),
    ivec2(-2, 0), ivec2(2, 0), ivec2(0, -2), ivec2(0, 2));

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(rgba32f, binding = 1) readonly uniform image2D adaptive_center_color_image;
layout(r32ui, binding = 2) readonly uniform uimage2D adaptive_hit_metadata_image;
layout(r8ui, binding = 3) writeonly uniform uimage2D adaptive_edge_mask_image;

shared vec4 adaptive_center_color_tile[ADAPTIVE_EDGE_TILE_PIXEL_COUNT];
shared uint adaptive_hit_metadata_tile[ADAPTIVE_EDGE_TILE_PIXEL_COUNT];

int adaptive_edge_tile_index(ivec2 tile_position) {
    return tile_position.y * ADAPTIVE_EDGE_TILE_SIZE + tile_position.x;
}

bool is_pixel_inside_adaptive_edge_image(ivec2 px, ivec2 size) {
    return all(greaterThanEqual(px, ivec2(0))) && all(lessThan(px, size));
}

// Two rounds of 256 entries cover the 400 of the tile. Pixels outside the image read as sky
// (infinite depth, record 0); they are never compared, as neighbours outside count as no edge.
void load_adaptive_edge_tile(ivec2 group_origin, ivec2 size) {
    for (int entry = int(gl_LocalInvocationIndex); entry < ADAPTIVE_EDGE_TILE_PIXEL_COUNT;
         entry += ADAPTIVE_EDGE_WORKGROUP_PIXEL_COUNT) {
        ivec2 tile_position = ivec2(entry % ADAPTIVE_EDGE_TILE_SIZE, entry / ADAPTIVE_EDGE_TILE_SIZE);
        ivec2 px = group_origin + tile_position - ivec2(ADAPTIVE_EDGE_RADIUS);
        vec4 color_depth = vec4(0.0, 0.0, 0.0, HIT_T_INFINITY);
        uint metadata = 0u;
        if (is_pixel_inside_adaptive_edge_image(px, size)) {
            color_depth = imageLoad(adaptive_center_color_image, px);
            metadata = imageLoad(adaptive_hit_metadata_image, px).r;
        }
        adaptive_center_color_tile[entry] = color_depth;
        adaptive_hit_metadata_tile[entry] = metadata;
    }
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

// Colour alone never makes a strong edge: shading changes inside one surface are refined lightly.
uint classify_adaptive_edge_to_neighbor(ivec2 local_position, ivec2 px, ivec2 offset, ivec2 size) {
    if (!is_pixel_inside_adaptive_edge_image(px + offset, size)) {
        return ADAPTIVE_EDGE_NONE;
    }
    int center_index = adaptive_edge_tile_index(local_position + ivec2(ADAPTIVE_EDGE_RADIUS));
    int neighbor_index = adaptive_edge_tile_index(local_position + ivec2(ADAPTIVE_EDGE_RADIUS) + offset);
    vec4 center = adaptive_center_color_tile[center_index];
    vec4 neighbor = adaptive_center_color_tile[neighbor_index];
    uint strength = classify_adaptive_metadata_edge(adaptive_hit_metadata_tile[center_index],
                                                    adaptive_hit_metadata_tile[neighbor_index]);
    strength = max(strength, classify_adaptive_depth_edge(center.a, neighbor.a));
    if (abs(color_luminance(center.rgb) - color_luminance(neighbor.rgb)) > ADAPTIVE_AA_COLOR_EDGE_THRESHOLD) {
        strength = max(strength, ADAPTIVE_EDGE_WEAK);
    }
    return strength;
}

void write_adaptive_edge_mask(ivec2 px, uint strength) {
    imageStore(adaptive_edge_mask_image, px, uvec4(strength, 0u, 0u, 0u));
}

void main() {
    ivec2 size = imageSize(adaptive_center_color_image);
    ivec2 group_origin = ivec2(gl_WorkGroupID.xy) * ADAPTIVE_EDGE_WORKGROUP_SIZE;
    ivec2 local_position = ivec2(gl_LocalInvocationID.xy);
    ivec2 px = group_origin + local_position;

    // Every invocation, also one beyond the image edge, loads its share and reaches the barrier
    // pair before anyone reads a neighbour; only then may those outside the image leave.
    load_adaptive_edge_tile(group_origin, size);
    memoryBarrierShared();
    barrier();
    if (!is_pixel_inside_adaptive_edge_image(px, size)) {
        return;
    }

    uint strength = ADAPTIVE_EDGE_NONE;
    for (int i = 0; i < ADAPTIVE_EDGE_NEIGHBOR_COUNT; ++i) {
        strength = max(strength, classify_adaptive_edge_to_neighbor(local_position, px, ADAPTIVE_EDGE_NEIGHBOR_OFFSETS[i], size));
    }
    write_adaptive_edge_mask(px, strength);
}
