// The precompile workers on the uniform family of small fixture programs: `start` to the
// aggregate "done" when every variant is a cache hit and when every variant compiles (a new
// nonce each time, so neither cache serves it), and a worker's spawn to its first
// "variant_started". Needs a display (Xvfb).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/shader_compiler/shader_precompile.hpp"

namespace {

namespace fs = std::filesystem;

// The benchmarks below check compiled and hit counts against 3, so this list and those checks must
// change together.
const std::vector<std::string> UNIFORM = {"raytracer.final.uniform.normal", "raytracer.final.uniform.underwater",
                                          "raytracer.final.uniform.sky"};

struct Fixture {
    fs::path root;
    fs::path shaders;

    // One small compute program is written for each entry of `full_compute_shader_variants` into a
    // random temporary folder. The binary cache variable is then pointed at `root/cache`,
    // replacing any earlier value, so the cache of these runs lives inside the tree the destructor
    // deletes.
    Fixture() {
        std::random_device seed;
        root = fs::temp_directory_path() / fmt::format("voxmire-bench-precompile-{}", seed());
        shaders = root / "assets" / "shaders";
        fs::create_directories(shaders);
        int number = 1;
        for (const auto& [name, entry] : voxmire::full_compute_shader_variants()) {
            // `number++` makes each program's text distinct: the first file multiplies by 1u, the
            // second by 2u, and so on.
            std::ofstream(shaders / entry) << fmt::format(
                "#version 430 core\nlayout(local_size_x = 1) in;\n"
                "layout(std430, binding = 0) buffer Result {{ uint words[4]; }};\nuniform int base;\n"
                "void main() {{ words[gl_WorkGroupID.x] = uint(base) + gl_WorkGroupID.x * {}u; }}\n",
                number++);
        }
        ::setenv(voxmire::SHADER_BINARY_CACHE_DIR_ENV, (root / "cache").c_str(), 1);
    }
    ~Fixture() {
        // The `error_code` overload reports a failed removal instead of throwing from the
        // destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Fixture& fixture() {
    // The fixture is built on first use, so the folder exists and the cache variable is set before
    // any process options are made.
    static Fixture instance;
    return instance;
}

voxmire::ShaderPrecompileOptions options(std::optional<std::string> nonce) {
    voxmire::ShaderPrecompileOptions result;
    result.variant_names = UNIFORM;
    result.shader_dir = fixture().shaders;
    result.source_nonce = std::move(nonce);
    return result;
}

// Polls as a frame loop would, every millisecond, until the aggregate is final.
bool run_to_end(voxmire::ShaderPrecompileProcess& owner) {
    // The loop ends on any terminal status, failed or done, and `join` waits at most 5 seconds.
    // The result is true only when the final state is "done".
    while (!owner.status.is_terminal()) {
        owner.poll_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    owner.join(std::chrono::seconds(5));
    return owner.status.state == "done";
}

void BM_PrecompileUniformFamilyAllCompiled(benchmark::State& state) {
    std::random_device seed;
    for (auto _ : state) {
        // The nonce is the first draw shifted left 16 bits, ORed with the second draw's low 16
        // bits. For draws 3 and 70000 that is 196608 | 4464 = 201072, a new source text each
        // iteration.
        voxmire::ShaderPrecompileProcess owner(options(std::to_string(std::uint64_t{seed()} << 16 | seed() % 65536)));
        owner.start();
        if (!run_to_end(owner) || owner.status.compiled_count() != 3) {
            // A failed iteration ends the whole benchmark; no later iterations run.
            state.SkipWithError(owner.status.error.value_or("not every variant compiled").c_str());
            return;
        }
    }
}
BENCHMARK(BM_PrecompileUniformFamilyAllCompiled)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PrecompileUniformFamilyAllHits(benchmark::State& state) {
    // A fixed nonce makes the untimed fill and every timed run use identical sources, so the timed
    // runs can find what the fill wrote.
    const std::string nonce = "424242";
    voxmire::ShaderPrecompileProcess fill(options(nonce));
    fill.start();
    if (!run_to_end(fill)) {
        state.SkipWithError(fill.status.error.value_or("the cache could not be filled").c_str());
        return;
    }
    auto hits = options(nonce);
    // This is set only on the timed options, after the fill has finished.
    hits.structural_candidate_variant_names = std::set<std::string>(UNIFORM.begin(), UNIFORM.end());
    for (auto _ : state) {
        voxmire::ShaderPrecompileProcess owner(hits);
        owner.start();
        if (!run_to_end(owner) || owner.status.cache_hit_count() != 3) {
            state.SkipWithError(owner.status.error.value_or("not every variant was a hit").c_str());
            return;
        }
    }
}
BENCHMARK(BM_PrecompileUniformFamilyAllHits)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// From `start` (the spawn) to the worker's own timestamp on its first "variant_started".
void BM_PrecompileWorkerSpawnToFirstVariantStarted(benchmark::State& state) {
    auto one = options("7");
    // The uniform list is replaced by a single variant, so only one start event is awaited.
    one.variant_names = std::vector<std::string>{"adaptive_edge"};
    for (auto _ : state) {
        voxmire::ShaderPrecompileProcess owner(one);
        owner.start();
        std::optional<double> first;
        // Polling stops at the first "variant_started" or at a terminal status, whichever comes
        // first.
        while (!first && !owner.status.is_terminal()) {
            for (const auto& event : owner.poll_events()) {
                if (event.type == "variant_started") {
                    first = event.number("completed_ms_since_start");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!first) {
            state.SkipWithError(owner.status.error.value_or("no variant started").c_str());
            return;
        }
        // The worker reports milliseconds, and `SetIterationTime` takes seconds; with
        // `UseManualTime`, this value, not wall time, is what gets reported.
        state.SetIterationTime(*first / 1000.0);
        // The worker is run to its end so it finishes before the owner leaves scope; that wait is
        // not counted, since the iteration time is already set.
        run_to_end(owner);
    }
}
BENCHMARK(BM_PrecompileWorkerSpawnToFirstVariantStarted)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
