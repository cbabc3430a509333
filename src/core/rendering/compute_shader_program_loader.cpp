/*
 * Compiles the compute renderer's first programs into the renderer's slots, recording a diagnostic
 * and driver time for each. At startup it builds the quad program and runs its renderer setup,
 * optionally presents a loading screen and builds the coarse distance program. It then builds
 * either the startup-basic variant alone, when the full compile is deferred, or every raytracer
 * variant plus the adaptive edge variant. The startup-basic path tries the program-binary cache
 * first; on a miss or failure it compiles from source and writes that program's binary back, and
 * cache problems only produce warnings.
 */
#include "core/rendering/compute_shader_program_loader.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <chrono>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/compute_shader_variants.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/raw_opengl.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using LoaderClock = std::chrono::steady_clock;

// Milliseconds since start on the steady clock, with fractional precision.
double loader_elapsed_ms_since(LoaderClock::time_point start) {
    return std::chrono::duration<double, std::milli>(LoaderClock::now() - start).count();
}

constexpr std::string_view QUAD_VERTEX_SHADER = "quad.vert";
constexpr std::string_view QUAD_FRAGMENT_SHADER = "quad.frag";
constexpr std::string_view COARSE_DISTANCE_SHADER = "coarse_distance_field.comp";
constexpr std::string_view COARSE_DISTANCE_DIAGNOSTIC = "coarse.distance.field";

// Diagnostic for a single-module compute shader; include and stripping times come from the
// prepared source, and driver_ms comes from the caller.
ShaderCompileDiagnostic compute_diagnostic(std::string_view name, std::string_view shader_name,
                                           const PreparedShaderSource& source, double driver_ms) {
    return make_shader_compile_diagnostic(std::string(name), "compute", source.readable_source, source.compile_source,
                                          driver_ms,
                                          {.include_expansion_ms = source.load_ms,
                                           .comment_stripping_ms = source.compaction_ms,
                                           .stripping_enabled = source.compacted,
                                           .modules = {std::string(shader_name)}});
}

// Warnings for startup cache problems, each followed by a fallback.
void warn_startup_cache(std::string message) { log_to_channel(LogLevel::Warning, std::move(message)); }

}  // namespace

// A "binary" preparation with a load time reports that time; anything else reports the source
// build time, or 0 when there was none. A source fallback after a failed binary load therefore
// reports its build time, not the failed load.
double StartupBasicProgramPreparation::driver_preparation_ms() const {
    if (preparation_kind == "binary" && binary_load_ms) {
        return *binary_load_ms;
    }
    return source_driver_build_ms.value_or(0.0);
}

// The compaction choice is made once here and applies to every source this loader prepares.
ComputeShaderProgramLoader::ComputeShaderProgramLoader(ComputeRenderer& renderer,
                                                       std::optional<std::filesystem::path> shader_dir,
                                                       RawOpenGLFactory raw_opengl_factory)
    : renderer_(renderer),
      shader_dir_(shader_dir ? std::move(*shader_dir) : resource_path("assets", "shaders")),
      raw_opengl_factory_(std::move(raw_opengl_factory)),
      compact_(should_compact_shader_compile_source(RendererBase::COMPACT_SHADER_COMPILE_SOURCE)) {}

// total_compile_ms covers the whole sequence, including any loading-screen present. The loading
// screen is shown only after the quad program is configured and set up, and before the remaining
// compute programs are built.
ComputeShaderProgramCompileResult ComputeShaderProgramLoader::compile_initial_programs(
    const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes, bool defer_full_shader_compile) {
    const auto start = LoaderClock::now();
    ComputeShaderProgramCompileResult result;
    result.deferred_full_compile = defer_full_shader_compile;
    result.quad_compile_ms = compile_quad_program(result.diagnostics);
    renderer_._configure_quad_program();
    renderer_._setup_quad();
    present_startup_loading_if_needed(startup_loading_bytes);
    result.coarse_distance_compile_ms = compile_coarse_distance_program(result.diagnostics);
    if (defer_full_shader_compile) {
        result.startup_basic_preparation = compile_startup_basic_variant(result.diagnostics);
    } else {
        compile_full_compute_programs(result);
    }
    result.total_compile_ms = loader_elapsed_ms_since(start);
    return result;
}

