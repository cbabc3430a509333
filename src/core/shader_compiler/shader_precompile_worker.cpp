// The precompile worker process: its own hidden window and OpenGL context, its group of
// variants prepared in order, one event message per step.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/opengl_context.hpp"
#include "core/paths.hpp"
#include "core/process/worker_channel.hpp"
#include "core/shader_compiler/compute_dispatch_state.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_precompile.hpp"
#include "core/shader_compiler/shader_precompile_wire.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "utils/errors.hpp"

namespace voxmire {

namespace {

using Clock = precompile_wire::Clock;

// Width and height in pixels of the window that carries the context; it is never shown.
constexpr int HIDDEN_WINDOW_SIZE = 16;

class EventSender {
public:
    explicit EventSender(WorkerChannel& channel) : channel_(channel) {}
    // Stamps each event when it is sent, not when it was built, so the owner sees send times.
    void send(const ShaderPrecompileEvent& event) { channel_.send(precompile_wire::encode_event(event, Clock::now())); }

private:
    WorkerChannel& channel_;
};

// Below-normal priority; the failure's text, if any.
std::optional<std::string> lower_own_priority() {
#if defined(_WIN32)
    // A failed SetPriorityClass is reported as text rather than thrown; the worker then carries on
    // at its current priority.
    if (!SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS)) {
        return describe_exception(std::system_error(static_cast<int>(GetLastError()), std::system_category()));
    }
#else
    // nice may legitimately return -1 as the new niceness, so errno is cleared first and only a
    // nonzero errno counts as failure.
    errno = 0;
    if (::nice(10) == -1 && errno != 0) {
        return describe_exception(std::system_error(errno, std::generic_category(), "nice"));
    }
#endif
    return std::nullopt;
}

long long own_process_id() {
#if defined(_WIN32)
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(::getpid());
#endif
}

// Owns a hidden SDL window and its OpenGL context for the worker's lifetime. Copying is deleted so
// that the pair is destroyed exactly once.
class HiddenContext {
public:
    HiddenContext() {
        window_ = SDL_CreateWindow("Voxmire shader precompile", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   HIDDEN_WINDOW_SIZE, HIDDEN_WINDOW_SIZE, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) {
            throw StateError(fmt::format("The precompile window could not be opened: {}", SDL_GetError()));
        }
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            // If the constructor throws, the destructor does not run, so the window is destroyed
            // here before the throw.
            SDL_DestroyWindow(window_);
            throw StateError(fmt::format("The precompile OpenGL context could not be created: {}", SDL_GetError()));
        }
    }
    HiddenContext(const HiddenContext&) = delete;
    HiddenContext& operator=(const HiddenContext&) = delete;
    // The context is deleted before the window it was created on.
    ~HiddenContext() {
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

void require_opengl_4_3() {
    const std::string version = RawOpenGL().get_string(raw_gl::VERSION);
    // sscanf needs both numbers: "4.5 (Core Profile)" gives 4 and 5 and passes, "4.1" fails on the
    // minor number, and "OpenGL ES 3.2" matches nothing and fails.
    int major = 0;
    int minor = 0;
    // "4.5 (Core Profile) Mesa ..." or "OpenGL ES ..." (which never qualifies).
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2 || major < 4 || (major == 4 && minor < 3)) {
        throw OpenGLProgramError(fmt::format("OpenGL 4.3 or newer is required, the context offers '{}'.", version));
    }
}

// Sets the attributes SDL uses for the next context, so this must run before HiddenContext is
// constructed.
void request_context() {
    configure_platform_opengl();
    request_cache_sharing_opengl_context();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The game loads its programs from the binary cache, so the worker dispatches the same binary
// rather than the program it compiled. A program the driver refuses with the game's state is
// left undispatched: the game's own prewarm generates its code as it would without the worker.
void dispatch_cached_program_once(ComputeDispatchStateReplica& replica, std::string_view name,
                                  std::string_view compile_source) {
    const auto gl = std::make_shared<RawOpenGL>();
    // The preflight looks up the cached binary for this exact compile source; a variant just
    // prepared is expected to have one, so a missing candidate is an error.
    const auto preflight = preflight_compute_program_binary_cache(name, compile_source, gl);
    if (!preflight.candidate) {
        throw StateError(fmt::format("The binary cache lost variant '{}': {}", name,
                                     preflight.miss_reason.value_or("no candidate")));
    }
    const auto program = load_compute_program_binary_cache_candidate(*preflight.candidate, gl);
    replica.dispatch_first_use(program->glo());
    // The program's destructor does not delete the OpenGL object, so release is called explicitly
    // once the single dispatch is done.
    program->release();
}

// Running sums across the group, reported in the done event.
struct Totals {
    double driver_ms = 0.0;
    double validation_ms = 0.0;
    std::int64_t hits = 0;
    std::int64_t compiled = 0;
    std::int64_t rejected = 0;
    ShaderProgramBuildTimings timings;
};

ShaderPrecompileEvent variant_done_event(const std::string& name, const ShaderVariantPreparationResult& result,
                                         double elapsed_ms) {
    const auto& t = result.build_timings;
    ShaderPrecompileEvent event{"variant_done",
                                {{"name", name},
                                 {"driver_ms", t.total_program_build_ms},
                                 {"elapsed_ms", elapsed_ms},
                                 {"binary_cache_metadata_path", result.entry.metadata_path.string()},
                                 {"binary_cache_path", result.entry.binary_path.string()},
                                 {"cache_outcome", result.cache_outcome},
                                 {"cache_validation_result", result.cache_validation_result},
                                 {"cache_validation_ms", result.cache_validation_ms},
                                 {"opengl_adapter_init_ms", t.opengl_adapter_init_ms},
                                 {"source_hash_ms", t.source_hash_ms},
                                 {"driver_query_ms", t.driver_query_ms},
                                 {"shader_compile_wait_ms", t.shader_compile_wait_ms},
                                 {"program_link_wait_ms", t.program_link_wait_ms},
                                 {"program_binary_get_ms", t.program_binary_get_ms},
                                 {"cache_write_ms", t.cache_write_ms},
                                 {"total_program_build_ms", t.total_program_build_ms}}};
    // Stored as null when there is no reason, so the OPTIONAL_TEXT field is encoded as absent
    // rather than as an empty string.
    event.fields["cache_validation_reason"] = result.cache_validation_reason
                                                  ? ShaderPrecompileValue(*result.cache_validation_reason)
                                                  : ShaderPrecompileValue(nullptr);
    return event;
}

ShaderPrecompileEvent done_event(const Totals& totals, double elapsed_ms) {
    const auto& t = totals.timings;
    return {"done",
            {{"total_driver_ms", totals.driver_ms},
             {"elapsed_ms", elapsed_ms},
             {"cache_hit_count", totals.hits},
             {"compiled_count", totals.compiled},
             {"rejected_candidate_count", totals.rejected},
             {"total_cache_validation_ms", totals.validation_ms},
             {"total_opengl_adapter_init_ms", t.opengl_adapter_init_ms},
             {"total_source_hash_ms", t.source_hash_ms},
             {"total_driver_query_ms", t.driver_query_ms},
             {"total_shader_compile_wait_ms", t.shader_compile_wait_ms},
             {"total_program_link_wait_ms", t.program_link_wait_ms},
             {"total_program_binary_get_ms", t.program_binary_get_ms},
             {"total_cache_write_ms", t.cache_write_ms},
             {"total_program_build_ms", t.total_program_build_ms}}};
}

void add_to_totals(Totals& totals, const ShaderVariantPreparationResult& result) {
    const auto& t = result.build_timings;
    totals.driver_ms += t.total_program_build_ms;
    totals.validation_ms += result.cache_validation_ms;
    // Each result adds at most one to hits and at most one to compiled. Rejected is counted
    // separately, from the validation result, so it can overlap either of them.
    totals.hits += result.cache_outcome == CACHE_OUTCOME_HIT ? 1 : 0;
    totals.compiled += result.cache_outcome == CACHE_OUTCOME_COMPILED ? 1 : 0;
    totals.rejected += result.cache_validation_result == CACHE_VALIDATION_DRIVER_REJECTED ? 1 : 0;
    auto& sum = totals.timings;
    sum.opengl_adapter_init_ms += t.opengl_adapter_init_ms;
    sum.source_hash_ms += t.source_hash_ms;
    sum.driver_query_ms += t.driver_query_ms;
    sum.shader_compile_wait_ms += t.shader_compile_wait_ms;
    sum.program_link_wait_ms += t.program_link_wait_ms;
    sum.program_binary_get_ms += t.program_binary_get_ms;
    sum.cache_write_ms += t.cache_write_ms;
    sum.total_program_build_ms += t.total_program_build_ms;
}

// `stage` is written through the reference before each step, so that if something throws, the
// caller's error report names the step that was running.
void prepare_group(EventSender& events, const precompile_wire::WorkerArguments& arguments, std::string& stage) {
    const auto worker_start = Clock::now();
    // Milliseconds since the group started; each variant_done carries the cumulative time, not the
    // time for that variant alone.
    const auto elapsed_ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - worker_start).count(); };
    stage = "opening the hidden window";
    // The order matters: attributes, then the window and context, then the version check, which
    // needs a current context.
    request_context();
    HiddenContext context;
    require_opengl_4_3();
    // Without an explicit folder, the packaged assets/shaders resource folder is used.
    const auto shader_dir = arguments.shader_dir.value_or(resource_path("assets", "shaders"));
    // The environment switch can override the owner's compaction choice, so the worker and the
    // owner may compact differently.
    const bool compact = should_compact_shader_compile_source(arguments.compact_shader_compile_source);
    std::optional<ComputeDispatchStateReplica> replica;
    if (arguments.dispatch_state) {
        // A replica exists only when the owner sent dispatch state; without it, variants are
        // prepared but never dispatched.
        replica.emplace(*arguments.dispatch_state, nullptr);
    }
    Totals totals;
    for (const auto& [name, entry] : arguments.variants) {
        stage = fmt::format("preparing variant '{}' from '{}'", name, (shader_dir / entry).string());
        events.send({"variant_started", {{"name", name}}});
        // The nonce is passed as a view into `arguments`, which outlives the loop.
        const std::optional<std::string_view> nonce =
            arguments.source_nonce ? std::optional<std::string_view>(*arguments.source_nonce) : std::nullopt;
        const std::string source = prepare_shader_compile_source(shader_dir / entry, compact, nonce).compile_source;
        // Left unset when no candidate set was sent; otherwise true only for the names in the set.
        std::optional<bool> validate;
        if (arguments.structural_candidate_variant_names) {
            validate = arguments.structural_candidate_variant_names->contains(name);
        }
        const auto result = prepare_compute_shader_variant(name, source, validate);
        if (replica) {
            stage = fmt::format("dispatching variant '{}' once", name);
            // Uses the same compile source as the preparation, so the preflight finds the binary
            // just cached.
            dispatch_cached_program_once(*replica, name, source);
        }
        add_to_totals(totals, result);
        events.send(variant_done_event(name, result, elapsed_ms()));
    }
    stage = "reporting completion";
    // Sent only after every variant succeeds; an exception thrown earlier skips it, and the caller
    // sends an error instead.
    events.send(done_event(totals, elapsed_ms()));
}

}  // namespace

