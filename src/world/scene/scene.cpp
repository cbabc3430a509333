/*
 * Implements the scene, which owns chunk streaming, the committed voxel view, fluids, block light,
 * mobs, dropped stacks, placed items and the publisher that hands renderables to the renderer.
 * Voxel queries and rays forward to the committed voxel view; a block edit goes through set_block,
 * which then drives the light and fluid sides. Each fixed step advances world time, runs chunk
 * streaming, light and the metadata commit only once a player has been added, then steps dropped
 * stacks, fluids and mobs and republishes renderables, timing each part when a profile is asked
 * for. add_player and reconfigure_render_distances load chunks and bring fluids and light up to
 * date outside the step.
 */
#include "world/scene/scene.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <random>
#include <utility>

#include "core/dynamic_collision.hpp"
#include "core/events.hpp"
#include "core/input_manager.hpp"
#include "core/rendering/scene_renderer.hpp"
#include "entities/camera.hpp"
#include "entities/inventory.hpp"
#include "entities/mobs/mob.hpp"
#include "entities/player.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"
#include "world/world_generator.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {

namespace {

constexpr double DROP_SIDE_SPEED = 0.8;
constexpr double DROP_MIN_UP_SPEED = 2.8;
constexpr double DROP_MAX_UP_SPEED = 3.6;
// A throw direction with a horizontal length at or below this falls back to -Z.
constexpr double THROW_DIRECTION_MIN_LENGTH = 1e-8;
constexpr double NAMEPLATE_MIN_ANCHOR_DISTANCE = 0.001;
// How far short of the nameplate anchor the occlusion ray stops.
constexpr double NAMEPLATE_OCCLUSION_SKIN = 0.1;

// Seeded once from the device; the engine sits behind a shared pointer so copies of the function
// draw from the same sequence.
std::function<Vec3()> unseeded_drop_velocity() {
    auto random = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [random] {
        std::uniform_real_distribution<double> side(-DROP_SIDE_SPEED, DROP_SIDE_SPEED);
        std::uniform_real_distribution<double> up(DROP_MIN_UP_SPEED, DROP_MAX_UP_SPEED);
        // Named draws fix the order as side, up, side, so a given seed always yields the same
        // vectors.
        const double x = side(*random);
        const double y = up(*random);
        return Vec3{x, y, side(*random)};
    };
}

Vec3 vec3_of(const std::array<float, 3>& value) {
    return {static_cast<double>(value[0]), static_cast<double>(value[1]), static_cast<double>(value[2])};
}

}  // namespace

// A ray passes through every cell whose block is neither collidable nor breakable.
bool is_interaction_raycast_target(std::int64_t block_id) { return is_collidable(block_id) || is_breakable(block_id); }

// The player as the mob manager's pushing rules see it: its controller's body, never pushed.
class Scene::PlayerActor final : public DynamicActor {
public:
    explicit PlayerActor(Player& player) : player_(player) {}
    const std::array<float, 3>& origin() const override { return player_.character_controller.origin; }
    const std::array<float, 3>& size() const override { return player_.character_controller.size; }
    bool is_pushable() const override { return false; }
    CharacterController& movement_controller() override { return player_.character_controller; }

private:
    Player& player_;
};

// What the renderer reads of the scene each frame.
class Scene::RenderView final : public RenderSceneView {
public:
    // Holds a reference to the scene, which owns the view, so the view must not outlive it.
    explicit RenderView(const Scene& scene) : scene_(scene) {}

