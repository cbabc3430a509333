/*
 * Plans and runs the precompilation of compute program binaries in worker processes and folds
 * their events into a status. The variant list comes from the compute variant table. select
 * narrows it by name, and partition splits it by cost hint into groups, one worker process each.
 * prepare_compute_shader_variant is the per-variant step: preflight, driver validation of a
 * candidate, else compile and write. ShaderPrecompileProcess needs start once and then poll_events
 * repeatedly. Polling applies each worker's events to that worker's status, rebuilds the aggregate
 * status and, once everything is done, may prune the cache down to the reported pairs.
 */
#include "core/shader_compiler/shader_precompile.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

#include "core/process/worker_process.hpp"
#include "core/rendering/compute_shader_variants.hpp"
#include "core/shader_compiler/shader_precompile_wire.hpp"
#include "utils/errors.hpp"

namespace voxmire {

namespace {

using Clock = precompile_wire::Clock;

// Estimated compile times in milliseconds for the listed variants; any other variant counts as 1
// ms. They only steer how variants are spread over workers.
constexpr std::pair<std::string_view, double> COST_HINTS_MS[] = {
    {"raytracer.final.adaptive.sky", 70000},      {"raytracer.final.adaptive.normal", 66000},
    {"raytracer.final.uniform.sky", 62000},       {"raytracer.final.uniform.normal", 58000},
    {"raytracer.final.adaptive.underwater", 14000}, {"raytracer.final.uniform.underwater", 12000},
    {"raytracer.center.underwater", 12000},       {"raytracer.center.sky", 6000},
    {"raytracer.center.normal", 6000},            {"adaptive_edge", 100},
};

// The eight timings by their event field names.
constexpr std::pair<std::string_view, double ShaderProgramBuildTimings::*> TIMING_MEMBERS[] = {
    {"opengl_adapter_init_ms", &ShaderProgramBuildTimings::opengl_adapter_init_ms},
    {"source_hash_ms", &ShaderProgramBuildTimings::source_hash_ms},
    {"driver_query_ms", &ShaderProgramBuildTimings::driver_query_ms},
    {"shader_compile_wait_ms", &ShaderProgramBuildTimings::shader_compile_wait_ms},
    {"program_link_wait_ms", &ShaderProgramBuildTimings::program_link_wait_ms},
    {"program_binary_get_ms", &ShaderProgramBuildTimings::program_binary_get_ms},
    {"cache_write_ms", &ShaderProgramBuildTimings::cache_write_ms},
    {"total_program_build_ms", &ShaderProgramBuildTimings::total_program_build_ms},
};

// Aggregate events prefix "total_", except for the build total, which already starts with it. For
// example, source_hash_ms becomes total_source_hash_ms, and total_program_build_ms stays as it is.
std::string total_field(std::string_view timing) {
    return timing == "total_program_build_ms" ? std::string(timing) : "total_" + std::string(timing);
}

void add_timings(ShaderProgramBuildTimings& sum, const ShaderProgramBuildTimings& part) {
    for (const auto& [name, member] : TIMING_MEMBERS) {
        sum.*member += part.*member;
    }
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A later map's value replaces an earlier one for the same key.
template <typename Map>
void merge_into(Map& target, const Map& source) {
    for (const auto& [key, value] : source) {
        target.insert_or_assign(key, value);
    }
}

template <typename Map>
std::int64_t count_equal(const Map& map, std::string_view wanted) {
    return std::count_if(map.begin(), map.end(), [&](const auto& item) { return item.second == wanted; });
}

}  // namespace

const std::vector<ShaderVariantPair>& full_compute_shader_variants() {
    // Built once on first use, in the table's order, as (diagnostic name, shader name) pairs.
    static const std::vector<ShaderVariantPair> pairs = [] {
        std::vector<ShaderVariantPair> all;
        for (const auto& entry : compute_shader_binary_variant_entries()) {
            all.emplace_back(std::string(entry.diagnostic_name), std::string(entry.shader_name));
        }
        return all;
    }();
    return pairs;
}

// The set of diagnostic names. With std::less<> it can be searched by string_view.
const std::set<std::string, std::less<>>& compute_shader_binary_cache_variants() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> all;
        for (const auto& pair : full_compute_shader_variants()) {
            all.insert(pair.first);
        }
        return all;
    }();
    return names;
}

