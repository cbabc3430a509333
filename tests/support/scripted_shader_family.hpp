// Scripted stand-ins for the shader-family controller's two collaborators: a background
// precompile whose status, events and liveness the test sets, and a family renderer whose
// cache is complete for the families the test names (n preflight steps, then n load steps).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/shader_startup.hpp"

namespace voxmire::testing {

// State shared between a test and one scripted precompile. The test sets status, events and
// liveness, and the precompile counts how often the controller started, terminated and joined it.
struct PrecompileScript {
    ShaderPrecompileOptions options;
    ShaderPrecompileStatus status;
    std::vector<ShaderPrecompileEvent> events;
    bool alive = true;
    // When false, terminate leaves the precompile alive, so a test can model a worker that
    // outlives its termination.
    bool dies_on_terminate = true;
    std::size_t groups = 1;
    int starts = 0;
    int terminates = 0;
    int joins = 0;

    // Sets the status state to done or failed, and the precompile reports itself not alive from
    // then on.
    void finish(bool succeeded) {
        status.state = succeeded ? "done" : "failed";
        alive = false;
    }
};

class ScriptedShaderFamilyPrecompile final : public ShaderFamilyPrecompile {
public:
    explicit ScriptedShaderFamilyPrecompile(std::shared_ptr<PrecompileScript> script) : script_(std::move(script)) {}
    void start() override { script_->starts += 1; }
    // Hands over the queued events and leaves the list empty, so each event is seen by exactly one
    // poll.
    std::vector<ShaderPrecompileEvent> poll_events() override { return std::exchange(script_->events, {}); }
    const ShaderPrecompileStatus& status() const override { return script_->status; }
    // Only counts the call. The timeout is ignored and the call returns at once.
    void join(std::optional<std::chrono::duration<double>>) override { script_->joins += 1; }
    bool is_alive() const override { return script_->alive; }
    void terminate() override {
        script_->terminates += 1;
        if (script_->dies_on_terminate) {
            script_->alive = false;
        }
    }
    std::size_t worker_group_count() const override { return script_->groups; }

private:
    std::shared_ptr<PrecompileScript> script_;
};

// Hands out scripted precompiles and keeps each one's script, in creation order.
struct ScriptedPrecompiles {
    std::vector<std::shared_ptr<PrecompileScript>> scripts;
    std::size_t groups = 3;

