// The coarse walk over 4 x 4 x 4 cells: a mask fetch per cell, distance jumps over empty space,
// the fine walk only inside cells whose category bits the ray can see.
#include "coarse_dda_shared.glsl"
