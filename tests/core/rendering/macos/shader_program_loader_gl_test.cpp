// The macOS program loader on a real 4.1 core context, with small fixture programs in a
// temporary shader folder (the machinery, not the ray tracer, is under test): the eight
// programs and their diagnostics, the define switches each variant was linked with, the timing
// line, the loading frame only with pixels, and a driver error that stops the step unlogged.
#include "core/rendering/macos/shader_program_loader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "core/logger.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "support/gl_context.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// Vertex stage shared by all eight programs: every diagnostic lists raytracer.vert as its first
// module, and readable sizes are checked against this text's length.
constexpr const char* LOADER_FIXTURE_VERT = R"(#version 410 core
in vec2 in_vert;
in vec2 in_uv;
out vec2 v_uv;
void main() { v_uv = in_uv; gl_Position = vec4(in_vert, 0.0, 1.0); }
)";

// Each switch leaves a uniform of its own behind, so the linked program tells its defines.
constexpr const char* LOADER_FIXTURE_RAYTRACER = R"(#version 410 core
#ifndef ENABLE_UNDERWATER_WATER_EXIT
#define ENABLE_UNDERWATER_WATER_EXIT 1
#endif
#ifndef ENABLE_COLUMN_TOP_PREFIX
#define ENABLE_COLUMN_TOP_PREFIX 0
#endif
#ifndef RAYTRACE_PASS_FINAL
#define RAYTRACE_PASS_FINAL 1
#endif
#ifndef RAYTRACE_PASS_ADAPTIVE_CENTER
#define RAYTRACE_PASS_ADAPTIVE_CENTER 0
#endif
in vec2 v_uv;
layout(location = 0) out vec4 scene_color;
uniform float base_value;
#if ENABLE_UNDERWATER_WATER_EXIT
uniform float underwater_only;
#endif
#if ENABLE_COLUMN_TOP_PREFIX
uniform float column_top_only;
#endif
#if RAYTRACE_PASS_FINAL
uniform float final_only;
#endif
#if RAYTRACE_PASS_ADAPTIVE_CENTER
uniform float center_only;
#endif
void main() {
    float value = base_value;
#if ENABLE_UNDERWATER_WATER_EXIT
    value += underwater_only;
#endif
#if ENABLE_COLUMN_TOP_PREFIX
    value += column_top_only;
#endif
#if RAYTRACE_PASS_FINAL
    value += final_only;
#endif
#if RAYTRACE_PASS_ADAPTIVE_CENTER
    value += center_only;
#endif
    scene_color = vec4(value, v_uv, 1.0);
}
)";

constexpr const char* LOADER_FIXTURE_EDGE = R"(#version 410 core
in vec2 v_uv;
layout(location = 0) out uvec4 edge_mask;
uniform ivec2 render_size;
void main() { edge_mask = uvec4(uint(render_size.x), 0u, 0u, 0u); }
)";

// Passes the sampled texture through unchanged; with no define switches, the composite's readable
// source can be matched exactly against the vertex text plus this one.
constexpr const char* LOADER_FIXTURE_COMPOSITE = R"(#version 410 core
in vec2 v_uv;
out vec4 final_color;
uniform sampler2D tex;
void main() { final_color = texture(tex, v_uv); }
)";