// Linear search by exact name. Unlisted names cost 1.0, so every cost is positive.
double variant_compile_cost_hint_ms(std::string_view variant_name) {
    for (const auto& [name, cost] : COST_HINTS_MS) {
        if (name == variant_name) {
            return cost;
        }
    }
    return 1.0;
}

// A null or empty list selects every variant. Otherwise the result follows the given order, keeps
// duplicates, and throws ArgumentError on an unknown name.
std::vector<ShaderVariantPair> select_compute_shader_variants(const std::optional<std::vector<std::string>>& variant_names) {
    const auto& all = full_compute_shader_variants();
    if (!variant_names || variant_names->empty()) {
        return all;
    }
    std::vector<ShaderVariantPair> selected;
    for (const auto& name : *variant_names) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& pair) { return pair.first == name; });
        if (found == all.end()) {
            throw ArgumentError("Unknown compute shader variant: " + name);
        }
        selected.push_back(*found);
    }
    return selected;
}

std::vector<std::vector<ShaderVariantPair>> partition_compute_shader_variants(const std::vector<ShaderVariantPair>& pairs,
                                                                              std::int64_t worker_count) {
    if (pairs.empty()) {
        return {};
    }
    // The worker count is clamped to between 1 and the number of pairs. For example, 0 becomes 1,
    // and 20 with 10 pairs becomes 10.
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(worker_count, 1, std::ssize(pairs)));
    if (count == 1) {
        // A single group keeps the input order.
        return {pairs};
    }
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts the costliest first; the stable sort keeps the input order among equal costs.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return variant_compile_cost_hint_ms(pairs[a].first) > variant_compile_cost_hint_ms(pairs[b].first);
    });
    std::vector<std::vector<ShaderVariantPair>> groups(count);
    std::vector<double> totals(count, 0.0);
    // Greedy balancing: each variant goes to the group with the lowest total so far, and ties go
    // to the lower index. For example, costs 70000, 66000, 62000 and 100 on two workers give
    // 70000+100 and 66000+62000.
    for (const std::size_t index : order) {
        const auto lightest = static_cast<std::size_t>(std::min_element(totals.begin(), totals.end()) - totals.begin());
        groups[lightest].push_back(pairs[index]);
        totals[lightest] += variant_compile_cost_hint_ms(pairs[index].first);
    }
    std::erase_if(groups, [](const auto& group) { return group.empty(); });
    return groups;
}

ShaderVariantPreparationResult prepare_compute_shader_variant(std::string_view variant_name,
                                                              std::string_view compile_source,
                                                              std::optional<bool> validate,
                                                              const std::optional<std::filesystem::path>& cache_dir) {
    // Defaults to a known miss with reason "main_preflight_miss". Those values remain only when
    // validation is skipped.
    const auto validation_start = Clock::now();
    ShaderVariantPreparationResult result;
    result.cache_validation_result = CACHE_VALIDATION_KNOWN_MISS;
    result.cache_validation_reason = "main_preflight_miss";
    std::shared_ptr<RawOpenGL> gl;
    // Both nullopt and true validate; only an explicit false skips the preflight.
    if (validate != false) {
        // One context wrapper is shared by the preflight, the load and the later write.
        gl = std::make_shared<RawOpenGL>();
        const auto preflight = preflight_compute_program_binary_cache(variant_name, compile_source, gl, cache_dir);
        if (!preflight.candidate) {
            // Preflight found no usable pair, so its miss reason is recorded and the variant is
            // compiled.
            result.cache_validation_result = CACHE_VALIDATION_STRUCTURAL_MISS;
            result.cache_validation_reason = preflight.miss_reason;
        } else {
            try {
                // Loading makes the driver accept or reject the bytes. The program is released at
                // once, because only the check matters here.
                load_compute_program_binary_cache_candidate(*preflight.candidate, gl)->release();
                result.entry = preflight.candidate->entry();
                result.cache_outcome = CACHE_OUTCOME_HIT;
                result.cache_validation_result = CACHE_VALIDATION_ACCEPTED;
                result.cache_validation_reason.reset();
                // A hit returns without compiling, so build_timings keeps its default zeros.
                result.cache_validation_ms = ms_between(validation_start, Clock::now());
                return result;
            } catch (const OpenGLProgramError& rejection) {
                result.cache_validation_result = CACHE_VALIDATION_DRIVER_REJECTED;
                result.cache_validation_reason = describe_exception(rejection);
            }
        }
    }
    result.cache_validation_ms = ms_between(validation_start, Clock::now());
    // Without validation gl is null, so the write creates its own RawOpenGL for the current
    // context.
    auto written = write_compute_program_binary_cache_with_timings(variant_name, compile_source, gl, cache_dir);
    result.entry = std::move(written.entry);
    result.build_timings = written.timings;
    result.cache_outcome = CACHE_OUTCOME_COMPILED;
    return result;
}

