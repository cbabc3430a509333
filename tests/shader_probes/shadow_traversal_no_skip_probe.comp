#version 430 core
// Shadow traversal probe: coarse distance skip off.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_COARSE_DISTANCE_SKIP 0
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
#include "shadow_traversal_probe.glsl"
