// The coarse walk over 4 x 4 x 4 cells: that of the compute programs, without the distance jumps
// (there is no distance field here, so ENABLE_COARSE_DISTANCE_SKIP is 0).
#include "../../../raytracer/voxels/coarse_dda_shared.glsl"
