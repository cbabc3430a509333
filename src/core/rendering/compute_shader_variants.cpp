/*
 * Names each compute program once as a constant triple and builds the lists that the loader and
 * the binary cache read from those constants: the nine full ray-tracer variants, their names, the
 * two anti-aliasing families and their cache entries. Family text maps to the enum by position in
 * COMPUTE_SHADER_FAMILY_TEXT. The variant and name lists are function-local statics, built on
 * first call and returned by reference. The entry vectors are rebuilt on each call.
 */
#include "core/rendering/compute_shader_variants.hpp"

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

// Every list below copies these constants by value, so a variant's three names are set only here.
// Changing a diagnostic name here changes it in every list and in its cache key.
constexpr ComputeShaderVariant FINAL_UNIFORM_NORMAL{"raytracer.final.uniform.normal",
                                                    "raytracer_final_uniform_normal.comp",
                                                    "compute_prog_final_uniform_normal"};
constexpr ComputeShaderVariant FINAL_UNIFORM_UNDERWATER{"raytracer.final.uniform.underwater",
                                                        "raytracer_final_uniform_underwater.comp",
                                                        "compute_prog_final_uniform_underwater"};
constexpr ComputeShaderVariant FINAL_UNIFORM_SKY{"raytracer.final.uniform.sky", "raytracer_final_uniform_sky.comp",
                                                 "compute_prog_final_uniform_sky"};
constexpr ComputeShaderVariant FINAL_ADAPTIVE_NORMAL{"raytracer.final.adaptive.normal",
                                                     "raytracer_final_adaptive_normal.comp",
                                                     "compute_prog_final_adaptive_normal"};
constexpr ComputeShaderVariant FINAL_ADAPTIVE_UNDERWATER{"raytracer.final.adaptive.underwater",
                                                         "raytracer_final_adaptive_underwater.comp",
                                                         "compute_prog_final_adaptive_underwater"};
constexpr ComputeShaderVariant FINAL_ADAPTIVE_SKY{"raytracer.final.adaptive.sky", "raytracer_final_adaptive_sky.comp",
                                                  "compute_prog_final_adaptive_sky"};
// The centre variants carry "center" without "adaptive" in their names but not in their files;
// both forms are part of their identity.
constexpr ComputeShaderVariant CENTER_NORMAL{"raytracer.center.normal", "raytracer_adaptive_center_normal.comp",
                                             "compute_prog_adaptive_center_normal"};
constexpr ComputeShaderVariant CENTER_UNDERWATER{"raytracer.center.underwater",
                                                 "raytracer_adaptive_center_underwater.comp",
                                                 "compute_prog_adaptive_center_underwater"};
constexpr ComputeShaderVariant CENTER_SKY{"raytracer.center.sky", "raytracer_adaptive_center_sky.comp",
                                          "compute_prog_adaptive_center_sky"};
// The edge program is in none of the ray-tracer lists, but it is the last member of the adaptive
// family, so its entry travels with that family.
constexpr ComputeShaderVariant ADAPTIVE_EDGE{"adaptive_edge", "adaptive_edge.comp", "adaptive_edge_prog"};
// The start-up basic program belongs to no list, and compute_shader_binary_variant_entries leaves
// it out.
constexpr ComputeShaderVariant STARTUP_BASIC{"raytracer.startup.basic", "raytracer_startup_basic.comp",
                                             "compute_prog_startup_basic"};

// Keeps input order, with one entry per variant; an empty input gives an empty vector.
std::vector<ShaderBinaryVariantEntry> entries_of(const std::vector<ComputeShaderVariant>& variants) {
    std::vector<ShaderBinaryVariantEntry> entries;
    for (const ComputeShaderVariant& variant : variants) {
        entries.push_back(variant.as_binary_cache_entry());
    }
    return entries;
}

}  // namespace

// Works only because the text array's order matches the enum's declaration order: index 0
// "uniform" becomes UNIFORM and index 1 "adaptive" becomes ADAPTIVE. Matching is exact, so
// "Uniform" throws.
ComputeShaderFamily compute_shader_family_from_text(std::string_view text) {
    for (std::size_t index = 0; index < COMPUTE_SHADER_FAMILY_TEXT.size(); ++index) {
        if (COMPUTE_SHADER_FAMILY_TEXT[index] == text) {
            return static_cast<ComputeShaderFamily>(index);
        }
    }
    throw ArgumentError(fmt::format("{} is not a valid ComputeShaderFamily", repr_text(text)));
}