// Returns 0 on every path it reaches, including failures; failures are reported to the owner as
// error events. An exception from decode_arguments leaves this function.
int run_shader_precompile_worker(WorkerChannel& channel) {
    const auto first = channel.receive();
    // No message means the channel closed before any arguments arrived, so there is nothing to do.
    if (!first) {
        return 0;
    }
    const auto arguments = precompile_wire::decode_arguments(*first);
    EventSender events(channel);
    ShaderPrecompileEvent started{"started", {{"total_variants", static_cast<std::int64_t>(arguments.variants.size())}}};
    started.fields["source_nonce"] =
        arguments.source_nonce ? ShaderPrecompileValue(*arguments.source_nonce) : ShaderPrecompileValue(nullptr);
    // Sent before priority lowering and SDL start-up, so the owner learns the variant count even
    // if those steps fail.
    events.send(started);
    if (arguments.low_priority) {
        if (auto failure = lower_own_priority()) {
            events.send({"priority_warning", {{"message", *failure}}});
        }
    }
    std::string stage = "initialising SDL video";
    // When this fails, the worker returns before the try block and before SDL_Quit.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        events.send({"error",
                     {{"message", describe_exception(StateError(fmt::format("SDL could not start: {}", SDL_GetError())))},
                      {"traceback", "shader precompile worker\n  while " + stage}}});
        return 0;
    }
    // The try covers only the group's preparation; its catch reports the last stage recorded
    // together with this process id.
    try {
        prepare_group(events, arguments, stage);
    } catch (const std::exception& error) {
        events.send({"error",
                     {{"message", describe_exception(error)},
                      {"traceback", fmt::format("shader precompile worker (process {})\n  while {}\n  {}",
                                                own_process_id(), stage, describe_exception(error))}}});
    }
    // Runs after both success and a caught error, after HiddenContext has already been destroyed
    // inside prepare_group.
    SDL_Quit();
    return 0;
}

}  // namespace voxmire
