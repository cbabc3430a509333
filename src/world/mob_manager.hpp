// The mob population of the whole world. Every mob has a compact record; each fixed step the
// manager materialises as live mobs at most the 50 nearest records within 96 blocks of the
// player whose hitbox lies in committed chunks, and keeps every other record dormant in a
// spatial index. It spawns mobs around the player, respawns the kind of every killed mob after
// 10 s, applies hits with knockback, runs the death animations, pushes mobs out of the player,
// answers the mob ray test and drives the mobs' visual interpolation. Records reach the mob
// pages through the page saver: autosaves queue detached page snapshots, the final save flushes.
//
// Mobs, records and death animations are shared objects: the scene's published lists may hold
// them after the manager has dropped them. Main thread only (the page saver's thread sees only
// snapshots).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/dynamic_collision.hpp"
#include "entities/character_controller.hpp"
#include "entities/mobs/mob.hpp"
#include "entities/mobs/mob_death_animation.hpp"
#include "entities/player_world.hpp"
#include "world/mobs/mob_definitions.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/mobs/mob_spatial_index.hpp"
#include "world/mobs/mob_state.hpp"

namespace voxmire {

// The voxel queries of the mob population; the scene implements it.
class MobWorld : public CollisionWorld {
public:
    // True when every chunk touched by the box (cells floor(origin - size / 2 + 0.0001) to
    // floor(origin + size / 2 - 0.0001) per axis) is committed.
    virtual bool is_aabb_committed(const Vec3& origin, const Vec3& size) = 0;
    // The generated terrain's top block in the column (not the edited world).
    virtual std::int64_t get_surface_height(std::int64_t world_x, std::int64_t world_z) = 0;
};

struct MobManagerUpdateProfile {
    double select_seconds = 0.0;
    double update_seconds = 0.0;
    double collision_seconds = 0.0;
};

class MobManager {
public:
    using Record = std::shared_ptr<PersistentMobState>;
    using MobList = std::vector<std::shared_ptr<Mob>>;

    static constexpr double RESPAWN_TIME_IN_SECONDS = 10.0;
    static constexpr double RESPAWN_RETRY_TIME_IN_SECONDS = 1.0;
    static constexpr double RESPAWN_MIN_DISTANCE = 5.0;
    static constexpr double RESPAWN_MAX_DISTANCE = 15.0;
    static constexpr int RESPAWN_POSITION_ATTEMPTS = 5;
    static constexpr double KNOCKBACK_DISTANCE = 0.63;
    static constexpr double ACTIVATION_RADIUS = 96.0;
    static constexpr std::size_t MAX_ACTIVE_MOBS = 50;
    static constexpr double NATURAL_SPAWN_CHECK_INTERVAL_SECONDS = 1.0;
    static constexpr double NATURAL_SPAWN_PROBABILITY = 0.25;
    static constexpr double NATURAL_SPAWN_MIN_DISTANCE = 48.0;
    static constexpr double NATURAL_SPAWN_MAX_DISTANCE = 80.0;
    static constexpr int NATURAL_SPAWN_POSITION_ATTEMPTS = 5;
    static constexpr std::size_t DIRECT_SELECTION_LIMIT = 128;
    static constexpr double COLLISION_RADIUS = 4.0;

    // Without a store nothing is saved or loaded. The store must outlive the manager.
    // ArgumentError "chunk_size must be greater than zero." for a size <= 0.
    explicit MobManager(std::int64_t chunk_size = 16, MobStatePageStore* mob_state_store = nullptr);

    std::size_t total_count() const { return records_.size(); }
    std::size_t active_count() const { return active_mobs_.size(); }
    std::size_t rendered_count() const { return renderable_mobs_.size(); }

    // One fixed step: respawn, selection, natural spawning, mob steps, death animations, player
    // pushing. `player` may be null. Returns timings only when `profile` is set.
    std::optional<MobManagerUpdateProfile> update(double dt, MobWorld& world, DynamicActor* player,
                                                  bool profile = false);
    // One hit with knockback; true when it killed the mob, which is then removed and animated.
    // An inactive or dead mob changes nothing.
    bool hit(Mob& mob, int damage, const Vec3& impact_direction, CollisionWorld& world);
    // The nearest renderable mob hitbox strictly within max_distance (earlier mobs win ties).
    std::optional<MobRayHit> closest_renderable_hit(const Vec3& ray_origin, const Vec3& ray_direction,
                                                    double max_distance) const;
    void sync_body_visuals(double alpha);
    void sync_detailed_visuals(double alpha, const MobList& mobs);
    void sync_visuals(double alpha);

