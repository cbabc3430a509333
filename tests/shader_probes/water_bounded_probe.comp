#version 430 core
// Water probe as in the bounded program: top-surface transmission ends at 24.0.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 1
#include "water_probe.glsl"
