// Floor division by a positive divisor. Traversal floors with arithmetic shifts instead; these
// serve code whose divisor is not a power of two.

int floor_div_positive(int value, int divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

ivec2 floor_div_positive(ivec2 value, int divisor) {
    return ivec2(floor_div_positive(value.x, divisor), floor_div_positive(value.y, divisor));
}

ivec3 floor_div_positive(ivec3 value, int divisor) {
    return ivec3(floor_div_positive(value.x, divisor), floor_div_positive(value.y, divisor),
                 floor_div_positive(value.z, divisor));
}
