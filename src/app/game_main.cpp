/*
 * Builds one game session and runs it. The start menu, or the benchmark hooks, picks a world. That
 * world is opened before the game window, while heap room, generation workers and a first-window
 * prefetch are started so they are ready as the renderer comes up. The scene and player are built
 * over the renderer's volume, and the chunk window loads with progress drawn by the loading
 * presenter. Only after the initial shader family is prepared are audio, the debug overlay, the
 * collectors and the GameLoop created. GameSessionObjects owns every object, its member order
 * fixes destruction order, and once the session is open the shutdown runs whether play returns or
 * throws.
 */
#include "app/game_main.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "app/advanced_shader_controller.hpp"
#include "app/game_loop.hpp"
#include "app/game_session_adapters.hpp"
#include "app/game_shutdown.hpp"
#include "app/loading_presenter.hpp"
#include "app/runtime_settings.hpp"
#include "app/startup.hpp"
#include "core/audio_manager.hpp"
#include "core/engine.hpp"
#include "core/events.hpp"
#include "core/logger.hpp"
#include "core/memory_reuse.hpp"
#include "core/paths.hpp"
#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"
#include "core/metrics/gameplay_profiler.hpp"
#include "core/metrics/performance_metrics.hpp"
#include "core/metrics/render_profiler.hpp"
#include "core/render_distances.hpp"
#include "core/renderer_settings.hpp"
#include "core/rendering/platform.hpp"
#include "core/rendering/renderer_factory.hpp"
#include "core/settings_manager.hpp"
#include "entities/player.hpp"
#include "ui/debug_overlay/debug_info.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/hud/hud.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "ui/loading_screen/loading_screen.hpp"
#include "ui/start/start_screen.hpp"
#include "utils/constants.hpp"
#include "utils/errors.hpp"
#include "world/chunk_coord.hpp"
#include "world/chunk_manager.hpp"
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"
#include "world/scene/scene.hpp"
#include "world/world_save_manager.hpp"
#include "world/world_session.hpp"