    std::uint64_t scene_serial() const override { return scene_.publisher().scene_serial(); }
    std::span<const Sphere> spheres() const override { return scene_.spheres(); }
    std::int64_t spheres_revision() const override { return scene_.spheres_revision(); }
    std::span<const std::shared_ptr<Box>> boxes() const override { return scene_.boxes(); }
    std::int64_t boxes_revision() const override { return scene_.boxes_revision(); }
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const override { return scene_.oriented_boxes(); }
    std::int64_t oriented_boxes_revision() const override { return scene_.oriented_boxes_revision(); }
    std::span<const PointLight> lights() const override { return scene_.lights(); }
    std::int64_t lights_revision() const override { return scene_.lights_revision(); }
    const OrientedBoxBvhPtr& placed_item_bvh() const override { return scene_.placed_item_bvh(); }
    std::int64_t placed_item_bvh_revision() const override { return scene_.placed_item_bvh_revision(); }
    const OrientedBoxBvhPtr& dropped_stack_bvh() const override { return scene_.dropped_stack_bvh(); }
    std::int64_t dropped_stack_bvh_revision() const override { return scene_.dropped_stack_bvh_revision(); }
    std::size_t num_viewmodel_oriented_boxes() const override { return scene_.num_viewmodel_oriented_boxes(); }

    std::int64_t get_block_at(const Vec3& position) const override {
        return scene_.get_block_at(position[0], position[1], position[2]);
    }
    int get_fluid_state_at_grid(const WorldCell& cell) const override {
        return scene_.committed_voxel_world().get_fluid_state_at_grid(cell.x, cell.y, cell.z);
    }
    std::optional<RenderChunkLocation> get_committed_chunk_location(const WorldCell& cell) const override {
        const auto location = scene_.committed_voxel_world().get_committed_chunk_location(cell.x, cell.y, cell.z);
        if (!location) {
            return std::nullopt;
        }
        return RenderChunkLocation{location->chunk.get(), location->chunk_coord, {location->lx, location->ly, location->lz}};
    }
    DayNightState day_night_state() const override { return scene_.day_night_cycle().state(); }
    WeatherState weather_state() const override { return scene_.weather_state(); }
    double world_elapsed_seconds() const override { return scene_.world_elapsed_seconds(); }
    std::optional<WorldCell> selected_block() const override { return target_or_none(scene_.selected_block); }
    std::optional<WorldCell> breaking_block() const override { return target_or_none(scene_.breaking_block); }
    int breaking_stage() const override { return scene_.breaking_stage; }

private:
    // NO_TARGET_CELL marks no selection and maps to absent.
    static std::optional<WorldCell> target_or_none(const WorldCell& cell) {
        return cell == NO_TARGET_CELL ? std::nullopt : std::optional<WorldCell>(cell);
    }

    const Scene& scene_;
};

// Services left empty fall back to the process-wide event manager and a randomly seeded drop
// velocity, and a null block-light executor leaves the coordinator to own its worker. Several
// members take references to others, so members must be declared in an order that builds each
// dependency first.
Scene::Scene(SceneRenderer& renderer, std::int64_t world_seed, RenderDistances render_distances,
             WorldSaveManager* save_manager,
             std::optional<int> generation_worker_count, ChunkStreamingDiagnostics* chunk_streaming_diagnostics,
             SceneServices services)
    : renderer_(renderer),
      world_seed_(world_seed),
      save_manager_(save_manager),
      events_(services.events != nullptr ? *services.events : EventManager::instance()),
      drop_velocity_(services.drop_velocity ? std::move(services.drop_velocity) : unseeded_drop_velocity()),
      mob_manager_(renderer.chunk_size(), save_manager),
      chunk_manager_(renderer, renderer.chunk_size(), render_distances, generation_worker_count, world_seed,
                     save_manager, chunk_streaming_diagnostics, std::move(services.generation_pool)),
      committed_voxel_world_(chunk_manager_),
      fluid_world_(committed_voxel_world_),
      fluid_simulator_(fluid_world_),
      block_light_(renderer, chunk_manager_, committed_voxel_world_, services.block_light_executor),
      publisher_(renderer, chunk_manager_, mob_manager_, viewmodel_, dropped_stack_manager_, placed_items_,
                 day_night_cycle_),
      render_view_(std::make_unique<RenderView>(*this)),
      weather_manager_(world_seed, day_night_cycle_.day_length_seconds()) {}

Scene::~Scene() = default;

const RenderSceneView& Scene::render_view() const { return *render_view_; }

// --- voxel queries ---

int Scene::get_block_at(double x, double y, double z) const { return committed_voxel_world_.get_block_at(x, y, z); }