// Creates the shader folder on the first write, then writes in binary mode so the file holds the
// constant byte for byte, as the source-measure comparisons expect.
void write_loader_fixture(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Records what the loader asks of a backend, in order, and keeps the programs.
class RecordingProgramHost final : public MacOSProgramHost {
public:
    // Answers true to the column-top switch; the test expects only the two sky variants to keep
    // column_top_only, which ENABLE_COLUMN_TOP_PREFIX guards.
    bool enable_sky_column_top_prefix() const override { return true; }
    // False keeps compile sources unstripped, so each diagnostic reports stripping_enabled false
    // and a compile source equal to its readable source.
    bool compact_shader_compile_source_default() const override { return false; }
    // Logs the call and stores the program under its attribute name, so the test can look up each
    // variant's uniforms by slot; a repeated name replaces the stored entry.
    void _set_macos_program(std::string_view attribute_name, std::unique_ptr<GlShaderProgram> program) override {
        calls.push_back("set " + std::string(attribute_name));
        programs[std::string(attribute_name)] = std::move(program);
    }
    // Aliases are only logged and store nothing, so programs holds just the eight set calls.
    void _alias_macos_program(std::string_view alias_name, std::string_view attribute_name) override {
        calls.push_back("alias " + std::string(alias_name) + "=" + std::string(attribute_name));
    }
    void _configure_composite_program() override { calls.emplace_back("configure composite"); }
    void _setup_composite_quad() override { calls.emplace_back("composite quad"); }
    void _setup_raytrace_quad() override { calls.emplace_back("raytrace quad"); }
    // Logs the pixel byte count rather than the bytes; a 32 x 24 RGBA frame is logged as "present
    // 3072".
    void _present_startup_loading_frame(const std::vector<std::uint8_t>& pixels) override {
        calls.push_back("present " + std::to_string(pixels.size()));
    }
    void _pump_window_events() override { calls.emplace_back("pump"); }

    // Calls release on every kept program; the fixture declares window_ before host_, so host_ is
    // destroyed first and the context is still current here.
    ~RecordingProgramHost() {
        for (auto& [name, program] : programs) {
            program->release();
        }
    }

    // Every host callback in arrival order, compared whole or by prefix in the tests.
    std::vector<std::string> calls;
    // Ordered by name; keys are the attribute names passed to set, never alias names.
    std::map<std::string, std::unique_ptr<GlShaderProgram>> programs;
};

// Builds a real macOS 4.1 core context and a temporary shader folder holding the four fixture
// files, which each test hands to a new loader.
class MacOSShaderProgramLoaderGlTest : public ::testing::Test {
protected:
    // All four files exist before any loader is built; the logger is pointed at a file in the
    // temporary root.
    MacOSShaderProgramLoaderGlTest() {
        write_loader_fixture(shaders_ / "raytracer.vert", LOADER_FIXTURE_VERT);
        write_loader_fixture(shaders_ / "raytracer.frag", LOADER_FIXTURE_RAYTRACER);
        write_loader_fixture(shaders_ / "adaptive_edge.frag", LOADER_FIXTURE_EDGE);
        write_loader_fixture(shaders_ / "composite.frag", LOADER_FIXTURE_COMPOSITE);
        Logger::instance(root_.path() / "game.log");
    }

    // Builds the loader inside the capture so every log line of its construction and compile lands
    // in log; the result leaves the lambda through the captured reference.
    MacOSShaderProgramCompileResult compile_logged(const std::optional<std::vector<std::uint8_t>>& pixels,
                                                   std::string& log) {
        MacOSShaderProgramCompileResult result;
        log = testing::capture_log_output([&] {
            MacOSShaderProgramLoader loader(host_, shaders_);
            result = loader.compile_programs(pixels);
        });
        return result;
    }

    // root_ is declared first because shaders_ is built from its path.
    testing::TempDir root_;
    fs::path shaders_ = root_.path() / "macos";
    // The context outlives host_ because members are destroyed in reverse order.
    testing::HiddenGlContext window_{32, 24, false, testing::GlContextVersion::MacOS41};
    RecordingProgramHost host_;
};

// Checks diagnostics, per-variant defines, host call order and the log lines of one compile
// without pixels.
TEST_F(MacOSShaderProgramLoaderGlTest, EightProgramsDiagnosticsAndTimingsInOrder) {
    std::string log;
    const MacOSShaderProgramCompileResult result = compile_logged(std::nullopt, log);

    // Diagnostic order: composite, then the six ray tracer variants (final before centre, each
    // normal, underwater, sky), then the adaptive edge program last.
    const std::vector<std::string> names{"composite",
                                         "raytracer.final.normal",
                                         "raytracer.final.underwater",
                                         "raytracer.final.sky",
                                         "raytracer.center.normal",
                                         "raytracer.center.underwater",
                                         "raytracer.center.sky",
                                         "adaptive_edge"};
    ASSERT_EQ(result.diagnostics.size(), 8U);
    const std::string vertex = LOADER_FIXTURE_VERT;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ShaderCompileDiagnostic& diagnostic = result.diagnostics[i];
        EXPECT_EQ(diagnostic.name, names[i]);
        EXPECT_EQ(diagnostic.stage, "vertex+fragment");
        EXPECT_FALSE(diagnostic.stripping_enabled);
        EXPECT_GT(diagnostic.driver_compile_ms, 0.0);
        // Index 0 is composite and index 7 is the edge program; indices 1 to 6 are the ray tracer
        // variants.
        const std::string fragment = i == 0 ? "composite.frag" : i == 7 ? "adaptive_edge.frag" : "raytracer.frag";
        EXPECT_EQ(diagnostic.modules, (std::vector<std::string>{"raytracer.vert", fragment}));
        // The readable source is the vertex text, a line break, then the fragment text.
        EXPECT_EQ(diagnostic.readable_source, diagnostic.compile_source);
        // Strictly greater because the fragment text after the joining line break is never empty.
        EXPECT_GT(diagnostic.readable_source.bytes, static_cast<std::int64_t>(vertex.size()) + 1);
    }
    // Exact equality holds only for composite, which gets no define lines.
    EXPECT_EQ(result.diagnostics[0].readable_source,
              measure_shader_source(vertex + "\n" + LOADER_FIXTURE_COMPOSITE));
    // The four define lines on top of the base text.
    EXPECT_EQ(result.diagnostics[1].readable_source.lines,
              measure_shader_source(vertex + "\n" + LOADER_FIXTURE_RAYTRACER).lines + 4);
    // The six timing entries line up with diagnostics 1 to 6: entry 0 is raytracer.final.normal
    // and carries diagnostics[1]'s driver time.
    ASSERT_EQ(result.raytracer_compile_ms.size(), 6U);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(result.raytracer_compile_ms[i].first, names[i + 1]);
        EXPECT_EQ(result.raytracer_compile_ms[i].second, result.diagnostics[i + 1].driver_compile_ms);
    }
    // Only a lower bound is checked: the total covers at least the composite and edge compiles.
    EXPECT_GE(result.total_compile_ms, result.composite_compile_ms + result.adaptive_edge_compile_ms);

    // Each variant was linked with its own switches.
    const std::map<std::string, std::array<bool, 4>> kept{
        // underwater, column top, final, centre
        {"raytrace_prog_final_normal", {false, false, true, false}},
        {"raytrace_prog_final_underwater", {true, false, true, false}},
        {"raytrace_prog_final_sky", {false, true, true, false}},
        {"raytrace_prog_adaptive_center_normal", {false, false, false, true}},
        {"raytrace_prog_adaptive_center_underwater", {true, false, false, true}},
        {"raytrace_prog_adaptive_center_sky", {false, true, false, true}},
    };
    // get yields null for a uniform the linker dropped; e.g. final_underwater must keep
    // underwater_only and final_only only. Since the fixture's fallbacks turn underwater and final
    // on, the normal and centre variants lose them only if the loader defines those switches as 0.
    for (const auto& [slot, uniforms] : kept) {
        GlShaderProgram& program = *host_.programs.at(slot);
        EXPECT_EQ(program.get("underwater_only") != nullptr, uniforms[0]) << slot;
        EXPECT_EQ(program.get("column_top_only") != nullptr, uniforms[1]) << slot;
        EXPECT_EQ(program.get("final_only") != nullptr, uniforms[2]) << slot;
        EXPECT_EQ(program.get("center_only") != nullptr, uniforms[3]) << slot;
    }

    // Composite is set, configured and given its quad first; then the six variants and the edge
    // program; then the generic names alias the final-normal, final-underwater, final-sky and
    // centre-normal slots; the ray trace quad comes last.
    const std::vector<std::string> calls{
        "set composite_prog",
        "configure composite",
        "composite quad",
        "set raytrace_prog_final_normal",
        "set raytrace_prog_final_underwater",
        "set raytrace_prog_final_sky",
        "set raytrace_prog_adaptive_center_normal",
        "set raytrace_prog_adaptive_center_underwater",
        "set raytrace_prog_adaptive_center_sky",
        "set adaptive_edge_prog",
        "alias raytrace_prog_normal=raytrace_prog_final_normal",
        "alias raytrace_prog_underwater=raytrace_prog_final_underwater",
        "alias raytrace_prog_sky=raytrace_prog_final_sky",
        "alias raytrace_prog=raytrace_prog_final_normal",
        "alias raytrace_prog_adaptive_center=raytrace_prog_adaptive_center_normal",
        "raytrace quad",
    };
    EXPECT_EQ(host_.calls, calls);

    // Each time carries one decimal place, the edge and composite times follow the six variants,
    // and the line ends in a newline.
    const std::regex timing_line(
        R"(\[MacOSRenderer\] Shader compile/link timings: raytracer\.final\.normal=\d+\.\d ms, )"
        R"(raytracer\.final\.underwater=\d+\.\d ms, raytracer\.final\.sky=\d+\.\d ms, )"
        R"(raytracer\.center\.normal=\d+\.\d ms, raytracer\.center\.underwater=\d+\.\d ms, )"
        R"(raytracer\.center\.sky=\d+\.\d ms, adaptive_edge=\d+\.\d ms, composite=\d+\.\d ms, total=\d+\.\d ms\n)");
    EXPECT_TRUE(std::regex_search(log, timing_line)) << log;
    // The summary must come after the timing line; each per-program diagnostic line is then
    // searched from the previous match, which enforces the names order.
    const std::size_t summary = log.find("[MacOSRenderer] Shader compile diagnostics: variants=8, total=");
    ASSERT_NE(summary, std::string::npos) << log;
    EXPECT_LT(log.find("Shader compile/link timings"), summary);
    std::size_t at = summary;
    for (const std::string& name : names) {
        at = log.find("[MacOSRenderer] Shader compile diagnostic: name=" + name + ", stage=vertex+fragment", at);
        ASSERT_NE(at, std::string::npos) << name << "\n" << log;
    }
}

