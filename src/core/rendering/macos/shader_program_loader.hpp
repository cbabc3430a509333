// Builds every program of the macOS backend from source, once, inside the backend's
// constructor: the composite program first (so a loading frame can go out), then the six
// ray-tracer variants of one fragment source and the adaptive edge program, all linked with one
// shared vertex stage. No program-binary cache, no background compile. Records a compile
// diagnostic per program and logs the timings. Main thread, the backend's context current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shader_compiler/shader_compile_diagnostic.hpp"

namespace voxmire {

class GlShaderProgram;
struct MacOSRaytracerVariant;

// What the loader needs of the backend it builds for; the backend implements it.
class MacOSProgramHost {
public:
    virtual bool enable_sky_column_top_prefix() const = 0;
    // The compaction default before the environment switch is read.
    virtual bool compact_shader_compile_source_default() const = 0;
    // Takes a linked program into the named slot ("composite_prog", a variant's attribute name
    // or "adaptive_edge_prog").
    virtual void _set_macos_program(std::string_view attribute_name, std::unique_ptr<GlShaderProgram> program) = 0;
    // Points an alias slot ("raytrace_prog_normal", "raytrace_prog"...) at a filled slot.
    virtual void _alias_macos_program(std::string_view alias_name, std::string_view attribute_name) = 0;
    virtual void _configure_composite_program() = 0;
    virtual void _setup_composite_quad() = 0;
    virtual void _setup_raytrace_quad() = 0;
    // One loading frame of window-sized RGBA pixels, then the window system's pending events.
    virtual void _present_startup_loading_frame(const std::vector<std::uint8_t>& pixels) = 0;
    virtual void _pump_window_events() = 0;

protected:
    ~MacOSProgramHost() = default;
};

struct MacOSShaderProgramCompileResult {
    // Composite, the six variants in table order, then the edge program.
    std::vector<ShaderCompileDiagnostic> diagnostics;
    // Driver compile and link milliseconds per variant diagnostic name, in compile order.
    std::vector<std::pair<std::string, double>> raytracer_compile_ms;
    double composite_compile_ms = 0.0;
    double adaptive_edge_compile_ms = 0.0;
    double total_compile_ms = 0.0;
};

class MacOSShaderProgramLoader {
public:
    // An entry's text and how long loading it took.
    struct LoadedSource {
        std::string source;
        double load_ms = 0.0;
    };
    // The text handed to the driver: the source itself unless compaction is on.
    struct CompileSource {
        std::string source;
        double compaction_ms = 0.0;
        bool stripped = false;
    };

    // `shader_base_path` absent: resource_path("assets", "shaders", "macos"). The compaction
    // switch is resolved here, once.
    explicit MacOSShaderProgramLoader(MacOSProgramHost& renderer,
                                      std::optional<std::filesystem::path> shader_base_path = std::nullopt);

    // The whole step; `startup_loading_bytes` present: one loading frame once the composite
    // program exists. A load, define or driver failure propagates and nothing is logged.
    MacOSShaderProgramCompileResult compile_programs(
        const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes = std::nullopt);

    LoadedSource load_shader_entry(std::string_view shader_name) const;
    CompileSource make_compile_source(const std::string& readable_source) const;

    const std::filesystem::path& shader_base_path() const { return shader_base_path_; }
    bool compact_compile_source() const { return compact_; }

private:
    // An entry as loaded, with its file name for the diagnostics.
    struct Entry {
        std::string_view name;
        LoadedSource loaded;
    };

    // Links the shared vertex stage with a fragment compile source into `attribute_name`;
    // returns the driver milliseconds.
    double link_program(std::string_view attribute_name, const CompileSource& vertex, const std::string& fragment);
    static ShaderCompileDiagnostic stage_pair_diagnostic(std::string_view name, const Entry& vertex,
                                                         const CompileSource& vertex_compile, const Entry& fragment,
                                                         const std::string& fragment_readable,
                                                         const CompileSource& fragment_compile, double driver_ms,
                                                         double define_insertion_ms);
    void log_compile_timings(const MacOSShaderProgramCompileResult& result) const;

    MacOSProgramHost& renderer_;
    std::filesystem::path shader_base_path_;
    bool compact_;
};

}  // namespace voxmire