// Nothing happens without bytes. Events are pumped only when SDL's video subsystem is initialized,
// so runs without video skip that call.
void ComputeShaderProgramLoader::present_startup_loading_if_needed(
    const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes) {
    if (!startup_loading_bytes) {
        return;
    }
    renderer_.present_loading_screen(*startup_loading_bytes);
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_PumpEvents();
    }
}

PreparedShaderSource ComputeShaderProgramLoader::load_shader_entry(std::string_view shader_name) const {
    return prepare_shader_compile_source(shader_dir_ / shader_name, compact_);
}

// The timing covers only the driver compile; the program then moves into the renderer slot named
// by attribute_name, and the caller records the diagnostic.
double ComputeShaderProgramLoader::compile_compute_variant(std::string_view attribute_name,
                                                           std::string_view compile_source) {
    const auto start = LoaderClock::now();
    auto program = GlShaderProgram::compute(compile_source);
    const double driver_ms = loader_elapsed_ms_since(start);
    renderer_._set_compiled_compute_shader_program(attribute_name, std::move(program));
    return driver_ms;
}

double ComputeShaderProgramLoader::compile_compute_program_from_source(
    std::string_view diagnostic_name, std::string_view shader_name, std::string_view attribute_name,
    std::vector<ShaderCompileDiagnostic>& diagnostics) {
    const PreparedShaderSource source = load_shader_entry(shader_name);
    const double driver_ms = compile_compute_variant(attribute_name, source.compile_source);
    diagnostics.push_back(compute_diagnostic(diagnostic_name, shader_name, source, driver_ms));
    return driver_ms;
}

// Both sources are prepared before the timer starts, so driver_ms covers only the graphics program
// build. The diagnostic joins the vertex and fragment text with a newline and counts stripping as
// enabled if either source was compacted.
double ComputeShaderProgramLoader::compile_quad_program(std::vector<ShaderCompileDiagnostic>& diagnostics) {
    const PreparedShaderSource vertex = load_shader_entry(QUAD_VERTEX_SHADER);
    const PreparedShaderSource fragment = load_shader_entry(QUAD_FRAGMENT_SHADER);
    const auto start = LoaderClock::now();
    auto program = GlShaderProgram::graphics(vertex.compile_source, fragment.compile_source);
    const double driver_ms = loader_elapsed_ms_since(start);
    renderer_.set_quad_program(std::move(program));
    diagnostics.push_back(make_shader_compile_diagnostic(
        "quad", "vertex+fragment", vertex.readable_source + "\n" + fragment.readable_source,
        vertex.compile_source + "\n" + fragment.compile_source, driver_ms,
        {.include_expansion_ms = vertex.load_ms + fragment.load_ms,
         .comment_stripping_ms = vertex.compaction_ms + fragment.compaction_ms,
         .stripping_enabled = vertex.compacted || fragment.compacted,
         .modules = {std::string(QUAD_VERTEX_SHADER), std::string(QUAD_FRAGMENT_SHADER)}}));
    return driver_ms;
}

double ComputeShaderProgramLoader::compile_coarse_distance_program(std::vector<ShaderCompileDiagnostic>& diagnostics) {
    return compile_compute_program_from_source(COARSE_DISTANCE_DIAGNOSTIC, COARSE_DISTANCE_SHADER,
                                               "coarse_distance_prog", diagnostics);
}