int Scene::get_collision_flags_at(std::int64_t grid_x, std::int64_t grid_y, std::int64_t grid_z) {
    return get_collision_flags(committed_voxel_world_.get_block_at_grid(grid_x, grid_y, grid_z));
}

std::optional<Vec3> Scene::get_water_flow_vector_at_grid(std::int64_t grid_x, std::int64_t grid_y,
                                                         std::int64_t grid_z) {
    return committed_voxel_world_.get_water_flow_vector_at_grid(grid_x, grid_y, grid_z);
}

std::optional<Vec3> Scene::get_water_flow_vector_at_grid(std::int64_t grid_x, std::int64_t grid_y,
                                                         std::int64_t grid_z) const {
    return committed_voxel_world_.get_water_flow_vector_at_grid(grid_x, grid_y, grid_z);
}

bool Scene::is_collidable_at(std::int64_t grid_x, std::int64_t grid_y, std::int64_t grid_z) const {
    return is_collidable(committed_voxel_world_.get_block_at_grid(grid_x, grid_y, grid_z));
}

bool Scene::is_liquid_at(double x, double y, double z) { return is_liquid(get_block_at(x, y, z)); }

bool Scene::is_breakable_at(double x, double y, double z) const { return is_breakable(get_block_at(x, y, z)); }

bool Scene::is_replaceable_at(double x, double y, double z) const { return is_replaceable(get_block_at(x, y, z)); }

bool Scene::is_aabb_committed(const Vec3& origin, const Vec3& size) {
    return committed_voxel_world_.is_aabb_committed(origin, size);
}

// Asks the world generator, not the committed chunks.
std::int64_t Scene::get_surface_height(std::int64_t world_x, std::int64_t world_z) {
    return chunk_manager_.world_generator().get_surface_height(world_x, world_z);
}

BiomeType Scene::get_biome_at(double x, double z) const {
    if (!std::isfinite(x) || !std::isfinite(z)) {
        throw ArgumentError("world position must be finite.");
    }
    // Floor maps -0.5 to column -1, so negative coordinates land in the right column.
    return chunk_manager_.get_biome_at(static_cast<std::int64_t>(std::floor(x)), static_cast<std::int64_t>(std::floor(z)));
}

// --- rays ---

std::optional<VoxelRayHit> Scene::raycast(const Vec3& origin, const Vec3& direction, double max_distance) const {
    return raycast_voxel_grid(
        origin, direction,
        [this](std::int64_t x, std::int64_t y, std::int64_t z) { return committed_voxel_world_.get_block_at_grid(x, y, z); },
        max_distance, [](std::int64_t block) { return is_interaction_raycast_target(block); });
}

std::optional<MobRayHit> Scene::raycast_mob(const Vec3& ray_origin, const Vec3& ray_direction,
                                            double max_distance) const {
    // The mob hit comes first; the voxel ray is then cast only as far as that hit.
    std::optional<MobRayHit> hit = mob_manager_.closest_renderable_hit(ray_origin, ray_direction, max_distance);
    // Only a cell entered strictly before the mob hides it; at distance 0 the walk tests nothing.
    if (!hit || raycast(ray_origin, ray_direction, hit->distance)) {
        return std::nullopt;
    }
    return hit;
}

// --- edits and spawns ---

