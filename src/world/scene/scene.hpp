// The live world of a running game. The scene owns chunk streaming and the committed voxel view,
// the water and lava simulation, the block-light coordination (a `BlockLightCoordinator`: source
// index, manager and the background rebuild), the mobs, the dropped stacks, the placed items, the
// first-person viewmodel, the day/night cycle and the weather. It answers the voxel and ray
// queries of the player, the mobs and the dropped stacks, applies block edits with their light and
// fluid consequences, advances the world once per fixed step, publishes every frame (through its
// `ScenePublisher`) the primitive lists and hierarchies that the renderer traces, and writes its
// share of "world.json".
//
// The game loop builds one scene after the renderer and the save manager, restores it from the
// world's metadata, adds the player's body box and the player (which loads the first chunk
// window), steps it, saves it, and at the end stops its background work before the final save.
// Main thread only; the components' worker threads and processes see detached copies and never
// call the scene.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/loading_progress.hpp"
#include "core/physics.hpp"
#include "core/render_distances.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "entities/dropped_stack.hpp"
#include "entities/player_world.hpp"
#include "entities/viewmodel/viewmodel.hpp"
#include "utils/constants.hpp"
#include "utils/math_utils.hpp"
#include "world/biome_registry.hpp"
#include "world/chunk_manager.hpp"
#include "world/environment.hpp"
#include "world/fluids/committed_fluid_world.hpp"
#include "world/fluids/fluid_simulator.hpp"
#include "world/mob_manager.hpp"
#include "world/scene/block_light_coordinator.hpp"
#include "world/scene/nameplate_record.hpp"
#include "world/scene/placed_item_store.hpp"
#include "world/scene/scene_publisher.hpp"
#include "world/scene_update_profile.hpp"
#include "world/voxel_world.hpp"
#include "world/weather.hpp"

namespace voxmire {

class Box;
class Camera;
struct CameraRayCone;
class ChunkStreamingDiagnostics;
class EventManager;
class Hotbar;
class InputManager;
class Mob;
class Player;
class SceneRenderer;
class WorldSaveManager;

// A block that stops interaction rays: collidable or breakable (tall grass stops them, liquids
// do not; an uncommitted cell, -1, counts as collidable).
bool is_interaction_raycast_target(std::int64_t block_id);

// Collaborators a scene takes from outside; each left empty gets the game's own.
struct SceneServices {
    // Runs block-light rebuilds; none: one fresh worker process owned by the scheduler. Must
    // outlive the scene.
    BlockLightRebuildExecutor* block_light_executor = nullptr;
    // The bus of "STACK_PICKUP"; none: EventManager::instance().
    EventManager* events = nullptr;
    // The launch velocity of a stack dropped from a block; none: uniform draws of an unseeded
    // generator in [-0.8, 0.8] x [2.8, 3.6] x [-0.8, 0.8].
    std::function<Vec3()> drop_velocity;
    // The chunk generation pool, started ahead so its workers load while the renderer starts;
    // none: the chunk manager starts its own (see ChunkManager).
    std::shared_ptr<RuntimeChunkGenerationPool> generation_pool;
};

class Scene final : public PlayerWorld, public MobWorld, public DroppedStackCollisionWorld {
public:
    static constexpr double LIGHT_RENDER_RADIUS = ScenePublisher::LIGHT_RENDER_RADIUS;
    static constexpr double MOB_NAMEPLATE_LOOK_DISTANCE = 12.0;
    static constexpr double THROWN_DROP_FORWARD_OFFSET = 0.65;
    static constexpr double THROWN_DROP_VERTICAL_OFFSET = -0.25;
    static constexpr double THROWN_DROP_FORWARD_SPEED = 1.7;
    static constexpr double THROWN_DROP_UP_SPEED = 1.1;
    static constexpr double PLACED_ITEM_RENDER_RADIUS = voxmire::PLACED_ITEM_RENDER_RADIUS;
    static constexpr double DROP_SPAWN_HEIGHT = 0.65;
    static constexpr double MOB_RAYCAST_MAX_DISTANCE = 3.0;
    static constexpr double VIEWMODEL_ATTACK_REPEAT_SECONDS = 0.25;
    static constexpr double VIEWMODEL_EAT_REPEAT_SECONDS = EATING_DURATION_SECONDS;

