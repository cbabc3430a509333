// The visible-ray voxel query: window and top-Y clip, the column-top prefix for steep primary
// rays in the sky variants, then the coarse walk. The top-Y clamps open the file.

#include "../../../raytracer/voxels/top_y_clipping.glsl"

#include "../../../raytracer/voxels/voxel_traversal_shared.glsl"
