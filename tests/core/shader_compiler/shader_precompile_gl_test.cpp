// Real precompile workers of the test runner under Xvfb, each with its own hidden window and
// context, preparing small fixture programs (one per entry file of the ten variants) into a
// temporary program-binary cache, which the test's own context then reads.
#include "core/shader_compiler/shader_precompile.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/rendering/compute_first_dispatch_state.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/gl_context.hpp"
#include "support/process_probe.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// One precompile worker is started per variant, so these names give three workers.
const std::vector<std::string> UNIFORM = {"raytracer.final.uniform.normal", "raytracer.final.uniform.underwater",
                                          "raytracer.final.uniform.sky"};

// Each entry writes its own number, so a mixed-up binary would show.
std::string fixture_program(int number) {
    // Fixture number n writes base + n × the group index. With base 40 the words 40, 40+n, 40+2n
    // and 40+3n reveal which fixture a binary came from.
    return fmt::format(R"(#version 430 core
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Result {{ uint words[4]; }};
uniform int base;
void main() {{ words[gl_WorkGroupID.x] = uint(base) + gl_WorkGroupID.x * {}u; }}
)",
                       number);
}

// Long enough that llvmpipe needs a second or more to compile it.
std::string slow_fixture_program() {
    // Each of the 100 step functions calls the one before it, so the whole chain is compiled into
    // one program.
    std::string text = "#version 430 core\nlayout(local_size_x = 1) in;\n"
                       "layout(std430, binding = 0) buffer Result { float value; };\nuniform float seed;\n"
                       "float step_0(float x) { return sin(x) * 0.5 + cos(x * 1.3); }\n";
    constexpr int STEPS = 100;
    for (int k = 1; k < STEPS; ++k) {
        text += fmt::format(
            "float step_{0}(float x) {{ float a = step_{1}(x + {2}.0); float b = a * a - {3}.5;"
            " return a > 0.0 ? sqrt(abs(b)) + sin(a) : cos(b) * exp(-abs(a)); }}\n",
            k, k - 1, k % 7, k % 5);
    }
    return text + fmt::format("void main() {{ value = step_{}(seed); }}\n", STEPS - 1);
}

std::string random_nonce() {
    std::random_device seed;
    // Widened to 64 bits before the shift, so the first value's high bits survive, while the
    // second value fills the low 20 bits.
    return std::to_string(std::uint64_t{seed()} << 20 | seed() % (1u << 20));
}

// A shader folder and a binary cache of the test's own, read with the game's source options
// (no explicit nonce, no compaction).
struct PrecompileFolders {
    // Members are built in declaration order. shaders uses root, declared above it, and the
    // environment settings follow the folders they name.
    testing::TempDir root;
    testing::TempDir cache;
    fs::path shaders = [this] {
        fs::create_directories(root.path() / "assets" / "shaders");
        return root.path() / "assets" / "shaders";
    }();
    // Points the program-binary cache at this test's folder through the environment, which the
    // workers inherit.
    testing::ScopedEnv cache_env{SHADER_BINARY_CACHE_DIR_ENV, cache.path().string()};
    // Clears any nonce from the environment, so that compile sources match what the workers build.
    testing::ScopedEnv nonce_env{SHADER_BENCHMARK_SOURCE_NONCE_ENV, std::nullopt};
    testing::ScopedEnv compaction_env{SHADER_COMPILE_SOURCE_COMPACTION_ENV, std::nullopt};
};

class ShaderPrecompileGlTest : public ::testing::Test {
protected:
    // Writes one fixture per variant entry file, numbered from 1 in the order of
    // full_compute_shader_variants.
    ShaderPrecompileGlTest() {
        int number = 1;
        for (const auto& [name, entry] : full_compute_shader_variants()) {
            std::ofstream(folders_.shaders / entry) << fixture_program(number++);
        }
    }

