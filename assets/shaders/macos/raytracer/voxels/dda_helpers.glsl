// DDA building blocks of the coarse and column walks: those of the compute programs, without the
// distance jumps and the sun's plane walk (there is no distance field here).
#include "../../../raytracer/voxels/dda_helpers_shared.glsl"
