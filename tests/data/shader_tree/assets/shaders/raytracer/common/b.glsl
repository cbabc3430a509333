#include "shared.glsl"
float b_value() { return 2.0; }