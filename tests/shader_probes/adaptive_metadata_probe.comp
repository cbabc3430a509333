#version 430 core
// Packs (hit kind, block id, face index) of each case and unpacks the word again.
// In: slot.xyz = kind, block, face (signed). Out: word, kind, block id, face code.
#include "../../assets/shaders/raytracer/common/constants.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"

layout(local_size_x = 256) in;

layout(std430, binding = 0) buffer ProbeBuffer {
    uvec4 probe_data[];
};
uniform int probe_case_count;

void main() {
    int index = int(gl_GlobalInvocationID.x);
    if (index >= probe_case_count) {
        return;
    }
    uvec4 slot = probe_data[index];
    uint word = pack_adaptive_hit_metadata(int(slot.x), slot.y, int(slot.z));
    probe_data[index] = uvec4(word, adaptive_metadata_hit_kind(word), adaptive_metadata_block_type(word),
                              adaptive_metadata_face_code(word));
}