// The initialiser runs once, on first call; every later call returns the same vector.
const std::vector<ComputeShaderVariant>& compute_raytracer_variants() {
    static const std::vector<ComputeShaderVariant> variants = {
        FINAL_UNIFORM_NORMAL,  FINAL_UNIFORM_UNDERWATER,  FINAL_UNIFORM_SKY, FINAL_ADAPTIVE_NORMAL, FINAL_ADAPTIVE_UNDERWATER,
        FINAL_ADAPTIVE_SKY,    CENTER_NORMAL,             CENTER_UNDERWATER, CENTER_SKY};
    return variants;
}

// Built from compute_raytracer_variants in its order, so index i names the variant at index i. The
// views point at string literals, which live for the whole program.
const std::vector<std::string_view>& compute_raytracer_variant_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> result;
        for (const ComputeShaderVariant& variant : compute_raytracer_variants()) {
            result.push_back(variant.diagnostic_name);
        }
        return result;
    }();
    return names;
}

const ComputeShaderVariant& compute_startup_basic_variant() { return STARTUP_BASIC; }
const ComputeShaderVariant& compute_adaptive_edge_variant() { return ADAPTIVE_EDGE; }

// For example, ADAPTIVE with 4 samples gives ADAPTIVE, ADAPTIVE with 1 sample gives UNIFORM, and
// any other mode gives UNIFORM whatever the sample count.
ComputeShaderFamily compute_shader_family_for_antialiasing(AntialiasingMode mode, std::int64_t samples) {
    return mode == AntialiasingMode::ADAPTIVE && samples > 1 ? ComputeShaderFamily::ADAPTIVE
                                                             : ComputeShaderFamily::UNIFORM;
}

// The text is parsed first, so unknown text throws before the sample count is looked at.
ComputeShaderFamily compute_shader_family_for_antialiasing(std::string_view mode, std::int64_t samples) {
    const std::optional<AntialiasingMode> parsed = antialiasing_mode_from_text(mode);
    if (!parsed) {
        throw ArgumentError(fmt::format("{} is not a valid AntialiasingMode", repr_text(mode)));
    }
    return compute_shader_family_for_antialiasing(*parsed, samples);
}

ComputeShaderFamily inactive_compute_shader_family(ComputeShaderFamily family) {
    return family == ComputeShaderFamily::UNIFORM ? ComputeShaderFamily::ADAPTIVE : ComputeShaderFamily::UNIFORM;
}

// The three uniform variants plus the seven adaptive ones cover all nine ray-tracer variants plus
// the edge program.
const std::vector<ComputeShaderVariant>& compute_shader_variants_for_family(ComputeShaderFamily family) {
    static const std::vector<ComputeShaderVariant> uniform = {FINAL_UNIFORM_NORMAL, FINAL_UNIFORM_UNDERWATER,
                                                              FINAL_UNIFORM_SKY};
    static const std::vector<ComputeShaderVariant> adaptive = {
        FINAL_ADAPTIVE_NORMAL, FINAL_ADAPTIVE_UNDERWATER, FINAL_ADAPTIVE_SKY, CENTER_NORMAL,
        CENTER_UNDERWATER,     CENTER_SKY,                ADAPTIVE_EDGE};
    return family == ComputeShaderFamily::UNIFORM ? uniform : adaptive;
}

std::vector<ShaderBinaryVariantEntry> compute_shader_binary_variant_entries_for_family(ComputeShaderFamily family) {
    return entries_of(compute_shader_variants_for_family(family));
}

// The result holds 3 uniform entries followed by 7 adaptive ones, 10 in all.
std::vector<ShaderBinaryVariantEntry> compute_shader_binary_variant_entries() {
    std::vector<ShaderBinaryVariantEntry> entries = compute_shader_binary_variant_entries_for_family(ComputeShaderFamily::UNIFORM);
    for (const ShaderBinaryVariantEntry& entry :
         compute_shader_binary_variant_entries_for_family(ComputeShaderFamily::ADAPTIVE)) {
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace voxmire