    // Starts the chunk manager's loader threads, its generation pool (more than one worker)
    // and its saver thread. The renderer, the save manager and the diagnostics must outlive the
    // scene; without a save manager nothing is written.
    explicit Scene(SceneRenderer& renderer, std::int64_t world_seed = DEFAULT_WORLD_SEED,
                   RenderDistances render_distances = {}, WorldSaveManager* save_manager = nullptr,
                   std::optional<int> generation_worker_count = std::nullopt,
                   ChunkStreamingDiagnostics* chunk_streaming_diagnostics = nullptr, SceneServices services = {});
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- voxel queries (committed chunks only; world positions are floored to cells) ---
    // -1 for an uncommitted chunk, stone below y -128.
    int get_block_at(double x, double y, double z) const override;
    // An uncommitted cell reads as collidable.
    int get_collision_flags_at(std::int64_t grid_x, std::int64_t grid_y, std::int64_t grid_z) override;
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t grid_x, std::int64_t grid_y,
                                                      std::int64_t grid_z) override;
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t grid_x, std::int64_t grid_y,
                                                      std::int64_t grid_z) const override;
    // The cell's block is collidable; takes the cell, which is the floor of any world point in it.
    bool is_collidable_at(std::int64_t grid_x, std::int64_t grid_y, std::int64_t grid_z) const override;
    bool is_liquid_at(double x, double y, double z) override;
    bool is_breakable_at(double x, double y, double z) const override;
    bool is_replaceable_at(double x, double y, double z) const override;
    bool is_aabb_committed(const Vec3& origin, const Vec3& size) override;
    std::int64_t get_surface_height(std::int64_t world_x, std::int64_t world_z) override;
    BiomeType get_biome_at(double x, double z) const;
    const WeatherState& weather_state() const { return weather_manager_.state(); }

    // --- rays (unit directions) ---
    // The first interaction-target cell and the face the ray came through.
    std::optional<VoxelRayHit> raycast(const Vec3& origin, const Vec3& direction,
                                       double max_distance = DEFAULT_RAYCAST_MAX_DISTANCE) const override;
    // The nearest renderable mob whose hitbox no interaction-target cell entered strictly before
    // it hides.
    std::optional<MobRayHit> raycast_mob(const Vec3& ray_origin, const Vec3& ray_direction,
                                         double max_distance = MOB_RAYCAST_MAX_DISTANCE) const override;

    // --- placed items (the store's rules; light through the scene's block-light side) ---
    std::optional<PlacedItem> place_item(std::int64_t item_id, const WorldCell& cell,
                                         const AttachedFace& face) override {
        return placed_items_.place_item(item_id, cell, face);
    }
    std::size_t placed_item_count() const override { return placed_items_.item_count(); }
    std::optional<PlacedItem> remove_placed_item(const WorldCell& cell, const AttachedFace& face) override {
        return placed_items_.remove_placed_item(cell, face);
    }
    std::vector<PlacedItem> remove_placed_items_attached_to(const WorldCell& support) override {
        return placed_items_.remove_placed_items_attached_to(support);
    }
    std::optional<PlacedItem> get_placed_item(const WorldCell& cell, const AttachedFace& face) const {
        return placed_items_.get_placed_item(cell, face);
    }
    std::optional<PlacedItemRayHit> raycast_placed_item(const Vec3& origin, const Vec3& direction,
                                                        double max_distance = DEFAULT_RAYCAST_MAX_DISTANCE) override {
        return placed_items_.raycast_placed_item(origin, direction, max_distance);
    }
    PlacedItemStore& placed_items() { return placed_items_; }
    const PlacedItemStore& placed_items() const { return placed_items_; }

    // --- edits and spawns ---
    // The changed cell, or none when the cell lies below y -128, its chunk is not committed, it
    // already holds the id, or a block that is not air would go into a cell holding placed
    // items; then nothing changes and no fluid wakes.
    std::optional<WorldCell> set_block(double x, double y, double z, int block_id) override;
    // A stack of one from a broken block or a removed item at the cell, launched upwards.
    DroppedStackPtr spawn_dropped_stack(std::int64_t content_id, const WorldCell& source_cell) override;
    // Thrown horizontally along the view from just ahead of the eye; straight up or down throws
    // towards -Z.
    DroppedStackPtr spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin, const Vec3& direction,
                                               std::int64_t count = 1) override;
    // Knockback and damage; a kill drops the mob's loot at its origin.
    void hit_mob(Mob& mob, int damage, const Vec3& impact_direction) override;
    void cancel_viewmodel_eat() override;

    // --- render publication ---
    // Once per rendered frame, paused or not, after the player's own visual sync, with alpha =
    // accumulator / fixed step. A living player passes its camera and hotbar; a dead one
    // neither, which leaves every mob as its plain body box and takes the viewmodel, the dropped
    // stacks and the placed items out of the picture until the next frame with a camera.
    // ArgumentError "Too many oriented boxes for the renderer: count=..., capacity=2048" when
    // the viewmodel and the drawn mobs' parts do not fit; "Too many boxes ..." likewise at 1024.
    void sync_visuals(double alpha, const Camera* camera = nullptr, const Hotbar* hotbar = nullptr) {
        publisher_.sync_visuals(alpha, camera, hotbar);
    }
    // The nameplate of the renderable mob under the crosshair within 12 blocks, when its anchor
    // projects onto the screen and no block hides it; at most one record.
    std::vector<NameplateRecord> build_nameplates(const Camera& camera, ScreenPoint screen_size) const;
    // Once per unpaused frame for a living player with the inventory screen closed: swings
    // while the left button is held (every 0.25 s), eats while the right one is held on edible
    // content the player can eat, and animates a placement once per right press otherwise.
    void handle_viewmodel_input(const InputManager& input, double dt);
    void update_viewmodel(double dt) { viewmodel_.update(dt); }
    void trigger_viewmodel_attack() { viewmodel_.trigger_attack(); }
    void trigger_viewmodel_place() { viewmodel_.trigger_place(); }
    void trigger_viewmodel_eat() { viewmodel_.trigger_eat(); }
    // A light kept for the whole run, published while within 24 blocks of the player.
    void add_local_light_source(const PointLight& light) { publisher_.add_local_light_source(light); }

    // What the renderer reads; valid until the next visual sync or fixed step.
    const RenderSceneView& render_view() const;
    const ScenePublisher& publisher() const { return publisher_; }
    std::span<const Sphere> spheres() const { return publisher_.spheres(); }
    std::int64_t spheres_revision() const { return publisher_.spheres_revision(); }
    std::span<const std::shared_ptr<Box>> boxes() const { return publisher_.boxes(); }
    std::int64_t boxes_revision() const { return publisher_.boxes_revision(); }
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const { return publisher_.oriented_boxes(); }
    std::int64_t oriented_boxes_revision() const { return publisher_.oriented_boxes_revision(); }
    std::size_t num_viewmodel_oriented_boxes() const { return publisher_.num_viewmodel_oriented_boxes(); }
    std::span<const PointLight> lights() const { return publisher_.lights(); }
    std::int64_t lights_revision() const { return publisher_.lights_revision(); }
    const OrientedBoxBvhPtr& dropped_stack_bvh() const { return publisher_.dropped_stack_hierarchy().bvh(); }
    std::int64_t dropped_stack_bvh_revision() const { return publisher_.dropped_stack_hierarchy().revision(); }
    const OrientedBoxBvhPtr& placed_item_bvh() const { return publisher_.placed_item_hierarchy().bvh(); }
    std::int64_t placed_item_bvh_revision() const { return publisher_.placed_item_hierarchy().revision(); }

    // --- life cycle and the fixed step ---
    // One fixed step; with `profile` the step's timings.
    std::optional<SceneUpdateProfile> update(double dt, bool profile = false);
    void update_dropped_stacks(double dt);
    // The box joins the static boxes, published while it overlaps the committed window; it must
    // outlive the scene.
    void add_entity(Box& entity);
    // Loads, lights and uploads the first chunk window around the player, blocking. The player
    // must outlive the scene.
    void add_player(Player& player, const LoadingProgressCallback& on_loading_progress = {});
    // ArgumentError "A player is required to reload the chunk window." without a player; false
    // and nothing done when the distances are already in force.
    bool reconfigure_render_distances(RenderDistances distances,
                                      Player* player = nullptr,
                                      const LoadingProgressCallback& on_loading_progress = {});
    // Waiting: every chunk snapshot and mob page is written, then "world.json". Not waiting:
    // copies are queued for the saver threads and "world.json" is written at once; once a
    // player with a save manager was added, "world.json" is instead queued behind the chunk
    // saves and committed with them (as soon as every edit is queued); waiting then commits
    // every edit with it, also after a failed save: the disk keeps its last whole save until a
    // commit succeeds, and the error of the last attempt is raised.
    void save_world(const Player* player = nullptr, bool wait_for_chunk_saves = false);
    // Stops block-light work, then (whatever that raised) chunk generation; the first error
    // propagates after both.
    void shutdown_runtime_generation();
    // World time, mobs and placed items from the loaded "world.json"; SaveLoadError naming the
    // row for a placed item that cannot be restored.
    void restore_world_metadata(const nlohmann::ordered_json& metadata);
    nlohmann::ordered_json build_world_metadata(const Player* player) const;

    // --- state ---
    SceneRenderer& renderer() const { return renderer_; }
    std::int64_t world_seed() const { return world_seed_; }
    WorldSaveManager* save_manager() const { return save_manager_; }
    Player* player() const { return player_; }
    double world_elapsed_seconds() const { return world_elapsed_seconds_; }

    FirstPersonViewModel& viewmodel() { return viewmodel_; }
    MobManager& mob_manager() { return mob_manager_; }
    const MobManager& mob_manager() const { return mob_manager_; }
    ChunkManager& chunk_manager() { return chunk_manager_; }
    const ChunkManager& chunk_manager() const { return chunk_manager_; }
    CommittedVoxelWorld& committed_voxel_world() { return committed_voxel_world_; }
    const CommittedVoxelWorld& committed_voxel_world() const { return committed_voxel_world_; }
    FluidSimulator& fluid_simulator() { return fluid_simulator_; }
    const BlockLightCoordinator& block_light() const { return block_light_; }
    BlockLightSourceIndex& block_light_source_index() { return block_light_.source_index(); }
    BlockLightManager& block_light_manager() { return block_light_.manager(); }
    BlockLightRebuildScheduler& block_light_rebuild_scheduler() { return block_light_.rebuild_scheduler(); }
    DroppedStackManager& dropped_stack_manager() { return dropped_stack_manager_; }
    const DayNightCycle& day_night_cycle() const { return day_night_cycle_; }
    const WeatherManager& weather_manager() const { return weather_manager_; }

