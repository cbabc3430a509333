/*
 * Decides when the renderer loads, prewarms and switches to a compute shader family. It keeps
 * three pieces of state: the family in use, at most one held precompile process, and at most one
 * pending Settings Apply. apply_settings either applies at once, loads the family synchronously,
 * or parks the request in pending_ until poll_after_render sees the precompile end.
 * _handle_finished_precompile_for_request then loads the family, retries once or fails the
 * request. Each request ends through _complete_settings_apply or _fail_settings_apply, which clear
 * pending_ only when it holds that request.
 */
#include "app/advanced_shader_controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/logger.hpp"

namespace voxmire {

// The starting family comes only from the anti-aliasing mode and sample count; nothing is loaded
// here, which is left to prepare_initial_family.
AdvancedShaderController::AdvancedShaderController(ShaderFamilyRenderer& renderer, const RendererSettings& settings,
                                                   AdvancedShaderControllerOptions options)
    : renderer_(renderer),
      options_(std::move(options)),
      active_family_(
          compute_shader_family_for_antialiasing(settings.antialiasing_mode, settings.antialiasing_samples)) {}

AdvancedShaderController::~AdvancedShaderController() = default;

std::size_t AdvancedShaderController::selected_family_worker_count() const {
    // Zero when no precompile process is held.
    return precompile_ ? precompile_->process->worker_group_count() : 0;
}

std::optional<ComputeShaderFamily> AdvancedShaderController::selected_family_precompile_family() const {
    return precompile_ ? std::optional(precompile_->family) : std::nullopt;
}

std::optional<std::string> AdvancedShaderController::status_text() const {
    if (precompile_) {
        const ShaderPrecompileStatus& status = precompile_->process->status();
        // Clamping keeps odd status values readable: total 0 with completed 0 shows "0/1", and
        // completed 12 of total 10 shows "10/10".
        const std::int64_t total = std::max<std::int64_t>(status.total_variants, 1);
        const std::int64_t completed = std::clamp<std::int64_t>(status.completed_variants, 0, total);
        return fmt::format("{} ({}/{})", ADVANCED_SHADER_COMPILE_STATUS_TEXT, completed, total);
    }
    // A held precompile takes precedence, so its progress is shown even while precompile_failed_
    // is still set.
    if (precompile_failed_) {
        return std::string(ADVANCED_SHADER_FAILURE_STATUS_TEXT);
    }
    return std::nullopt;
}

bool AdvancedShaderController::_request_should_continue(const PendingSettingsApply& request) {
    // An empty callback counts as permission to go on.
    return !request.should_continue || request.should_continue();
}

void AdvancedShaderController::_complete_settings_apply(const Request& request, bool prewarm,
                                                        const RenderSceneView& scene, const CameraView& camera,
                                                        const LoadingProgressCallback& on_loading_progress) {
    active_family_ = request->requested_family;
    if (request->apply_runtime_settings) {
        request->apply_runtime_settings();
    }
    if (prewarm) {
        prewarm_compute_shader_family_with_progress(renderer_, scene, camera, on_loading_progress);
    }
    // A successful apply clears an earlier failure, so status_text stops showing the failure text.
    precompile_failed_ = false;
    if (pending_ == request) {
        pending_.reset();
    }
    // A request applied without ever being pending leaves pending_ untouched. pending_ is cleared
    // before this callback runs, so the callback may call apply_settings again without being
    // refused.
    if (request->on_settings_applied) {
        request->on_settings_applied();
    }
}

void AdvancedShaderController::_fail_settings_apply(const Request& request) {
    // Sets the flag that makes status_text report the failure; pending_ is dropped before the
    // callback runs, as on success.
    precompile_failed_ = true;
    if (pending_ == request) {
        pending_.reset();
    }
    if (request->on_settings_failed) {
        request->on_settings_failed();
    }
}

// Returns false and leaves precompile_ as it was when the factory yields no process; otherwise the
// new process replaces whatever precompile_ held.
bool AdvancedShaderController::_start_selected_family_precompile(ComputeShaderFamily family) {
    std::unique_ptr<ShaderFamilyPrecompile> process =
        start_compute_shader_family_precompile(renderer_, family, options_.precompile_factory);
    if (!process) {
        return false;
    }
    precompile_ = RunningPrecompile{std::move(process), family};
    return true;
}

bool AdvancedShaderController::_start_pending_settings_precompile(const Request& request) {
    // Clearing the flag before the start gives each request at most one further precompile.
    // apply_settings sets the flag only when joining a running precompile of the same family, and
    // _handle_finished_precompile_for_request reads it after that precompile fails or its output
    // does not load.
    request->retry_precompile_allowed = false;
    const bool started = _start_selected_family_precompile(request->requested_family);
    if (started) {
        precompile_failed_ = false;
    }
    return started;
}

bool AdvancedShaderController::_load_or_start_pending_settings(const Request& request, bool precompile_allowed,
                                                               const RenderSceneView& scene, const CameraView& camera,
                                                               const LoadingProgressCallback& on_loading_progress) {
    // Returns false, leaving the request as it is, when it is cancelled before or during the
    // synchronous load. Otherwise it returns true, since the load ran and the request was then
    // completed, handed to a new precompile or failed.
    if (!_request_should_continue(*request)) {
        return false;
    }
    const bool loaded = load_compute_shader_family_with_progress(renderer_, request->requested_family,
                                                                 on_loading_progress, request->should_continue);
    if (!_request_should_continue(*request)) {
        return false;
    }
    if (loaded) {
        _complete_settings_apply(request, true, scene, camera, on_loading_progress);
        return true;
    }
    if (precompile_allowed && _start_pending_settings_precompile(request)) {
        return true;
    }
    _fail_settings_apply(request);
    return true;
}

void AdvancedShaderController::prepare_initial_family(const RenderSceneView& scene, const CameraView& camera,
                                                      const LoadingProgressCallback& on_loading_progress,
                                                      const std::function<bool()>& should_continue) {
    if (!renderer_.supports_compute_shader_families()) {
        return;
    }
    bool loaded = false;
    // The synchronous load is tried only when the binary cache preflight passes; otherwise the
    // family goes straight to a background precompile.
    if (renderer_.preflight_compute_shader_family_binary_cache(active_family_)) {
        loaded = load_compute_shader_family_with_progress(renderer_, active_family_, on_loading_progress);
        if (loaded) {
            prewarm_compute_shader_family_with_progress(renderer_, scene, camera, on_loading_progress);
        }
    }
    // A stop request ends the call here, so no precompile is started after the window was closed.
    if (should_continue && !should_continue()) {
        return;
    }
    if (!loaded) {
        _start_selected_family_precompile(active_family_);
    }
}

SettingsApplyResult AdvancedShaderController::apply_settings(
    const RendererSettings& settings, std::function<void()> apply_runtime_settings, const RenderSceneView& scene,
    const CameraView& camera, const LoadingProgressCallback& on_loading_progress,
    std::function<bool()> should_continue, std::function<void()> on_settings_applied,
    std::function<void()> on_settings_failed) {
    // Only one request may wait at a time.
    if (pending_) {
        log_warning("Ignored Settings Apply while an AA shader family is still pending");
        return SettingsApplyResult::FAILED;
    }
    const ComputeShaderFamily family =
        compute_shader_family_for_antialiasing(settings.antialiasing_mode, settings.antialiasing_samples);
    // Without family support, or with the family already ready, nothing is loaded and the request
    // completes at once without prewarm.
    const bool family_needed =
        renderer_.supports_compute_shader_families() && !renderer_.is_compute_shader_family_ready(family);
    const auto request = std::make_shared<PendingSettingsApply>(
        PendingSettingsApply{.requested_family = family,
                             .apply_runtime_settings = std::move(apply_runtime_settings),
                             .should_continue = std::move(should_continue),
                             .on_settings_applied = std::move(on_settings_applied),
                             .on_settings_failed = std::move(on_settings_failed),
                             .retry_precompile_allowed = false});

    if (!family_needed) {
        if (!_request_should_continue(*request)) {
            _fail_settings_apply(request);
            return SettingsApplyResult::FAILED;
        }
        _complete_settings_apply(request, false, scene, camera, {});
        return SettingsApplyResult::APPLIED;
    }
    // A precompile is already running, so the request waits for it. A retry is allowed only when
    // that precompile is for the requested family; a different family is followed, once it
    // finishes, by a load or a fresh precompile of the requested one.
    if (precompile_) {
        request->retry_precompile_allowed = precompile_->family == family;
        pending_ = request;
        precompile_failed_ = false;
        return SettingsApplyResult::PENDING;
    }
    // A blocking load that reports progress; a cancellation during it fails the request.
    const bool loaded =
        load_compute_shader_family_with_progress(renderer_, family, on_loading_progress, request->should_continue);
    if (!_request_should_continue(*request)) {
        _fail_settings_apply(request);
        return SettingsApplyResult::FAILED;
    }
    if (loaded) {
        // The prewarm here gets an empty progress callback, unlike the load above.
        _complete_settings_apply(request, true, scene, camera, {});
        return SettingsApplyResult::APPLIED;
    }
    // pending_ is set before the start attempt, so whichever of complete or fail follows clears it
    // again.
    pending_ = request;
    if (_start_pending_settings_precompile(request)) {
        return SettingsApplyResult::PENDING;
    }
    // After a failed start the renderer is asked once more; if it now reports the family ready,
    // the settings apply without prewarm.
    if (renderer_.is_compute_shader_family_ready(family)) {
        _complete_settings_apply(request, false, scene, camera, {});
        return SettingsApplyResult::APPLIED;
    }
    _fail_settings_apply(request);
    return SettingsApplyResult::FAILED;
}

bool AdvancedShaderController::poll_after_render(const RenderSceneView& scene, const CameraView& camera,
                                                 const LoadingProgressCallback& on_loading_progress,
                                                 bool can_install,
                                                 const std::function<void()>& on_frame_clock_reset_needed) {
    // With can_install false the process is left as it is and checked again on a later call.
    if (!can_install || !precompile_) {
        return false;
    }
    if (!poll_deferred_shader_precompile(*precompile_->process)) {
        return false;
    }
    // A join with zero timeout does not wait; a process still alive is checked again after a later
    // frame.
    precompile_->process->join(std::chrono::duration<double>::zero());
    if (precompile_->process->is_alive()) {
        return false;
    }
    // Only the status state "done" counts as success.
    const bool succeeded = precompile_->process->status().state == "done";
    // precompile_ is emptied before any handling, so the handlers can store a new precompile in
    // it.
    const RunningPrecompile finished = std::move(*precompile_);
    precompile_.reset();

    if (pending_) {
        const Request request = pending_;
        const bool work_done = _handle_finished_precompile_for_request(request, finished.family, succeeded, scene,
                                                                       camera, on_loading_progress);
        if (work_done && on_frame_clock_reset_needed) {
            on_frame_clock_reset_needed();
        }
        return work_done;
    }
    // With no request waiting, the finished precompile was a background compile; failure only sets
    // the flag and reports no synchronous work.
    precompile_failed_ = !succeeded;
    if (!succeeded) {
        return false;
    }
    const bool loaded = load_compute_shader_family_with_progress(renderer_, finished.family, on_loading_progress);
    if (loaded) {
        active_family_ = finished.family;
        prewarm_compute_shader_family_with_progress(renderer_, scene, camera, on_loading_progress);
    }
    // The load ran synchronously whether or not it succeeded, so the frame clock reset is always
    // requested and true is returned.
    precompile_failed_ = !loaded;
    if (on_frame_clock_reset_needed) {
        on_frame_clock_reset_needed();
    }
    return true;
}

bool AdvancedShaderController::_handle_finished_precompile_for_request(
    const Request& request, ComputeShaderFamily family, bool succeeded, const RenderSceneView& scene,
    const CameraView& camera, const LoadingProgressCallback& on_loading_progress) {
    // The precompile was for another family than the request wants, so its result says nothing
    // about this request. The requested family is loaded, or gets its own precompile if the load
    // fails.
    if (family != request->requested_family) {
        precompile_failed_ = false;
        return _load_or_start_pending_settings(request, true, scene, camera, on_loading_progress);
    }
    if (!succeeded) {
        // The requested family's precompile failed: the request gets one retry if it still allows
        // it, else it fails; either way work was done.
        if (request->retry_precompile_allowed && _start_pending_settings_precompile(request)) {
            return true;
        }
        _fail_settings_apply(request);
        return true;
    }
    // On success the family is loaded, and a further precompile is allowed only if the retry was
    // not yet used.
    return _load_or_start_pending_settings(request, request->retry_precompile_allowed, scene, camera,
                                           on_loading_progress);
}

void AdvancedShaderController::close() {
    if (precompile_) {
        // A process that is still alive after terminate stays in precompile_, so a later close or
        // prune still sees it.
        precompile_->process->terminate();
        if (!precompile_->process->is_alive()) {
            precompile_.reset();
        }
    }
    if (renderer_.supports_compute_shader_families() && renderer_.has_pending_full_shader_binary_cache_load()) {
        renderer_.cancel_pending_full_shader_binary_cache_load();
    }
    // The pending request is dropped without running either of its callbacks.
    pending_.reset();
}

void AdvancedShaderController::prune_stale_shader_binary_cache() {
    // Pruning is skipped while any precompile process is held.
    if (precompile_) {
        log_warning("Skipped shader binary cache cleanup: selected-family compiler is still running");
        return;
    }
    prune_stale_compute_shader_binary_cache(renderer_, options_.cache_dir);
}

}  // namespace voxmire
