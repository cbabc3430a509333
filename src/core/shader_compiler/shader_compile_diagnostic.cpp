/*
 * Builds, formats and logs one record per compiled program. measure_shader_source counts a text's
 * bytes and lines, and make_shader_compile_diagnostic measures both the readable and the compile
 * source and copies the step times from the extras. format_shader_compile_diagnostic turns a
 * record into one line, and log_shader_compile_diagnostics writes a summary line and then that
 * line for each record.
 */
#include "core/shader_compiler/shader_compile_diagnostic.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/logger.hpp"

namespace voxmire {

// Counts one line per break and treats CR LF as a single break, then adds one for a last line with
// no break. For example "a\r\nb" gives 2, "a\n" gives 1 and "\r\r" gives 2.
ShaderSourceMetrics measure_shader_source(std::string_view text) {
    std::int64_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' || text[at] == '\r') {
            // Steps over the LF of a CR LF pair so the pair counts once, while a lone CR still
            // ends a line.
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
                ++at;
            }
            ++lines;
        }
    }
    // Counts a last line that has no break, so the empty text stays at 0 lines.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
        ++lines;
    }
    // Bytes is the view's size, so each byte of a multi-byte UTF-8 character counts.
    return ShaderSourceMetrics{static_cast<std::int64_t>(text.size()), lines};
}

ShaderCompileDiagnostic make_shader_compile_diagnostic(std::string name, std::string stage,
                                                       std::string_view readable_source,
                                                       std::string_view compile_source, double driver_compile_ms,
                                                       ShaderCompileDiagnosticExtras extras) {
    return ShaderCompileDiagnostic{std::move(name),
                                   std::move(stage),
                                   measure_shader_source(readable_source),
                                   measure_shader_source(compile_source),
                                   driver_compile_ms,
                                   extras.include_expansion_ms,
                                   extras.define_insertion_ms,
                                   extras.comment_stripping_ms,
                                   extras.stripping_enabled,
                                   std::move(extras.modules)};
}

std::string format_shader_compile_diagnostic(const ShaderCompileDiagnostic& diagnostic) {
    // An empty module list prints as "-", otherwise the names are joined by commas with no spaces,
    // e.g. "a,b".
    const std::string modules = diagnostic.modules.empty() ? "-" : fmt::format("{}", fmt::join(diagnostic.modules, ","));
    // Preparation times show two decimals and the driver time one, and stripping_enabled prints as
    // 1 or 0.
    return fmt::format(
        "name={}, stage={}, readable={} B/{} lines, compile={} B/{} lines, include={:.2f} ms, defines={:.2f} ms, "
        "strip={:.2f} ms, driver={:.1f} ms, stripped={}, modules={}",
        diagnostic.name, diagnostic.stage, diagnostic.readable_source.bytes, diagnostic.readable_source.lines,
        diagnostic.compile_source.bytes, diagnostic.compile_source.lines, diagnostic.include_expansion_ms,
        diagnostic.define_insertion_ms, diagnostic.comment_stripping_ms, diagnostic.driver_compile_ms,
        diagnostic.stripping_enabled ? 1 : 0, modules);
}

void log_shader_compile_diagnostics(Logger& logger, std::string_view renderer_name,
                                    std::span<const ShaderCompileDiagnostic> diagnostics, double total_compile_ms) {
    // The total is the caller's figure, not a sum of the records' driver times.
    logger.info(fmt::format("[{}] Shader compile diagnostics: variants={}, total={:.1f} ms", renderer_name,
                            diagnostics.size(), total_compile_ms));
    for (const ShaderCompileDiagnostic& diagnostic : diagnostics) {
        logger.info(fmt::format("[{}] Shader compile diagnostic: {}", renderer_name,
                                format_shader_compile_diagnostic(diagnostic)));
    }
}

}  // namespace voxmire