    // Polls every 5 ms until the status is terminal or three minutes pass, collecting all events.
    // It joins only after success.
    static std::vector<ShaderPrecompileEvent> run_to_end(ShaderPrecompileProcess& owner) {
        std::vector<ShaderPrecompileEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!owner.status.is_terminal() && std::chrono::steady_clock::now() < deadline) {
            auto more = owner.poll_events();
            events.insert(events.end(), more.begin(), more.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (owner.status.state == "done") {
            owner.join(std::chrono::seconds(5));
        }
        return events;
    }

    // The compile source exactly as the game builds it (no explicit nonce, no compaction).
    std::string compile_source(const std::string& entry) const {
        // Applies whatever nonce the environment holds at call time, so changing the variable
        // changes the hash that preflight looks for.
        return apply_shader_benchmark_source_nonce(load_shader_source(folders_.shaders / entry));
    }

    // Looks up the variant's entry file, assuming the name is one of the full variants. The cache
    // folder comes from the environment that folders_ sets.
    ShaderBinaryCachePreflightResult preflight(const std::string& name) const {
        const auto& all = full_compute_shader_variants();
        const auto pair = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.first == name; });
        return preflight_compute_program_binary_cache(name, compile_source(pair->second), gl_);
    }

    static std::vector<std::uint32_t> run(ShaderProgram& program) {
        testing::StorageBuffer result(0, 4 * sizeof(std::uint32_t));
        program.set_uniform("base", 40);
        program.run(4);
        return result.read<std::uint32_t>();
    }

    // Only the variant list and the shader folder are set; everything else keeps its default.
    ShaderPrecompileOptions options(std::optional<std::vector<std::string>> names) const {
        ShaderPrecompileOptions result;
        result.variant_names = std::move(names);
        result.shader_dir = folders_.shaders;
        return result;
    }

    testing::HiddenGlContext context_;
    // Built after context_ because members are initialised in declaration order.
    std::shared_ptr<RawOpenGL> gl_ = std::make_shared<RawOpenGL>();
    PrecompileFolders folders_;
};

// Keeps the types of the events that carry this worker's index, in arrival order.
std::vector<std::string> types_of_worker(const std::vector<ShaderPrecompileEvent>& events, std::int64_t index) {
    std::vector<std::string> types;
    for (const auto& event : events) {
        if (event.number("worker_index") == static_cast<double>(index)) {
            types.push_back(event.type);
        }
    }
    return types;
}

TEST_F(ShaderPrecompileGlTest, TheUniformFamilyFillsTheCacheAndARerunHitsIt) {
    // A valid pair of another program: the defaults must leave it alone.
    const auto foreign = write_compute_program_binary_cache("raytracer.startup.basic", fixture_program(99), gl_);

    ShaderPrecompileProcess owner(options(UNIFORM));
    owner.start();
    // A second start on a running process throws rather than starting more workers.
    EXPECT_THROW(owner.start(), std::runtime_error);
    const auto events = run_to_end(owner);
    ASSERT_EQ(owner.status.state, "done") << owner.status.error.value_or("");
    EXPECT_FALSE(owner.is_alive());
    // Each of the three workers handles one variant and reports exactly these four events.
    for (std::int64_t worker = 0; worker < 3; ++worker) {
        EXPECT_EQ(types_of_worker(events, worker),
                  (std::vector<std::string>{"started", "variant_started", "variant_done", "worker_done"}))
            << "worker " << worker;
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.type == "done"; }), 1);
    EXPECT_EQ(events.back().type, "done");
    // The aggregate done event comes from the owner, not from a worker, so it has no worker index.
    EXPECT_FALSE(events.back().has("worker_index"));
    EXPECT_EQ(events.back().number("compiled_count"), 3.0);
    EXPECT_EQ(owner.status.compiled_count(), 3);
    ASSERT_EQ(owner.status.binary_cache_paths.size(), 3u);
    for (const auto& name : UNIFORM) {
        const auto found = preflight(name);
        ASSERT_TRUE(found.structural_candidate()) << name << ": " << found.miss_reason.value_or("");
        // The second element of each recorded pair is the binary path that preflight finds.
        EXPECT_EQ(owner.status.binary_cache_paths.at(name).second, found.binary_path.string());
    }
    // UNIFORM[2] gives 40, 43, 46 and 49, so its entry held fixture 3 and the binary was not mixed
    // up with another variant's.
    auto program = load_compute_program_binary_cache_candidate(*preflight(UNIFORM[2]).candidate, gl_);
    EXPECT_EQ(run(*program), (std::vector<std::uint32_t>{40, 43, 46, 49}));
    program->release();
    // Without pruning, the foreign pair survives the run.
    EXPECT_TRUE(fs::exists(foreign.metadata_path) && fs::exists(foreign.binary_path));

    auto rerun_options = options(UNIFORM);
    // Marks all three variants as structural candidates, so the rerun validates them instead of
    // compiling, giving three cache hits.
    rerun_options.structural_candidate_variant_names = std::set<std::string>(UNIFORM.begin(), UNIFORM.end());
    // Pruning is on only when asked for, and it runs last.
    rerun_options.prune_binary_cache = true;
    ShaderPrecompileProcess rerun(rerun_options);
    rerun.start();
    const auto rerun_events = run_to_end(rerun);
    ASSERT_EQ(rerun.status.state, "done") << rerun.status.error.value_or("");
    EXPECT_EQ(rerun.status.cache_hit_count(), 3);
    for (const auto& name : UNIFORM) {
        EXPECT_EQ(rerun.status.variant_cache_validation_results.at(name), "accepted");
        EXPECT_EQ(rerun.status.variant_cache_validation_reasons.at(name), std::nullopt);
    }
    // Asked for explicitly, pruning keeps exactly this run's pairs.
    ASSERT_EQ(rerun_events.back().type, "cache_pruned");
    // The two removed files are the foreign pair's metadata and binary.
    EXPECT_EQ(rerun_events.back().number("removed_files"), 2.0);
    EXPECT_FALSE(fs::exists(foreign.metadata_path) || fs::exists(foreign.binary_path));
}

