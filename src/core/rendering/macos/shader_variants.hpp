// The six ray-tracer programs of the macOS backend: one fragment source built six ways by four
// defines inserted after its version line. Constant data and a pure text function; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace voxmire {

// One ray-tracer program: its switches and the renderer slot that receives it. The switches are
// booleans, so a define value other than 0 or 1 cannot be built.
struct MacOSRaytracerVariant {
    // The program's name in diagnostics and logs.
    std::string_view diagnostic_name;
    // The renderer slot that receives the linked program.
    std::string_view attribute_name;
    bool underwater = false;  // ENABLE_UNDERWATER_WATER_EXIT
    bool column_top = false;  // ENABLE_COLUMN_TOP_PREFIX
    bool final_pass = true;   // RAYTRACE_PASS_FINAL; RAYTRACE_PASS_ADAPTIVE_CENTER is its negation

    bool operator==(const MacOSRaytracerVariant&) const = default;
};

inline constexpr std::size_t MACOS_RAYTRACER_VARIANT_COUNT = 6;

// In compile order: final normal, underwater, sky, then centre normal, underwater, sky. Only the
// sky variants use the column-top prefix, and only when `enable_sky_column_top_prefix` is true;
// otherwise they equal the normal variants.
std::array<MacOSRaytracerVariant, MACOS_RAYTRACER_VARIANT_COUNT> macos_raytracer_variants(
    bool enable_sky_column_top_prefix);

struct MacOSRaytracerFragment {
    std::string source;
    double define_insertion_ms = 0.0;
};

// The base source with ENABLE_UNDERWATER_WATER_EXIT, ENABLE_COLUMN_TOP_PREFIX,
// RAYTRACE_PASS_FINAL and RAYTRACE_PASS_ADAPTIVE_CENTER defined in that order after the version
// line (ArgumentError when the source does not start with one), and the time that took.
MacOSRaytracerFragment build_macos_raytracer_fragment(std::string_view base_fragment_source,
                                                      const MacOSRaytracerVariant& variant);

}  // namespace voxmire