// Whole numbers are widened to double; a missing field or one of any other type gives nullopt.
std::optional<double> ShaderPrecompileEvent::number(std::string_view name) const {
    const auto found = fields.find(name);
    if (found == fields.end()) {
        return std::nullopt;
    }
    if (const auto* whole = std::get_if<std::int64_t>(&found->second)) {
        return static_cast<double>(*whole);
    }
    if (const auto* value = std::get_if<double>(&found->second)) {
        return *value;
    }
    return std::nullopt;
}

// Only a string value counts; anything else gives nullopt.
std::optional<std::string> ShaderPrecompileEvent::text(std::string_view name) const {
    const auto found = fields.find(name);
    if (found == fields.end() || !std::holds_alternative<std::string>(found->second)) {
        return std::nullopt;
    }
    return std::get<std::string>(found->second);
}

// Counts variants whose recorded outcome is a hit. Variants without an outcome are not counted.
std::int64_t ShaderPrecompileStatus::cache_hit_count() const {
    return count_equal(variant_cache_outcomes, CACHE_OUTCOME_HIT);
}
std::int64_t ShaderPrecompileStatus::compiled_count() const {
    return count_equal(variant_cache_outcomes, CACHE_OUTCOME_COMPILED);
}
std::int64_t ShaderPrecompileStatus::rejected_candidate_count() const {
    return count_equal(variant_cache_validation_results, CACHE_VALIDATION_DRIVER_REJECTED);
}

