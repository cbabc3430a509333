// The narrow views through which the game loop, its start-up tail, the Settings Apply, the
// shutdown and the menu mediators reach the running session's renderer, scene, player, sound and
// shader-family controller. Each holds exactly the operations those callers use, so their tests
// drive small fakes while the game passes the adapters of game_session_adapters.hpp. The scene
// and player views are bound to the session's one player and one world: operations that take
// "the player" or "the world" elsewhere take neither here. Main thread only, like everything
// they reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/loading_progress.hpp"
#include "core/metrics/render_timing.hpp"
#include "core/render_distances.hpp"
#include "core/rendering/camera_view.hpp"
#include "core/rendering/hud_texture.hpp"
#include "core/rendering/scene_renderer.hpp"
#include "world/scene/nameplate_record.hpp"
#include "world/scene_update_profile.hpp"

namespace voxmire {

class Camera;
class ChunkManagerDiagnosticsView;
class Hotbar;
class InputManager;
struct PlayerNotice;
class RenderSceneView;
struct RendererSettings;
enum class SettingsApplyResult;

// The eye position and the cached view basis, widened, as the renderer and the shader-family
// controller take the view.
CameraView camera_view_of(const Camera& camera);

// The renderer backend as the loop, the loading presenter and the settings glue drive it.
class GameRenderer {
public:
    virtual ~GameRenderer() = default;
    // One traced, composited and presented frame; the screenshot is captured before the swap.
    virtual RenderProfileFrame render(const RenderSceneView& scene, const CameraView& camera,
                                      const HudTextureUpdatePtr& hud_update,
                                      const std::optional<std::filesystem::path>& screenshot_path) = 0;
    // One whole-window RGBA loading frame, rows bottom-up, presented at once.
    virtual void present_loading_screen(const std::vector<std::uint8_t>& pixels) = 0;
    virtual void resize(PixelSize screen_size) = 0;
    // Settings applied in the backend's fixed order; render distances are the scene's business.
    virtual void apply_runtime_settings(const RendererSettings& settings) = 0;
    virtual bool render_distances_match(RenderDistances distances) const = 0;
    virtual PixelSize render_size() const = 0;
    // For the first presented frame's milestone: true on a backend without deferred variants.
    virtual bool full_shader_variants_ready() const = 0;
    // False on a backend without a start-up basic program.
    virtual bool startup_basic_program_active() const = 0;
};

// Mob and primitive counts the gameplay profile records per frame.
struct SceneFrameCounts {
    std::int64_t total_mobs = 0;
    std::int64_t active_mobs = 0;
    std::int64_t rendered_mobs = 0;
    std::int64_t boxes = 0;
    std::int64_t oriented_boxes = 0;

    bool operator==(const SceneFrameCounts&) const = default;
};

// The live world, bound to the session's player.
class GameScene {
public:
    virtual ~GameScene() = default;
    // What the renderer and the shader-family controller read; valid until the next sync or step.
    virtual const RenderSceneView& render_view() const = 0;
    // Registers the player and loads the first chunk window behind the callback's frames.
    virtual void add_player(const LoadingProgressCallback& on_loading_progress) = 0;
    virtual std::optional<SceneUpdateProfile> update(double dt, bool profile) = 0;
    // A living player passes its camera and hotbar; a dead one neither.
    virtual void sync_visuals(double alpha, const Camera* camera, const Hotbar* hotbar) = 0;
    virtual void handle_viewmodel_input(const InputManager& input, double frame_time) = 0;
    virtual void update_viewmodel(double frame_time) = 0;
    // Waiting writes every chunk snapshot and mob page before "world.json"; not waiting queues them.
    virtual void save_world(bool wait_for_chunk_saves) = 0;
    virtual void shutdown_runtime_generation() = 0;
    // Whether the chunk window already has these distances.
    virtual bool render_distances_match(RenderDistances distances) const = 0;
    // Sets the renderer's and the chunk window's distances, reloading the window behind the
    // callback's frames when they changed; returns whether they changed.
    virtual bool reconfigure_render_distances(RenderDistances distances,
                                              const LoadingProgressCallback& on_loading_progress) = 0;
    virtual std::vector<NameplateRecord> build_nameplates(const Camera& camera, ScreenPoint screen_size) const = 0;
    // True when a stack was spawned (never for content id or count 0 or less).
    virtual bool spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin, const Vec3& direction,
                                            std::int64_t count) = 0;
    virtual double rain_strength() const = 0;
    virtual SceneFrameCounts frame_counts() const = 0;
    virtual std::int64_t committed_chunk_count() const = 0;
    virtual std::int64_t generation_worker_count() const = 0;
    // Absent where no chunk manager reports (a profile then records zeros).
    virtual const ChunkManagerDiagnosticsView* chunk_manager_diagnostics() const = 0;
};

