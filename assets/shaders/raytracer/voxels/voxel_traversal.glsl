// The visible-ray voxel query: window and top-Y clip, the column-top prefix for steep primary
// rays in the sky roots, then the coarse walk.

#include "voxel_traversal_shared.glsl"
