#version 430 core
// Scene probe of the root built with the bounded top-water transmission query.
#define ENABLE_COLUMN_TOP_PREFIX 0
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 1
#include "scene_hit_probe.glsl"
