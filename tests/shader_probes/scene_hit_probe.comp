#version 430 core
// Scene probe of the unbounded roots.
#define ENABLE_COLUMN_TOP_PREFIX 1
#define ENABLE_BOUNDED_TOP_WATER_TRANSMISSION 0
#include "scene_hit_probe.glsl"
