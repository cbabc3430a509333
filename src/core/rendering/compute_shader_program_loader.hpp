// Builds the compute backend's programs once, inside its constructor, before the first frame:
// the presentation quad and the coarse distance program always from source, then either only
// the start-up basic ray tracer (from the program-binary cache when a valid pair exists, else
// compiled and written there) or every full variant and the adaptive edge program from source.
// One loading frame goes out right after the quad exists. Every program goes straight into the
// renderer's slot; the loader keeps no GPU state. Main thread, renderer's context current.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shader_compiler/shader_binary_cache.hpp"
#include "core/shader_compiler/shader_compile_diagnostic.hpp"
#include "core/shader_compiler/shader_source.hpp"

namespace voxmire {

class ComputeRenderer;
class RawOpenGL;
struct ComputeShaderVariant;

// The OpenGL layer that compiles source programs, named in the start-up cache warnings.
inline constexpr std::string_view COMPUTE_RENDERER_OPENGL_BINDING = "libepoxy";

// How the start-up basic program was obtained.
struct StartupBasicProgramPreparation {
    // "binary" (loaded from the cache) or "source" (compiled).
    std::string preparation_kind;
    double cache_lookup_ms = 0.0;
    // Also set on the source path when a cached binary was tried and rejected.
    std::optional<double> binary_load_ms;
    std::optional<double> source_driver_build_ms;
    std::optional<double> program_binary_get_ms;
    std::optional<double> cache_write_ms;
    // The pair loaded, or the pair just written.
    std::optional<ShaderBinaryCacheEntry> cache_entry;

    double driver_preparation_ms() const;
    bool operator==(const StartupBasicProgramPreparation&) const = default;
};

struct ComputeShaderProgramCompileResult {
    std::vector<ShaderCompileDiagnostic> diagnostics;
    // Each full ray-tracer variant's driver time by diagnostic name (not deferred only).
    std::map<std::string, double> raytracer_compile_ms;
    double quad_compile_ms = 0.0;
    std::optional<double> coarse_distance_compile_ms;
    std::optional<StartupBasicProgramPreparation> startup_basic_preparation;
    std::optional<double> adaptive_edge_compile_ms;
    // The whole start-up compile, loading frame included.
    double total_compile_ms = 0.0;
    bool deferred_full_compile = false;
};

class ComputeShaderProgramLoader {
public:
    using RawOpenGLFactory = std::function<std::shared_ptr<RawOpenGL>()>;

    // `shader_dir` absent: resource_path("assets", "shaders"); `raw_opengl_factory` null:
    // RawOpenGL(). The compaction switch is resolved here, once.
    explicit ComputeShaderProgramLoader(ComputeRenderer& renderer,
                                        std::optional<std::filesystem::path> shader_dir = std::nullopt,
                                        RawOpenGLFactory raw_opengl_factory = nullptr);

    // Build failures of any source program propagate; cache problems are warnings.
    ComputeShaderProgramCompileResult compile_initial_programs(
        const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes = std::nullopt,
        bool defer_full_shader_compile = false);

    double compile_quad_program(std::vector<ShaderCompileDiagnostic>& diagnostics);
    double compile_coarse_distance_program(std::vector<ShaderCompileDiagnostic>& diagnostics);
    double compile_adaptive_edge_variant(std::vector<ShaderCompileDiagnostic>& diagnostics);
    double compile_raytracer_variant(const ComputeShaderVariant& variant, const PreparedShaderSource& source,
                                     std::vector<ShaderCompileDiagnostic>& diagnostics);
    void compile_full_compute_programs(ComputeShaderProgramCompileResult& result);
    StartupBasicProgramPreparation compile_startup_basic_variant(std::vector<ShaderCompileDiagnostic>& diagnostics);
    // The entry's readable and compile sources with their load and compaction times.
    PreparedShaderSource load_shader_entry(std::string_view shader_name) const;
    // Compiles through the general OpenGL layer into the slot; returns the driver milliseconds.
    double compile_compute_variant(std::string_view attribute_name, std::string_view compile_source);

    bool compact_shader_compile_source() const { return compact_; }

private:
    double compile_compute_program_from_source(std::string_view diagnostic_name, std::string_view shader_name,
                                               std::string_view attribute_name,
                                               std::vector<ShaderCompileDiagnostic>& diagnostics);
    void present_startup_loading_if_needed(const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes);
    StartupBasicProgramPreparation prepare_startup_basic_program(const PreparedShaderSource& source);
    StartupBasicProgramPreparation compile_and_cache_startup_basic_program(const PreparedShaderSource& source,
                                                                           const std::shared_ptr<RawOpenGL>& gl,
                                                                           double lookup_ms,
                                                                           std::optional<double> binary_load_ms);

    ComputeRenderer& renderer_;
    std::filesystem::path shader_dir_;
    RawOpenGLFactory raw_opengl_factory_;
    bool compact_;
};

}  // namespace voxmire