private:
    class PlayerActor;
    class RenderView;

    void set_world_time(double seconds);
    void step_chunks_and_light(SceneUpdateProfile* profile);
    // Queues "world.json" behind the chunk saves when some wait for it (or a save asked for it)
    // and every chunk edit so far is queued: the player's record then matches the chunks.
    void commit_world_metadata_if_due();
    void step_fluids(double dt, SceneUpdateProfile* profile);
    void step_mobs(double dt, SceneUpdateProfile* profile);
    void restore_mobs(const nlohmann::ordered_json& metadata);
    void restore_placed_items(const nlohmann::ordered_json& metadata);

    FirstPersonViewModel viewmodel_;
    Player* player_ = nullptr;
    // An autosave asked for "world.json" while edits were still unqueued.
    bool world_metadata_due_ = false;
    SceneRenderer& renderer_;
    std::int64_t world_seed_;
    WorldSaveManager* save_manager_;
    EventManager& events_;
    std::function<Vec3()> drop_velocity_;
    MobManager mob_manager_;
    ChunkManager chunk_manager_;
    CommittedVoxelWorld committed_voxel_world_;
    CommittedFluidWorld fluid_world_;
    FluidSimulator fluid_simulator_;
    BlockLightCoordinator block_light_;
    DroppedStackManager dropped_stack_manager_;
    PlacedItemStore placed_items_{block_light_};
    ScenePublisher publisher_;

    std::unique_ptr<RenderView> render_view_;
    double viewmodel_attack_repeat_timer_ = 0.0;
    double viewmodel_eat_repeat_timer_ = 0.0;

    DayNightCycle day_night_cycle_;
    double world_elapsed_seconds_ = 0.0;
    WeatherManager weather_manager_;
};

}  // namespace voxmire