TEST_F(ShaderPrecompileGlTest, OneWorkerPassesItsEventsAndRecompilesARejectedPair) {
    const std::vector<std::string> one = {"adaptive_edge"};
    ShaderPrecompileProcess first(options(one));
    first.start();
    const auto events = run_to_end(first);
    ASSERT_EQ(first.status.state, "done") << first.status.error.value_or("");
    std::vector<std::string> types;
    for (const auto& event : events) {
        types.push_back(event.type);
        // With a single worker its events are passed on as they are, without a worker index, and
        // each gains both timing fields.
        EXPECT_FALSE(event.has("worker_index"));
        EXPECT_TRUE(event.has("received_ms_since_start"));
        EXPECT_TRUE(event.has("completed_ms_since_start"));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"started", "variant_started", "variant_done", "done"}));
    // The cache started empty, so the first run recorded a structural miss.
    EXPECT_EQ(first.status.variant_cache_validation_results.at("adaptive_edge"), "structural_miss");
    EXPECT_EQ(first.status.variant_cache_validation_reasons.at("adaptive_edge"), "metadata_missing");

    // A flipped byte under consistent metadata: only the driver can tell.
    const auto found = preflight("adaptive_edge");
    ASSERT_TRUE(found.structural_candidate());
    std::string bytes(found.candidate->binary_data.begin(), found.candidate->binary_data.end());
    // Flips one byte under consistent metadata, as in the cache's own driver test.
    bytes[bytes.size() / 2] ^= 0x5A;
    write_shader_binary_cache_pair(found.metadata_path, found.binary_path, bytes,
                                   shader_binary_cache_metadata_text(*found.entry(), std::ssize(bytes),
                                                                     shader_source_hash(bytes)));
    ShaderPrecompileProcess second(options(one));
    second.start();
    run_to_end(second);
    ASSERT_EQ(second.status.state, "done") << second.status.error.value_or("");
    // The driver rejected the candidate, so the worker recompiled the variant instead of failing
    // it.
    EXPECT_EQ(second.status.rejected_candidate_count(), 1);
    EXPECT_EQ(second.status.compiled_count(), 1);
    // The reason begins with the exception's type name.
    EXPECT_TRUE(second.status.variant_cache_validation_reasons.at("adaptive_edge")->starts_with("OpenGLProgramError("));
    auto program = load_compute_program_binary_cache_candidate(*preflight("adaptive_edge").candidate, gl_);
    // Step 10 in the words shows that the recompiled binary for adaptive_edge is the correct
    // fixture.
    EXPECT_EQ(run(*program), (std::vector<std::uint32_t>{40, 50, 60, 70}));
    program->release();
}

