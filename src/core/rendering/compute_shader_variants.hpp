// The registry of compute ray-tracer variants: every separately compiled program of the compute
// backend named once, with the name under which it is logged and cached, the entry file it is
// built from and the renderer field that holds it; and the two anti-aliasing families of the
// full-quality variants. Constant data only: every function returns the same on every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_values.hpp"

namespace voxmire {

enum class ComputeShaderFamily { UNIFORM, ADAPTIVE };
inline constexpr std::array<std::string_view, 2> COMPUTE_SHADER_FAMILY_TEXT = {"uniform", "adaptive"};

constexpr std::string_view to_text(ComputeShaderFamily family) {
    return COMPUTE_SHADER_FAMILY_TEXT[static_cast<std::size_t>(family)];
}
// The member whose text is exactly `text` (case-sensitive); anything else is an ArgumentError.
ComputeShaderFamily compute_shader_family_from_text(std::string_view text);

// The triple in which the binary loaders, the keep-path planner and the precompile handle a
// variant: (diagnostic name, entry file, renderer field).
struct ShaderBinaryVariantEntry {
    std::string_view diagnostic_name;
    std::string_view shader_name;
    std::string_view attribute_name;
    bool operator==(const ShaderBinaryVariantEntry&) const = default;
};

struct ComputeShaderVariant {
    // The name in logs, diagnostics and timing reports, and inside the program-binary cache key:
    // renaming a variant makes its cached binaries unreachable.
    std::string_view diagnostic_name;
    // The entry file below "assets" / "shaders".
    std::string_view shader_name;
    // The renderer field that holds the compiled program.
    std::string_view attribute_name;

    constexpr ShaderBinaryVariantEntry as_binary_cache_entry() const {
        return {diagnostic_name, shader_name, attribute_name};
    }
    bool operator==(const ComputeShaderVariant&) const = default;
};

// The nine full ray-tracer variants: final uniform, final adaptive, adaptive centre; each in
// the order normal, underwater, sky.
const std::vector<ComputeShaderVariant>& compute_raytracer_variants();
const std::vector<std::string_view>& compute_raytracer_variant_names();
const ComputeShaderVariant& compute_startup_basic_variant();
const ComputeShaderVariant& compute_adaptive_edge_variant();

// ADAPTIVE for the adaptive mode with more than one sample, UNIFORM otherwise. The text form
// takes the mode's own text; any other text is an ArgumentError.
ComputeShaderFamily compute_shader_family_for_antialiasing(AntialiasingMode mode, std::int64_t samples = 2);
ComputeShaderFamily compute_shader_family_for_antialiasing(std::string_view mode, std::int64_t samples = 2);

ComputeShaderFamily inactive_compute_shader_family(ComputeShaderFamily family);

// UNIFORM: the three final uniform variants; ADAPTIVE: the three final adaptive variants, the
// three adaptive centre variants, then the adaptive edge variant.
const std::vector<ComputeShaderVariant>& compute_shader_variants_for_family(ComputeShaderFamily family);
std::vector<ShaderBinaryVariantEntry> compute_shader_binary_variant_entries_for_family(ComputeShaderFamily family);
// The uniform family's entries followed by the adaptive family's (ten). Callers that need the
// start-up basic variant beside them put its entry in front themselves.
std::vector<ShaderBinaryVariantEntry> compute_shader_binary_variant_entries();

}  // namespace voxmire
