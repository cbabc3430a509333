#version 430 core
// Shading probe with the start-up program's switches: no disks, clouds or rain.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_CELESTIAL_SKY_OBJECTS 0
#define ENABLE_CELESTIAL_DIRECT_LIGHT 0
#define ENABLE_CLOUDS 0
#define ENABLE_RAIN 0
#define ENABLE_COARSE_DISTANCE_SKIP 0
#include "shading_probe.glsl"
