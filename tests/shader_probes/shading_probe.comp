#version 430 core
// Shading probe with every feature of the full programs: disks, clouds and rain.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#include "shading_probe.glsl"