namespace {

// A start clears everything and keeps the previous total only when the event lacks total_variants.
void apply_started(ShaderPrecompileStatus& status, const ShaderPrecompileEvent& event) {
    const auto total = status.total_variants;
    status = ShaderPrecompileStatus{};
    status.state = "running";
    status.total_variants = static_cast<std::int64_t>(event.number("total_variants").value_or(static_cast<double>(total)));
}

// Per-variant maps are keyed by name, so a repeated name overwrites its entries, while the counter
// and the sums add again.
void apply_variant_done(ShaderPrecompileStatus& status, const ShaderPrecompileEvent& event) {
    status.completed_variants += 1;
    status.current_variant.reset();
    const std::string name = event.text("name").value_or("");
    const double driver_ms = event.number("driver_ms").value_or(0.0);
    status.variant_driver_ms[name] = driver_ms;
    status.total_driver_ms += driver_ms;
    if (auto outcome = event.text("cache_outcome")) {
        status.variant_cache_outcomes[name] = *outcome;
    }
    if (auto validation = event.text("cache_validation_result")) {
        status.variant_cache_validation_results[name] = *validation;
    }
    // When has reports the field, an entry is stored even if the value is not text, and it then
    // holds nullopt.
    if (event.has("cache_validation_reason")) {
        status.variant_cache_validation_reasons[name] = event.text("cache_validation_reason");
    }
    const double validation_ms = event.number("cache_validation_ms").value_or(0.0);
    status.variant_cache_validation_ms[name] = validation_ms;
    status.total_cache_validation_ms += validation_ms;
    ShaderProgramBuildTimings timings;
    for (const auto& [field, member] : TIMING_MEMBERS) {
        // Absent timings count as 0, so every done variant contributes a full set of eight.
        timings.*member = event.number(field).value_or(0.0);
    }
    status.variant_build_timings[name] = timings;
    // The running total exists from the first finished variant on.
    if (!status.total_build_timings) {
        status.total_build_timings = ShaderProgramBuildTimings{};
    }
    add_timings(*status.total_build_timings, timings);
    if (auto elapsed = event.number("elapsed_ms")) {
        status.variant_elapsed_ms[name] = *elapsed;
    }
    if (auto completed = event.number("completed_ms_since_start")) {
        status.variant_completed_ms_since_start[name] = *completed;
    }
    if (auto received = event.number("received_ms_since_start")) {
        status.variant_received_ms_since_start[name] = *received;
    }
    auto metadata_path = event.text("binary_cache_metadata_path");
    auto binary_path = event.text("binary_cache_path");
    // Paths are recorded only when both files of the pair are named; these are the paths that
    // pruning keeps.
    if (metadata_path && binary_path) {
        status.binary_cache_paths[name] = {*metadata_path, *binary_path};
    }
}

// A done event forces completion to the total and replaces the running sums with the event's own
// totals. Build totals are set only if at least one total_ timing field is present.
void apply_done(ShaderPrecompileStatus& status, const ShaderPrecompileEvent& event) {
    status.state = "done";
    status.completed_variants = status.total_variants;
    status.current_variant.reset();
    status.total_driver_ms = event.number("total_driver_ms").value_or(0.0);
    status.total_cache_validation_ms = event.number("total_cache_validation_ms").value_or(0.0);
    ShaderProgramBuildTimings totals;
    bool any = false;
    for (const auto& [field, member] : TIMING_MEMBERS) {
        if (auto value = event.number(total_field(field))) {
            totals.*member = *value;
            any = true;
        }
    }
    status.total_build_timings = any ? std::optional(totals) : std::nullopt;
    status.total_elapsed_ms = event.number("elapsed_ms").value_or(0.0);
    status.completed_ms_since_start = event.number("completed_ms_since_start");
}

}  // namespace

// Unknown event types leave the status unchanged. A worker_done event is handled exactly like
// done.
void apply_shader_precompile_event(ShaderPrecompileStatus& status, const ShaderPrecompileEvent& event) {
    if (event.type == "started") {
        apply_started(status, event);
    } else if (event.type == "variant_started") {
        status.state = "running";
        status.current_variant = event.text("name");
    } else if (event.type == "variant_done") {
        apply_variant_done(status, event);
    } else if (event.type == "done" || event.type == "worker_done") {
        apply_done(status, event);
    } else if (event.type == "error") {
        status.state = "failed";
        status.current_variant.reset();
        status.error = event.text("message");
    }
}

ShaderPrecompileProcess::ShaderPrecompileProcess(ShaderPrecompileOptions options)
    : compact_shader_compile_source(options.compact_shader_compile_source),
      shader_variants(select_compute_shader_variants(options.variant_names)),
      shader_variant_groups(partition_compute_shader_variants(shader_variants, options.worker_count)),
      source_nonce(std::move(options.source_nonce)),
      structural_candidate_variant_names(std::move(options.structural_candidate_variant_names)),
      prune_binary_cache(options.prune_binary_cache),
      low_priority(options.low_priority),
      shader_dir_(std::move(options.shader_dir)),
      dispatch_state_(std::move(options.dispatch_state)) {
    // The total is the number of selected variants, set before any event arrives.
    status.total_variants = std::ssize(shader_variants);
}

ShaderPrecompileProcess::~ShaderPrecompileProcess() { terminate(); }