std::optional<WorldCell> Scene::set_block(double x, double y, double z, int block_id) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        throw ArgumentError("world position must be finite.");
    }
    const WorldCell cell{static_cast<std::int64_t>(std::floor(x)), static_cast<std::int64_t>(std::floor(y)),
                         static_cast<std::int64_t>(std::floor(z))};
    // Every read below the floor answers stone whatever is stored, so a write there would only
    // leave a hole nobody can enter.
    if (cell.y < VOXEL_WORLD_DEPTH_FLOOR_Y) {
        return std::nullopt;
    }
    // Breaking into an item's cell is allowed; filling it is not.
    if (block_id != 0 && placed_items_.has_items_at(cell)) {
        return std::nullopt;
    }
    // The write drops the chunk's block light; the light side may need the old array back.
    std::shared_ptr<const ChunkBytes> previous_block_light;
    // Without a committed chunk there is no old light to hand back, and had_block_light is false.
    if (const auto location = committed_voxel_world_.get_committed_chunk_location(cell.x, cell.y, cell.z)) {
        previous_block_light = location->chunk->block_light();
    }
    // A refused write returns before any light or fluid work.
    const std::optional<WorldCell> changed = committed_voxel_world_.set_block_at(x, y, z, block_id);
    if (!changed) {
        return std::nullopt;
    }
    block_light_.apply_block_edit_light(*changed, block_id, previous_block_light, previous_block_light != nullptr);
    // Fluids near the changed cell are rescheduled so they can flow into or away from it.
    fluid_simulator_.schedule_nearby_updates(changed->x, changed->y, changed->z, true);
    return changed;
}

DroppedStackPtr Scene::spawn_dropped_stack(std::int64_t content_id, const WorldCell& source_cell) {
    // One item at the centre of the cell in X and Z, DROP_SPAWN_HEIGHT above its base, with a
    // drawn velocity.
    return dropped_stack_manager_.spawn({.content_id = content_id,
                                         .count = 1,
                                         .origin = {static_cast<double>(source_cell.x) + 0.5,
                                                    static_cast<double>(source_cell.y) + DROP_SPAWN_HEIGHT,
                                                    static_cast<double>(source_cell.z) + 0.5},
                                         .velocity = drop_velocity_()});
}

DroppedStackPtr Scene::spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin, const Vec3& direction,
                                                  std::int64_t count) {
    // Only the horizontal part of the direction counts; (3, 5, 4) becomes (0.6, 0, 0.8).
    Vec3 horizontal{direction[0], 0.0, direction[2]};
    const double length = std::sqrt(horizontal[0] * horizontal[0] + horizontal[2] * horizontal[2]);
    // The negated comparison also sends a NaN length to the -Z fallback.
    if (!(length > THROW_DIRECTION_MIN_LENGTH)) {
        horizontal = {0.0, 0.0, -1.0};
    } else {
        horizontal = {horizontal[0] / length, 0.0, horizontal[2] / length};
    }
    // The start is computed in single precision, as the stack stores it.
    const std::array<float, 3> start{
        static_cast<float>(origin[0] + horizontal[0] * THROWN_DROP_FORWARD_OFFSET),
        static_cast<float>(origin[1]) + static_cast<float>(THROWN_DROP_VERTICAL_OFFSET),
        static_cast<float>(origin[2] + horizontal[2] * THROWN_DROP_FORWARD_OFFSET)};
    return dropped_stack_manager_.spawn(
        {.content_id = content_id,
         .count = count,
         .origin = vec3_of(start),
         .velocity = {horizontal[0] * THROWN_DROP_FORWARD_SPEED, THROWN_DROP_UP_SPEED,
                      horizontal[2] * THROWN_DROP_FORWARD_SPEED}});
}

void Scene::hit_mob(Mob& mob, int damage, const Vec3& impact_direction) {
    // A true result means the mob died, so its loot drops at its origin and the published boxes
    // are refreshed.
    if (!mob_manager_.hit(mob, damage, impact_direction, static_cast<MobWorld&>(*this))) {
        return;
    }
    dropped_stack_manager_.spawn({.content_id = item_id(mob.drop_loot()), .count = 1, .origin = vec3_of(mob.origin())});
    // The dead body leaves the list at once and its death animation's body joins it.
    publisher_.refresh_previously_published_renderable_boxes();
}

void Scene::cancel_viewmodel_eat() {
    // Zeroing the timer lets the next eat trigger at once.
    viewmodel_eat_repeat_timer_ = 0.0;
    viewmodel_.cancel_eat();
}

// --- nameplates and the viewmodel's input ---

