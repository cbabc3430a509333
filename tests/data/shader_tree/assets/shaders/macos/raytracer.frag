#version 410 core
#include "raytracer/tint.glsl"
out vec4 color;
void main() { color = tint(); }
