#version 430 core
// Hit-lighting probe with the sun light of the full programs.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
#include "lighting_probe.glsl"