std::vector<NameplateRecord> Scene::build_nameplates(const Camera& camera, ScreenPoint screen_size) const {
    // Without renderable mobs no ray is cast.
    if (mob_manager_.renderable_mobs().empty()) {
        return {};
    }
    const Vec3 position = vec3_of(camera.pos);
    const Vec3 front = vec3_of(camera.get_basis()->front);
    // Only the nearest mob along the camera's forward axis within MOB_NAMEPLATE_LOOK_DISTANCE can
    // get a plate.
    const std::optional<MobRayHit> hit =
        mob_manager_.closest_renderable_hit(position, front, MOB_NAMEPLATE_LOOK_DISTANCE);
    if (!hit) {
        return {};
    }
    const Vec3 anchor = vec3_of(hit->mob->get_nameplate_anchor());
    const std::optional<ScreenProjection> projection =
        camera.project_world_point(anchor, screen_size.x, screen_size.y);
    // An anchor that does not project to the screen gets no plate.
    if (!projection) {
        return {};
    }
    const Vec3 towards{anchor[0] - position[0], anchor[1] - position[1], anchor[2] - position[2]};
    const double distance = std::sqrt(towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2]);
    // An anchor within 0.001 of the camera has no usable direction, so no occlusion test is made.
    if (distance > NAMEPLATE_MIN_ANCHOR_DISTANCE) {
        const Vec3 direction{towards[0] / distance, towards[1] / distance, towards[2] / distance};
        // The ray stops 0.1 short, so for an anchor 4.0 away only blocks up to 3.9 hide the plate.
        if (raycast(position, direction, std::max(0.0, distance - NAMEPLATE_OCCLUSION_SKIN))) {
            return {};
        }
    }
    return {NameplateRecord{hit->mob->name, {projection->x, projection->y}, hit->mob->name_color,
                            static_cast<double>(projection->depth)}};
}

void Scene::handle_viewmodel_input(const InputManager& input, double dt) {
    // Holding left attacks on the press and then each VIEWMODEL_ATTACK_REPEAT_SECONDS; releasing
    // zeroes the timer so the next hold attacks at once.
    if (input.mouse_buttons.left) {
        viewmodel_attack_repeat_timer_ -= dt;
        if (input.was_left_mouse_pressed() || viewmodel_attack_repeat_timer_ <= 0.0) {
            viewmodel_.trigger_attack();
            viewmodel_attack_repeat_timer_ = VIEWMODEL_ATTACK_REPEAT_SECONDS;
        }
    } else {
        viewmodel_attack_repeat_timer_ = 0.0;
    }
    const ItemDefinition* item = nullptr;
    // The held item is only looked up while right is held and a player exists.
    if (input.mouse_buttons.right && player_ != nullptr) {
        item = get_item_definition(player_->hotbar.selected_content_id());
    }
    const bool edible = item != nullptr && item->is_edible;
    // `edible` implies an item was found, which implies player_ is set.
    if (edible && player_->can_eat()) {
        viewmodel_eat_repeat_timer_ -= dt;
        if (input.was_right_mouse_pressed() || viewmodel_eat_repeat_timer_ <= 0.0) {
            viewmodel_.trigger_eat();
            viewmodel_eat_repeat_timer_ = VIEWMODEL_EAT_REPEAT_SECONDS;
        }
    } else {
        cancel_viewmodel_eat();
    }
    // A right press with no edible item, including with no item at all, triggers a place.
    if (input.was_right_mouse_pressed() && !edible) {
        viewmodel_.trigger_place();
    }
}

// --- the fixed step ---

