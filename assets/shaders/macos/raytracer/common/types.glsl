// The ray tracer's records and their helpers, those of the compute programs; the hit kinds they
// use open the file here because this program's constants leave them out.

// Hit kinds: what the camera ray met first.
const int HIT_KIND_SKY = 0;
const int HIT_KIND_VOXEL = 1;
const int HIT_KIND_WATER = 2;
const int HIT_KIND_ENTITY = 3;
const int HIT_KIND_VIEWMODEL = 4;

#include "../../../raytracer/common/types.glsl"
