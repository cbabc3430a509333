// The packed primary-hit word of adaptive anti-aliasing: hit kind in bits 0-7, the block id's
// low byte in bits 8-15, face index + 1 in bits 16-19 (0 for no face).

uint pack_adaptive_hit_metadata(int hit_kind, uint block_type, int face_index) {
    uint kind = uint(clamp(hit_kind, 0, int(ADAPTIVE_METADATA_FIELD_MASK)));
    uint block = block_type & ADAPTIVE_METADATA_FIELD_MASK;
    uint face_code = uint(clamp(face_index, -1, int(ADAPTIVE_METADATA_FACE_MASK) - 1) + 1);
    return kind | (block << ADAPTIVE_METADATA_BLOCK_TYPE_SHIFT) | (face_code << ADAPTIVE_METADATA_FACE_CODE_SHIFT);
}

uint adaptive_metadata_hit_kind(uint word) {
    return word & ADAPTIVE_METADATA_FIELD_MASK;
}

uint adaptive_metadata_block_type(uint word) {
    return (word >> ADAPTIVE_METADATA_BLOCK_TYPE_SHIFT) & ADAPTIVE_METADATA_FIELD_MASK;
}

uint adaptive_metadata_face_code(uint word) {
    return (word >> ADAPTIVE_METADATA_FACE_CODE_SHIFT) & ADAPTIVE_METADATA_FACE_MASK;
}
