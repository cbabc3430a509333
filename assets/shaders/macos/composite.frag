#version 410 core
// The presentation pass: the ray tracer's linear image, optionally smoothed by FXAA, then gamma
// corrected, then the HUD blended over it. The HUD is drawn as authored: it is neither smoothed
// nor gamma corrected. The backend sets each sampler to its texture unit.
in vec2 v_uv;

out vec4 final_color;

uniform sampler2D tex;
uniform sampler2D hud_tex;
uniform bool fxaa_enabled;
uniform bool hud_enabled;
uniform float gamma_correction;

const float FXAA_REDUCE_MIN = 1.0 / 128.0;
const float FXAA_REDUCE_MUL = 1.0 / 8.0;
const float FXAA_SPAN_MAX = 8.0;
const vec3 PRESENT_LUMINANCE_WEIGHTS = vec3(0.299, 0.587, 0.114);

vec3 apply_gamma_correction(vec3 colour) {
    return pow(max(colour, vec3(0.0)), vec3(1.0 / gamma_correction));
}

// Clamped half a texel inside the image, so no lookup blends in a wrapped or border texel.
vec3 sample_scene(vec2 uv) {
    vec2 half_texel = 0.5 / vec2(textureSize(tex, 0));
    return texture(tex, clamp(uv, half_texel, vec2(1.0) - half_texel)).rgb;
}

float present_luminance(vec3 colour) {
    return dot(colour, PRESENT_LUMINANCE_WEIGHTS);
}

vec3 apply_fxaa(vec2 uv) {
    vec2 texel = 1.0 / vec2(textureSize(tex, 0));
    vec3 rgb_nw = sample_scene(uv + vec2(-1.0, -1.0) * texel);
    vec3 rgb_ne = sample_scene(uv + vec2(1.0, -1.0) * texel);
    vec3 rgb_sw = sample_scene(uv + vec2(-1.0, 1.0) * texel);
    vec3 rgb_se = sample_scene(uv + vec2(1.0, 1.0) * texel);
    vec3 rgb_m = sample_scene(uv);
    float luma_nw = present_luminance(rgb_nw);
    float luma_ne = present_luminance(rgb_ne);
    float luma_sw = present_luminance(rgb_sw);
    float luma_se = present_luminance(rgb_se);
    float luma_m = present_luminance(rgb_m);
    float luma_min = min(luma_m, min(min(luma_nw, luma_ne), min(luma_sw, luma_se)));
    float luma_max = max(luma_m, max(max(luma_nw, luma_ne), max(luma_sw, luma_se)));

    vec2 direction = vec2(-((luma_nw + luma_ne) - (luma_sw + luma_se)), (luma_nw + luma_sw) - (luma_ne + luma_se));
    float reduce = max((luma_nw + luma_ne + luma_sw + luma_se) * (0.25 * FXAA_REDUCE_MUL), FXAA_REDUCE_MIN);
    float scale = 1.0 / (min(abs(direction.x), abs(direction.y)) + reduce);
    direction = clamp(direction * scale, vec2(-FXAA_SPAN_MAX), vec2(FXAA_SPAN_MAX)) * texel;

    vec3 rgb_a = 0.5 * (sample_scene(uv + direction * (1.0 / 3.0 - 0.5))
                        + sample_scene(uv + direction * (2.0 / 3.0 - 0.5)));
    vec3 rgb_b = rgb_a * 0.5 + 0.25 * (sample_scene(uv - direction * 0.5) + sample_scene(uv + direction * 0.5));
    float luma_b = present_luminance(rgb_b);
    return (luma_b < luma_min || luma_b > luma_max) ? rgb_a : rgb_b;
}

void main() {
    vec3 scene = fxaa_enabled ? apply_fxaa(v_uv) : sample_scene(v_uv);
    vec3 corrected = apply_gamma_correction(scene);
    if (!hud_enabled) {
        final_color = vec4(corrected, 1.0);
        return;
    }
    vec4 hud = texture(hud_tex, v_uv);
    final_color = vec4(mix(corrected, hud.rgb, hud.a), 1.0);
}