namespace {

// Runs `step`, adding its wall time to `seconds` only for a profiled step: the plain step reads
// no clock.
template <typename Step>
auto timed_step(SceneUpdateProfile* profile, double SceneUpdateProfile::*seconds, Step&& step) {
    // Without a profile the step runs with no clock read.
    if (profile == nullptr) {
        return step();
    }
    const auto start = std::chrono::steady_clock::now();
    // The destructor adds the time after the step's result is built, so `return step()` serves
    // both void and value-returning steps, and a throwing step is still timed.
    struct AddElapsed {
        SceneUpdateProfile* profile;
        double SceneUpdateProfile::*seconds;
        std::chrono::steady_clock::time_point start;
        ~AddElapsed() {
            profile->*seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    } add_elapsed{profile, seconds, start};
    return step();
}

}  // namespace

void Scene::set_world_time(double seconds) {
    // Negative times clamp to 0; day-night and weather always share the scene's time.
    world_elapsed_seconds_ = std::max(0.0, seconds);
    day_night_cycle_.set_time(world_elapsed_seconds_);
    weather_manager_.set_time(world_elapsed_seconds_);
}

std::optional<SceneUpdateProfile> Scene::update(double dt, bool profile) {
    std::optional<SceneUpdateProfile> record;
    if (profile) {
        record.emplace();
    }
    SceneUpdateProfile* timings = record ? &*record : nullptr;
    // Time advances before any system steps, so all of them see this step's time.
    set_world_time(world_elapsed_seconds_ + dt);
    // Chunk streaming, light and the metadata commit need the player's position.
    if (player_ != nullptr) {
        step_chunks_and_light(timings);
        commit_world_metadata_if_due();
    }
    timed_step(timings, &SceneUpdateProfile::dropped_stacks_seconds, [&] { update_dropped_stacks(dt); });
    step_fluids(dt, timings);
    step_mobs(dt, timings);
    timed_step(timings, &SceneUpdateProfile::renderable_sync_seconds, [&] {
        publisher_.rebuild_renderable_spheres_and_lights();
        publisher_.refresh_previously_published_renderable_boxes();
    });
    // Recorded after the light poll of this step.
    if (record) {
        record->block_light_rebuild_pending = block_light_.rebuild_scheduler().has_pending_work();
        record->block_light_rebuild_deferred = block_light_.has_deferred_block_light_rebuild();
    }
    return record;
}

void Scene::step_chunks_and_light(SceneUpdateProfile* profile) {
    const Vec3 origin = vec3_of(player_->origin());
    // Order matters: the window moves, fluids and the light source index follow it, the rebuild is
    // queued with whether sources changed, and finished rebuilds are installed last.
    timed_step(profile, &SceneUpdateProfile::chunk_update_seconds, [&] { chunk_manager_.update(origin); });
    timed_step(profile, &SceneUpdateProfile::fluid_window_sync_seconds,
               [&] { fluid_simulator_.synchronize_committed_chunk_window(); });
    const bool sources_changed = timed_step(profile, &SceneUpdateProfile::block_light_source_sync_seconds,
                                            [&] { return block_light_.sync_block_light_source_index_for_committed_chunks(); });
    timed_step(profile, &SceneUpdateProfile::block_light_window_queue_seconds,
               [&] { return block_light_.queue_block_light_rebuild_for_changed_chunk_window(sources_changed); });
    timed_step(profile, &SceneUpdateProfile::block_light_rebuild_poll_seconds,
               [&] { return block_light_.process_completed_block_light_rebuilds(); });
}

void Scene::update_dropped_stacks(double dt) {
    // Stacks move even without a player; pickup needs one.
    dropped_stack_manager_.update(dt, static_cast<const DroppedStackCollisionWorld*>(this));
    if (player_ == nullptr) {
        return;
    }
    PlayerInventory& inventory = *player_->inventory;
    const std::vector<DroppedStackPtr> collected = dropped_stack_manager_.collect_near_player(
        vec3_of(player_->origin()),
        [&inventory](const DroppedStack& stack) { return inventory.add_content_up_to_capacity(stack.content_id, stack.count); });
    for (const DroppedStackPtr& stack : collected) {
        events_.publish(StackPickupPayload{DroppedStackView{
            .content_id = static_cast<int>(stack->content_id), .count = static_cast<int>(stack->count), .origin = vec3_of(stack->origin)}});
    }
}

void Scene::step_fluids(double dt, SceneUpdateProfile* profile) {
    const std::vector<WorldCell> changed =
        timed_step(profile, &SceneUpdateProfile::fluid_update_seconds, [&] { return fluid_simulator_.update(dt); });
    // A fluid change that made or unmade a light source queues a rebuild for the whole committed
    // window.
    if (block_light_.update_block_light_sources_for_fluid_changes(changed)) {
        timed_step(profile, &SceneUpdateProfile::fluid_light_sync_seconds,
                   [&] { block_light_.queue_block_light_rebuild_for_committed_chunks(); });
    }
}

void Scene::step_mobs(double dt, SceneUpdateProfile* profile) {
    // With no player, mobs are stepped with no player actor.
    std::optional<PlayerActor> actor;
    if (player_ != nullptr) {
        actor.emplace(*player_);
    }
    const std::optional<MobManagerUpdateProfile> mob_profile =
        mob_manager_.update(dt, static_cast<MobWorld&>(*this), actor ? &*actor : nullptr, profile != nullptr);
    // Mob timings are copied only when a profile was asked for and the manager returned one.
    if (profile != nullptr && mob_profile) {
        profile->mob_select_seconds = mob_profile->select_seconds;
        profile->mob_update_seconds = mob_profile->update_seconds;
        profile->mob_collision_seconds = mob_profile->collision_seconds;
    }
}

// --- life cycle ---

void Scene::add_entity(Box& entity) { publisher_.add_entity(entity); }

void Scene::add_player(Player& player, const LoadingProgressCallback& on_loading_progress) {
    // The player is set before loading so the metadata callback registered below can read it.
    player_ = &player;
    publisher_.set_player(&player);
    if (save_manager_ != nullptr) {
        // With a save manager, chunk saves wait for world metadata built from this player.
        chunk_manager_.chunk_snapshot_saver().hold_saves_for_world_metadata(
            [this] { return build_world_metadata(player_); });
    }
    chunk_manager_.load_startup_chunks(vec3_of(player.origin()), on_loading_progress);
    fluid_simulator_.remember_loaded_chunks();
    // The source index must match the loaded chunks before the light is rebuilt on this thread.
    block_light_.sync_block_light_source_index_for_committed_chunks();
    block_light_.sync_block_lights_for_committed_chunks();
    publisher_.rebuild_renderable_spheres_and_lights();
    publisher_.refresh_previously_published_renderable_boxes();
}

bool Scene::reconfigure_render_distances(RenderDistances distances,
                                         Player* player, const LoadingProgressCallback& on_loading_progress) {
    // An explicit player wins; otherwise the scene's own player is used.
    Player* const target = player != nullptr ? player : player_;
    if (target == nullptr) {
        throw ArgumentError("A player is required to reload the chunk window.");
    }
    const Vec3 origin = vec3_of(target->origin());
    const bool renderer_changed = renderer_.set_render_distances(distances);
    const bool window_changed =
        chunk_manager_.reconfigure_render_distances(distances, origin, on_loading_progress);
    if (renderer_changed && !window_changed) {
        // The renderer's new volume is empty: fill it from the same window.
        chunk_manager_.load_startup_chunks(origin, on_loading_progress);
    }
    // When neither the renderer nor the window changed, nothing is resynchronised.
    if (!renderer_changed && !window_changed) {
        return false;
    }
    fluid_simulator_.remember_loaded_chunks();
    fluid_simulator_.synchronize_committed_chunk_window();
    block_light_.sync_block_light_source_index_for_committed_chunks();
    block_light_.sync_block_lights_for_committed_chunks();
    publisher_.rebuild_renderable_spheres_and_lights();
    return true;
}

void Scene::shutdown_runtime_generation() {
    // Light jobs read detached copies, so they stop first; chunk generation still delivers
    // chunks that the final save must include, whatever the scheduler raised.
    std::exception_ptr first_error;
    // Each shutdown is attempted whatever the other throws; the first error is rethrown once both
    // have run.
    try {
        block_light_.shutdown();
    } catch (...) {
        first_error = std::current_exception();
    }
    try {
        chunk_manager_.shutdown_runtime_generation();
    } catch (...) {
        if (!first_error) {
            first_error = std::current_exception();
        }
    }
    if (first_error) {
        std::rethrow_exception(first_error);
    }
}

}  // namespace voxmire
