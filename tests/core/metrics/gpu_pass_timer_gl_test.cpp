// GPU pass timing over real OpenGL time-elapsed queries on llvmpipe, with a wrapper around the
// real queries that can fail creation or reads on demand.
#include "core/metrics/gpu_pass_timer.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/engine.hpp"

namespace voxmire {
namespace {

// Shared between a test and its InjectableQueries: the two flags make later creates or reads fail,
// created lists ids the real API handed out, and read lists every id a read was attempted on,
// failed ones included.
struct QueryLog {
    bool fail_create = false;
    bool fail_read = false;
    std::vector<unsigned int> created;
    std::vector<unsigned int> read;
};

class InjectableQueries final : public TimerQueryApi {
public:
    explicit InjectableQueries(QueryLog& log) : log_(log) {}
    // A forced failure returns nullopt without touching the real API, so nothing is logged; only
    // real successes go into created.
    std::optional<unsigned int> create_query() override {
        if (log_.fail_create) {
            return std::nullopt;
        }
        const std::optional<unsigned int> query = real_->create_query();
        if (query) {
            log_.created.push_back(*query);
        }
        return query;
    }
    void begin(unsigned int query) override { real_->begin(query); }
    void end(unsigned int query) override { real_->end(query); }
    // Logs the id before deciding to fail, so a test can see which queries the profiler tried to
    // read even when timing is being switched off.
    std::optional<std::uint64_t> elapsed_nanoseconds(unsigned int query) override {
        log_.read.push_back(query);
        return log_.fail_read ? std::nullopt : real_->elapsed_nanoseconds(query);
    }
    void destroy(unsigned int query) override { real_->destroy(query); }

private:
    QueryLog& log_;
    // Each call not forced to fail goes to real OpenGL queries on the engine's context.
    std::unique_ptr<TimerQueryApi> real_ = make_opengl_timer_query_api();
};

class GpuPassTimerGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy audio driver lets the engine start without a sound device; the 1 overwrites
        // any value already set.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EngineOptions options;
        options.width = 128;
        options.height = 128;
        options.title = "Voxmire";
        engine_ = std::make_unique<Engine>(options);
        program_ = compile_pass_program();
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer_);
        // 64 work groups of 64 invocations write one 4-byte word each: 64 * 64 * 4 = 16384 bytes,
        // exactly the buffer's size.
        glBufferData(GL_SHADER_STORAGE_BUFFER, 64 * 64 * 4, nullptr, GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer_);
    }
    // GL objects are deleted while the engine, and with it the context, still exists; only then is
    // the engine reset and SDL shut down.
    void TearDown() override {
        glDeleteBuffers(1, &buffer_);
        glDeleteProgram(program_);
        engine_.reset();
        SDL_Quit();
    }

    // A small fixture pass: every invocation writes one word.
    static GLuint compile_pass_program() {
        const char* source = R"(#version 430
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Out { uint words[]; };
void main() { words[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u; }
)";
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        glDeleteShader(shader);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked);
        return program;
    }

    // One profiled render call's GPU part: the previous call's times, then the two passes.
    std::map<std::string, double> profiled_call(GpuPassProfiler& profiler) const {
        // Collected before this call's passes are queued, so the map holds the previous call's
        // passes; the first call after construction or reset gets an empty map.
        const std::map<std::string, double> previous = profiler.collect_finished();
        glUseProgram(program_);
        for (const char* pass : {"raytrace", "composite"}) {
            // The scope object times the pass until it is destroyed at the end of each loop
            // iteration, so each dispatch falls inside its own query.
            const auto scope = profiler.measure(pass);
            glDispatchCompute(64, 1, 1);
        }
        glUseProgram(0);
        profiler.commit_frame();
        return previous;
    }

    std::unique_ptr<Engine> engine_;
    GLuint program_ = 0;
    GLuint buffer_ = 0;
};

TEST_F(GpuPassTimerGlTest, EachCallReadsThePreviousCallsPassesAndAResetDropsThem) {
    GpuPassProfiler profiler(true);
    EXPECT_TRUE(profiled_call(profiler).empty()) << "nothing was measured before the first call";
    const std::map<std::string, double> second = profiled_call(profiler);
    ASSERT_EQ(second.size(), 2u);
    // llvmpipe reports the very first query of a context from its clock's origin, so only the
    // form of the values is checked here.
    for (const auto& [pass, seconds] : second) {
        EXPECT_TRUE(std::isfinite(seconds) && seconds >= 0.0) << pass;
    }

    profiler.reset();
    EXPECT_TRUE(profiled_call(profiler).empty()) << "the first call after a resize";
    EXPECT_EQ(profiled_call(profiler).size(), 2u);
    EXPECT_TRUE(profiler.timer_queries_supported());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuPassTimerGlTest, AFailedCreateOrReadTurnsGpuTimingOffForGood) {
    for (const bool fail_on_read : {false, true}) {
        QueryLog log;
        GpuPassProfiler profiler(true, std::make_unique<InjectableQueries>(log));
        profiled_call(profiler);
        (fail_on_read ? log.fail_read : log.fail_create) = true;
        // The failure is switched on only after one good call left queries pending; a create
        // failure still returns those two passes, while a read failure returns nothing, and either
        // way timing turns off.
        const std::map<std::string, double> failed = profiled_call(profiler);
        EXPECT_EQ(failed.empty(), fail_on_read) << "a create failure still reads the earlier queries";
        EXPECT_FALSE(profiler.timer_queries_supported());

        // Clearing the log also clears both failure flags, so the empty results below come from
        // timing being off, not from forced failures.
        log = QueryLog{};
        for (int call = 0; call < 3; ++call) {
            EXPECT_TRUE(profiled_call(profiler).empty()) << "fail on read " << fail_on_read << ", call " << call;
        }
        EXPECT_TRUE(log.created.empty()) << "no query is created once timing is off";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuPassTimerGlTest, DisabledProfilersCreateNothingAndDropPendingQueries) {
    QueryLog log;
    GpuPassProfiler profiler(false, std::make_unique<InjectableQueries>(log));
    profiled_call(profiler);
    profiled_call(profiler);
    EXPECT_TRUE(log.created.empty());

    profiler.set_enabled(true);
    profiled_call(profiler);
    profiler.set_enabled(false);
    profiler.set_enabled(true);
    EXPECT_TRUE(profiler.collect_finished().empty()) << "switching off dropped the pending queries";

    profiled_call(profiler);
    profiler.set_enabled(false);
    // A collect while disabled returns nothing and, as the next check shows, discards what was
    // pending.
    EXPECT_TRUE(profiler.collect_finished().empty());
    profiler.set_enabled(true);
    EXPECT_TRUE(profiler.collect_finished().empty()) << "a disabled collect dropped them";

    // A pass measured twice in one call keeps only the later query.
    log = QueryLog{};
    { const auto first = profiler.measure("raytrace"); }
    { const auto second = profiler.measure("raytrace"); }
    profiler.commit_frame();
    EXPECT_EQ(profiler.collect_finished().size(), 1u);
    ASSERT_EQ(log.created.size(), 2u);
    // Two queries were created for raytrace, but only the second was read, so the first was
    // replaced without a read.
    EXPECT_EQ(log.read, std::vector<unsigned int>{log.created[1]});
}

}  // namespace
}  // namespace voxmire