double ComputeShaderProgramLoader::compile_adaptive_edge_variant(std::vector<ShaderCompileDiagnostic>& diagnostics) {
    const ComputeShaderVariant& variant = compute_adaptive_edge_variant();
    return compile_compute_program_from_source(variant.diagnostic_name, variant.shader_name, variant.attribute_name,
                                               diagnostics);
}

// The source arrives already prepared, so only the driver compile is timed here.
double ComputeShaderProgramLoader::compile_raytracer_variant(const ComputeShaderVariant& variant,
                                                             const PreparedShaderSource& source,
                                                             std::vector<ShaderCompileDiagnostic>& diagnostics) {
    const double driver_ms = compile_compute_variant(variant.attribute_name, source.compile_source);
    diagnostics.push_back(compute_diagnostic(variant.diagnostic_name, variant.shader_name, source, driver_ms));
    return driver_ms;
}

// Every raytracer source is prepared before the first driver compile, and sources[i] pairs with
// variants[i]. Compile times are keyed by diagnostic name, and the adaptive edge variant is
// compiled after the raytracer variants.
void ComputeShaderProgramLoader::compile_full_compute_programs(ComputeShaderProgramCompileResult& result) {
    const auto& variants = compute_raytracer_variants();
    std::vector<PreparedShaderSource> sources;
    sources.reserve(variants.size());
    for (const ComputeShaderVariant& variant : variants) {
        sources.push_back(load_shader_entry(variant.shader_name));
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
        result.raytracer_compile_ms[std::string(variants[i].diagnostic_name)] =
            compile_raytracer_variant(variants[i], sources[i], result.diagnostics);
    }
    result.adaptive_edge_compile_ms = compile_adaptive_edge_variant(result.diagnostics);
}

// The diagnostic's driver time is the binary load time when the cache supplied the program, and
// the source build time otherwise.
StartupBasicProgramPreparation ComputeShaderProgramLoader::compile_startup_basic_variant(
    std::vector<ShaderCompileDiagnostic>& diagnostics) {
    const ComputeShaderVariant& variant = compute_startup_basic_variant();
    const PreparedShaderSource source = load_shader_entry(variant.shader_name);
    StartupBasicProgramPreparation preparation = prepare_startup_basic_program(source);
    diagnostics.push_back(
        compute_diagnostic(variant.diagnostic_name, variant.shader_name, source, preparation.driver_preparation_ms()));
    return preparation;
}