    // The factory captures this, so the ScriptedPrecompiles object must outlive every use of the
    // factory. Each created precompile starts in the running state, with total_variants taken from
    // the number of requested variant names, so options.variant_names must be set.
    ShaderFamilyPrecompileFactory factory() {
        return [this](ShaderPrecompileOptions options) {
            auto script = std::make_shared<PrecompileScript>();
            script->status.state = "running";
            script->status.total_variants = static_cast<std::int64_t>(options.variant_names->size());
            script->options = std::move(options);
            script->groups = groups;
            scripts.push_back(script);
            return std::make_unique<ScriptedShaderFamilyPrecompile>(script);
        };
    }
    // The script of the most recently created precompile. At least one precompile must have been
    // created.
    PrecompileScript& last() { return *scripts.back(); }
};

// A renderer whose binary cache load runs as an attempt: one preflight step per family member,
// then the same number of load steps, after which the family is installed and ready.
class ScriptedShaderFamilyRenderer final : public ShaderFamilyRenderer {
public:
    bool supports_compute_shader_families() const override { return supports; }
    // Once ready, any family counts as ready while no installed family is recorded; otherwise only
    // the installed family does.
    bool is_compute_shader_family_ready(ComputeShaderFamily family) const override {
        return ready && (!installed || *installed == family);
    }
    // Returns false when the family is already ready and true otherwise. A new attempt starts only
    // when none is pending, so a request for another family during an attempt still returns true
    // but keeps the earlier attempt.
    bool begin_compute_shader_family_binary_cache_load(ComputeShaderFamily family) override {
        if (is_compute_shader_family_ready(family)) {
            return false;
        }
        if (!attempt) {
            const int members = static_cast<int>(compute_shader_binary_variant_entries_for_family(family).size());
            attempt = Attempt{family, members, members};
        }
        return true;
    }
    // Runs every preflight step of the family in one call and reports whether its attempt survived
    // them. A pending attempt for a different family makes this return false without touching that
    // attempt.
    bool preflight_compute_shader_family_binary_cache(ComputeShaderFamily family) override {
        preflights += 1;
        if (is_compute_shader_family_ready(family)) {
            return true;
        }
        if (attempt && attempt->family != family) {
            return false;
        }
        begin_compute_shader_family_binary_cache_load(family);
        while (has_pending_full_shader_binary_cache_preflight()) {
            load_next_full_shader_binary_cache_variant();
        }
        return attempt.has_value();
    }
    bool has_pending_full_shader_binary_cache_preflight() const override {
        return attempt && attempt->preflight_left > 0;
    }
    bool has_pending_full_shader_binary_cache_load() const override { return attempt.has_value(); }
    // Advances the pending attempt by one step and returns true only on the step that installs a
    // family. With nothing pending it returns ready. The last preflight step drops the attempt
    // unless its family is in complete_families.
    bool load_next_full_shader_binary_cache_variant() override {
        if (!attempt) {
            return ready;
        }
        if (attempt->preflight_left > 0) {
            attempt->preflight_left -= 1;
            if (attempt->preflight_left == 0 && complete_families.count(attempt->family) == 0) {
                attempt.reset();
            }
            return false;
        }
        // Example: for a family with two members, the first three calls return false (two
        // preflight steps, then one load step), and the fourth call returns true and installs the
        // family.
        attempt->load_left -= 1;
        if (attempt->load_left > 0) {
            return false;
        }
        installed = attempt->family;
        ready = true;
        installs.push_back(attempt->family);
        attempt.reset();
        return true;
    }
    // Counts a cancel only when an attempt was pending, and reports whether one was.
    bool cancel_pending_full_shader_binary_cache_load() override {
        const bool had = attempt.has_value();
        cancels += had ? 1 : 0;
        attempt.reset();
        return had;
    }
    // Each entry file's name stands for its source.
    std::string _compute_program_binary_cache_source(std::string_view shader_name) const override {
        return std::string(shader_name);
    }
    const std::optional<FullShaderBinaryCachePreflight>& full_shader_binary_cache_preflight() const override {
        return preflight;
    }
    bool compact_shader_compile_source() const override { return false; }
    std::optional<ShaderBinaryCacheEntry> startup_basic_cache_entry() const override { return startup_entry; }
    // Records which family was installed at each prewarm. When ready, it reports modes 1 through 3
    // complete, out of 3.
    void prewarm_active_compute_shader_family(const RenderSceneView&, const CameraView&,
                                              const ModeCompleteCallback& on_mode_complete) override {
        prewarms.push_back(installed);
        if (ready && on_mode_complete) {
            for (int mode = 1; mode <= 3; ++mode) {
                on_mode_complete(mode, 3);
            }
        }
    }

    struct Attempt {
        ComputeShaderFamily family;
        int preflight_left;
        int load_left;
    };

    bool supports = true;
    bool ready = false;
    std::optional<ComputeShaderFamily> installed;
    // Families whose cache holds every member. An attempt for any other family is dropped at the
    // end of preflight.
    std::set<ComputeShaderFamily> complete_families;
    std::optional<Attempt> attempt;
    std::optional<FullShaderBinaryCachePreflight> preflight;
    std::optional<ShaderBinaryCacheEntry> startup_entry;
    // Families in the order they were installed.
    std::vector<ComputeShaderFamily> installs;
    std::vector<std::optional<ComputeShaderFamily>> prewarms;
    int preflights = 0;
    int cancels = 0;
};

}  // namespace voxmire::testing
