/*
 * Installs compute shader programs from the program-binary cache as a resumable attempt kept in
 * state_, which every step method shares. Begin builds the attempt with a preflight queue, and
 * each load_next call then preflights one variant; after the last one, the attempt either cancels
 * on any miss or fills the load queue. Later calls load one candidate each, and the call that
 * empties the queue checks that the set is complete and hands all programs to the host together.
 * Every failure goes through the cancel path, which releases the attempt's programs, restores or
 * clears the artifact map and records the failure in the metrics.
 */
#include "core/rendering/compute_shader_binary_loader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/shader_compiler/raw_opengl.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using Clock = std::chrono::steady_clock;

double binary_loader_ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds the record stored per variant in loaded_artifacts after a successful load; program_id is
// the GL name that glo() returns for the newly loaded program.
LoadedShaderBinaryArtifact loaded_shader_binary_artifact(const ShaderBinaryCacheCandidate& candidate,
                                                         std::string_view shader_name,
                                                         std::string_view attribute_name,
                                                         const ShaderProgram& program) {
    return {.cache_version = SHADER_BINARY_CACHE_VERSION,
            .variant_name = candidate.variant_name,
            .shader_name = std::string(shader_name),
            .renderer_attribute = std::string(attribute_name),
            .source_sha256 = candidate.source_hash,
            .driver_key = candidate.driver_key,
            .cache_key = shader_binary_cache_key(candidate.variant_name, candidate.source_hash, candidate.driver_key),
            .binary_format = candidate.binary_format,
            .binary_size = candidate.binary_size,
            .binary_sha256 = candidate.binary_sha256,
            .program_id = program.glo()};
}

}  // namespace

// Counts entries whose result is a structural candidate; miss_count and all_entries_are_candidates
// derive from this, so a preflight with zero entries has no misses.
int FullShaderBinaryCachePreflight::candidate_count() const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [](const auto& entry) { return entry.second.structural_candidate(); }));
}

const ShaderBinaryCachePreflightResult* FullShaderBinaryCachePreflight::find(std::string_view variant_name) const {
    for (const auto& [name, result] : entries) {
        if (name == variant_name) {
            return &result;
        }
    }
    return nullptr;
}

// With no shader_dir option, the packaged assets/shaders directory is used; cache_dir stays empty
// unless given and is passed as is to every preflight.
ComputeShaderBinaryLoader::ComputeShaderBinaryLoader(ComputeShaderFamilyHost& host,
                                                     ComputeShaderBinaryLoaderOptions options)
    : host_(host),
      shader_dir_(options.shader_dir ? std::move(*options.shader_dir) : resource_path("assets", "shaders")),
      cache_dir_(std::move(options.cache_dir)),
      raw_opengl_factory_(std::move(options.raw_opengl_factory)) {}

// Only an unfinished attempt still lists programs in new_programs; finish resets state_ before
// handing programs to the host, so installed programs are not touched here.
ComputeShaderBinaryLoader::~ComputeShaderBinaryLoader() {
    if (state_) {
        for (ShaderProgram* program : state_->new_programs) {
            program->release();
        }
    }
}

// Ready needs the host's full-variant flag and either no recorded family, meaning the whole set is
// installed, or the same family. For example, with the adaptive family installed, asking for
// uniform gives false.
bool ComputeShaderBinaryLoader::is_compute_shader_family_ready(ComputeShaderFamilyArgument family) const {
    if (!host_.full_shader_variants_ready()) {
        return false;
    }
    const std::optional<ComputeShaderFamily> installed = host_.loaded_compute_shader_family();
    return !installed || *installed == family.family();
}

// Returns false when the family is already ready. Otherwise the common begin returns true without
// replacing any attempt already pending, even one for another family or for the full set.
bool ComputeShaderBinaryLoader::begin_compute_shader_family_binary_cache_load(ComputeShaderFamilyArgument family) {
    if (is_compute_shader_family_ready(family)) {
        return false;
    }
    return _begin_shader_binary_cache_load(compute_shader_binary_variant_entries_for_family(family.family()),
                                           family.family());
}

bool ComputeShaderBinaryLoader::begin_full_shader_binary_cache_load() {
    if (host_.full_shader_variants_ready()) {
        return false;
    }
    return _begin_shader_binary_cache_load(compute_shader_binary_variant_entries(), std::nullopt);
}

