// The six macOS ray-tracer variants as text: the table, the define insertion, each expanded
// variant through the offline GLSL front end as a 4.10 program, which code each keeps, and
// which include files it shares with the compute programs instead of holding copies.
#include "core/rendering/macos/shader_variants.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/shader_compiler/shader_include_expansion.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// Every test builds its variants from the shipped base fragment, and the last test treats this
// text as already holding the text of its include files.
std::string macos_raytracer_base_source() {
    return load_shader_source(resource_path("assets", "shaders", "macos", "raytracer.frag"), nullptr, false);
}

bool macos_text_has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

TEST(MacOSShaderVariantsTest, TableNamesOrderAndSwitches) {
    const auto variants = macos_raytracer_variants(true);
    // Each row reads diagnostic name, program name, then the underwater, column-top and final-pass
    // switches. The first three rows are the final pass and the last three the adaptive-centre
    // pass, each set in normal, underwater, sky order.
    const std::vector<MacOSRaytracerVariant> expected{
        {"raytracer.final.normal", "raytrace_prog_final_normal", false, false, true},
        {"raytracer.final.underwater", "raytrace_prog_final_underwater", true, false, true},
        {"raytracer.final.sky", "raytrace_prog_final_sky", false, true, true},
        {"raytracer.center.normal", "raytrace_prog_adaptive_center_normal", false, false, false},
        {"raytracer.center.underwater", "raytrace_prog_adaptive_center_underwater", true, false, false},
        {"raytracer.center.sky", "raytrace_prog_adaptive_center_sky", false, true, false},
    };
    // The returned table is copied into a vector so that the whole table, including its order, is
    // compared with a single equality.
    EXPECT_EQ(std::vector<MacOSRaytracerVariant>(variants.begin(), variants.end()), expected);
    // Passing false clears column_top only on the two sky rows. Rows 2 and 5 are the rows that
    // have it set when the prefix is enabled.
    const auto without_prefix = macos_raytracer_variants(false);
    EXPECT_FALSE(without_prefix[2].column_top);
    EXPECT_FALSE(without_prefix[5].column_top);
}

TEST(MacOSShaderVariantsTest, FourDefinesFollowTheVersionLineInOrder) {
    const std::string base = "#version 410 core\n// body\nvoid main() {}\n";
    // Index 1 is the final underwater row (1, 0, 1, 0) and index 5 the centre sky row (0, 1, 0,
    // 1). The lines always come in the same order: underwater exit, column-top prefix, final pass,
    // adaptive centre.
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {1, "#define ENABLE_UNDERWATER_WATER_EXIT 1\n#define ENABLE_COLUMN_TOP_PREFIX 0\n"
            "#define RAYTRACE_PASS_FINAL 1\n#define RAYTRACE_PASS_ADAPTIVE_CENTER 0\n"},
        {5, "#define ENABLE_UNDERWATER_WATER_EXIT 0\n#define ENABLE_COLUMN_TOP_PREFIX 1\n"
            "#define RAYTRACE_PASS_FINAL 0\n#define RAYTRACE_PASS_ADAPTIVE_CENTER 1\n"},
    };
    const auto variants = macos_raytracer_variants(true);
    for (const auto& [index, defines] : cases) {
        const MacOSRaytracerFragment fragment = build_macos_raytracer_fragment(base, variants[index]);
        // The defines go straight after the version line's newline, and the rest of the base
        // follows unchanged.
        EXPECT_EQ(fragment.source, "#version 410 core\n" + defines + "// body\nvoid main() {}\n");
        // The insertion time is only checked to be non-negative, because its real value depends on
        // the machine.
        EXPECT_GE(fragment.define_insertion_ms, 0.0);
    }
    // With no #version line there is no place to insert the defines, so the build throws instead
    // of returning text.
    EXPECT_THROW(build_macos_raytracer_fragment("// no version\n", variants[0]), ArgumentError);
}

