/*
 * Lets the game's session code drive the renderer, scene, player, sound and shader-family
 * controller through the narrow session interfaces, mostly by forwarding each call unchanged. The
 * scene and player adapters each hold their partner and pass it on: scene calls get the bound
 * player, and player calls get the bound scene as the world. A few calls reshape results instead:
 * renderer capability queries depend on whether the backend is a ComputeRenderer, scene counts
 * become int64, a spawned stack becomes a bool, and player vitals are gathered into one struct.
 */
#include "app/game_session_adapters.hpp"

#include "app/advanced_shader_controller.hpp"
#include "core/audio_manager.hpp"
#include "core/renderer_settings.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "entities/camera.hpp"
#include "entities/player.hpp"
#include "world/scene/scene.hpp"

namespace voxmire {

// Builds a double-precision CameraView from the camera's float position and basis, in the order
// position, front, right, up; for example a position of {1.5f, 64.0f, -2.25f} becomes {1.5, 64.0,
// -2.25}. The local shared_ptr keeps the basis object alive while it is read, and it is
// dereferenced without a null check, so get_basis() must return a basis here.
CameraView camera_view_of(const Camera& camera) {
    const std::shared_ptr<const CameraBasis> basis = camera.get_basis();
    // Widening float to double is exact, so no precision is lost in the copy.
    const auto widened = [](const std::array<float, 3>& v) {
        return Vec3{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
    };
    return {widened(camera.pos), widened(basis->front), widened(basis->right), widened(basis->up)};
}

// --- renderer ---

RenderProfileFrame RendererSessionAdapter::render(const RenderSceneView& scene, const CameraView& camera,
                                                  const HudTextureUpdatePtr& hud_update,
                                                  const std::optional<std::filesystem::path>& screenshot_path) {
    // The screenshot path is passed through as given; an empty optional is forwarded as empty.
    return renderer_.render(scene, camera, hud_update, screenshot_path);
}

void RendererSessionAdapter::present_loading_screen(const std::vector<std::uint8_t>& pixels) {
    renderer_.present_loading_screen(pixels);
}

void RendererSessionAdapter::resize(PixelSize screen_size) { renderer_.resize(screen_size); }

void RendererSessionAdapter::apply_runtime_settings(const RendererSettings& settings) {
    renderer_.apply_runtime_settings(settings);
}

bool RendererSessionAdapter::render_distances_match(RenderDistances distances) const {
    return renderer_.render_distances_match(distances);
}

PixelSize RendererSessionAdapter::render_size() const { return renderer_.render_size(); }

// A dynamic_cast to ComputeRenderer yields null for any other backend, and that case counts as
// ready. The answer is false only when the compute backend itself reports its full variants not
// ready.
bool RendererSessionAdapter::full_shader_variants_ready() const {
    const auto* compute = dynamic_cast<const ComputeRenderer*>(&renderer_);
    return compute == nullptr || compute->full_shader_variants_ready();
}

// The opposite default to full_shader_variants_ready: a backend that is not a ComputeRenderer
// reports false, so only the compute backend can report its startup basic program as active.
bool RendererSessionAdapter::startup_basic_program_active() const {
    const auto* compute = dynamic_cast<const ComputeRenderer*>(&renderer_);
    return compute != nullptr && compute->startup_basic_program_active();
}

// --- scene ---

const RenderSceneView& SceneSessionAdapter::render_view() const { return scene_.render_view(); }

// The scene receives the bound player, so this adapter adds exactly the player it was constructed
// with.
void SceneSessionAdapter::add_player(const LoadingProgressCallback& on_loading_progress) {
    scene_.add_player(player_, on_loading_progress);
}

std::optional<SceneUpdateProfile> SceneSessionAdapter::update(double dt, bool profile) {
    return scene_.update(dt, profile);
}

void SceneSessionAdapter::sync_visuals(double alpha, const Camera* camera, const Hotbar* hotbar) {
    scene_.sync_visuals(alpha, camera, hotbar);
}

void SceneSessionAdapter::handle_viewmodel_input(const InputManager& input, double frame_time) {
    scene_.handle_viewmodel_input(input, frame_time);
}

void SceneSessionAdapter::update_viewmodel(double frame_time) { scene_.update_viewmodel(frame_time); }

// The bound player is handed to the scene's save by address, and wait_for_chunk_saves is passed
// through unchanged.
void SceneSessionAdapter::save_world(bool wait_for_chunk_saves) { scene_.save_world(&player_, wait_for_chunk_saves); }

void SceneSessionAdapter::shutdown_runtime_generation() { scene_.shutdown_runtime_generation(); }

// Answered from the scene's chunk manager; the renderer adapter has its own
// render_distances_match, asked of the renderer.
bool SceneSessionAdapter::render_distances_match(RenderDistances distances) const {
    return scene_.chunk_manager().render_distances_match(distances);
}

bool SceneSessionAdapter::reconfigure_render_distances(RenderDistances distances,
                                                       const LoadingProgressCallback& on_loading_progress) {
    // The bound player is passed by address along with the new distances and progress callback;
    // the scene's bool result is returned as is.
    return scene_.reconfigure_render_distances(distances, &player_,
                                               on_loading_progress);
}

std::vector<NameplateRecord> SceneSessionAdapter::build_nameplates(const Camera& camera,
                                                                   ScreenPoint screen_size) const {
    return scene_.build_nameplates(camera, screen_size);
}

bool SceneSessionAdapter::spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin,
                                                     const Vec3& direction, std::int64_t count) {
    // The scene returns a pointer to the spawned stack; a null pointer maps to false and any other
    // to true.
    return scene_.spawn_thrown_dropped_stack(content_id, origin, direction, count) != nullptr;
}

// Read from the scene's weather state at the moment of the call.
double SceneSessionAdapter::rain_strength() const { return scene_.weather_state().rain_strength(); }

// Fields are filled in order: total, active and rendered mob counts, then the number of boxes and
// of oriented boxes, each cast to int64.
SceneFrameCounts SceneSessionAdapter::frame_counts() const {
    const MobManager& mobs = scene_.mob_manager();
    return {static_cast<std::int64_t>(mobs.total_count()), static_cast<std::int64_t>(mobs.active_count()),
            static_cast<std::int64_t>(mobs.rendered_count()), static_cast<std::int64_t>(scene_.boxes().size()),
            static_cast<std::int64_t>(scene_.oriented_boxes().size())};
}

std::int64_t SceneSessionAdapter::committed_chunk_count() const {
    // Counts the entries in the chunk manager's committed chunk window.
    return static_cast<std::int64_t>(scene_.chunk_manager().committed_chunk_window().size());
}

std::int64_t SceneSessionAdapter::generation_worker_count() const {
    return scene_.chunk_manager().generation_worker_count();
}

// Hands back the scene's chunk manager itself viewed as the diagnostics interface; the pointer is
// never null and stays valid only as long as the scene does.
const ChunkManagerDiagnosticsView* SceneSessionAdapter::chunk_manager_diagnostics() const {
    return &scene_.chunk_manager();
}

// --- player ---

Camera& PlayerSessionAdapter::camera() { return player_.camera(); }

// The hotbar is a field of the player, so the reference tracks later changes to it.
const Hotbar& PlayerSessionAdapter::hotbar() const { return player_.hotbar; }

const PlayerNotice& PlayerSessionAdapter::notice() const { return player_.interactions.notice(); }

PlayerVitals PlayerSessionAdapter::vitals() const {
    // Vitals are gathered in the order health, hunger, saturation, endurance, maximum endurance,
    // dead flag and remaining death timer, each read once per call.
    return {player_.health(),   player_.hunger(),     player_.saturation(), player_.endurance(),
            player_.maximum_endurance(), player_.is_dead(), player_.death_timer_remaining()};
}

bool PlayerSessionAdapter::is_walking() const { return player_.is_walking(); }

bool PlayerSessionAdapter::is_running() const { return player_.is_running(); }

void PlayerSessionAdapter::update(double dt, const InputManager& input, bool controls_enabled) {
    // The bound scene is passed as the world the player updates against.
    player_.update(dt, input, world_, controls_enabled);
}

void PlayerSessionAdapter::handle_demo_input(const InputManager& input) { player_.handle_demo_input(input); }

void PlayerSessionAdapter::handle_interactions(const InputManager& input, double frame_time) {
    // Interactions run against the bound scene, with the frame time passed through.
    player_.handle_interactions(input, world_, frame_time);
}

// Cancelling also needs the world, so the bound scene is passed here too.
void PlayerSessionAdapter::cancel_interactions() { player_.cancel_interactions(world_); }

void PlayerSessionAdapter::sync_visuals(double alpha) { player_.sync_visuals(alpha); }

// --- sound ---

void SoundSessionAdapter::update_footsteps(bool is_walking, bool is_running, double frame_time) {
    audio_.update_footsteps(is_walking, is_running, frame_time);
}

void SoundSessionAdapter::update_rain(double rain_strength, double frame_time, double fade_time) {
    audio_.update_rain(rain_strength, frame_time, fade_time);
}

void SoundSessionAdapter::set_global_volume(double volume_percent) { audio_.set_global_volume(volume_percent); }

// --- shader-family controller ---

std::optional<std::string> ShaderControllerSessionAdapter::status_text() const { return controller_.status_text(); }

bool ShaderControllerSessionAdapter::selected_family_precompile_started() const {
    return controller_.selected_family_precompile_started();
}

std::size_t ShaderControllerSessionAdapter::selected_family_worker_count() const {
    return controller_.selected_family_worker_count();
}

void ShaderControllerSessionAdapter::prepare_initial_family(const RenderSceneView& scene, const CameraView& camera,
                                                            const LoadingProgressCallback& on_loading_progress,
                                                            const std::function<bool()>& should_continue) {
    controller_.prepare_initial_family(scene, camera, on_loading_progress, should_continue);
}

SettingsApplyResult ShaderControllerSessionAdapter::apply_settings(
    const RendererSettings& settings, std::function<void()> apply_runtime_settings, const RenderSceneView& scene,
    const CameraView& camera, const LoadingProgressCallback& on_loading_progress,
    std::function<bool()> should_continue, std::function<void()> on_settings_applied,
    std::function<void()> on_settings_failed) {
    // The callables arrive by value and are moved on, so the controller receives them without an
    // extra copy at this layer.
    return controller_.apply_settings(settings, std::move(apply_runtime_settings), scene, camera,
                                      on_loading_progress, std::move(should_continue),
                                      std::move(on_settings_applied), std::move(on_settings_failed));
}

bool ShaderControllerSessionAdapter::poll_after_render(const RenderSceneView& scene, const CameraView& camera,
                                                       const LoadingProgressCallback& on_loading_progress,
                                                       bool can_install,
                                                       const std::function<void()>& on_frame_clock_reset_needed) {
    // Returns the controller's answer unchanged; can_install and the clock-reset callback are
    // forwarded as given.
    return controller_.poll_after_render(scene, camera, on_loading_progress, can_install,
                                         on_frame_clock_reset_needed);
}

void ShaderControllerSessionAdapter::close() { controller_.close(); }

void ShaderControllerSessionAdapter::prune_stale_shader_binary_cache() {
    controller_.prune_stale_shader_binary_cache();
}

}  // namespace voxmire
