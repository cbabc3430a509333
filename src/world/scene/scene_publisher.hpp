// What the scene shows the renderer: the static demo objects, the sphere, box, oriented-box and
// light lists with their revisions, the per-frame mob cull, and the dropped-stack and
// placed-item hierarchies. The renderer repacks a list only when its revision (or the scene's
// serial) moved, so publishing is about raising the right counter at the right time.
// Main thread only; the scene builds one and calls it from its fixed step and its frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "entities/geometry.hpp"
#include "world/scene/scene_hierarchies.hpp"

namespace voxmire {

class Camera;
struct CameraRayCone;
class ChunkManager;
class DayNightCycle;
class DroppedStackManager;
class FirstPersonViewModel;
class Hotbar;
class Mob;
class MobManager;
class PlacedItemStore;
class Player;
class SceneRenderer;

class ScenePublisher {
public:
    using MobList = std::vector<std::shared_ptr<Mob>>;

    static constexpr double LIGHT_RENDER_RADIUS = 24.0;

    // Builds the demo objects and publishes the first sphere, light and box lists. Every
    // argument must outlive the publisher; the day/night cycle is read only from `sync_visuals`.
    ScenePublisher(const SceneRenderer& renderer, const ChunkManager& chunk_manager, MobManager& mob_manager,
                   FirstPersonViewModel& viewmodel, const DroppedStackManager& dropped_stacks,
                   PlacedItemStore& placed_items, const DayNightCycle& day_night_cycle);
    ScenePublisher(const ScenePublisher&) = delete;
    ScenePublisher& operator=(const ScenePublisher&) = delete;

    // The player whose position selects the static lights; none publishes none of them.
    void set_player(const Player* player) { player_ = player; }
    // See Scene::sync_visuals.
    void sync_visuals(double alpha, const Camera* camera, const Hotbar* hotbar);
    // The box joins the static boxes; it must outlive the publisher.
    void add_entity(Box& entity);
    void add_local_light_source(const PointLight& light);
    // Spheres that overlap the committed window, and the lights near the player.
    void rebuild_renderable_spheres_and_lights();
    // The boxes again, with the mobs published last time that are still renderable.
    // ArgumentError past BOX_CAPACITY, before anything changes.
    void refresh_previously_published_renderable_boxes();

    std::uint64_t scene_serial() const { return scene_serial_; }
    std::span<const Sphere> spheres() const { return spheres_; }
    std::int64_t spheres_revision() const { return spheres_revision_; }
    std::span<const std::shared_ptr<Box>> boxes() const { return boxes_; }
    std::int64_t boxes_revision() const { return boxes_revision_; }
    std::span<const std::shared_ptr<OrientedBox>> oriented_boxes() const { return oriented_boxes_; }
    std::int64_t oriented_boxes_revision() const { return oriented_boxes_revision_; }
    std::size_t num_viewmodel_oriented_boxes() const { return num_viewmodel_oriented_boxes_; }
    std::span<const PointLight> lights() const { return lights_; }
    std::int64_t lights_revision() const { return lights_revision_; }
    const DroppedStackHierarchy& dropped_stack_hierarchy() const { return dropped_stack_hierarchy_; }
    const PlacedItemHierarchy& placed_item_hierarchy() const { return placed_item_hierarchy_; }
    // The mobs whose bodies are in `boxes()` now; they stay alive while listed here.
    const MobList& published_renderable_mobs() const { return published_renderable_mobs_; }
    const std::vector<std::shared_ptr<Box>>& static_boxes() const { return static_boxes_; }

private:
    void build_static_demo_objects();
    bool aabb_overlaps_loaded_world(const Vec3& minimum, const Vec3& maximum) const;
    void rebuild_renderable_spheres();
    void rebuild_renderable_lights(bool force = false);
    void sync_viewmodel_lights(bool visuals_changed = true);
    // ArgumentError past BOX_CAPACITY, before anything changes.
    void refresh_renderable_boxes(const MobList& mobs);
    void publish_renderable_mobs(const MobList& mobs);
    void sync_visuals_without_camera(double alpha);
    void publish_oriented_boxes(bool viewmodel_changed);
    const MobList& select_renderable_mobs_for_camera(const Camera& camera);
    bool reflections_can_show_mobs(const CameraRayCone& cone) const;

    const SceneRenderer& renderer_;
    const ChunkManager& chunk_manager_;
    MobManager& mob_manager_;
    FirstPersonViewModel& viewmodel_;
    const DroppedStackManager& dropped_stacks_;
    PlacedItemStore& placed_items_;
    const DayNightCycle& day_night_cycle_;
    const Player* player_ = nullptr;

    const std::uint64_t scene_serial_;
    std::vector<std::shared_ptr<Box>> static_boxes_;
    std::vector<Sphere> static_spheres_;
    std::vector<std::shared_ptr<const PointLight>> static_lights_;
    std::vector<Sphere> spheres_;
    std::int64_t spheres_revision_ = 0;
    std::vector<std::shared_ptr<Box>> boxes_;
    std::int64_t boxes_revision_ = 0;
    std::vector<std::shared_ptr<OrientedBox>> oriented_boxes_;
    // Whether `oriented_boxes_` is the viewmodel's own list, published as it stands.
    bool oriented_boxes_are_viewmodel_list_ = false;
    std::size_t num_viewmodel_oriented_boxes_ = 0;
    std::int64_t oriented_boxes_revision_ = 0;
    // The published lights as the renderer reads them, and the objects they were taken from.
    std::vector<PointLight> lights_;
    std::vector<std::shared_ptr<const PointLight>> light_objects_;
    std::int64_t lights_revision_ = 0;
    DroppedStackHierarchy dropped_stack_hierarchy_;
    PlacedItemHierarchy placed_item_hierarchy_;
    MobList published_renderable_mobs_;
    // Reused every frame so that culling allocates nothing.
    MobList selected_renderable_mobs_;
    std::vector<std::array<double, 4>> camera_shadow_light_ranges_;
    std::vector<std::shared_ptr<Box>> next_boxes_;
    std::vector<std::shared_ptr<const PointLight>> next_light_objects_;
    std::size_t viewmodel_light_count_ = 0;
};

}  // namespace voxmire