// What the HUD shows of the player and the loop reads of its life.
struct PlayerVitals {
    int health = 100;
    int hunger = 100;
    int saturation = 100;
    double endurance = 100.0;
    double maximum_endurance = 100.0;
    bool is_dead = false;
    double death_timer_remaining = 0.0;

    bool operator==(const PlayerVitals&) const = default;
};

// The local player, bound to the session's world.
class GamePlayer {
public:
    virtual ~GamePlayer() = default;
    virtual Camera& camera() = 0;
    virtual const Hotbar& hotbar() const = 0;
    virtual PlayerVitals vitals() const = 0;
    // The latest refusal the player should read (the HUD times it).
    virtual const PlayerNotice& notice() const = 0;
    virtual bool is_walking() const = 0;
    virtual bool is_running() const = 0;
    // One fixed step; movement keys are read only with controls enabled.
    virtual void update(double dt, const InputManager& input, bool controls_enabled) = 0;
    virtual void handle_demo_input(const InputManager& input) = 0;
    virtual void handle_interactions(const InputManager& input, double frame_time) = 0;
    // Drops the selected block, breaking progress and eating.
    virtual void cancel_interactions() = 0;
    virtual void sync_visuals(double alpha) = 0;
};

// The game's sound as the loop and the settings glue drive it.
class GameSound {
public:
    virtual ~GameSound() = default;
    virtual void update_footsteps(bool is_walking, bool is_running, double frame_time) = 0;
    virtual void update_rain(double rain_strength, double frame_time, double fade_time) = 0;
    virtual void set_global_volume(double volume_percent) = 0;
};

// The anti-aliasing shader-family controller (see advanced_shader_controller.hpp for the rules).
class GameShaderController {
public:
    virtual ~GameShaderController() = default;
    virtual std::optional<std::string> status_text() const = 0;
    virtual bool selected_family_precompile_started() const = 0;
    virtual std::size_t selected_family_worker_count() const = 0;
    virtual void prepare_initial_family(const RenderSceneView& scene, const CameraView& camera,
                                        const LoadingProgressCallback& on_loading_progress,
                                        const std::function<bool()>& should_continue) = 0;
    virtual SettingsApplyResult apply_settings(const RendererSettings& settings,
                                               std::function<void()> apply_runtime_settings,
                                               const RenderSceneView& scene, const CameraView& camera,
                                               const LoadingProgressCallback& on_loading_progress,
                                               std::function<bool()> should_continue,
                                               std::function<void()> on_settings_applied,
                                               std::function<void()> on_settings_failed) = 0;
    // True when blocking shader work was done (the caller's clock must not count it).
    virtual bool poll_after_render(const RenderSceneView& scene, const CameraView& camera,
                                   const LoadingProgressCallback& on_loading_progress, bool can_install,
                                   const std::function<void()>& on_frame_clock_reset_needed) = 0;
    virtual void close() = 0;
    virtual void prune_stale_shader_binary_cache() = 0;
};

}  // namespace voxmire
