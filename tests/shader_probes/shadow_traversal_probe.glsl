// Body of the shadow traversal probes: one ray per invocation. Slots of a case:
//   0: origin xyz, flags (bit 0 directional sun path, bit 1 ignore the local player, bit 2
//      suppress the contextual water distance, bits 8-15 the sun distance shift) as an integer
//   1: direction xyz, max_t
//   2: answers: voxel occlusion, full occlusion, coarse iterations of the voxel query, primitive tests
// The root defines the switches first; camera_in_lava is set by the test. The primitive half is a
// stand-in answering `probe_primitive_occluded`, so the order of the two halves shows.
int probe_coarse_iterations = 0;
int probe_primitive_tests = 0;
#define COUNT_COARSE_DDA_ITERATION() (probe_coarse_iterations++)
#include "probe_prelude.glsl"
#include "../../assets/shaders/raytracer/aa/adaptive_metadata.glsl"
#include "../../assets/shaders/raytracer/voxels/mapping.glsl"
#include "../../assets/shaders/raytracer/voxels/block_materials.glsl"
#include "../../assets/shaders/raytracer/voxels/dda_helpers.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_visible_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/fine_shadow_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/coarse_dda.glsl"
#include "../../assets/shaders/raytracer/voxels/top_y_clipping.glsl"
#include "../../assets/shaders/raytracer/voxels/voxel_traversal.glsl"
#include "../../assets/shaders/raytracer/voxels/shadow_traversal.glsl"

uniform bool probe_primitive_occluded;

bool is_primitive_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow) {
    probe_primitive_tests++;
    return probe_primitive_occluded;
}

const int CASE_SLOTS = 3;

void main() {
    int base = probe_case_base(CASE_SLOTS);
    if (base < 0) {
        return;
    }
    vec4 a = uintBitsToFloat(probe_data[base]);
    vec4 b = uintBitsToFloat(probe_data[base + 1]);
    uint flags = probe_data[base].w;
    Ray ray = Ray(a.xyz, b.xyz);
    bool directional = (flags & 1u) != 0u;
    bool ignore_local_player = (flags & 2u) != 0u;
    bool suppress_water_distance = (flags & 4u) != 0u;
    uint sun_distance_shift = (flags >> 8u) & 255u;
    bool voxel = is_voxel_shadow_occluded(ray, b.w, directional, sun_distance_shift, suppress_water_distance);
    int voxel_iterations = probe_coarse_iterations;
    bool full = is_shadow_occluded(ray, b.w, ignore_local_player, directional, sun_distance_shift,
                                   suppress_water_distance);
    probe_data[base + 2] = uvec4(uint(voxel), uint(full), uint(voxel_iterations), uint(probe_primitive_tests));
}