    const MobList& active_mobs() const { return active_mobs_; }
    // The active mob ids in selection order.
    const std::vector<std::int64_t>& active_ids() const { return active_ids_; }
    const MobList& collidable_mobs() const { return collidable_mobs_; }
    const MobList& renderable_mobs() const { return renderable_mobs_; }
    const std::vector<std::shared_ptr<MobDeathAnimation>>& death_animations() const { return death_animations_; }
    // Records in insertion order.
    const std::vector<Record>& records() const { return records_; }
    std::int64_t next_mob_id() const { return next_mob_id_; }
    std::size_t nearby_count() const { return nearby_count_; }
    double natural_spawn_timer() const { return natural_spawn_timer_; }
    const std::vector<std::pair<double, MobKind>>& pending_respawns() const { return pending_respawns_; }
    const MobSpatialIndex& spatial_index() const { return index_; }

    // Replaces the whole population by the rows (legacy rows may lack ids). Every row is checked
    // before anything changes. With `mark_dirty` every page with records will be written.
    void restore_from_metadata(const std::vector<nlohmann::ordered_json>& metadata, bool mark_dirty = false);
    // The rows of every page file.
    void restore_from_storage();
    // The autosave: returns at once; the "MobSaver" thread writes the pages.
    void queue_persistent_state_saves();
    // The final save: returns when every dirty page is written.
    void flush_persistent_state_saves();

    // A dormant record of the kind at the hitbox centre, in its page, marked dirty. Spawning
    // uses it; tests build populations with it.
    Record add_record(MobKind mob_kind, const Vec3& position, double body_size, const Vec3& color);
    // Whether a body of hitbox `size` centred at `origin` may spawn: committed, free of blocks
    // and fluid, with a solid block under its footprint.
    static bool is_valid_spawn_position(MobWorld& world, const Vec3& origin, const Vec3& size);
    bool _spawn_on_loaded_terrain(MobKind mob_kind, MobWorld& world, const DynamicActor& player,
                                  double minimum_distance, double maximum_distance, int position_attempts);
    void _mark_page_dirty(MobPageId page_id) { save_tracker_.mark_page_dirty(page_id); }
    nlohmann::ordered_json _state_metadata(const PersistentMobState& record) const;

private:
    struct ActiveEntry {
        Record record;
        std::shared_ptr<Mob> mob;
    };

    bool advance_respawns(double dt, MobWorld& world, DynamicActor* player);
    void select_nearest(MobWorld& world, DynamicActor* player);
    void advance_natural_spawning(double dt, MobWorld& world, DynamicActor* player);
    template <typename Visit>
    void scan_records_near(double px, double pz, Visit&& visit) const;
    std::size_t count_nearby_records(const DynamicActor& player) const;
    void go_dormant(std::int64_t mob_id);
    void materialise(std::int64_t mob_id);
    void remove_killed(Mob& mob);
    void capture_active_positions();
    MobStatePageSnapshot page_snapshot(MobPageId page_id) const;
    Record create_state_from_metadata(const nlohmann::ordered_json& row, std::int64_t& next_id) const;

    std::vector<Record> records_;
    std::unordered_map<std::int64_t, Record> records_by_id_;
    std::int64_t next_mob_id_ = 0;
    std::map<MobPageId, std::vector<std::int64_t>> page_members_;
    MobStateSaver saver_;
    MobPageSaveTracker save_tracker_;
    MobSpatialIndex index_;
    std::unordered_map<std::int64_t, ActiveEntry> active_by_id_;
    std::vector<std::int64_t> materialisation_order_;
    std::vector<std::int64_t> active_ids_;
    MobList active_mobs_;
    MobList renderable_mobs_;
    MobList collidable_mobs_;
    std::vector<std::pair<double, std::int64_t>> candidates_;
    std::vector<std::int64_t> collision_candidate_ids_;
    std::vector<std::int64_t> selected_ids_;
    std::size_t nearby_count_ = 0;
    double natural_spawn_timer_ = NATURAL_SPAWN_CHECK_INTERVAL_SECONDS;
    std::vector<std::shared_ptr<MobDeathAnimation>> death_animations_;
    std::vector<std::pair<double, MobKind>> pending_respawns_;
};

}  // namespace voxmire