TEST_F(ShaderPrecompileGlTest, TheNonceVariableReachesTheWorkers) {
    const testing::ScopedEnv nonce(SHADER_BENCHMARK_SOURCE_NONCE_ENV, random_nonce());
    ShaderPrecompileProcess owner(options(std::vector<std::string>{"raytracer.center.sky"}));
    owner.start();
    const auto events = run_to_end(owner);
    ASSERT_EQ(owner.status.state, "done") << owner.status.error.value_or("");
    EXPECT_EQ(events.front().type, "started");
    // The options carry no nonce, so the started event reports null. The workers still take it
    // from the environment, as the next lines show.
    EXPECT_EQ(events.front().fields.at("source_nonce"), ShaderPrecompileValue(nullptr));
    EXPECT_TRUE(preflight("raytracer.center.sky").structural_candidate());
    nonce.set(std::nullopt);
    // Once the nonce is cleared, the compile source and its hash change, so the pair written under
    // the nonce is missed.
    EXPECT_EQ(preflight("raytracer.center.sky").miss_reason, "metadata_missing");
}

TEST_F(ShaderPrecompileGlTest, AKilledWorkerFailsTheAggregateAndNoWorkerOutlivesTheOwner) {
    for (const auto& [name, entry] : full_compute_shader_variants()) {
        // Every entry gets the slow program, so a worker is still compiling when it is killed.
        std::ofstream(folders_.shaders / entry) << slow_fixture_program();
    }
    std::vector<long long> pids;
    std::vector<ShaderPrecompileEvent> events;
    {
        auto slow = options(std::vector<std::string>{"raytracer.center.sky", "raytracer.center.normal"});
        // A fresh nonce for each run gives a source that has not been compiled before.
        slow.source_nonce = random_nonce();
        ShaderPrecompileProcess owner(slow);
        owner.start();
        pids = owner.worker_pids();
        ASSERT_EQ(pids.size(), 2u);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Waits until worker 0 has reported that it started its variant, so that the kill lands
        // mid-compile.
        while (types_of_worker(events, 0).size() < 2 && std::chrono::steady_clock::now() < deadline) {
            auto more = owner.poll_events();
            events.insert(events.end(), more.begin(), more.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(types_of_worker(events, 0), (std::vector<std::string>{"started", "variant_started"}));
        ::kill(static_cast<pid_t>(pids[0]), SIGKILL);
        auto rest = run_to_end(owner);
        events.insert(events.end(), rest.begin(), rest.end());
        EXPECT_EQ(owner.status.state, "failed");
    }
    const std::string message = "Shader precompile process exited before completion: exitcode=-9";
    const auto error = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.type == "error"; });
    ASSERT_NE(error, events.end());
    EXPECT_EQ(error->text("message"), message);
    EXPECT_EQ(error->number("worker_index"), 0.0);
    // The worker's error is followed directly by the owner's aggregate error, which carries the
    // same message and no worker index.
    ASSERT_NE(error + 1, events.end());
    EXPECT_EQ((error + 1)->type, "error");
    EXPECT_FALSE((error + 1)->has("worker_index"));
    EXPECT_EQ((error + 1)->text("message"), message);
    for (const long long pid : pids) {
        EXPECT_TRUE(testing::process_has_ended(pid)) << pid;
    }
}

// A program whose driver variant depends on what is bound: a non-power-of-two 3D integer texture,
// a filtered power-of-two 2D texture and a float image.
constexpr const char* SAMPLING_FIXTURE_PROGRAM = R"(#version 430 core
layout(local_size_x = 1) in;
layout(rgba32f, binding = 0) writeonly uniform image2D img_output;
layout(binding = 1) uniform sampler2D block_tex;
layout(binding = 4) uniform usampler3D voxel_volume;
void main() {
    uint voxel = texelFetch(voxel_volume, ivec3(gl_WorkGroupID), 0).r;
    imageStore(img_output, ivec2(gl_WorkGroupID.xy), textureLod(block_tex, vec2(0.25), 0.0) + vec4(float(voxel)));
}
)";

