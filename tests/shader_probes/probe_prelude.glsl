// The head every probe over the ray tracer's pieces starts with: its constants, types, shader
// interface and math helpers, in the programs' own include order, and the buffer of the cases
// (read) and answers (written) with the number of cases the test dispatched. A probe defines
// its switches before including it.
#include "../../assets/shaders/raytracer/common/constants.glsl"
#include "../../assets/shaders/raytracer/common/types.glsl"
#include "../../assets/shaders/raytracer/common/shader_interface.glsl"
#include "../../assets/shaders/raytracer/common/math_utils.glsl"

layout(std430, binding = 0) buffer ProbeBuffer {
    uvec4 probe_data[];
};
uniform int probe_case_count;

// The first slot of this invocation's case (work groups of 256 invocations along X), or -1 for an
// invocation past the last case.
int probe_case_base(int case_slots) {
    int index = int(gl_WorkGroupID.x) * 256 + int(gl_LocalInvocationIndex);
    return index < probe_case_count ? index * case_slots : -1;
}
