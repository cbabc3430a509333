// The ray-tracer program roots as text: the built-in source table against the files, each root's
// defines and include list read back from its expanded text, and an offline GLSL front end
// (glslangValidator) over every expanded program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/rendering/compute_shader_variants.hpp"
#include "core/shader_compiler/shader_include_expansion.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "core/shader_compiler/shader_source_table.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

fs::path shader_folder() { return resource_path("assets", "shaders"); }

std::string file_expansion(std::string_view asset) {
    return load_shader_source(shader_folder() / std::string(asset), nullptr, false);
}

enum class Medium { NORMAL, UNDERWATER, SKY };
enum class Pass { FINAL_UNIFORM, FINAL_ADAPTIVE, CENTER, STARTUP };

struct RootCase {
    std::string_view asset;
    Medium medium;
    Pass pass;
};

constexpr RootCase ROOTS[] = {
    {"raytracer_final_uniform_normal.comp", Medium::NORMAL, Pass::FINAL_UNIFORM},
    {"raytracer_final_uniform_underwater.comp", Medium::UNDERWATER, Pass::FINAL_UNIFORM},
    {"raytracer_final_uniform_sky.comp", Medium::SKY, Pass::FINAL_UNIFORM},
    {"raytracer_final_adaptive_normal.comp", Medium::NORMAL, Pass::FINAL_ADAPTIVE},
    {"raytracer_final_adaptive_underwater.comp", Medium::UNDERWATER, Pass::FINAL_ADAPTIVE},
    {"raytracer_final_adaptive_sky.comp", Medium::SKY, Pass::FINAL_ADAPTIVE},
    {"raytracer_adaptive_center_normal.comp", Medium::NORMAL, Pass::CENTER},
    {"raytracer_adaptive_center_underwater.comp", Medium::UNDERWATER, Pass::CENTER},
    {"raytracer_adaptive_center_sky.comp", Medium::SKY, Pass::CENTER},
    {"raytracer_startup_basic.comp", Medium::NORMAL, Pass::STARTUP},
};

struct RootDefines {
    std::map<std::string, std::string> guarded;
    std::map<std::string, std::string> unguarded;
    bool operator==(const RootDefines&) const = default;
};

// The defines of the matrix, written from the program table.
RootDefines expected_defines(const RootCase& root) {
    // Each guarded line is a define that the root wraps in an `#ifndef` of its own name. For
    // example, the underwater rows get ENABLE_UNDERWATER_WATER_EXIT "1", and every other root gets
    // "0".
    RootDefines defines;
    auto& guarded = defines.guarded;
    guarded["ENABLE_UNDERWATER_WATER_EXIT"] = root.medium == Medium::UNDERWATER ? "1" : "0";
    guarded["ENABLE_COLUMN_TOP_PREFIX"] = root.medium == Medium::SKY ? "1" : "0";
    // CENTER is the only pass whose RAYTRACE_PASS_FINAL is "0". STARTUP counts as a final pass
    // here.
    guarded["RAYTRACE_PASS_FINAL"] = root.pass == Pass::CENTER ? "0" : "1";
    guarded["RAYTRACE_PASS_ADAPTIVE_CENTER"] = root.pass == Pass::CENTER ? "1" : "0";
    // The AA choice is defined only for the two final passes. Map equality fails on an extra key,
    // so center and startup roots must not define it at all.
    if (root.pass == Pass::FINAL_UNIFORM || root.pass == Pass::FINAL_ADAPTIVE) {
        guarded["RAYTRACE_FINAL_USE_ADAPTIVE_AA"] = root.pass == Pass::FINAL_ADAPTIVE ? "1" : "0";
    }
    // Only raytracer_final_uniform_normal.comp expects an unguarded define. Every other root
    // expects an empty unguarded map.
    if (root.pass == Pass::FINAL_UNIFORM && root.medium == Medium::NORMAL) {
        defines.unguarded["ENABLE_BOUNDED_TOP_WATER_TRANSMISSION"] = "1";
    }
    // The startup root turns these five features off, each under its own guard.
    if (root.pass == Pass::STARTUP) {
        for (const char* name : {"ENABLE_CELESTIAL_SKY_OBJECTS", "ENABLE_CELESTIAL_DIRECT_LIGHT", "ENABLE_CLOUDS",
                                 "ENABLE_RAIN", "ENABLE_COARSE_DISTANCE_SKIP"}) {
            guarded[name] = "0";
        }
    }
    return defines;
}

