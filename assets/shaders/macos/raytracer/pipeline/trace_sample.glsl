// One camera sample of all six variants: up to three scene queries (the camera ray and two
// mirror bounces), the transmitted scene behind a water surface the camera ray meets (or, in the
// underwater variants while the camera is under water, the water-to-air exit), then the camera
// medium's view effect and rain.

#include "../../../raytracer/pipeline/trace_sample_shared.glsl"
