// One compute program from the program-binary cache (preflight, candidate load, first dispatch)
// against its cold path (compile, pair write, first dispatch). Each cold run gets a new
// benchmark nonce, so neither this cache nor the driver's own serves it. Needs a display
// (Xvfb); without one both benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/shader_compiler/shader_binary_cache.hpp"
#include "core/shader_compiler/shader_source.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* VARIANT = "raytracer.startup.basic";

// Long enough that llvmpipe needs a second or more: a deep chain of distinct functions.
std::string slow_program() {
    std::string text = "#version 430 core\nlayout(local_size_x = 1) in;\n"
                       "layout(std430, binding = 0) buffer Result { float value; };\nuniform float seed;\n";
    constexpr int STEPS = 160;
    text += "float step_0(float x) { return sin(x) * 0.5 + cos(x * 1.3); }\n";
    for (int k = 1; k < STEPS; ++k) {
        text += fmt::format(
            "float step_{0}(float x) {{ float a = step_{1}(x + {2}.0); float b = a * a - {3}.5;"
            " return a > 0.0 ? sqrt(abs(b)) + sin(a) : cos(b) * exp(-abs(a)); }}\n",
            k, k - 1, k % 7, k % 5);
    }
    text += fmt::format("void main() {{ value = step_{}(seed); }}\n", STEPS - 1);
    return text;
}

class Context {
public:
    Context() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("Voxmire", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context_ = window_ != nullptr ? SDL_GL_CreateContext(window_) : nullptr;
        if (context_ != nullptr) {
            gl_ = std::make_shared<voxmire::RawOpenGL>();
            glGenBuffers(1, &buffer_);
            glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer_);
            glBufferData(GL_SHADER_STORAGE_BUFFER, 4, nullptr, GL_DYNAMIC_READ);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer_);
        }
    }
    bool ready() const { return gl_ != nullptr; }
    const std::shared_ptr<voxmire::RawOpenGL>& gl() const { return gl_; }

    // Runs the program once and waits for the result, as a first frame would.
    void first_dispatch(voxmire::RawComputeProgram& program) const {
        program.set_uniform("seed", 0.25);
        program.run();
        float value = 0.0f;
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, 4, &value);
        benchmark::DoNotOptimize(value);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::shared_ptr<voxmire::RawOpenGL> gl_;
    GLuint buffer_ = 0;
};

Context& context() {
    static Context instance;
    return instance;
}

fs::path bench_cache_dir() {
    static const fs::path folder = [] {
        std::random_device seed;
        return fs::temp_directory_path() / fmt::format("voxmire-bench-binary-cache-{}", seed());
    }();
    return folder;
}

void BM_ShaderBinaryCacheHit(benchmark::State& state) {
    if (!context().ready()) {
        state.SkipWithError("no OpenGL 4.3 context");
        return;
    }
    const std::string source = slow_program();
    voxmire::write_compute_program_binary_cache(VARIANT, source, context().gl(), bench_cache_dir());
    const auto hit = [&] {
        const auto preflight =
            voxmire::preflight_compute_program_binary_cache(VARIANT, source, context().gl(), bench_cache_dir());
        auto program = voxmire::load_compute_program_binary_cache_candidate(*preflight.candidate, context().gl());
        context().first_dispatch(*program);
        program->release();
    };
    // Warm-up, as the game's first run: llvmpipe turns a loaded binary into machine code at its
    // first dispatch and keeps that in the driver's own disk cache, so the game's later starts
    // (and the timed hits) find it there. The driver writes that cache in the background: a
    // second pass gives the first one's write time to land.
    hit();
    hit();
    for (auto _ : state) {
        hit();
    }
}
BENCHMARK(BM_ShaderBinaryCacheHit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShaderBinaryCacheColdCompile(benchmark::State& state) {
    if (!context().ready()) {
        state.SkipWithError("no OpenGL 4.3 context");
        return;
    }
    const std::string base = slow_program();
    std::random_device seed;
    for (auto _ : state) {
        const std::string source =
            voxmire::apply_shader_benchmark_source_nonce(base, std::int64_t{seed()} * 65536 + seed() % 65536);
        auto program = voxmire::RawComputeProgram::from_source(source, context().gl());
        voxmire::write_linked_compute_program_binary_cache_with_timings(VARIANT, source, *program, bench_cache_dir());
        context().first_dispatch(*program);
        program->release();
    }
    std::error_code ignored;
    fs::remove_all(bench_cache_dir(), ignored);
}
BENCHMARK(BM_ShaderBinaryCacheColdCompile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
