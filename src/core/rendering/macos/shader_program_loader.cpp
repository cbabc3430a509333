/*
 * Compiles and links every program of the macOS backend from shader files under one base path,
 * handing each linked program to the host by slot name. compile_programs reads all four source
 * files first, then links the composite program, optionally presents a loading frame, links one
 * program per ray-tracer variant built from the single ray-tracer fragment source, and finally
 * links the adaptive edge program. Every link reuses the one vertex compile source. Aliases are
 * pointed only after the variant slots are filled, and the ray-trace quad is set up last. Each
 * program yields a diagnostic with its readable and compiled text and timings, and the timings are
 * logged only once every step has succeeded.
 */
#include "core/rendering/macos/shader_program_loader.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/macos/shader_variants.hpp"
#include "core/shader_compiler/shader_source.hpp"

namespace voxmire {
namespace {

using MacOSLoaderClock = std::chrono::steady_clock;

// Elapsed time in fractional milliseconds. It uses a steady clock, so changes to the system clock
// cannot skew compile timings.
double macos_loader_ms_since(MacOSLoaderClock::time_point start) {
    return std::chrono::duration<double, std::milli>(MacOSLoaderClock::now() - start).count();
}

constexpr std::string_view MACOS_VERTEX_SHADER = "raytracer.vert";
constexpr std::string_view MACOS_RAYTRACER_SHADER = "raytracer.frag";
constexpr std::string_view MACOS_ADAPTIVE_EDGE_SHADER = "adaptive_edge.frag";
constexpr std::string_view MACOS_COMPOSITE_SHADER = "composite.frag";

// Builds one "name=12.3 ms" piece of the timing log line, rounded to a tenth of a millisecond.
std::string macos_timing_entry(std::string_view name, double ms) { return fmt::format("{}={:.1f} ms", name, ms); }

}  // namespace

// A supplied base path is moved out of the optional. The compaction switch is resolved here, once,
// from the host's default, so every later compile source follows the same setting.
MacOSShaderProgramLoader::MacOSShaderProgramLoader(MacOSProgramHost& renderer,
                                                   std::optional<std::filesystem::path> shader_base_path)
    : renderer_(renderer),
      shader_base_path_(shader_base_path ? std::move(*shader_base_path) : resource_path("assets", "shaders", "macos")),
      compact_(should_compact_shader_compile_source(renderer.compact_shader_compile_source_default())) {}

MacOSShaderProgramLoader::LoadedSource MacOSShaderProgramLoader::load_shader_entry(std::string_view shader_name) const {
    const auto start = MacOSLoaderClock::now();
    LoadedSource loaded;
    // This load time is reported in the diagnostics as include_expansion_ms.
    loaded.source = load_shader_source(shader_base_path_ / shader_name);
    loaded.load_ms = macos_loader_ms_since(start);
    return loaded;
}

MacOSShaderProgramLoader::CompileSource MacOSShaderProgramLoader::make_compile_source(
    const std::string& readable_source) const {
    // With compaction off, the readable text passes through unchanged with zero compaction time
    // and stripped false. The diagnostic's readable and compiled texts are then identical.
    if (!compact_) {
        return {readable_source, 0.0, false};
    }
    const auto start = MacOSLoaderClock::now();
    CompileSource compiled;
    compiled.source = strip_shader_compile_source(readable_source);
    compiled.compaction_ms = macos_loader_ms_since(start);
    compiled.stripped = true;
    return compiled;
}

double MacOSShaderProgramLoader::link_program(std::string_view attribute_name, const CompileSource& vertex,
                                              const std::string& fragment) {
    const auto start = MacOSLoaderClock::now();
    // driver_ms covers only compile and link. The handoff to the host below is not timed.
    // Ownership moves to the host, so the loader keeps no program.
    auto program = GlShaderProgram::graphics(vertex.source, fragment);
    const double driver_ms = macos_loader_ms_since(start);
    renderer_._set_macos_program(attribute_name, std::move(program));
    return driver_ms;
}

ShaderCompileDiagnostic MacOSShaderProgramLoader::stage_pair_diagnostic(
    std::string_view name, const Entry& vertex, const CompileSource& vertex_compile, const Entry& fragment,
    const std::string& fragment_readable, const CompileSource& fragment_compile, double driver_ms,
    double define_insertion_ms) {
    // Both the readable and the compiled text are the vertex text and the fragment text joined by
    // a newline. The two load times are summed, and stripping_enabled is true if either side was
    // stripped.
    return make_shader_compile_diagnostic(
        std::string(name), "vertex+fragment", vertex.loaded.source + "\n" + fragment_readable,
        vertex_compile.source + "\n" + fragment_compile.source, driver_ms,
        {.include_expansion_ms = vertex.loaded.load_ms + fragment.loaded.load_ms,
         .define_insertion_ms = define_insertion_ms,
         .comment_stripping_ms = vertex_compile.compaction_ms + fragment_compile.compaction_ms,
         .stripping_enabled = vertex_compile.stripped || fragment_compile.stripped,
         .modules = {std::string(vertex.name), std::string(fragment.name)}});
}

MacOSShaderProgramCompileResult MacOSShaderProgramLoader::compile_programs(
    const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes) {
    const auto start = MacOSLoaderClock::now();
    MacOSShaderProgramCompileResult result;
    // All four files are read before any link, so a load failure propagates before any program
    // reaches the host.
    const Entry vertex{MACOS_VERTEX_SHADER, load_shader_entry(MACOS_VERTEX_SHADER)};
    const Entry raytracer{MACOS_RAYTRACER_SHADER, load_shader_entry(MACOS_RAYTRACER_SHADER)};
    const Entry edge{MACOS_ADAPTIVE_EDGE_SHADER, load_shader_entry(MACOS_ADAPTIVE_EDGE_SHADER)};
    const Entry composite{MACOS_COMPOSITE_SHADER, load_shader_entry(MACOS_COMPOSITE_SHADER)};
    // Compacted once and shared by every program below.
    const CompileSource vertex_compile = make_compile_source(vertex.loaded.source);

    const CompileSource composite_compile = make_compile_source(composite.loaded.source);
    result.composite_compile_ms = link_program("composite_prog", vertex_compile, composite_compile.source);
    result.diagnostics.push_back(stage_pair_diagnostic("composite", vertex, vertex_compile, composite,
                                                       composite.loaded.source, composite_compile,
                                                       result.composite_compile_ms, 0.0));
    // The composite program is configured and its quad set up straight after linking, so the
    // loading frame below can be drawn with it.
    renderer_._configure_composite_program();
    renderer_._setup_composite_quad();

    if (startup_loading_bytes) {
        renderer_._present_startup_loading_frame(*startup_loading_bytes);
        // Pumping events after the frame lets the window system handle pending events before the
        // long run of variant compiles.
        renderer_._pump_window_events();
    }

    for (const MacOSRaytracerVariant& variant : macos_raytracer_variants(renderer_.enable_sky_column_top_prefix())) {
        // The variant's fragment is the ray-tracer source with that variant's defines inserted.
        // This built text, not the raw file, is the readable fragment in its diagnostic.
        const MacOSRaytracerFragment fragment = build_macos_raytracer_fragment(raytracer.loaded.source, variant);
        const CompileSource fragment_compile = make_compile_source(fragment.source);
        const double driver_ms = link_program(variant.attribute_name, vertex_compile, fragment_compile.source);
        result.diagnostics.push_back(stage_pair_diagnostic(variant.diagnostic_name, vertex, vertex_compile, raytracer,
                                                           fragment.source, fragment_compile, driver_ms,
                                                           fragment.define_insertion_ms));
        // Keyed by diagnostic name, in loop order, for the timing log.
        result.raytracer_compile_ms.emplace_back(std::string(variant.diagnostic_name), driver_ms);
    }

    const CompileSource edge_compile = make_compile_source(edge.loaded.source);
    result.adaptive_edge_compile_ms = link_program("adaptive_edge_prog", vertex_compile, edge_compile.source);
    result.diagnostics.push_back(stage_pair_diagnostic("adaptive_edge", vertex, vertex_compile, edge,
                                                       edge.loaded.source, edge_compile,
                                                       result.adaptive_edge_compile_ms, 0.0));

    // Each alias targets a slot the variant loop must already have filled. "raytrace_prog" and
    // "raytrace_prog_adaptive_center" start on the normal variants as the initial selection.
    renderer_._alias_macos_program("raytrace_prog_normal", "raytrace_prog_final_normal");
    renderer_._alias_macos_program("raytrace_prog_underwater", "raytrace_prog_final_underwater");
    renderer_._alias_macos_program("raytrace_prog_sky", "raytrace_prog_final_sky");
    renderer_._alias_macos_program("raytrace_prog", "raytrace_prog_final_normal");
    renderer_._alias_macos_program("raytrace_prog_adaptive_center", "raytrace_prog_adaptive_center_normal");
    renderer_._setup_raytrace_quad();

    // The total includes the file reads, compaction, every link and the loading-frame
    // presentation.
    result.total_compile_ms = macos_loader_ms_since(start);
    log_compile_timings(result);
    return result;
}

// Entries go out in the order variants, edge, composite, total, e.g. "..., composite=4.2 ms,
// total=310.5 ms".
void MacOSShaderProgramLoader::log_compile_timings(const MacOSShaderProgramCompileResult& result) const {
    std::vector<std::string> entries;
    for (const auto& [name, ms] : result.raytracer_compile_ms) {
        entries.push_back(macos_timing_entry(name, ms));
    }
    entries.push_back(macos_timing_entry("adaptive_edge", result.adaptive_edge_compile_ms));
    entries.push_back(macos_timing_entry("composite", result.composite_compile_ms));
    entries.push_back(macos_timing_entry("total", result.total_compile_ms));
    log_to_channel(LogLevel::Info,
                   fmt::format("[MacOSRenderer] Shader compile/link timings: {}", fmt::join(entries, ", ")));
    // Per-program diagnostics are logged only when a Logger already exists; the timing line above
    // is always sent.
    if (Logger* logger = Logger::existing()) {
        log_shader_compile_diagnostics(*logger, "MacOSRenderer", result.diagnostics, result.total_compile_ms);
    }
}

}  // namespace voxmire