// The loading frame goes out once, after the composite program and before the ray tracer, then
// the window's events are pumped once; without pixels neither happens.
TEST_F(MacOSShaderProgramLoaderGlTest, LoadingFrameOnlyWithPixels) {
    // 32 * 24 * 4 = 3072 bytes of value 9, the size of the fixture's window.
    std::string log;
    compile_logged(std::vector<std::uint8_t>(32 * 24 * 4, 9), log);
    const std::vector<std::string> head(host_.calls.begin(), host_.calls.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"set composite_prog", "configure composite", "composite quad",
                                              "present 3072", "pump", "set raytrace_prog_final_normal"}));
    // One pump in total, not one per program.
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "pump"), 1);

    // A fresh host, so its call list holds only this pixel-less compile; rfind with position 0
    // tests whether a call starts with "present".
    RecordingProgramHost quiet;
    MacOSShaderProgramLoader(quiet, shaders_).compile_programs();
    for (const std::string& call : quiet.calls) {
        EXPECT_TRUE(call.rfind("present", 0) != 0 && call != "pump") << call;
    }
}

// Checks that a failing compile throws with the driver log and logs no timings or diagnostics.
TEST_F(MacOSShaderProgramLoaderGlTest, CompileErrorPropagatesWithTheDriverLogAndNoTimings) {
    // The edge program is compiled last, so every earlier program is built before this undeclared
    // identifier fails.
    write_loader_fixture(shaders_ / "adaptive_edge.frag",
                         "#version 410 core\nout uvec4 edge_mask;\nvoid main() { edge_mask = undeclared_value; }\n");
    std::string message;
    const std::string log = testing::capture_log_output([&] {
        try {
            MacOSShaderProgramLoader(host_, shaders_).compile_programs();
        } catch (const OpenGLProgramError& error) {
            message = error.what();
        }
    });
    EXPECT_NE(message.find("Fragment shader compile failed:\n"), std::string::npos) << message;
    EXPECT_NE(message.find("undeclared_value"), std::string::npos) << message;
    EXPECT_EQ(log.find("Shader compile/link timings"), std::string::npos) << log;
    EXPECT_EQ(log.find("Shader compile diagnostic"), std::string::npos) << log;

    // A missing composite source, the first one loaded, also throws, of whatever type.
    fs::remove(shaders_ / "composite.frag");
    EXPECT_ANY_THROW(MacOSShaderProgramLoader(host_, shaders_).compile_programs());
}

// With this host's default off, compaction is off and make_compile_source returns the text
// unchanged, comment included, marked unstripped.
TEST_F(MacOSShaderProgramLoaderGlTest, CompactionFollowsTheEnvironmentSwitch) {
    MacOSShaderProgramLoader loader(host_, shaders_);
    EXPECT_FALSE(loader.compact_compile_source());
    const auto readable = loader.make_compile_source("// comment\nvoid main() {}\n");
    EXPECT_EQ(readable.source, "// comment\nvoid main() {}\n");
    EXPECT_FALSE(readable.stripped);
    EXPECT_EQ(loader.shader_base_path(), shaders_);
}

}  // namespace
}  // namespace voxmire
