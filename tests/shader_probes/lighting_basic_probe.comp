#version 430 core
// Hit-lighting probe with the start-up program's switches: no sun light, no clouds.
#define ENABLE_UNDERWATER_WATER_EXIT 0
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
#define ENABLE_CELESTIAL_SKY_OBJECTS 0
#define ENABLE_CELESTIAL_DIRECT_LIGHT 0
#define ENABLE_CLOUDS 0
#define ENABLE_RAIN 0
#include "lighting_probe.glsl"
