#version 430 core
// fixture entry
  #include   "raytracer/common/a.glsl"   
#include"raytracer/common/b.glsl"
layout(local_size_x = 1) in;

#include "raytracer/common/b.glsl"
void main() {}