// A second start throws. Per-worker statuses are created before any process, so every incoming
// event has a status to land in.
void ShaderPrecompileProcess::start() {
    if (!processes_.empty()) {
        throw std::runtime_error("Shader precompile process already started.");
    }
    status.state = "running";
    start_time_ = Clock::now();
    aggregate_done_reported_ = aggregate_error_reported_ = aggregate_changed_ = cache_pruning_attempted_ = false;
    worker_statuses_.clear();
    for (const auto& group : shader_variant_groups) {
        ShaderPrecompileStatus worker_status;
        worker_status.total_variants = std::ssize(group);
        worker_statuses_.push_back(std::move(worker_status));
    }
    for (const auto& group : shader_variant_groups) {
        precompile_wire::WorkerArguments arguments{compact_shader_compile_source, group, source_nonce,
                                                   structural_candidate_variant_names, low_priority, shader_dir_,
                                                   dispatch_state_};
        // Each worker receives its encoded arguments as the first message sent to it.
        processes_.push_back(std::make_unique<WorkerProcess>(SHADER_PRECOMPILE_WORKER_KIND));
        processes_.back()->send(precompile_wire::encode_arguments(arguments));
    }
}

double ShaderPrecompileProcess::ms_since_start(Clock::time_point moment) const { return ms_between(start_time_, moment); }

void ShaderPrecompileProcess::add_worker_event(std::size_t index, ShaderPrecompileEvent event,
                                               std::vector<ShaderPrecompileEvent>& events, Clock::time_point received) {
    // Each event is stamped with its arrival time, in milliseconds since start.
    event.fields["received_ms_since_start"] = ms_since_start(received);
    // With several workers, events carry the worker's index, and a worker's done becomes
    // worker_done, so only the aggregate done reports the whole run. A single worker's events pass
    // through unchanged.
    if (processes_.size() > 1) {
        event.fields["worker_index"] = static_cast<std::int64_t>(index);
        if (event.type == "done") {
            event.type = "worker_done";
        }
    }
    apply_shader_precompile_event(worker_statuses_[index], event);
    aggregate_changed_ = true;
    events.push_back(std::move(event));
}

void ShaderPrecompileProcess::take_worker_events(std::size_t index, std::vector<ShaderPrecompileEvent>& events) {
    while (true) {
        std::optional<Message> message;
        try {
            message = processes_[index]->poll();
        } catch (const WorkerProcessError&) {
            // poll throwing means the channel has closed, so the drain stops quietly.
            return;  // the channel has ended; the exit is judged by the caller
        }
        if (!message) {
            return;
        }
        auto [event, sent] = precompile_wire::decode_event(*message);
        // The worker's send time becomes completed_ms_since_start, measured from this object's
        // start.
        event.fields["completed_ms_since_start"] = ms_since_start(sent);
        add_worker_event(index, std::move(event), events, Clock::now());
    }
}

std::vector<ShaderPrecompileEvent> ShaderPrecompileProcess::poll_events() {
    std::vector<ShaderPrecompileEvent> events;
    if (processes_.empty()) {
        return events;
    }
    // Liveness is sampled before draining, so a worker seen dead has its last events read before
    // its exit is judged.
    std::vector<bool> exited;
    for (const auto& process : processes_) {
        exited.push_back(!process->is_alive());
    }
    for (std::size_t index = 0; index < processes_.size(); ++index) {
        take_worker_events(index, events);
    }
    for (std::size_t index = 0; index < processes_.size(); ++index) {
        // A worker that exited without reaching a terminal state gets a synthesized error event.
        // An unknown exit code prints as 0.
        if (exited[index] && !worker_statuses_[index].is_terminal()) {
            ShaderPrecompileEvent error{"error", {}};
            error.fields["message"] = fmt::format("Shader precompile process exited before completion: exitcode={}",
                                                  processes_[index]->exit_code().value_or(0));
            add_worker_event(index, std::move(error), events, Clock::now());
        }
    }
    // The aggregate is rebuilt only after some worker event, and pruning is only tried then.
    if (aggregate_changed_) {
        aggregate_changed_ = false;
        if (auto aggregate = recompute_aggregate(Clock::now())) {
            events.push_back(std::move(*aggregate));
        }
        prune_after_done(events);
    }
    return events;
}