// Builds the root's top-level include list in order. The comparison is on a vector, so moving one
// include in a root fails the test even when the set of files is unchanged.
std::vector<std::string> expected_includes(const RootCase& root) {
    std::vector<std::string> files = {"common/constants.glsl", "common/types.glsl", "common/shader_interface.glsl",
                                      "common/math_utils.glsl", "aa/adaptive_metadata.glsl", "scene/primitives.glsl",
                                      "scene/primitive_shadows.glsl", "voxels/mapping.glsl",
                                      "voxels/block_materials.glsl", "voxels/dda_helpers.glsl",
                                      "voxels/fine_visible_dda.glsl"};
    // The underwater exit traversal sits between the fine visible DDA and the fine shadow DDA.
    if (root.medium == Medium::UNDERWATER) {
        files.emplace_back("voxels/underwater_exit_dda.glsl");
    }
    files.emplace_back("voxels/fine_shadow_dda.glsl");
    // The sky medium's column-top prefix comes right after the fine shadow DDA.
    if (root.medium == Medium::SKY) {
        files.emplace_back("voxels/column_top_prefix.glsl");
    }
    for (const char* file : {"voxels/coarse_dda.glsl", "voxels/top_y_clipping.glsl", "voxels/voxel_traversal.glsl",
                             "scene/scene_hit.glsl", "voxels/shadow_traversal.glsl", "pipeline/camera_ray.glsl",
                             "shading/clouds.glsl", "shading/sky_fog.glsl", "shading/rain.glsl",
                             "shading/lighting.glsl", "shading/water.glsl", "shading/view_effects.glsl"}) {
        files.emplace_back(file);
    }
    // Every pass except CENTER includes the screen effects, and that includes STARTUP.
    if (root.pass != Pass::CENTER) {
        files.emplace_back("shading/screen_effects.glsl");
    }
    // The sample patterns are only for the two final passes.
    if (root.pass == Pass::FINAL_UNIFORM || root.pass == Pass::FINAL_ADAPTIVE) {
        files.emplace_back("aa/sample_patterns.glsl");
    }
    // The underwater roots trace with their own sample file instead of the shared one.
    files.emplace_back(root.medium == Medium::UNDERWATER ? "pipeline/trace_sample_underwater.glsl"
                                                         : "pipeline/trace_sample.glsl");
    // Each pass ends with its own pair of files. STARTUP adds none, because its main lives in its
    // own text, which the test checks through has_own_main.
    switch (root.pass) {
        case Pass::FINAL_UNIFORM:
            files.insert(files.end(), {"aa/uniform_final.glsl", "pipeline/final_pass.glsl"});
            break;
        case Pass::FINAL_ADAPTIVE:
            files.insert(files.end(), {"aa/adaptive_final.glsl", "pipeline/final_pass.glsl"});
            break;
        case Pass::CENTER:
            files.insert(files.end(), {"aa/adaptive_center.glsl", "pipeline/adaptive_center_pass.glsl"});
            break;
        case Pass::STARTUP:
            break;
    }
    // The folder prefix is added last, so that "common/constants.glsl" is compared as
    // "raytracer/common/constants.glsl", the form the include markers carry.
    for (std::string& file : files) {
        file = "raytracer/" + file;
    }
    return files;
}

// Splits on '\n' with getline. A trailing newline gives no empty last line.
std::vector<std::string> raytracer_programs_lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The defines of the root's own text before its first include, each marked guarded when it
// sits inside an `#ifndef` of its own name.
RootDefines read_back_defines(const std::string& expanded) {
    RootDefines defines;
    // Holds the name of the last `#ifndef` seen. Guards are not nested: any `#endif` clears it.
    std::optional<std::string> open_guard;
    for (const std::string& line : raytracer_programs_lines_of(expanded)) {
        // Reading stops at the first include marker, so defines made by included files never count
        // as the root's own.
        if (line.starts_with("// begin include")) {
            break;
        }
        std::istringstream words(line);
        std::string directive;
        std::string name;
        std::string value;
        // Missing words stay empty, so a bare `#define NAME` is recorded with an empty value.
        words >> directive >> name >> value;
        if (directive == "#ifndef") {
            open_guard = name;
        } else if (directive == "#endif") {
            open_guard.reset();
        } else if (directive == "#define") {
            (open_guard == name ? defines.guarded : defines.unguarded)[name] = value;
        }
    }
    return defines;
}

