// The shader work that the advanced shader controller decides on: the start-up renderer
// settings (deferred full compile), loading one anti-aliasing family from the program-binary
// cache step by step with loading progress, prewarming it, starting and polling a background
// precompile of a family, and the shutdown prune that keeps exactly the cache identities the
// current sources and driver use. No state of their own. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/loading_progress.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/renderer_settings.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/shader_compiler/shader_precompile.hpp"

namespace voxmire {

inline constexpr std::string_view ADVANCED_SHADER_LOAD_STATUS_TEXT = "Loading Advanced Shaders...";
inline constexpr std::string_view ADVANCED_SHADER_COMPILE_STATUS_TEXT = "Preparing advanced shaders";
inline constexpr std::string_view ADVANCED_SHADER_PREWARM_STATUS_TEXT = "Finalizing advanced shaders";
inline constexpr std::string_view ADVANCED_SHADER_FAILURE_STATUS_TEXT = "Advanced shaders unavailable";
inline constexpr std::string_view ADVANCED_SHADER_READY_STATUS_TEXT = "Advanced shaders ready";
inline constexpr std::string_view SHADER_STARTUP_PROGRESS_PHASE = "Preparing renderer";

// A background precompile of one family as the controller sees it; the game's is a set of
// worker processes (ShaderPrecompileProcess).
class ShaderFamilyPrecompile {
public:
    virtual ~ShaderFamilyPrecompile() = default;
    virtual void start() = 0;
    // The events that arrived, without waiting; updates `status`.
    virtual std::vector<ShaderPrecompileEvent> poll_events() = 0;
    virtual const ShaderPrecompileStatus& status() const = 0;
    // Absent: no limit.
    virtual void join(std::optional<std::chrono::duration<double>> timeout) = 0;
    virtual bool is_alive() const = 0;
    // Terminates the live workers, waiting up to 1 s each, then kills and waits again.
    virtual void terminate() = 0;
    virtual std::size_t worker_group_count() const = 0;

protected:
    ShaderFamilyPrecompile() = default;
    ShaderFamilyPrecompile(const ShaderFamilyPrecompile&) = default;
    ShaderFamilyPrecompile& operator=(const ShaderFamilyPrecompile&) = default;
};

// Builds a precompile (not started yet). Empty: worker processes.
using ShaderFamilyPrecompileFactory =
    std::function<std::unique_ptr<ShaderFamilyPrecompile>(ShaderPrecompileOptions options)>;
std::unique_ptr<ShaderFamilyPrecompile> make_process_shader_family_precompile(ShaderPrecompileOptions options);

// Elsewhere than on macOS a copy with the deferred full compile switched on.
RendererSettings startup_renderer_settings(const RendererSettings& settings,
                                           PlatformKind platform = current_platform());

// Loads the family step by step, reporting 0 of n (or 2n with preflight steps left) forced,
// then each step but the final one. A stop through `should_continue` cancels the attempt and
// returns false without a log line.
bool load_compute_shader_family_with_progress(ShaderFamilyRenderer& renderer, ComputeShaderFamily family,
                                              const LoadingProgressCallback& on_loading_progress = {},
                                              const std::function<bool()>& should_continue = {});

void prewarm_compute_shader_family_with_progress(ShaderFamilyRenderer& renderer, const RenderSceneView& scene,
                                                 const CameraView& camera,
                                                 const LoadingProgressCallback& on_loading_progress = {});

// The started precompile of the family, or nullptr when the renderer has no families or the
// family is installed. Workers spawn failures propagate.
std::unique_ptr<ShaderFamilyPrecompile> start_compute_shader_family_precompile(
    ShaderFamilyRenderer& renderer, ComputeShaderFamily family, const ShaderFamilyPrecompileFactory& factory = {});

// The log line of a precompile event, absent for the types that are not logged.
std::optional<std::pair<LogLevel, std::string>> shader_precompile_event_log_line(const ShaderPrecompileEvent& event);

// Logs every pending event; a failed precompile is terminated. True once it has ended.
bool poll_deferred_shader_precompile(ShaderFamilyPrecompile& precompile);

// The 22 paths of the eleven current identities (start-up basic first) in `cache_root`.
// StateError with the failed check's text.
std::vector<std::filesystem::path> _current_compute_shader_binary_cache_keep_paths(
    ShaderFamilyRenderer& renderer, const std::filesystem::path& cache_root);

// Never raises: skips with a log line, or stops with a warning on the first error. `cache_dir`
// absent: shader_binary_cache_dir().
std::optional<ShaderBinaryCachePruneResult> prune_stale_compute_shader_binary_cache(
    ShaderFamilyRenderer& renderer, const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

}  // namespace voxmire
