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