// The centre and final switches are never both 1, and without the prefix the sky variants are
// the normal ones byte for byte.
TEST(MacOSShaderVariantsTest, PassSwitchesExcludeEachOtherAndSkyFallsBackToNormal) {
    const std::string base = macos_raytracer_base_source();
    for (const bool prefix : {true, false}) {
        for (const MacOSRaytracerVariant& variant : macos_raytracer_variants(prefix)) {
            const std::string source = build_macos_raytracer_fragment(base, variant).source;
            // The four inserted lines follow the version line.
            const std::size_t start = source.find('\n') + 1;
            std::size_t end = start;
            // After four steps, end is one past the fourth define's newline, so the substring
            // holds exactly the inserted block.
            for (int line = 0; line < 4; ++line) {
                end = source.find('\n', end) + 1;
            }
            const std::string inserted = source.substr(start, end - start);
            const bool final_one = macos_text_has(inserted, "#define RAYTRACE_PASS_FINAL 1\n");
            const bool centre_one = macos_text_has(inserted, "#define RAYTRACE_PASS_ADAPTIVE_CENTER 1\n");
            // Comparing the two flags with not-equal asserts that exactly one of the two pass
            // switches is set to 1.
            EXPECT_NE(final_one, centre_one) << variant.diagnostic_name;
        }
    }
    // Without the prefix, a sky row has the same three switches as its normal row. The diagnostic
    // name never reaches the source, so the texts must match byte for byte.
    const auto variants = macos_raytracer_variants(false);
    EXPECT_EQ(build_macos_raytracer_fragment(base, variants[2]).source,
              build_macos_raytracer_fragment(base, variants[0]).source);
    EXPECT_EQ(build_macos_raytracer_fragment(base, variants[5]).source,
              build_macos_raytracer_fragment(base, variants[3]).source);
}

