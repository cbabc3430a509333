#version 430 core
// Water probe as in the underwater programs: exit shading, unbounded transmission.
#define ENABLE_UNDERWATER_WATER_EXIT 1
#define ENABLE_COLUMN_TOP_PREFIX 0
#include "water_probe.glsl"