// The root's own includes, in order; what an included file includes in turn is its own business.
std::vector<std::string> read_back_includes(const std::string& expanded) {
    std::vector<std::string> includes;
    const std::string marker = "// begin include \"";
    // Counts the nesting of begin/end markers. Only a marker opened at depth 0 belongs to the root
    // itself.
    int depth = 0;
    for (const std::string& line : raytracer_programs_lines_of(expanded)) {
        if (line.starts_with(marker)) {
            if (depth == 0) {
                // Keeps what follows the marker minus the final character, the closing quote. For
                // example, `// begin include "raytracer/x.glsl"` gives raytracer/x.glsl.
                includes.push_back(line.substr(marker.size(), line.size() - marker.size() - 1));
            }
            ++depth;
        } else if (line.starts_with("// end include \"")) {
            --depth;
        }
    }
    return includes;
}

TEST(RaytracerProgramsTest, EachRootHasItsDefineMatrixAndIncludeOrder) {
    for (const RootCase& root : ROOTS) {
        SCOPED_TRACE(root.asset);
        const std::string expanded = file_expansion(root.asset);
        // The version line must be the very first line of every expansion.
        EXPECT_TRUE(expanded.starts_with("#version 430 core\n"));
        EXPECT_EQ(read_back_defines(expanded), expected_defines(root));
        EXPECT_EQ(read_back_includes(expanded), expected_includes(root));
        // True only when `void main()` appears and the last include's end marker comes before it,
        // which means main is in the root's own trailing text. A main inside an included pass
        // file, or no main at all, gives false.
        const bool has_own_main = expanded.find("\nvoid main()") != std::string::npos &&
                                  expanded.rfind("// end include") < expanded.find("\nvoid main()");
        EXPECT_EQ(has_own_main, root.pass == Pass::STARTUP);
    }
}

// The bodies that both backends share are reached through the compute include files of every
// root, the fragment programs' root too; only the underwater compute roots trace their samples
// with a file of their own instead of the shared sample.
TEST(RaytracerProgramsTest, EveryRootReachesTheSharedBodies) {
    // Maps every `*_shared` file under raytracer/, keyed by its path relative to that folder, to
    // its text with the final character dropped. The search then doesn't require what follows the
    // body in the expansion to repeat that character.
    std::map<std::string, std::string> bodies;
    const fs::path raytracer = shader_folder() / "raytracer";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(raytracer)) {
        if (entry.is_regular_file() && entry.path().stem().string().ends_with("_shared")) {
            const std::string text = read_shader_file(entry.path());
            bodies[fs::relative(entry.path(), raytracer).generic_string()] = text.substr(0, text.size() - 1);
        }
    }
    // This guards the one exception below. Without the entry, the underwater rule would pass
    // without being checked.
    ASSERT_TRUE(bodies.contains("pipeline/trace_sample_shared.glsl"));
    std::vector<std::pair<std::string, Medium>> roots;
    for (const RootCase& root : ROOTS) {
        roots.emplace_back(root.asset, root.medium);
    }
    // The fragment root is tested as a normal medium, so it must contain every shared body.
    roots.emplace_back("macos/raytracer.frag", Medium::NORMAL);
    for (const auto& [root, medium] : roots) {
        SCOPED_TRACE(root);
        const std::string expanded = file_expansion(root);
        for (const auto& [name, body] : bodies) {
            // Only the pair of underwater root and trace_sample_shared.glsl must be absent. Every
            // other root/body pair must be found verbatim.
            const bool reached = medium != Medium::UNDERWATER || name != "pipeline/trace_sample_shared.glsl";
            EXPECT_EQ(expanded.find(body) != std::string::npos, reached) << name;
        }
    }
}

// The sets must match both ways: a registered shader missing from ROOTS fails, and so does a root
// no variant names.
TEST(RaytracerProgramsTest, TheVariantRegistryNamesTheRoots) {
    std::set<std::string> registered;
    for (const ComputeShaderVariant& variant : compute_raytracer_variants()) {
        registered.emplace(variant.shader_name);
    }
    // The startup root is registered through its own accessor, outside the raytracer variant list.
    registered.emplace(compute_startup_basic_variant().shader_name);
    std::set<std::string> roots;
    for (const RootCase& root : ROOTS) {
        roots.emplace(root.asset);
    }
    EXPECT_EQ(registered, roots);
}