bool ComputeShaderBinaryLoader::has_pending_full_shader_binary_cache_preflight() const {
    return state_ && !state_->preflight_queue.empty();
}

// A second begin while an attempt exists leaves that attempt untouched and reports true. Artifacts
// are snapshotted first: a full-set attempt clears the map at once, while a family attempt keeps
// them until it ends. Success and failure counts, per-variant load times and last_failure carry
// over; the other metrics restart.
bool ComputeShaderBinaryLoader::_begin_shader_binary_cache_load(std::vector<ShaderBinaryVariantEntry> entries,
                                                                std::optional<ComputeShaderFamily> family) {
    if (state_) {
        return true;
    }
    std::map<std::string, LoadedShaderBinaryArtifact> previous = artifacts_;
    if (!family) {
        artifacts_.clear();
    }
    const Clock::time_point started_at = Clock::now();
    metrics_.full_attempts += 1;
    metrics_.full_last_ms = 0.0;
    metrics_.full_program_load_ms = 0.0;
    metrics_.full_activation_ms = 0.0;
    metrics_.full_loaded_variants = 0;
    metrics_.full_preflight_ms = 0.0;
    metrics_.full_preflight_candidates = 0;
    metrics_.full_preflight_misses = 0;
    metrics_.full_preflight_miss_reasons.clear();

    std::shared_ptr<RawOpenGL> gl;
    try {
        gl = raw_opengl_factory_ ? raw_opengl_factory_() : std::make_shared<RawOpenGL>();
    } catch (const std::exception& error) {
        const std::string described = describe_exception(error);
        // No attempt exists yet, so cancel only counts the failure and clears the artifacts; the
        // family case then puts back the snapshot.
        _cancel_full_shader_binary_cache_load("full shader binary preflight initialization failed: " + described);
        // The installed family's identities stay while its programs do.
        if (family) {
            artifacts_ = std::move(previous);
        }
        metrics_.full_last_ms = binary_loader_ms_since(started_at);
        log_warning("Failed to initialize full shader binary preflight: " + described);
        return false;
    }

    // variant_entries keeps a copy for building the load queue and for the completeness check in
    // finish, while the preflight queue consumes the moved original.
    FullShaderBinaryLoadState state;
    state.variant_entries = entries;
    state.shader_family = family;
    state.previous_artifacts = std::move(previous);
    state.preflight_queue = std::move(entries);
    state.gl = std::move(gl);
    state.started_at = started_at;
    state_ = std::move(state);
    return true;
}

// Without an attempt, this returns true if full programs exist and otherwise starts a full-set
// attempt; a false begin here means the GL table could not be built. Any exception from a step
// cancels the attempt and is reported as false.
bool ComputeShaderBinaryLoader::load_next_full_shader_binary_cache_variant() {
    if (!state_) {
        if (host_.full_shader_variants_ready()) {
            return true;
        }
        if (!begin_full_shader_binary_cache_load()) {
            return false;
        }
    }
    try {
        return _step_pending_attempt();
    } catch (const std::exception& error) {
        const std::string described = describe_exception(error);
        _cancel_full_shader_binary_cache_load(described);
        log_warning("Failed to load full shader binary cache: " + described);
        return false;
    }
}

// Each call does one unit of work: one preflight or one candidate load. A failed load has already
// cancelled and reset state_, so the call returns before reading it again. For example, with two
// queued candidates, the first call returns false and the second loads, installs and returns true.
bool ComputeShaderBinaryLoader::_step_pending_attempt() {
    if (!state_->preflight_queue.empty()) {
        _preflight_next_full_shader_binary_cache_variant();
        return false;
    }
    if (!state_->queue.empty() && !_load_next_queued_candidate()) {
        return false;
    }
    if (!state_->queue.empty()) {
        return false;
    }
    return _finish_full_shader_binary_cache_load();
}

