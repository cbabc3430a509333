// One camera sample of the programs whose camera is above any rendered water surface: up to
// three scene queries (the camera ray and two mirror bounces), the transmitted scene behind a
// water surface the camera ray meets, then the camera medium's view effect and rain.

#include "trace_sample_shared.glsl"