// The same without fixed units, as a program that leaves its samplers to the game's uniforms:
// loaded from a binary, both name unit 0 until the game sets them.
constexpr const char* UNITLESS_SAMPLING_FIXTURE_PROGRAM = R"(#version 430 core
layout(local_size_x = 1) in;
layout(rgba32f, binding = 0) writeonly uniform image2D img_output;
uniform sampler2D block_tex;
uniform usampler3D voxel_volume;
void main() {
    uint voxel = texelFetch(voxel_volume, ivec3(gl_WorkGroupID), 0).r;
    imageStore(img_output, ivec2(gl_WorkGroupID.xy), textureLod(block_tex, vec2(0.25), 0.0) + vec4(float(voxel)));
}
)";

// Counts regular files at any depth, because the driver's cache keeps its entries in subfolders.
std::size_t files_below(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// The test process plays the game: its own context reads and writes a private driver cache
// folder (set before the context exists), which the workers share through the environment.
// The driver writes its cache entries in the background and finishes them when the display
// closes, so the folder is counted after each side's display has closed.
class ShaderPrecompileDriverCacheGlTest : public ::testing::Test {
protected:
    static constexpr const char* VARIANT = "raytracer.final.uniform.normal";

    // Puts a 33×16×16 R8UI volume on unit 4, a 64×64 linear RGBA8 texture on unit 1, and a 20×10
    // RGBA32F image on image unit 0. The 2D target on unit 0 is then unbound, so only two sampled
    // textures are captured.
    ShaderPrecompileDriverCacheGlTest() {
        write_program(SAMPLING_FIXTURE_PROGRAM);
        const auto texture = [](GLenum unit, GLenum target) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glActiveTexture(unit);
            glBindTexture(target, name);
            return name;
        };
        texture(GL_TEXTURE4, GL_TEXTURE_3D);
        glTexStorage3D(GL_TEXTURE_3D, 1, GL_R8UI, 33, 16, 16);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        texture(GL_TEXTURE1, GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glActiveTexture(GL_TEXTURE0);
        const GLuint image = texture(GL_TEXTURE0, GL_TEXTURE_2D);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, 20, 10);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindImageTexture(0, image, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        state_ = capture_compute_dispatch_state({ImageUnitBinding{0, GL_TEXTURE_2D, GL_RGBA32F, GL_RGBA32F, {20, 10, 1}, false}});
    }

    // Overwrites the entry file of VARIANT, so a test can swap the program before precompiling.
    void write_program(const char* text) { std::ofstream(folders_.shaders / "raytracer_final_uniform_normal.comp") << text; }

    // Runs one worker for VARIANT, with or without the captured dispatch state, and waits for it
    // to finish.
    void precompile(std::optional<ComputeDispatchState> state) {
        ShaderPrecompileOptions options;
        options.variant_names = std::vector<std::string>{VARIANT};
        options.shader_dir = folders_.shaders;
        options.dispatch_state = std::move(state);
        ShaderPrecompileProcess owner(options);
        owner.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!owner.status.is_terminal() && std::chrono::steady_clock::now() < deadline) {
            owner.poll_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(owner.status.state, "done") << owner.status.error.value_or("");
        // The join also closes the worker's display, so its driver cache entries are complete
        // before they are counted.
        owner.join(std::chrono::seconds(30));
    }

    // The game's first dispatch of the cached program with its own textures and sampler units;
    // then its display closes.
    void dispatch_as_the_game() {
        // The same source the worker compiled, so preflight finds the pair the worker wrote.
        const auto source = apply_shader_benchmark_source_nonce(load_shader_source(folders_.shaders / "raytracer_final_uniform_normal.comp"));
        const auto found = preflight_compute_program_binary_cache(VARIANT, source, gl_);
        ASSERT_TRUE(found.structural_candidate()) << found.miss_reason.value_or("");
        auto program = load_compute_program_binary_cache_candidate(*found.candidate, gl_);
        gl_->use_program(program->glo());
        // Sets each sampler uniform that the program has to the game's unit. Missing uniforms
        // return a negative location and are skipped.
        for (const SamplerUniformUnit& sampler : ComputeRenderer::sampler_uniform_units()) {
            if (const GLint location = gl_->get_uniform_location(program->glo(), sampler.name.c_str()); location >= 0) {
                gl_->uniform_1i(location, sampler.unit);
            }
        }
        program->run(1);
        glFinish();
        program->release();
        // Destroying the context closes the display, which makes the driver finish writing its
        // cache entries before the count.
        context_.reset();
    }

    testing::TempDir driver_cache_;
    // Declared before context_, so the driver cache folder is set before the context is built.
    testing::ScopedEnv driver_cache_env_{"MESA_SHADER_CACHE_DIR", driver_cache_.path().string()};
    PrecompileFolders folders_;
    // Held in an optional so that dispatch_as_the_game can destroy it.
    std::optional<testing::HiddenGlContext> context_{std::in_place};
    std::shared_ptr<RawOpenGL> gl_ = std::make_shared<RawOpenGL>();
    ComputeDispatchState state_;
};

TEST_F(ShaderPrecompileDriverCacheGlTest, WithTheGameStateTheGameFirstDispatchAddsNoDriverCacheEntry) {
    // The capture reads back what is bound, unit by unit.
    ASSERT_EQ(state_.textures.size(), 2u);
    const SampledTextureBinding& atlas = state_.textures[0];
    EXPECT_EQ(std::tuple(atlas.unit, atlas.target, atlas.internal_format, atlas.extent, atlas.levels, atlas.min_filter),
              std::tuple(1u, GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA8}, std::array{64, 64, 1}, 1, GLint{GL_LINEAR}));
    const SampledTextureBinding& volume = state_.textures[1];
    EXPECT_EQ(std::tuple(volume.unit, volume.target, volume.internal_format, volume.extent, volume.mag_filter),
              std::tuple(4u, GLenum{GL_TEXTURE_3D}, GLenum{GL_R8UI}, std::array{33, 16, 16}, GLint{GL_NEAREST}));
    EXPECT_EQ(volume.swizzle, (std::array<std::int32_t, 4>{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}));
    precompile(state_);
    // A positive count shows that the workers really wrote driver cache entries.
    const std::size_t after_workers = files_below(driver_cache_.path());
    ASSERT_GT(after_workers, 0u);
    dispatch_as_the_game();
    // An unchanged count means the game's first dispatch found every piece of machine code already
    // cached.
    EXPECT_EQ(files_below(driver_cache_.path()), after_workers);
}