// Pops the front entry by copy before erasing it. The preflight hashes the compile source built
// from the entry's shader file, and its time adds to the attempt's preflight total.
void ComputeShaderBinaryLoader::_preflight_next_full_shader_binary_cache_variant() {
    FullShaderBinaryLoadState& state = *state_;
    const ShaderBinaryVariantEntry entry = state.preflight_queue.front();
    state.preflight_queue.erase(state.preflight_queue.begin());
    const Clock::time_point started = Clock::now();
    const std::string source = _compute_program_binary_cache_source(entry.shader_name);
    ShaderBinaryCachePreflightResult result =
        preflight_compute_program_binary_cache(entry.diagnostic_name, source, state.gl, cache_dir_);
    state.preflight_ms += binary_loader_ms_since(started);
    state.preflight_entries.emplace_back(std::string(entry.diagnostic_name), std::move(result));
    if (!state.preflight_queue.empty()) {
        return;
    }

    // The preflight is recorded in the metrics and in preflight_ before any cancellation, so miss
    // reasons stay inspectable after a failed attempt.
    _record_full_shader_binary_cache_preflight({state.preflight_entries, state.preflight_ms});
    const FullShaderBinaryCachePreflight& preflight = *preflight_;
    // One miss fails the whole attempt, so no member is loaded from the cache. The miss list reads
    // like "a:reason, b:reason", with an empty reason when none was given.
    if (!preflight.all_entries_are_candidates()) {
        std::string misses;
        for (const auto& [name, missed] : preflight.entries) {
            if (!missed.structural_candidate()) {
                misses += fmt::format("{}{}:{}", misses.empty() ? "" : ", ", name, missed.miss_reason.value_or(""));
            }
        }
        _cancel_full_shader_binary_cache_load("full shader binary preflight misses: " + misses);
        log_info(fmt::format("Full shader binary preflight found {}/{} structural candidate(s) in {:.1f} ms",
                             preflight.candidate_count(), preflight.entries.size(), preflight.elapsed_ms));
        return;
    }
    // The load queue follows variant_entries order; a member without a candidate here throws, and
    // load_next turns that into a cancellation.
    for (const ShaderBinaryVariantEntry& member : state.variant_entries) {
        const ShaderBinaryCachePreflightResult* found = preflight.find(member.diagnostic_name);
        if (found == nullptr || !found->candidate) {
            throw StateError(fmt::format("Preflight lost structural candidate for {}.", member.diagnostic_name));
        }
        state.queue.push_back(
            {*found->candidate, std::string(member.shader_name), std::string(member.attribute_name)});
    }
}

// Replaces the previous summary, and a miss without a reason is listed as unknown. preflight_
// outlives the attempt because cancel does not clear it.
void ComputeShaderBinaryLoader::_record_full_shader_binary_cache_preflight(FullShaderBinaryCachePreflight preflight) {
    metrics_.full_preflight_ms = preflight.elapsed_ms;
    metrics_.full_preflight_candidates = preflight.candidate_count();
    metrics_.full_preflight_misses = preflight.miss_count();
    metrics_.full_preflight_miss_reasons.clear();
    for (const auto& [name, result] : preflight.entries) {
        if (!result.structural_candidate()) {
            metrics_.full_preflight_miss_reasons[name] = result.miss_reason.value_or("unknown");
        }
    }
    preflight_ = std::move(preflight);
}

// A driver rejection or a null program deletes the cache entry and cancels the attempt, and a null
// program is reported as the binary having changed since preflight. Other exceptions reach
// load_next, which cancels without deleting anything.
bool ComputeShaderBinaryLoader::_load_next_queued_candidate() {
    FullShaderBinaryLoadState& state = *state_;
    const FullShaderBinaryLoadState::QueuedCandidate queued = std::move(state.queue.front());
    state.queue.erase(state.queue.begin());
    const std::string& name = queued.candidate.variant_name;
    const Clock::time_point started = Clock::now();
    std::unique_ptr<ShaderProgram> program;
    try {
        program = load_compute_program_binary_cache_candidate(queued.candidate, state.gl);
    } catch (const OpenGLProgramError& error) {
        const std::string described = describe_exception(error);
        _invalidate_rejected_shader_binary_cache_candidate(queued.candidate);
        _cancel_full_shader_binary_cache_load(fmt::format("{} binary rejected by the driver: {}", name, described));
        log_warning(fmt::format("Driver rejected shader binary cache {}: {}", name, described));
        return false;
    }
    const double load_ms = binary_loader_ms_since(started);
    if (!program) {
        _invalidate_rejected_shader_binary_cache_candidate(queued.candidate);
        _cancel_full_shader_binary_cache_load(fmt::format("{} binary changed after preflight", name));
        return false;
    }
    // Artifacts are keyed by variant name and programs by renderer attribute; finish compares the
    // artifact keys with the entries' diagnostic names.
    state.loaded_artifacts[name] =
        loaded_shader_binary_artifact(queued.candidate, queued.shader_name, queued.attribute_name, *program);
    // The raw pointer is taken before the move, so cancel and the destructor can release the
    // program while the map still owns it.
    state.new_programs.push_back(program.get());
    state.loaded_programs[queued.attribute_name] = std::move(program);
    state.program_load_ms += load_ms;
    state.loaded_variants += 1;
    metrics_.variant_load_ms[name] = load_ms;
    log_info(fmt::format("Loaded shader binary cache variant {} in {:.1f} ms", name, load_ms));
    return true;
}

