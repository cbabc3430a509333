// a
#include "shared.glsl"
float a_value() { return shared_value(); }
