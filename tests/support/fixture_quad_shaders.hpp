// A small stand-in for the presentation program: the game's blend order (output with gamma, then
// the HUD over it by its alpha) with every composite uniform active, so tests that do not look at
// FXAA compile it in milliseconds.
#pragma once

namespace voxmire::testing {

inline constexpr const char* FIXTURE_QUAD_VERT = R"(#version 430 core
in vec2 in_vert;
in vec2 in_uv;
out vec2 uv;
void main() { uv = in_uv; gl_Position = vec4(in_vert, 0.0, 1.0); }
)";

inline constexpr const char* FIXTURE_QUAD_FRAG = R"(#version 430 core
in vec2 uv;
out vec4 frag_color;
uniform sampler2D tex;
uniform sampler2D hud_tex;
uniform bool fxaa_enabled;
uniform bool hud_enabled;
uniform float gamma_correction;
void main() {
    vec3 color = pow(max(texture(tex, uv).rgb, vec3(0.0)), vec3(1.0 / gamma_correction));
    if (hud_enabled) {
        vec4 hud = texture(hud_tex, uv);
        color = mix(color, hud.rgb, hud.a);
    }
    // FXAA is not modelled; the flag is read (never true with a valid gamma) so it stays an
    // active uniform that the composite setters reach.
    if (fxaa_enabled && gamma_correction < 0.0) {
        color = vec3(0.0);
    }
    frag_color = vec4(color, 1.0);
}
)";

}  // namespace voxmire::testing