// A name mismatch between the loaded artifacts and the attempt's entries cancels the attempt
// instead of installing a partial set.
bool ComputeShaderBinaryLoader::_finish_full_shader_binary_cache_load() {
    if (!state_) {
        return false;
    }
    std::set<std::string> loaded_names;
    for (const auto& [name, artifact] : state_->loaded_artifacts) {
        loaded_names.insert(name);
    }
    std::set<std::string> entry_names;
    for (const ShaderBinaryVariantEntry& entry : state_->variant_entries) {
        entry_names.emplace(entry.diagnostic_name);
    }
    if (loaded_names != entry_names) {
        _cancel_full_shader_binary_cache_load("full shader binary artifact map is incomplete");
        return false;
    }

    const Clock::time_point activation_started = Clock::now();
    // The attempt ends before its programs change hands, so nothing can release them twice.
    FullShaderBinaryLoadState state = std::move(*state_);
    state_.reset();
    // For the full set, the host marks the set installed, fills every slot and then activates; for
    // a family, the host swaps the family's programs in with one call.
    if (!state.shader_family) {
        host_._record_full_shader_variant_set_installed();
        for (auto& [attribute_name, program] : state.loaded_programs) {
            host_._set_compiled_compute_shader_program(attribute_name, std::move(program));
        }
        host_._activate_full_compute_programs();
    } else {
        host_._replace_compute_shader_family_programs(*state.shader_family, std::move(state.loaded_programs));
    }
    host_._clear_defer_full_shader_compile();
    host_._sync_adaptive_antialiasing_targets();
    host_._setup_static_compute_bindings();
    host_._mark_full_shader_first_use_prewarm_pending();
    // The map now holds only this attempt's artifacts; entries from an earlier install are dropped
    // even when this attempt was a single family.
    artifacts_ = std::move(state.loaded_artifacts);

    metrics_.full_successes += 1;
    metrics_.full_last_ms = binary_loader_ms_since(state.started_at);
    metrics_.full_program_load_ms = state.program_load_ms;
    metrics_.full_activation_ms = binary_loader_ms_since(activation_started);
    metrics_.full_loaded_variants = state.loaded_variants;
    metrics_.last_failure.reset();
    // Attempt time spent outside program loads, activation and preflight, which includes the waits
    // between steps. For example, 120 ms in all with 40 loading, 10 activating and 30 preflighting
    // leaves 40 ms; the value never goes below zero.
    const double deferred_gap_ms =
        std::max(0.0, metrics_.full_last_ms - metrics_.full_program_load_ms - metrics_.full_activation_ms -
                          metrics_.full_preflight_ms);
    const std::string set_name =
        state.shader_family ? fmt::format("{} shader family", to_text(*state.shader_family)) : "full shader";
    log_info(fmt::format("Loaded {} binary cache over {:.1f} ms; program loads {:.1f} ms across {} variant(s); "
                         "activation {:.1f} ms; deferred gap {:.1f} ms",
                         set_name, metrics_.full_last_ms, metrics_.full_program_load_ms,
                         metrics_.full_loaded_variants, metrics_.full_activation_ms, deferred_gap_ms));
    return true;
}

bool ComputeShaderBinaryLoader::cancel_pending_full_shader_binary_cache_load() {
    if (!state_) {
        return false;
    }
    _cancel_full_shader_binary_cache_load("full shader binary load cancelled");
    return true;
}