// A program that leaves its samplers to the game's uniforms: the worker sets the game's units
// before its dispatch (left on unit 0, a sampler2D and a usampler3D together crashed Mesa's code
// generator in the worker), so the game's first dispatch finds the machine code.
TEST_F(ShaderPrecompileDriverCacheGlTest, TheWorkerSetsTheGameSamplerUnitsBeforeItsDispatch) {
    write_program(UNITLESS_SAMPLING_FIXTURE_PROGRAM);
    // Gives the worker the game's sampler units, which the state captured by the constructor
    // lacks.
    state_.sampler_units = ComputeRenderer::sampler_uniform_units();
    precompile(state_);
    const std::size_t after_workers = files_below(driver_cache_.path());
    dispatch_as_the_game();
    EXPECT_EQ(files_below(driver_cache_.path()), after_workers);
}

// Units that leave two sampler types on one unit fail the driver's validation: the worker
// finishes without that dispatch and the game's first dispatch generates the code itself.
TEST_F(ShaderPrecompileDriverCacheGlTest, AStateWithTwoSamplerTypesOnOneUnitIsNotDispatched) {
    write_program(UNITLESS_SAMPLING_FIXTURE_PROGRAM);
    // Here state_ has no sampler units, so both samplers stay on unit 0.
    precompile(state_);
    const std::size_t after_workers = files_below(driver_cache_.path());
    dispatch_as_the_game();
    // A larger count shows that the game's dispatch generated code the worker had not.
    EXPECT_GT(files_below(driver_cache_.path()), after_workers);
}

// Without the state the workers only compile, and the game's first dispatch still generates
// machine code: the count above does see the driver's entries.
TEST_F(ShaderPrecompileDriverCacheGlTest, WithoutTheStateTheGameFirstDispatchAddsDriverCacheEntries) {
    // With no state the worker only compiles, so the comparison below shows what a dispatch adds.
    precompile(std::nullopt);
    const std::size_t after_workers = files_below(driver_cache_.path());
    dispatch_as_the_game();
    EXPECT_GT(files_below(driver_cache_.path()), after_workers);
}

}  // namespace
}  // namespace voxmire