namespace voxmire {
namespace {

ui::TextSize text_size_of(WindowSize size) { return {size.width, size.height}; }

// The first window's batches at the position the player will hold (its origin is kept in floats).
std::unique_ptr<StartupGenerationPrefetch> prefetch_first_window(const std::shared_ptr<RuntimeChunkGenerationPool>& pool,
                                                                 RenderDistances distances, const WorldStartupState& world,
                                                                 const ChunkSnapshotReader* saves) {
    const auto& [x, y, z] = world.player_position;
    const Vec3 origin{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    return prefetch_startup_generation(pool, distances, origin, saves);
}

// The heap a whole-window load grows by, mostly for its light and upload arrays: about 5 KiB a
// chunk (the default window of 21,853 chunks: 107 MiB).
constexpr double LOAD_HEAP_BYTES_PER_CHUNK = 5 * 1024;

// The product is capped at HeapRoomPrefault::MAX_BYTES. For example, 21,853 chunks × 5120 bytes
// gives 111,887,360 bytes, about 107 MiB.
std::size_t startup_load_heap_bytes(RenderDistances distances) {
    return static_cast<std::size_t>(std::min(distances.window_chunk_count() * LOAD_HEAP_BYTES_PER_CHUNK,
                                             static_cast<double>(HeapRoomPrefault::MAX_BYTES)));
}

// Everything one run builds. Members are destroyed in reverse order, so each outlives what
// refers to it: the window's OpenGL context outlives the renderer, the renderer and the save
// manager outlive the scene, the player outlives the scene that holds its body box.
struct GameSessionObjects {
    // Declared first, so destroyed last: the player is built over it and the audio manager
    // registers handlers on it, and both are destroyed before it.
    EventManager events;
    // Holds the window; declared before the renderer, so the renderer is destroyed first.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ui::FontCache> fonts;
    std::unique_ptr<ui::HUD> hud;
    std::unique_ptr<ui::InGameMenu> pause_menu;
    std::unique_ptr<ui::LoadingScreen> loading_screen;
    std::unique_ptr<WorldSaveManager> save_manager;
    std::unique_ptr<RendererBase> renderer;
    // Declared before the scene, which is given a pointer to it, so it outlives the scene.
    std::unique_ptr<ChunkStreamingDiagnosticsCollector> diagnostics;
    std::unique_ptr<Player> player;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<ui::InventoryMenu> inventory_menu;
    // Built over the renderer's shader family renderer, and destroyed before the renderer.
    std::unique_ptr<AdvancedShaderController> shaders;
    std::unique_ptr<AudioManager> audio;
    std::unique_ptr<ui::DebugInfo> debug_info;
    std::unique_ptr<ui::DebugOverlay> debug_overlay;
    std::unique_ptr<PerformanceMetrics> performance;
    std::unique_ptr<RenderProfiler> render_profiler;
    std::unique_ptr<GameplayProfiler> gameplay_profiler;
    // The loop's views of the objects above.
    std::unique_ptr<RendererSessionAdapter> renderer_view;
    std::unique_ptr<SceneSessionAdapter> scene_view;
    std::unique_ptr<PlayerSessionAdapter> player_view;
    std::unique_ptr<ShaderControllerSessionAdapter> shaders_view;
    std::unique_ptr<SoundSessionAdapter> sound_view;
    // Refers to the engine, the renderer view, the HUD, the loading screen and the overlays, all
    // of which are declared earlier and so destroyed after it.
    std::unique_ptr<LoadingPresenter> presenter;
};

class GameStartup {
public:
    // The settings store is the hooks' when hooks are given, otherwise the game's own store.
    GameStartup(const RuntimeOptions& options, const FirstPlayableBenchmarkHooks* hooks)
        : options_(options),
          hooks_(hooks),
          settings_(hooks != nullptr ? hooks->settings_manager : game_settings()) {}

    void run();

private:
    // Steps 1 to 17; false when the start menu did not launch. Errors propagate unsaved.
    bool open_session();
    // Steps 18 to 28 and the loop; ends early when the window closes during loading.
    void play();
    void create_play_services();
    std::unique_ptr<GameLoop> create_loop();
    bool choose_world_selection(nlohmann::ordered_json& selection);
    void open_game_window(const nlohmann::ordered_json& selection);
    void create_renderer(const RendererSettings& renderer_settings, RenderDistances distances);
    void create_scene_and_player(const WorldStartupState& world, const RendererSettings& renderer_settings,
                                 std::shared_ptr<RuntimeChunkGenerationPool> generation_pool,
                                 std::unique_ptr<StartupGenerationPrefetch> prefetch);

    // Milestones go only to the benchmark hooks; without hooks this does nothing.
    void emit(const std::string& name, nlohmann::ordered_json details = nlohmann::ordered_json::object()) const {
        if (hooks_ != nullptr) {
            hooks_->on_milestone(name, details);
        }
    }

    const RuntimeOptions& options_;
    const FirstPlayableBenchmarkHooks* hooks_;
    SettingsManager& settings_;
    // From before the start menu until the game window exists (absent with the hooks).
    std::optional<DisplayModuleHold> menu_display_;
    // The chosen world, opened before the game window; its save manager then joins the session.
    std::optional<OpenedWorld> opened_world_;
    // Heap room made before the window opens and handed back to the heap just before the load.
    std::optional<HeapRoomPrefault> load_heap_room_;
    GameSessionObjects session_;
};

bool GameStartup::open_session() {
    emit("main_started");
    nlohmann::ordered_json selection;
    // A start menu left without launching ends the run before anything is built, so the shutdown
    // in run is skipped too.
    if (!choose_world_selection(selection)) {
        return false;
    }
    settings_.apply_start_screen_selection(selection);
    // With hooks the world is opened here. Without them, the start menu's launch check is handed
    // opened_world_ instead.
    if (hooks_ != nullptr) {
        log_info("Selected world name: " + settings_.world_name());
        opened_world_ = open_selected_world(hooks_->save_root, settings_.world_name(), settings_.world_seed());
    }
    // The renderer settings follow from the settings alone, the world's name and seed aside.
    const RendererSettings renderer_settings = startup_renderer_settings(build_runtime_renderer_settings(
        settings_, options_, CHUNK_SIZE));
    // Read once, before anything starts: the heap room, the prefetch and the renderer's volume all
    // take this value, so they cannot size different windows. A refused distance ends the start here.
    const RenderDistances distances =
        RenderDistances::from_chunks(renderer_settings.render_distance, renderer_settings.vertical_render_distance);
    // Faulted in while the window, the renderer and its shaders start, for the load to grow into.
    load_heap_room_.emplace(startup_load_heap_bytes(distances));
    // The generation workers load while the window, the renderer and its shaders start, so the
    // first window's load finds them ready.
    std::shared_ptr<RuntimeChunkGenerationPool> generation_pool = start_chunk_generation_pool(
        hooks_ != nullptr ? hooks_->generation_worker_count : std::nullopt, opened_world_->state.seed,
        RendererBase::COARSE_SCALE, RendererBase::USES_HIGHEST_OCCUPIED_Y_ACCELERATION);
    // Configured before the window opens, so the window is created with this setup.
    configure_platform_opengl();
    open_game_window(selection);
    // The session takes the save manager from the opened world, which is then dropped. From here
    // on the save manager outlives the scene through the session's member order.
    session_.save_manager = std::move(opened_world_->save_manager);
    const WorldStartupState world = std::move(opened_world_->state);
    opened_world_.reset();
    // The settings record the name the save manager resolved and the world's seed, then are
    // written, so the file names the world actually opened.
    settings_.apply_resolved_world(session_.save_manager->world_name(), world.seed);
    settings_.save();
    log_info("World seed: " + std::to_string(world.seed));
    // The workers generate a fresh world's first window while the renderer and its volume start.
    std::unique_ptr<StartupGenerationPrefetch> prefetch =
        prefetch_first_window(generation_pool, distances, world, session_.save_manager.get());
    create_renderer(renderer_settings, distances);
    // Built before the scene, which receives this collector's pointer when it is constructed.
    if (options_.show_perf) {
        session_.diagnostics = std::make_unique<ChunkStreamingDiagnosticsCollector>(1.0);
    }
    create_scene_and_player(world, renderer_settings, std::move(generation_pool), std::move(prefetch));
    return true;
}

// The world opens while the start menu is still shown, so that a refusal (a name the validator
// refuses, a world another game holds, a damaged or newer world) appears in the menu, which
// stays open; nothing of a refused world is written.
bool GameStartup::choose_world_selection(nlohmann::ordered_json& selection) {
    // Hooks supply the selection and always launch, without any menu or display hold.
    if (hooks_ != nullptr) {
        selection = hooks_->selected_settings;
        return true;
    }
    log_info("Showing title screen");
    // The display hold starts before the menu and is passed on when the game window opens.
    menu_display_.emplace();
    ui::StartMenuResult result = ui::show_start_screen({INITIAL_WIDTH, INITIAL_HEIGHT}, std::string(TITLE), settings_,
                                                       world_opening_launch_check(user_saves_dir(), opened_world_));
    selection = std::move(result.selection);
    return result.launch;
}

void GameStartup::open_game_window(const nlohmann::ordered_json& selection) {
    const StartScreenDisplayOptions display = start_screen_display_options(selection);
    const WindowSize windowed = start_screen_windowed_size(selection, display.fullscreen, display.size);
    // Receives menu_display_, the hold taken before the start menu, along with the window options.
    session_.engine = open_game_window_after_start_menu(menu_display_, EngineOptions{.width = display.size.width,
                                                                                     .height = display.size.height,
                                                                                     .title = std::string(TITLE),
                                                                                     .fullscreen = display.fullscreen,
                                                                                     .windowed_size = windowed,
                                                                                     .minimum_size = MINIMUM_WINDOW_SIZE});
    // Overlays below are sized from the screen size the engine reports, not from the requested
    // size.
    const WindowSize screen = session_.engine->screen_size();
    emit("engine_ready", {{"screen_size", {screen.width, screen.height}}});
    session_.fonts = std::make_unique<ui::FontCache>();
    session_.hud = std::make_unique<ui::HUD>(text_size_of(screen), *session_.fonts);
    session_.pause_menu =
        std::make_unique<ui::InGameMenu>(text_size_of(screen), *session_.fonts, settings_, std::string(TITLE));
    session_.loading_screen = std::make_unique<ui::LoadingScreen>(text_size_of(screen), *session_.fonts);
}

void GameStartup::create_renderer(const RendererSettings& renderer_settings, RenderDistances distances) {
    const WindowSize screen = session_.engine->screen_size();
    // A first loading frame at step 0 of 1 is built before the renderer exists and handed to its
    // constructor.
    const std::vector<std::uint8_t> first_loading_frame = session_.loading_screen->update(
        LoadingProgress{std::string(SHADER_STARTUP_PROGRESS_PHASE), 0, 1, "Compiling shaders"});
    session_.renderer = voxmire::create_renderer(current_platform(), PixelSize{screen.width, screen.height},
                                                 renderer_settings, first_loading_frame, distances);
    const RendererBase& renderer = *session_.renderer;
    const RendererStartupMilestones driver = renderer_startup_milestones(renderer);
    // The backend name in the milestone depends only on the platform check.
    emit("renderer_ready",
         {{"backend", is_macos() ? "MacOSRenderer" : "ComputeRenderer"},
          {"render_size", {renderer.render_size().width, renderer.render_size().height}},
          {"deferred_full_compile", driver.deferred_full_shader_compile.value_or(false)},
          {"driver", {{"vendor", driver.vendor}, {"renderer", driver.renderer}, {"version", driver.version}}}});
    log_info("Renderer settings: " + to_text(renderer_settings));
    log_info("Renderer initialized");
}

void GameStartup::create_scene_and_player(const WorldStartupState& world, const RendererSettings& renderer_settings,
                                          std::shared_ptr<RuntimeChunkGenerationPool> generation_pool,
                                          std::unique_ptr<StartupGenerationPrefetch> prefetch) {
    SceneServices services;
    services.events = &session_.events;
    services.generation_pool = std::move(generation_pool);
    // The chunk window takes the distances the renderer built its volume for, as they are.
    session_.scene = std::make_unique<Scene>(
        *session_.renderer, world.seed, session_.renderer->voxel_volume().render_distances(),
        session_.save_manager.get(), hooks_ != nullptr ? hooks_->generation_worker_count : std::nullopt,
        session_.diagnostics.get(), std::move(services));
    Scene& scene = *session_.scene;
    // Chunk update profiling is switched on only when a gameplay profile will be written.
    scene.chunk_manager().set_update_profiling_enabled(options_.profile_output.has_value());
    scene.chunk_manager().set_startup_generation_prefetch(std::move(prefetch));
    // World metadata is restored before the player exists; the player is restored from its own
    // metadata just below.
    scene.restore_world_metadata(world.metadata);
    log_info("Scene initialized");
    const auto& [x, y, z] = world.player_position;
    // The camera takes its view settings from the store this run uses (the hooks' or the game's).
    session_.player = std::make_unique<Player>(Vec3{x, y, z}, session_.events, player_view_settings(settings_));
    Player& player = *session_.player;
    if (world.player_metadata) {
        player.restore_from_metadata(*world.player_metadata);
    }
    // Built over the player's inventory; declared after the player in the session, so it is
    // destroyed first.
    session_.inventory_menu = std::make_unique<ui::InventoryMenu>(text_size_of(session_.engine->screen_size()),
                                                                  player.inventory, *session_.fonts);
    // The scene now holds the player's body box, which is why the player is declared before the
    // scene.
    scene.add_entity(player.body());
    session_.renderer_view = std::make_unique<RendererSessionAdapter>(*session_.renderer);
    session_.scene_view = std::make_unique<SceneSessionAdapter>(scene, player);
    session_.player_view = std::make_unique<PlayerSessionAdapter>(player, scene);
    // The presenter starts without a debug overlay; create_play_services replaces its overlays
    // once the overlay exists.
    session_.presenter = std::make_unique<LoadingPresenter>(
        *session_.engine, *session_.renderer_view, *session_.hud, *session_.loading_screen,
        LoadingPresenter::DEFAULT_PRESENT_INTERVAL_MS,
        LoadingPresenterOverlays{.in_game_menu = session_.pause_menu.get(),
                                 .inventory_menu = session_.inventory_menu.get(),
                                 .debug_overlay = nullptr});
    session_.shaders = std::make_unique<AdvancedShaderController>(session_.renderer->shader_family_renderer(), renderer_settings);
    session_.shaders_view = std::make_unique<ShaderControllerSessionAdapter>(*session_.shaders);
    // This milestone always reports no full cache loaded and 0 ms.
    emit("shader_cache_checked", {{"full_cache_loaded", false}, {"full_cache_load_ms", 0.0}});
}

void GameStartup::run() {
    if (!open_session()) {
        return;
    }
    // From the initial chunk window on, the world is saved whatever happens.
    std::exception_ptr failure;
    // Any exception from play is held so that the shutdown still runs.
    try {
        play();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        shutdown_game_session(*session_.shaders_view, session_.gameplay_profiler.get(), *session_.scene_view,
                              session_.diagnostics.get());
    } catch (...) {
        // The shutdown's error ends the program; the one that started the shutdown is kept in the log.
        if (failure) {
            log_error(describe_exception(failure));
        }
        throw;
    }
    // A play failure surfaces only after a shutdown that itself succeeded.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void GameStartup::play() {
    Engine& engine = *session_.engine;
    GameScene& scene = *session_.scene_view;
    const LoadingProgressCallback show_progress = session_.presenter->callback();
    // The prefaulted heap room is handed back right before the load, so the chunk window's
    // allocations can grow into it.
    load_heap_room_.reset();
    // Loads the first chunk window, drawing progress through the presenter.
    scene.add_player(show_progress);
    emit("world_ready", {{"committed_chunks", scene.committed_chunk_count()},
                         {"generation_worker_count", scene.generation_worker_count()}});
    // Closing the window during the load ends play here, and run still shuts the session down.
    if (!engine.is_running) {
        return;
    }
    if (session_.diagnostics != nullptr) {
        std::cout << session_.diagnostics->startup_loading_report() << std::endl;
    }
    // The initial shader family is prepared with the same progress display; it stops early once
    // the engine stops running.
    session_.shaders_view->prepare_initial_family(scene.render_view(), camera_view_of(session_.player->camera()),
                                                  show_progress, [&engine] { return engine.is_running; });
    if (!engine.is_running) {
        return;
    }
    emit("shader_helper_started", {{"started", session_.shaders_view->selected_family_precompile_started()},
                                   {"worker_count", session_.shaders_view->selected_family_worker_count()}});
    // Audio, overlays and collectors are created only after loading and shader preparation have
    // finished.
    create_play_services();
    log_info("Starting game");
    // The loop lives in a temporary and is destroyed when run returns, before run starts the
    // shutdown.
    create_loop()->run();
}

void GameStartup::create_play_services() {
    log_info("Player initialized");
    session_.audio = std::make_unique<AudioManager>(settings_);
    // Sound handlers are registered on the session's event manager.
    session_.audio->register_handlers(session_.events);
    session_.sound_view = std::make_unique<SoundSessionAdapter>(*session_.audio);
    log_info("AudioManager initialized");
    session_.debug_info = std::make_unique<ui::DebugInfo>(*session_.player, *session_.scene);
    session_.debug_overlay = std::make_unique<ui::DebugOverlay>(text_size_of(session_.engine->screen_size()),
                                                                *session_.debug_info, *session_.fonts);
    // Overlays are replaced now that the debug overlay exists, so presented frames include it.
    session_.presenter->set_overlays({.in_game_menu = session_.pause_menu.get(),
                                      .inventory_menu = session_.inventory_menu.get(),
                                      .debug_overlay = session_.debug_overlay.get()});
    if (options_.show_perf) {
        session_.performance = std::make_unique<PerformanceMetrics>(1.0);
    }
    if (options_.show_render_profile) {
        session_.render_profiler = std::make_unique<RenderProfiler>(1.0);
    }
    // A gameplay profile is written only when an output path was given, using the spike and
    // sampling options.
    if (options_.profile_output) {
        session_.gameplay_profiler = std::make_unique<GameplayProfiler>(
            *options_.profile_output,
            GameplayProfiler::Options{.spike_threshold_ms = options_.profile_spike_threshold_ms,
                                      .sample_interval_seconds = options_.profile_sample_interval_seconds});
        log_info("Writing gameplay profile to: " + options_.profile_output->string());
    }
}

std::unique_ptr<GameLoop> GameStartup::create_loop() {
    // The loop receives the session adapters for the renderer, scene, player, sound and shaders,
    // and the concrete objects for the rest.
    auto loop = std::make_unique<GameLoop>(GameLoopParts{
        .options = options_,
        .settings = settings_,
        .engine = *session_.engine,
        .renderer = *session_.renderer_view,
        .scene = *session_.scene_view,
        .player = *session_.player_view,
        .sound = *session_.sound_view,
        .shaders = *session_.shaders_view,
        .hud = *session_.hud,
        .pause_menu = *session_.pause_menu,
        .inventory_menu = *session_.inventory_menu,
        .loading_screen = *session_.loading_screen,
        .debug_overlay = *session_.debug_overlay,
        .presenter = *session_.presenter,
        .collectors = {.performance = session_.performance.get(),
                       .render_profiler = session_.render_profiler.get(),
                       .gameplay_profiler = session_.gameplay_profiler.get(),
                       .chunk_streaming = session_.diagnostics.get()}});
    if (hooks_ != nullptr) {
        loop->set_first_frame_hook([this] {
            const GameRenderer& renderer = *session_.renderer_view;
            emit("first_gameplay_frame_presented",
                 {{"frame_index", 0},
                  {"full_shader_variants_ready", renderer.full_shader_variants_ready()},
                  {"startup_basic_active", renderer.startup_basic_program_active()}});
            // When both stop flags are set, the first frame does not stop; the stop waits for the
            // shader family install.
            if (hooks_->stop_after_first_presented_frame && !hooks_->stop_after_shader_family_installed) {
                session_.engine->is_running = false;
            }
        });
        // reported is the lambda's own state, so shader_family_installed is emitted once. That
        // happens on the first frame with full variants ready and the startup basic program no
        // longer active.
        loop->set_after_frame_hook([this, reported = false]() mutable {
            const GameRenderer& renderer = *session_.renderer_view;
            if (reported || !renderer.full_shader_variants_ready() || renderer.startup_basic_program_active()) {
                return;
            }
            reported = true;
            emit("shader_family_installed");
            if (hooks_->stop_after_shader_family_installed) {
                session_.engine->is_running = false;
            }
        });
    }
    return loop;
}

}  // namespace

void run_game_main(const RuntimeOptions& runtime_options, const FirstPlayableBenchmarkHooks* first_playable_benchmark) {
    // The GameStartup is a temporary, so the whole session is destroyed when run returns or
    // throws.
    GameStartup(runtime_options, first_playable_benchmark).run();
}

}  // namespace voxmire