// Releases every program the attempt loaded, records its timings so far and counts the failure;
// without an attempt, the timings are zeroed but the failure still counts. Only a family attempt
// restores the artifacts present before it began.
void ComputeShaderBinaryLoader::_cancel_full_shader_binary_cache_load(const std::string& failure) {
    if (state_) {
        for (ShaderProgram* program : state_->new_programs) {
            program->release();
        }
        metrics_.full_last_ms = binary_loader_ms_since(state_->started_at);
        metrics_.full_program_load_ms = state_->program_load_ms;
        metrics_.full_loaded_variants = state_->loaded_variants;
    } else {
        metrics_.full_last_ms = 0.0;
        metrics_.full_program_load_ms = 0.0;
        metrics_.full_loaded_variants = 0;
    }
    metrics_.full_activation_ms = 0.0;
    metrics_.full_failures += 1;
    metrics_.last_failure = failure;
    if (state_ && state_->shader_family) {
        artifacts_ = std::move(state_->previous_artifacts);
    } else {
        artifacts_.clear();
    }
    state_.reset();
}

// Removal errors are only logged, so the caller's cancellation still happens.
void ComputeShaderBinaryLoader::_invalidate_rejected_shader_binary_cache_candidate(
    const ShaderBinaryCacheCandidate& candidate) {
    try {
        const int removed = invalidate_compute_program_binary_cache_candidate(candidate);
        log_warning(fmt::format("Invalidated rejected shader binary cache {}; removed {} file(s)",
                                candidate.variant_name, removed));
    } catch (const std::exception& error) {
        log_warning(fmt::format("Could not invalidate rejected shader binary cache {}: {}", candidate.variant_name,
                                describe_exception(error)));
    }
}

// Returns true when the family is installed, or when its attempt survives preflight with the load
// queue filled. A pending full-set attempt has no family and so never matches, which makes this
// false, as for another family's attempt. Misses cancel inside the loop and leave state_ empty.
bool ComputeShaderBinaryLoader::preflight_compute_shader_family_binary_cache(ComputeShaderFamilyArgument family) {
    if (is_compute_shader_family_ready(family)) {
        return true;
    }
    if (state_ && state_->shader_family != family.family()) {
        return false;
    }
    if (!state_ && !begin_compute_shader_family_binary_cache_load(family)) {
        return false;
    }
    while (has_pending_full_shader_binary_cache_preflight()) {
        load_next_full_shader_binary_cache_variant();
    }
    return state_.has_value();
}

// Returns false when nothing needed loading. Because begin reports true for any pending attempt,
// an attempt for another set is driven to its end too, and the result then shows whether the
// requested family became ready.
bool ComputeShaderBinaryLoader::load_compute_shader_family_binary_cache(ComputeShaderFamilyArgument family) {
    if (is_compute_shader_family_ready(family)) {
        return false;
    }
    if (!begin_compute_shader_family_binary_cache_load(family)) {
        return is_compute_shader_family_ready(family);
    }
    // Stops when a step installs the set or when a cancellation empties state_.
    while (state_) {
        if (load_next_full_shader_binary_cache_variant()) {
            break;
        }
    }
    return is_compute_shader_family_ready(family);
}

bool ComputeShaderBinaryLoader::load_full_shader_binary_cache() {
    if (host_.full_shader_variants_ready()) {
        return false;
    }
    if (!begin_full_shader_binary_cache_load()) {
        return host_.full_shader_variants_ready();
    }
    // The body is empty because each evaluation of the condition runs one step.
    while (state_ && !load_next_full_shader_binary_cache_variant()) {
    }
    return host_.full_shader_variants_ready();
}

// Resolves the entry file under shader_dir_ and keeps only the compile source; the readable text
// and timings are discarded.
std::string ComputeShaderBinaryLoader::_compute_program_binary_cache_source(std::string_view shader_name) const {
    return prepare_shader_compile_source(shader_dir_ / shader_name, compact_shader_compile_source()).compile_source;
}

bool ComputeShaderBinaryLoader::compact_shader_compile_source() const {
    return should_compact_shader_compile_source(COMPACT_SHADER_COMPILE_SOURCE);
}

}  // namespace voxmire