// The adaptive final program traces through one call site, so the driver inlines the ray graph
// once; uniform programs read no adaptive image.
TEST(RaytracerProgramsTest, ResolversHaveOneSampleCallSiteAndUniformProgramsNoAdaptiveReads) {
    // Counts overlapping matches, because each search resumes one character past the last hit. For
    // example, "aa" in "aaa" counts 2.
    const auto count = [](const std::string& text, std::string_view needle) {
        std::size_t found = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++found;
        }
        return found;
    };
    const std::string adaptive = read_shader_file(shader_folder() / "raytracer" / "aa" / "adaptive_final.glsl");
    // Counted in the raw adaptive_final.glsl, not in the expansion, so calls from other included
    // files don't add to it.
    EXPECT_EQ(count(adaptive, "trace_primary_sample("), 1U);
    for (const RootCase& root : ROOTS) {
        SCOPED_TRACE(root.asset);
        const std::string expanded = file_expansion(root.asset);
        // The adaptive final roots must have exactly two imageLoad calls. Every other root, center
        // and startup included, must have none.
        EXPECT_EQ(count(expanded, "imageLoad("), root.pass == Pass::FINAL_ADAPTIVE ? 2U : 0U);
    }
}

TEST(RaytracerProgramsTest, BuiltinTableHoldsTheExpansionOfEveryProgramFileInSortedOrder) {
    const ShaderSourceTable* table = builtin_shader_table();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(shader_folder())) {
        const fs::path relative = fs::relative(entry.path(), shader_folder());
        const std::string extension = relative.extension().string();
        // The table's expected keys are the stage files outside the raytracer/ folder, taken by
        // the first component of the relative path.
        if (entry.is_regular_file() && *relative.begin() != "raytracer" &&
            (extension == ".comp" || extension == ".vert" || extension == ".frag")) {
            files.push_back(relative.generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> keys;
    // Each entry must equal a fresh expansion from disk, so a table left behind after a file edit
    // fails here.
    for (const auto& [name, text] : *table) {
        keys.push_back(name);
        EXPECT_EQ(text, file_expansion(name)) << name;
    }
    // The table must iterate in sorted order. Comparing with the sorted file list then checks both
    // membership and order.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys, files);
    for (const RootCase& root : ROOTS) {
        EXPECT_TRUE(table->contains(root.asset)) << root.asset;
    }
    // One non-raytracer compute program is also named outright.
    EXPECT_TRUE(table->contains("coarse_distance_field.comp"));
}

// Every program of the table through the reference front end, which answers in seconds where a
// driver compile of a full program takes much longer.
TEST(RaytracerProgramsTest, GlslangValidatorAcceptsEveryExpandedProgram) {
    // Runs through the shell. When the tool is absent the test is skipped rather than failed.
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (scripts/install_deps.sh installs it)";
    }
    // The same two file names are reused and overwritten for every program.
    const testing::TempDir folder;
    const ShaderSourceTable* table = builtin_shader_table();
    ASSERT_NE(table, nullptr);
    for (const auto& [asset, text] : *table) {
        const std::string stage = fs::path(asset).extension().string();
        // The nonce goes into compute programs only.
        for (const bool with_nonce : {false, true}) {
            if (with_nonce && stage != ".comp") {
                continue;
            }
            SCOPED_TRACE(asset + (with_nonce ? " with nonce" : ""));
            const std::string source = with_nonce ? apply_shader_benchmark_source_nonce(text, 41) : text;
            // The extension is kept because glslangValidator chooses the shader stage from it.
            const fs::path path = folder.path() / ("program" + stage);
            const fs::path log = folder.path() / "validator.log";
            // The temporary stream is flushed and closed at the end of this statement, before the
            // validator runs.
            std::ofstream(path, std::ios::binary) << source;
            // Paths are single-quoted for the shell. Both output streams go to the log, whose text
            // is attached to any failure.
            const std::string command = "glslangValidator '" + path.string() + "' > '" + log.string() + "' 2>&1";
            const int status = std::system(command.c_str());
            std::ifstream log_stream(log);
            const std::string output((std::istreambuf_iterator<char>(log_stream)), std::istreambuf_iterator<char>());
            EXPECT_EQ(status, 0) << output;
        }
    }
}

}  // namespace
}  // namespace voxmire