// Every expanded variant (and the three other programs) is a valid 4.10 program with no binding
// layout on a sampler, no storage buffer, image or compute feature, and the code each variant
// keeps is the code its switches ask for.
TEST(MacOSShaderVariantsTest, EveryExpandedProgramIsValidGlsl410) {
    // The shell reports a nonzero status when the validator is not on the PATH. The test is then
    // skipped rather than failed.
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (scripts/install_deps.sh installs it)";
    }
    const testing::TempDir folder;
    const std::string base = macos_raytracer_base_source();
    std::vector<std::pair<std::string, std::string>> programs;
    for (const MacOSRaytracerVariant& variant : macos_raytracer_variants(true)) {
        const std::string source = build_macos_raytracer_fragment(base, variant).source;
        // The file name ends in .frag because glslangValidator picks the shader stage from the
        // file extension.
        programs.emplace_back(std::string(variant.diagnostic_name) + ".frag", source);
        // Preprocess to see which functions survive the switches.
        const fs::path path = folder.path() / "variant.frag";
        const fs::path out = folder.path() / "variant.i";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the validator reads it.
        std::ofstream(path, std::ios::binary) << source;
        // -E writes the preprocessed text to standard output. Errors are redirected into the same
        // file, and the assert stops the test if preprocessing fails.
        ASSERT_EQ(std::system(("glslangValidator -E '" + path.string() + "' > '" + out.string() + "' 2>&1").c_str()), 0);
        std::ifstream stream(out);
        const std::string expanded((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(variant.diagnostic_name);
        // These two functions must survive in every variant whatever its switches.
        EXPECT_TRUE(macos_text_has(expanded, "clamp_visible_voxel_interval_to_loaded_top_y"));
        EXPECT_TRUE(macos_text_has(expanded, "get_coarse_accelerated_voxel_candidate"));
        // Each of the checks below ties one function or call to one switch, so code a variant does
        // not ask for must be removed by the preprocessor.
        EXPECT_EQ(macos_text_has(expanded, "get_coarse_accelerated_underwater_water_exit_candidate"), variant.underwater);
        EXPECT_EQ(macos_text_has(expanded, "trace_coarse_underwater_water_exit_candidate_between_t"),
                  variant.underwater);
        EXPECT_EQ(macos_text_has(expanded, "skip_column_top_prefix"), variant.column_top);
        EXPECT_EQ(macos_text_has(expanded, "write_adaptive_center_sample(px, size);"), !variant.final_pass);
        EXPECT_EQ(macos_text_has(expanded, "apply_crosshair(px, size, color);"), variant.final_pass);
    }
    // The vertex, edge and composite programs get no defines and are checked as loaded.
    for (const char* name : {"raytracer.vert", "adaptive_edge.frag", "composite.frag"}) {
        programs.emplace_back(name, load_shader_source(resource_path("assets", "shaders", "macos", name), nullptr, false));
    }
    // This matches a layout qualifier containing binding on a uniform sampler, isampler or
    // usampler declaration.
    const std::regex binding_on_sampler(R"(layout\s*\([^)]*binding[^)]*\)\s*uniform\s+[iu]?sampler)");
    // Word boundaries stop identifiers such as buffered or barriers from matching.
    const std::regex compute_feature(R"(\b(buffer|imageLoad|imageStore|imageSize|image2D|uimage2D|gl_GlobalInvocationID|gl_LocalInvocationID|barrier|shared)\b)");
    for (const auto& [name, source] : programs) {
        SCOPED_TRACE(name);
        // rfind with position 0 tests only whether the source begins with the version line.
        EXPECT_EQ(source.rfind("#version 410 core\n", 0), 0U);
        const std::string code = strip_shader_compile_source(source);
        EXPECT_FALSE(std::regex_search(code, binding_on_sampler));
        EXPECT_FALSE(std::regex_search(code, compute_feature));
        const fs::path path = folder.path() / name;
        const fs::path log = folder.path() / "validator.log";
        std::ofstream(path, std::ios::binary) << source;
        // The validator's log is attached to the failure message, so a failing program shows its
        // compile errors.
        const int status = std::system(("glslangValidator '" + path.string() + "' > '" + log.string() + "' 2>&1").c_str());
        std::ifstream log_stream(log);
        const std::string output((std::istreambuf_iterator<char>(log_stream)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << output;
    }
}

// Where the macOS text is the compute text, the compute file itself is included: no file of
// the macOS include set repeats a compute include, and the shared files are reached.
TEST(MacOSShaderVariantsTest, SharedIncludesComeFromTheComputeFiles) {
    const fs::path shaders = resource_path("assets", "shaders");
    const fs::path macos_includes = shaders / "macos" / "raytracer";
    // Every regular file under the macOS include tree is paired with the file at the same relative
    // path in the compute tree, if that file exists.
    for (const auto& entry : fs::recursive_directory_iterator(macos_includes)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path compute = shaders / "raytracer" / fs::relative(entry.path(), macos_includes);
        if (fs::exists(compute)) {
            // A macOS file that is identical to its compute counterpart fails here. Shared text
            // has to be reached through the compute file itself.
            EXPECT_NE(read_shader_file(entry.path()), read_shader_file(compute)) << entry.path();
        }
    }
    const std::string expanded = macos_raytracer_base_source();
    for (const char* shared : {"aa/adaptive_metadata.glsl", "common/types.glsl", "voxels/fine_visible_dda.glsl",
                               "voxels/underwater_exit_dda.glsl", "voxels/column_top_prefix.glsl",
                               "voxels/top_y_clipping.glsl", "pipeline/camera_ray.glsl", "shading/clouds.glsl",
                               "shading/sky_fog.glsl", "shading/rain.glsl", "shading/screen_effects.glsl",
                               "shading/view_effects.glsl", "aa/sample_patterns.glsl",
                               "common/constants_shared.glsl", "voxels/mapping_shared.glsl",
                               "voxels/block_materials_shared.glsl", "voxels/dda_helpers_shared.glsl",
                               "voxels/fine_shadow_dda_shared.glsl", "scene/primitives_shared.glsl",
                               "scene/primitive_shadows.glsl", "scene/scene_hit_shared.glsl",
                               "shading/lighting_shared.glsl", "shading/shade_hit_shared.glsl",
                               "common/shader_interface_shared.glsl", "voxels/coarse_dda_shared.glsl",
                               "voxels/voxel_traversal_shared.glsl", "voxels/shadow_traversal_shared.glsl",
                               "shading/water_shared.glsl", "pipeline/trace_sample_shared.glsl"}) {
        const std::string text = read_shader_file(shaders / "raytracer" / shared);
        // The last character of each file is dropped before the search. This lets the file's text
        // match inside the expanded source even when something other than its own final character
        // follows it there.
        EXPECT_TRUE(macos_text_has(expanded, text.substr(0, text.size() - 1))) << shared;
    }
}

}  // namespace
}  // namespace voxmire
