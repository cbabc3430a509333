// Adaptive anti-aliasing, first pass: one sample at the pixel centre, kept with its primary hit
// distance and a packed record of what the camera ray met, for the edge pass to compare.

void write_adaptive_center_sample(ivec2 px, ivec2 size) {
    TraceSample center = trace_primary_sample(vec2(px) + vec2(0.5), size);
    imageStore(adaptive_center_color_image, px, vec4(center.color, center.hit_distance));
    uint metadata = pack_adaptive_hit_metadata(center.hit_kind, center.block_type, center.face_index);
    imageStore(adaptive_hit_metadata_image, px, uvec4(metadata, 0u, 0u, 0u));
}
