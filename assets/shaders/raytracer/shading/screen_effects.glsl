// The crosshair, drawn into the final image after anti-aliasing so that it stays sharp. It is
// measured in render-target pixels from integer pixel coordinates to the target's centre, which
// makes the bars 3 pixels thick and 19 long on an even dimension, 2 and 20 on an odd one.

vec3 apply_crosshair(ivec2 px, ivec2 size, vec3 color) {
    vec2 offset = abs(vec2(px) - vec2(size) * 0.5);
    bool vertical_bar = offset.x < CROSSHAIR_THICKNESS && offset.y < CROSSHAIR_HALF_LENGTH;
    bool horizontal_bar = offset.y < CROSSHAIR_THICKNESS && offset.x < CROSSHAIR_HALF_LENGTH;
    if (vertical_bar || horizontal_bar) {
        return mix(color, CROSSHAIR_COLOR, CROSSHAIR_BLEND_FACTOR);
    }
    return color;
}
