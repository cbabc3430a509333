// Compile-time switches and named constants of the fragment ray tracer. Switch defaults are
// guarded so that a define made earlier (by the root or the variant defines) wins. There is no
// distance field and no box list here, so their switches and constants do not exist; the coarse
// mask holds category bits only (no pass writes distances here).
// ENABLE_UNDERWATER_WATER_EXIT and ENABLE_COLUMN_TOP_PREFIX come from the root.
#include "../../../raytracer/common/constants_shared.glsl"
