// What compiling one program cost: source sizes before and after compaction and the time of
// every preparation step and of the driver, one record per program, built by both renderer
// backends and logged as one line each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxmire {

class Logger;

struct ShaderSourceMetrics {
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    bool operator==(const ShaderSourceMetrics&) const = default;
};

// UTF-8 bytes and lines (a final line break starts no further line; the empty text has none).
ShaderSourceMetrics measure_shader_source(std::string_view text);

struct ShaderCompileDiagnostic {
    // The variant's diagnostic name or a program name such as "quad".
    std::string name;
    // "compute" or "vertex+fragment".
    std::string stage;
    // Before compaction (both stages joined by a line break for two-stage programs).
    ShaderSourceMetrics readable_source;
    // As handed to the driver.
    ShaderSourceMetrics compile_source;
    double driver_compile_ms = 0.0;
    double include_expansion_ms = 0.0;
    double define_insertion_ms = 0.0;
    double comment_stripping_ms = 0.0;
    bool stripping_enabled = false;
    // The entry files that make up the program.
    std::vector<std::string> modules;
    bool operator==(const ShaderCompileDiagnostic&) const = default;
};

// The optional fields of make_shader_compile_diagnostic.
struct ShaderCompileDiagnosticExtras {
    double include_expansion_ms = 0.0;
    double define_insertion_ms = 0.0;
    double comment_stripping_ms = 0.0;
    bool stripping_enabled = false;
    std::vector<std::string> modules;
};

ShaderCompileDiagnostic make_shader_compile_diagnostic(std::string name, std::string stage,
                                                       std::string_view readable_source,
                                                       std::string_view compile_source, double driver_compile_ms,
                                                       ShaderCompileDiagnosticExtras extras = {});

// "name=..., stage=..., readable={bytes} B/{lines} lines, compile=... B/... lines, include={:.2f}
// ms, defines={:.2f} ms, strip={:.2f} ms, driver={:.1f} ms, stripped={0|1}, modules={a,b|-}"
std::string format_shader_compile_diagnostic(const ShaderCompileDiagnostic& diagnostic);

// At INFO: "[{renderer}] Shader compile diagnostics: variants={count}, total={:.1f} ms", then
// "[{renderer}] Shader compile diagnostic: {formatted}" per diagnostic in the order given.
void log_shader_compile_diagnostics(Logger& logger, std::string_view renderer_name,
                                    std::span<const ShaderCompileDiagnostic> diagnostics, double total_compile_ms);

}  // namespace voxmire