// Falls back step by step. If the GL table cannot be built, it compiles from source without
// touching the cache, and cache_lookup_ms then also includes that compile. A failed preflight
// leaves no candidate, and a miss or a failed load ends in compile_and_cache with any load time
// measured so far.
StartupBasicProgramPreparation ComputeShaderProgramLoader::prepare_startup_basic_program(
    const PreparedShaderSource& source) {
    const ComputeShaderVariant& variant = compute_startup_basic_variant();
    const auto table_start = LoaderClock::now();
    std::shared_ptr<RawOpenGL> gl;
    try {
        gl = raw_opengl_factory_ ? raw_opengl_factory_() : std::make_shared<RawOpenGL>();
    } catch (const std::exception& error) {
        warn_startup_cache(fmt::format(
            "Could not initialize startup-basic shader binary caching; compiling through {} instead: {}",
            COMPUTE_RENDERER_OPENGL_BINDING, describe_exception(error)));
        StartupBasicProgramPreparation preparation;
        preparation.preparation_kind = "source";
        preparation.source_driver_build_ms = compile_compute_variant(variant.attribute_name, source.compile_source);
        preparation.cache_lookup_ms = loader_elapsed_ms_since(table_start);
        return preparation;
    }

    double lookup_ms = 0.0;
    std::optional<ShaderBinaryCacheCandidate> candidate;
    const auto preflight_start = LoaderClock::now();
    try {
        // On success, the lookup time is the preflight's own measurement; a miss leaves candidate
        // empty, so the binary step is skipped.
        ShaderBinaryCachePreflightResult preflight =
            preflight_compute_program_binary_cache(variant.diagnostic_name, source.compile_source, gl);
        lookup_ms = preflight.elapsed_ms;
        candidate = std::move(preflight.candidate);
    } catch (const std::exception& error) {
        lookup_ms = loader_elapsed_ms_since(preflight_start);
        warn_startup_cache(fmt::format(
            "Could not inspect the startup-basic shader binary cache; compiling from source instead: {}",
            describe_exception(error)));
    }

    std::optional<double> binary_load_ms;
    if (candidate) {
        const auto load_start = LoaderClock::now();
        try {
            auto program = load_compute_program_binary_cache_candidate(*candidate, gl);
            // Timed before the null check, so a null result still reports its load time.
            binary_load_ms = loader_elapsed_ms_since(load_start);
            // A null program goes to the same handler as a driver error, so both cases invalidate
            // the entry and fall back to source.
            if (!program) {
                throw OpenGLProgramError("startup-basic binary cache returned no program");
            }
            renderer_._set_compiled_compute_shader_program(variant.attribute_name, std::move(program));
            StartupBasicProgramPreparation preparation;
            preparation.preparation_kind = "binary";
            preparation.cache_lookup_ms = lookup_ms;
            preparation.binary_load_ms = binary_load_ms;
            preparation.cache_entry = candidate->entry();
            return preparation;
        } catch (const std::exception& error) {
            if (!binary_load_ms) {
                binary_load_ms = loader_elapsed_ms_since(load_start);
            }
            warn_startup_cache(fmt::format(
                "Could not load the startup-basic shader binary cache; compiling from source instead: {}",
                describe_exception(error)));
            // A removal error is only logged, and the source compile still follows.
            try {
                invalidate_compute_program_binary_cache_candidate(*candidate);
            } catch (const std::exception& invalidate_error) {
                warn_startup_cache(fmt::format("Could not remove the rejected startup-basic shader binary cache entry: {}",
                                               describe_exception(invalidate_error)));
            }
        }
    }
    return compile_and_cache_startup_basic_program(source, gl, lookup_ms, binary_load_ms);
}

// Compiles into the renderer slot first, then writes the cache from the program now in that slot.
// A write failure only warns: the source-compiled program stays installed, and the preparation
// keeps the lookup and failed-load times passed in.
StartupBasicProgramPreparation ComputeShaderProgramLoader::compile_and_cache_startup_basic_program(
    const PreparedShaderSource& source, const std::shared_ptr<RawOpenGL>& gl, double lookup_ms,
    std::optional<double> binary_load_ms) {
    const ComputeShaderVariant& variant = compute_startup_basic_variant();
    StartupBasicProgramPreparation preparation;
    preparation.preparation_kind = "source";
    preparation.cache_lookup_ms = lookup_ms;
    preparation.binary_load_ms = binary_load_ms;
    preparation.source_driver_build_ms = compile_compute_variant(variant.attribute_name, source.compile_source);
    // The slot keeps the compiled program; the wrapper only lends its name to the cache write.
    auto borrowed =
        RawComputeProgram::borrow_existing(renderer_.compute_program(variant.attribute_name)->glo(), gl);
    // The borrowed wrapper is released on both the success path and the failure path.
    try {
        const ShaderBinaryCacheWriteResult written = write_linked_compute_program_binary_cache_with_timings(
            variant.diagnostic_name, source.compile_source, *borrowed);
        borrowed->release();
        // Write timings and the cache entry are filled in only when the write succeeds.
        preparation.program_binary_get_ms = written.timings.program_binary_get_ms;
        preparation.cache_write_ms = written.timings.cache_write_ms;
        preparation.cache_entry = written.entry;
    } catch (const std::exception& error) {
        borrowed->release();
        warn_startup_cache(fmt::format(
            "Could not persist the startup-basic shader binary cache; continuing with the source-compiled program: {}",
            describe_exception(error)));
    }
    return preparation;
}

}  // namespace voxmire