// Rebuilds the aggregate from the worker statuses each time. It returns an event only for a
// several-worker failure or completion, each reported once.
std::optional<ShaderPrecompileEvent> ShaderPrecompileProcess::recompute_aggregate(Clock::time_point now) {
    const auto total = status.total_variants;
    ShaderPrecompileStatus next;
    next.total_variants = total;
    bool every_completed_has_timings = true;
    for (const auto& worker : worker_statuses_) {
        next.completed_variants += worker.completed_variants;
        merge_into(next.variant_driver_ms, worker.variant_driver_ms);
        merge_into(next.variant_elapsed_ms, worker.variant_elapsed_ms);
        merge_into(next.variant_completed_ms_since_start, worker.variant_completed_ms_since_start);
        merge_into(next.variant_received_ms_since_start, worker.variant_received_ms_since_start);
        merge_into(next.variant_build_timings, worker.variant_build_timings);
        merge_into(next.binary_cache_paths, worker.binary_cache_paths);
        merge_into(next.variant_cache_outcomes, worker.variant_cache_outcomes);
        merge_into(next.variant_cache_validation_results, worker.variant_cache_validation_results);
        merge_into(next.variant_cache_validation_reasons, worker.variant_cache_validation_reasons);
        merge_into(next.variant_cache_validation_ms, worker.variant_cache_validation_ms);
        next.total_cache_validation_ms += worker.total_cache_validation_ms;
        next.total_driver_ms += worker.total_driver_ms;
        // Tracks whether every worker has timings for each variant it completed.
        every_completed_has_timings = every_completed_has_timings && worker.completed_variants <= std::ssize(worker.variant_build_timings);
    }
    // Build totals are summed from the merged per-variant timings, and only when each worker has
    // those timings for all its completed variants.
    if (next.completed_variants > 0 && every_completed_has_timings) {
        next.total_build_timings = ShaderProgramBuildTimings{};
        for (const auto& [name, timings] : next.variant_build_timings) {
            add_timings(*next.total_build_timings, timings);
        }
    }
    const bool several = worker_statuses_.size() > 1;
    std::optional<ShaderPrecompileEvent> event;
    const auto all = [&](std::string_view state) {
        return std::all_of(worker_statuses_.begin(), worker_statuses_.end(), [&](const auto& w) { return w.state == state; });
    };
    const auto any = [&](std::string_view state) {
        return std::any_of(worker_statuses_.begin(), worker_statuses_.end(), [&](const auto& w) { return w.state == state; });
    };
    // A failure in any worker outranks completion. All workers' errors are joined with "; ".
    if (any("failed")) {
        next.state = "failed";
        std::vector<std::string> errors;
        for (const auto& worker : worker_statuses_) {
            if (worker.state == "failed") {
                errors.push_back(worker.error.value_or("unknown worker failure"));
            }
        }
        next.error = fmt::format("{}", fmt::join(errors, "; "));
        // With one worker its own error event has already gone out, so the aggregate emits one
        // only for several workers, and only once.
        if (several && !aggregate_error_reported_) {
            aggregate_error_reported_ = true;
            event = ShaderPrecompileEvent{"error", {{"message", *next.error}}};
        }
    } else if (all("done")) {
        next.state = "done";
        next.completed_variants = total;
        // Several workers measure elapsed time from this object's start; a single worker reports
        // its own figure.
        next.total_elapsed_ms = several ? ms_since_start(now) : worker_statuses_.front().total_elapsed_ms;
        for (const auto& worker : worker_statuses_) {
            // Takes the latest completion time reported by any worker.
            if (worker.completed_ms_since_start) {
                next.completed_ms_since_start =
                    std::max(next.completed_ms_since_start.value_or(*worker.completed_ms_since_start),
                             *worker.completed_ms_since_start);
            }
        }
        if (several && !aggregate_done_reported_) {
            aggregate_done_reported_ = true;
            ShaderPrecompileEvent done{"done", {}};
            done.fields["total_driver_ms"] = next.total_driver_ms;
            done.fields["elapsed_ms"] = next.total_elapsed_ms;
            done.fields["cache_hit_count"] = next.cache_hit_count();
            done.fields["compiled_count"] = next.compiled_count();
            done.fields["rejected_candidate_count"] = next.rejected_candidate_count();
            done.fields["total_cache_validation_ms"] = next.total_cache_validation_ms;
            done.fields["completed_ms_since_start"] = next.completed_ms_since_start.value_or(ms_since_start(now));
            if (next.total_build_timings) {
                for (const auto& [field, member] : TIMING_MEMBERS) {
                    done.fields[total_field(field)] = (*next.total_build_timings).*member;
                }
            }
            event = std::move(done);
        }
    } else if (any("running")) {
        next.state = "running";
    } else {
        // No failures, not all done and none running, e.g. workers still in their initial state:
        // the previous state is kept.
        next.state = status.state;
    }
    // The status is replaced as a whole by the rebuilt one.
    status = std::move(next);
    if (event) {
        event->fields["received_ms_since_start"] = ms_since_start(now);
    }
    return event;
}

