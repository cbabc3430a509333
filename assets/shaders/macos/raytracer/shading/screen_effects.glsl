// The crosshair, then the camera medium's view effects, both as the compute programs draw them.

#include "../../../raytracer/shading/screen_effects.glsl"
#include "../../../raytracer/shading/view_effects.glsl"
