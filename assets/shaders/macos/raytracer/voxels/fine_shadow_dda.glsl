// Boolean voxel walks of shadow rays: those of the compute programs, without the sun's Y-Z plane
// walk (every shadow ray takes the general walk here).
#include "../../../raytracer/voxels/fine_shadow_dda_shared.glsl"
