/*
 * Lists the six ray-tracer variants and builds one variant's fragment text by inserting four
 * defines into the shared source, timing that insertion. The variants differ only in three
 * booleans, and the four defines come from them. The adaptive-centre pass define is always the
 * negation of the final-pass define, so exactly one pass define is set.
 */
#include "core/rendering/macos/shader_variants.hpp"

#include <chrono>

#include "core/shader_compiler/shader_source.hpp"

namespace voxmire {

std::array<MacOSRaytracerVariant, MACOS_RAYTRACER_VARIANT_COUNT> macos_raytracer_variants(
    bool enable_sky_column_top_prefix) {
    const bool sky_prefix = enable_sky_column_top_prefix;
    return {{
        {"raytracer.final.normal", "raytrace_prog_final_normal", false, false, true},
        {"raytracer.final.underwater", "raytrace_prog_final_underwater", true, false, true},
        {"raytracer.final.sky", "raytrace_prog_final_sky", false, sky_prefix, true},
        {"raytracer.center.normal", "raytrace_prog_adaptive_center_normal", false, false, false},
        {"raytracer.center.underwater", "raytrace_prog_adaptive_center_underwater", true, false, false},
        {"raytracer.center.sky", "raytrace_prog_adaptive_center_sky", false, sky_prefix, false},
    }};
}

MacOSRaytracerFragment build_macos_raytracer_fragment(std::string_view base_fragment_source,
                                                      const MacOSRaytracerVariant& variant) {
    // The clock starts before the define list is built, so the reported milliseconds cover
    // building the list as well as inserting it.
    const auto start = std::chrono::steady_clock::now();
    const ShaderDefines defines{
        {"ENABLE_UNDERWATER_WATER_EXIT", variant.underwater},
        {"ENABLE_COLUMN_TOP_PREFIX", variant.column_top},
        {"RAYTRACE_PASS_FINAL", variant.final_pass},
        {"RAYTRACE_PASS_ADAPTIVE_CENTER", !variant.final_pass},
    };
    MacOSRaytracerFragment fragment;
    fragment.source = build_shader_variant_source(base_fragment_source, defines);
    fragment.define_insertion_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return fragment;
}

}  // namespace voxmire
