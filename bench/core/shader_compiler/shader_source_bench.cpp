// The readable source of a 200 KB compute program from an include tree: read and expanded from
// the files (a run from the source tree), looked up in the built-in table (a packaged run), and
// compacted. The table exists to make start-up skip the file work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/shader_compiler/shader_include_expansion.hpp"
#include "core/shader_compiler/shader_source.hpp"

namespace {

namespace fs = std::filesystem;

// With 28 functions per file, 40 files give 1120 generated functions, which is what makes the
// expanded source large.
constexpr int INCLUDE_FILES = 40;
constexpr int FUNCTIONS_PER_FILE = 28;

// A fixture tree like the ray tracer's: an entry file including folders of files that include
// shared helpers, with comments and blank lines for compaction to remove.
class IncludeTree {
public:
    IncludeTree() {
        std::random_device seed;
        // The name is random per process, so concurrent runs do not share a tree; the destructor
        // deletes two levels above `assets/shaders`, that random folder.
        root_ = fs::temp_directory_path() / fmt::format("voxmire-bench-shaders-{}", seed()) / "assets" / "shaders";
        fs::create_directories(root_ / "raytracer" / "common");
        write("raytracer/common/shared.glsl", "// Shared helpers.\nfloat shared_scale() { return 2.0; }\n");
        std::string entry = "#version 430 core\nlayout(local_size_x = 8, local_size_y = 8) in;\n";
        for (int file = 0; file < INCLUDE_FILES; ++file) {
            std::string text = "/* Module " + std::to_string(file) + ".\n   Several lines of notes. */\n";
            // Files 0, 8, 16, 24 and 32 include the shared helper, five includes in all.
            if (file % 8 == 0) {
                text += "#include \"common/shared.glsl\"\n";
            }
            for (int function = 0; function < FUNCTIONS_PER_FILE; ++function) {
                // Argument {0} is the file, {1} the function and {2} is function + 1. File 3,
                // function 0 gives `module_3_step_0` scaling by 1.0. Each function carries a line
                // comment and a trailing comment for compaction to remove.
                text += fmt::format(
                    "\n// Step {1} of module {0}.\nvec3 module_{0}_step_{1}(vec3 p, float t) {{\n"
                    "    vec3 q = p * {2}.0 + vec3(t, t * 0.5, t * 0.25);   // scaled\n"
                    "    return normalize(q) * shared_scale();\n}}\n",
                    file, function, function + 1);
            }
            write(fmt::format("raytracer/module_{}.glsl", file), text);
            entry += fmt::format("#include \"raytracer/module_{}.glsl\"\n", file);
        }
        entry += "void main() {}\n";
        write("bench.comp", entry);
        // The table entry is the entry file expanded once from disk, so the file path and the
        // table path return the same text for this tree.
        table_.emplace("bench.comp", voxmire::load_expanded_shader_file(entry_path()));
    }
    // Copying is deleted because each copy's destructor would delete the same folder.
    IncludeTree(const IncludeTree&) = delete;
    IncludeTree& operator=(const IncludeTree&) = delete;
    ~IncludeTree() {
        std::error_code ignored;
        fs::remove_all(root_.parent_path().parent_path(), ignored);
    }

    fs::path entry_path() const { return root_ / "bench.comp"; }
    const voxmire::ShaderSourceTable& table() const { return table_; }

private:
    void write(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text; }

    fs::path root_;
    voxmire::ShaderSourceTable table_;
};

const IncludeTree& tree() {
    // Built once, at the first call from any benchmark, and removed at program exit.
    static const IncludeTree instance;
    return instance;
}

void report_size(benchmark::State& state, const std::string& text) {
    // `bytes` is the size of the last text; bytes processed is iterations times that size, so the
    // library reports throughput.
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ShaderReadableSourceFromFiles(benchmark::State& state) {
    // The override variable is cleared so both source benchmarks run with it unset.
    unsetenv(voxmire::SHADER_SOURCE_OVERRIDE_ENV);
    std::string text;
    for (auto _ : state) {
        // No table is given, so each iteration reads and expands the include files.
        text = voxmire::load_shader_source(tree().entry_path(), nullptr, false);
        benchmark::DoNotOptimize(text.data());
    }
    report_size(state, text);
}
BENCHMARK(BM_ShaderReadableSourceFromFiles)->Unit(benchmark::kMicrosecond);

void BM_ShaderReadableSourceFromTable(benchmark::State& state) {
    unsetenv(voxmire::SHADER_SOURCE_OVERRIDE_ENV);
    std::string text;
    for (auto _ : state) {
        text = voxmire::load_shader_source(tree().entry_path(), &tree().table(), true);
        benchmark::DoNotOptimize(text.data());
    }
    report_size(state, text);
}
BENCHMARK(BM_ShaderReadableSourceFromTable)->Unit(benchmark::kMicrosecond);

void BM_ShaderCompileSourceCompaction(benchmark::State& state) {
    // `at` throws if the key is absent; the constructor inserts it under exactly this name.
    const std::string& readable = tree().table().at("bench.comp");
    std::string compact;
    for (auto _ : state) {
        compact = voxmire::strip_shader_compile_source(readable);
        benchmark::DoNotOptimize(compact.data());
    }
    // Throughput is counted in readable input bytes, while `compact_bytes` shows the size after
    // compaction for comparison.
    report_size(state, readable);
    state.counters["compact_bytes"] = static_cast<double>(compact.size());
}
BENCHMARK(BM_ShaderCompileSourceCompaction)->Unit(benchmark::kMicrosecond);

}  // namespace
