// The game's own objects seen through the narrow session views of game_session_interfaces.hpp:
// the renderer backend, the scene and the player (each bound to the other), the sound and the
// shader-family controller. Each adapter only forwards; the wrapped objects must outlive it.
// Main thread only.
#pragma once

#include "app/game_session_interfaces.hpp"

namespace voxmire {

// Forward declarations suffice because each adapter stores only references; the full types are
// included by the .cpp.
class AdvancedShaderController;
class AudioManager;
class Player;
class RendererBase;
class Scene;

// Wraps any RendererBase. Because it holds a reference member, the adapter cannot be
// copy-assigned, and the renderer must outlive it.
class RendererSessionAdapter final : public GameRenderer {
public:
    explicit RendererSessionAdapter(RendererBase& renderer) : renderer_(renderer) {}

    RenderProfileFrame render(const RenderSceneView& scene, const CameraView& camera,
                              const HudTextureUpdatePtr& hud_update,
                              const std::optional<std::filesystem::path>& screenshot_path) override;
    void present_loading_screen(const std::vector<std::uint8_t>& pixels) override;
    void resize(PixelSize screen_size) override;
    void apply_runtime_settings(const RendererSettings& settings) override;
    bool render_distances_match(RenderDistances distances) const override;
    PixelSize render_size() const override;
    bool full_shader_variants_ready() const override;
    bool startup_basic_program_active() const override;

private:
    // Non-owning; every renderer call goes through this reference.
    RendererBase& renderer_;
};

// Binds one scene to one player. The player given here is the one passed to the scene's
// add_player, save_world and reconfigure_render_distances.
class SceneSessionAdapter final : public GameScene {
public:
    // Both references are stored without ownership; neither object is checked or copied.
    SceneSessionAdapter(Scene& scene, Player& player) : scene_(scene), player_(player) {}

    const RenderSceneView& render_view() const override;
    void add_player(const LoadingProgressCallback& on_loading_progress) override;
    std::optional<SceneUpdateProfile> update(double dt, bool profile) override;
    void sync_visuals(double alpha, const Camera* camera, const Hotbar* hotbar) override;
    void handle_viewmodel_input(const InputManager& input, double frame_time) override;
    void update_viewmodel(double frame_time) override;
    void save_world(bool wait_for_chunk_saves) override;
    void shutdown_runtime_generation() override;
    bool render_distances_match(RenderDistances distances) const override;
    bool reconfigure_render_distances(RenderDistances distances,
                                      const LoadingProgressCallback& on_loading_progress) override;
    std::vector<NameplateRecord> build_nameplates(const Camera& camera, ScreenPoint screen_size) const override;
    bool spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin, const Vec3& direction,
                                    std::int64_t count) override;
    double rain_strength() const override;
    SceneFrameCounts frame_counts() const override;
    std::int64_t committed_chunk_count() const override;
    std::int64_t generation_worker_count() const override;
    const ChunkManagerDiagnosticsView* chunk_manager_diagnostics() const override;

private:
    // Non-owning scene that every call is forwarded to.
    Scene& scene_;
    // The player handed to the scene's player-aware calls.
    Player& player_;
};

// The player side of the pairing. The scene given here is passed as the world to update,
// handle_interactions and cancel_interactions.
class PlayerSessionAdapter final : public GamePlayer {
public:
    PlayerSessionAdapter(Player& player, Scene& world) : player_(player), world_(world) {}

    Camera& camera() override;
    const Hotbar& hotbar() const override;
    PlayerVitals vitals() const override;
    const PlayerNotice& notice() const override;
    bool is_walking() const override;
    bool is_running() const override;
    void update(double dt, const InputManager& input, bool controls_enabled) override;
    void handle_demo_input(const InputManager& input) override;
    void handle_interactions(const InputManager& input, double frame_time) override;
    void cancel_interactions() override;
    void sync_visuals(double alpha) override;

private:
    // Non-owning player that every call is forwarded to.
    Player& player_;
    // Passed as the world argument; not otherwise used by this adapter.
    Scene& world_;
};

// Forwards footstep, rain and volume updates to the audio manager without changing any value.
class SoundSessionAdapter final : public GameSound {
public:
    explicit SoundSessionAdapter(AudioManager& audio) : audio_(audio) {}

    void update_footsteps(bool is_walking, bool is_running, double frame_time) override;
    void update_rain(double rain_strength, double frame_time, double fade_time) override;
    void set_global_volume(double volume_percent) override;

private:
    // Non-owning audio manager; it must outlive the adapter.
    AudioManager& audio_;
};

// Forwards status, precompile and settings calls to the shader-family controller; apply_settings
// moves its callables on instead of copying them.
class ShaderControllerSessionAdapter final : public GameShaderController {
public:
    // Explicit, so a controller never converts implicitly into this adapter.
    explicit ShaderControllerSessionAdapter(AdvancedShaderController& controller) : controller_(controller) {}

    std::optional<std::string> status_text() const override;
    bool selected_family_precompile_started() const override;
    std::size_t selected_family_worker_count() const override;
    void prepare_initial_family(const RenderSceneView& scene, const CameraView& camera,
                                const LoadingProgressCallback& on_loading_progress,
                                const std::function<bool()>& should_continue) override;
    SettingsApplyResult apply_settings(const RendererSettings& settings, std::function<void()> apply_runtime_settings,
                                       const RenderSceneView& scene, const CameraView& camera,
                                       const LoadingProgressCallback& on_loading_progress,
                                       std::function<bool()> should_continue,
                                       std::function<void()> on_settings_applied,
                                       std::function<void()> on_settings_failed) override;
    bool poll_after_render(const RenderSceneView& scene, const CameraView& camera,
                           const LoadingProgressCallback& on_loading_progress, bool can_install,
                           const std::function<void()>& on_frame_clock_reset_needed) override;
    void close() override;
    void prune_stale_shader_binary_cache() override;

private:
    // Non-owning controller that every call is forwarded to.
    AdvancedShaderController& controller_;
};

}  // namespace voxmire
