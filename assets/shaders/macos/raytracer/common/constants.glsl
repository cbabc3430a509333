// Compile-time switches and named constants of the fragment ray tracer. Switch defaults are
// guarded so that a define made earlier (by the root or the variant defines) wins. There is no
// distance field and no box list here, so the shared files see their switches off and their
// constants do not exist; the coarse mask holds category bits only (no pass writes distances
// here), and no transmission is bounded.
// ENABLE_UNDERWATER_WATER_EXIT and ENABLE_COLUMN_TOP_PREFIX come from the root.
#define HAS_COARSE_DISTANCE_FIELDS 0
#define HAS_DYNAMIC_BOX_LISTS 0
#define ENABLE_COARSE_DISTANCE_SKIP 0
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
#include "../../../raytracer/common/constants_shared.glsl"
