// The game-side state machine that decides when the running renderer loads, installs and
// prewarms a complete anti-aliasing shader family: at start-up, after rendered frames (when a
// background precompile has finished) and when the player applies new settings. Background
// precompiles may fill the cache at any time; only this controller lets the renderer take a
// family in. On a renderer without families every operation reduces to applying settings at
// once. The game loop owns one for the whole run; main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shader_startup.hpp"

namespace voxmire {

enum class SettingsApplyResult { APPLIED, PENDING, FAILED };

// One Settings Apply waiting for a family.
struct PendingSettingsApply {
    ComputeShaderFamily requested_family = ComputeShaderFamily::UNIFORM;
    // Applies the new settings to the running game.
    std::function<void()> apply_runtime_settings;
    // False when the work must stop (the window was closed); empty: go on.
    std::function<bool()> should_continue;
    std::function<void()> on_settings_applied;
    std::function<void()> on_settings_failed;
    // Whether one more precompile of the family may start after a failed one.
    bool retry_precompile_allowed = false;
};

struct AdvancedShaderControllerOptions {
    // Empty: worker processes.
    ShaderFamilyPrecompileFactory precompile_factory;
    // The prune's cache folder; absent: shader_binary_cache_dir().
    std::optional<std::filesystem::path> cache_dir;
};

class AdvancedShaderController {
public:
    // Reads only the anti-aliasing mode and samples of `settings`.
    AdvancedShaderController(ShaderFamilyRenderer& renderer, const RendererSettings& settings,
                             AdvancedShaderControllerOptions options = {});
    AdvancedShaderController(const AdvancedShaderController&) = delete;
    AdvancedShaderController& operator=(const AdvancedShaderController&) = delete;
    ~AdvancedShaderController();

    bool selected_family_precompile_started() const { return precompile_.has_value(); }
    std::size_t selected_family_worker_count() const;
    // "Preparing advanced shaders (c/t)" while a precompile runs, "Advanced shaders unavailable"
    // after a failure, else absent.
    std::optional<std::string> status_text() const;
    ComputeShaderFamily active_family() const { return active_family_; }
    std::optional<ComputeShaderFamily> selected_family_precompile_family() const;
    bool precompile_failed() const { return precompile_failed_; }
    const PendingSettingsApply* pending_settings_apply() const { return pending_.get(); }

    // After the initial chunk window has loaded: installs the active family from a complete
    // cache behind loading frames, else starts its precompile (unless the window was closed).
    void prepare_initial_family(const RenderSceneView& scene, const CameraView& camera,
                                const LoadingProgressCallback& on_loading_progress = {},
                                const std::function<bool()>& should_continue = {});

    // A Settings Apply from the pause menu. The callbacks of a refused second request are never
    // called.
    SettingsApplyResult apply_settings(const RendererSettings& settings, std::function<void()> apply_runtime_settings,
                                       const RenderSceneView& scene, const CameraView& camera,
                                       const LoadingProgressCallback& on_loading_progress = {},
                                       std::function<bool()> should_continue = {},
                                       std::function<void()> on_settings_applied = {},
                                       std::function<void()> on_settings_failed = {});

    // After every rendered frame. True when synchronous shader work was done (the caller's
    // frame clock must not count it).
    bool poll_after_render(const RenderSceneView& scene, const CameraView& camera,
                           const LoadingProgressCallback& on_loading_progress = {}, bool can_install = true,
                           const std::function<void()>& on_frame_clock_reset_needed = {});

    // Terminates the precompile, cancels a pending load and drops a pending request silently.
    void close();
    // At shutdown, after the world has been saved.
    void prune_stale_shader_binary_cache();

private:
    using Request = std::shared_ptr<PendingSettingsApply>;

    // A running precompile always knows its family.
    struct RunningPrecompile {
        std::unique_ptr<ShaderFamilyPrecompile> process;
        ComputeShaderFamily family;
    };

    static bool _request_should_continue(const PendingSettingsApply& request);
    void _complete_settings_apply(const Request& request, bool prewarm, const RenderSceneView& scene,
                                  const CameraView& camera, const LoadingProgressCallback& on_loading_progress);
    void _fail_settings_apply(const Request& request);
    bool _start_selected_family_precompile(ComputeShaderFamily family);
    bool _start_pending_settings_precompile(const Request& request);
    bool _load_or_start_pending_settings(const Request& request, bool precompile_allowed,
                                         const RenderSceneView& scene, const CameraView& camera,
                                         const LoadingProgressCallback& on_loading_progress);
    bool _handle_finished_precompile_for_request(const Request& request, ComputeShaderFamily family, bool succeeded,
                                                 const RenderSceneView& scene, const CameraView& camera,
                                                 const LoadingProgressCallback& on_loading_progress);

    ShaderFamilyRenderer& renderer_;
    AdvancedShaderControllerOptions options_;
    ComputeShaderFamily active_family_;
    std::optional<RunningPrecompile> precompile_;
    Request pending_;
    bool precompile_failed_ = false;
};

}  // namespace voxmire
