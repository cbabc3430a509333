// Compile-time switches and named constants shared by the ray tracer and the coarse distance pass.
// Switch defaults are guarded so that a define made earlier (by a root or the compiler) wins.

#ifndef ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
#endif
#ifndef ENABLE_COARSE_DISTANCE_SKIP
#define ENABLE_COARSE_DISTANCE_SKIP 1
#endif
// What these programs have and the fragment backend lacks; the shared files test these.
#define HAS_COARSE_DISTANCE_FIELDS 1
#define HAS_DYNAMIC_BOX_LISTS 1
// ENABLE_UNDERWATER_WATER_EXIT and ENABLE_COLUMN_TOP_PREFIX have no default: every ray-tracer
// root defines both, and code under them is tested with #ifdef first so the coarse distance pass,
// which defines neither, still compiles.
#include "constants_shared.glsl"

// Box lists.
const int BOX_BUFFER_CAPACITY = 1024;
const int PRIMARY_BOX_TILE_CAPACITY = 576;
const int DYNAMIC_BOX_RAY_LIST_FULL = 0;
const int DYNAMIC_BOX_RAY_LIST_PRIMARY = 1;

// Hit kinds: what the camera ray met first.
const int HIT_KIND_SKY = 0;
const int HIT_KIND_VOXEL = 1;
const int HIT_KIND_WATER = 2;
const int HIT_KIND_ENTITY = 3;
const int HIT_KIND_VIEWMODEL = 4;

// Coarse mask byte: the category bits above, the empty-space distance in the high nibble.
const uint COARSE_MASK_CATEGORY_BITS = 15u;
const uint COARSE_DISTANCE_SHIFT = 4u;
const uint COARSE_DISTANCE_MAX = 15u;

// Sun shadow distances of water-only coarse cells, two nibbles of one 16-bit texel.
const uint COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT = 0u;
const uint COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT = 4u;