void ShaderPrecompileProcess::prune_after_done(std::vector<ShaderPrecompileEvent>& events) {
    // Pruning is tried at most once, only when enabled, without a source nonce and after the
    // aggregate is done.
    if (!prune_binary_cache || source_nonce || cache_pruning_attempted_ || status.state != "done") {
        return;
    }
    cache_pruning_attempted_ = true;
    const auto prune_start = Clock::now();
    std::vector<std::filesystem::path> keep;
    // Keeps both files of every reported pair. If no kept path lies inside the cache folder, the
    // prune removes nothing.
    for (const auto& [name, paths] : status.binary_cache_paths) {
        keep.emplace_back(paths.first);
        keep.emplace_back(paths.second);
    }
    ShaderPrecompileEvent event;
    try {
        const auto pruned = prune_shader_binary_cache(keep);
        event = {"cache_pruned",
                 {{"cache_dir", pruned.cache_dir.string()},
                  {"removed_files", pruned.removed_files},
                  {"removed_bytes", pruned.removed_bytes},
                  {"kept_files", pruned.kept_files}}};
    } catch (const std::exception& error) {
        event = {"cache_prune_failed", {{"message", describe_exception(error)}}};
    }
    const auto now = Clock::now();
    event.fields["elapsed_ms"] = ms_between(prune_start, now);
    event.fields["received_ms_since_start"] = ms_since_start(now);
    events.push_back(std::move(event));
}

bool ShaderPrecompileProcess::is_alive() const {
    return std::any_of(processes_.begin(), processes_.end(), [](const auto& process) { return process->is_alive(); });
}

// Workers are waited for one after another with the same timeout rounded up to milliseconds, so
// the total wait can reach the worker count times the timeout.
void ShaderPrecompileProcess::join(std::optional<std::chrono::duration<double>> timeout) {
    for (const auto& process : processes_) {
        process->wait(timeout ? std::optional(std::chrono::ceil<std::chrono::milliseconds>(*timeout)) : std::nullopt);
    }
}

// All live workers are asked to stop before any wait, so they stop in parallel. Those still alive
// after the wait are killed and waited for again.
void ShaderPrecompileProcess::terminate() {
    std::vector<WorkerProcess*> live;
    for (const auto& process : processes_) {
        if (process->is_alive()) {
            process->request_terminate();
            live.push_back(process.get());
        }
    }
    for (auto* process : live) {
        process->wait(DEFAULT_WORKER_STOP_WAIT);
    }
    std::vector<WorkerProcess*> stubborn;
    for (auto* process : live) {
        if (process->is_alive()) {
            process->kill();
            stubborn.push_back(process);
        }
    }
    for (auto* process : stubborn) {
        process->wait(DEFAULT_WORKER_STOP_WAIT);
    }
}

// One pid per worker, in the order they were started.
std::vector<long long> ShaderPrecompileProcess::worker_pids() const {
    std::vector<long long> pids;
    for (const auto& process : processes_) {
        pids.push_back(process->pid());
    }
    return pids;
}

}  // namespace voxmire
