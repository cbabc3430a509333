/*
 * Keeps every mob as a shared persistent record (id, kind, position, size, colour) and builds a
 * live Mob only for the records nearest the player, up to MAX_ACTIVE_MOBS, inside the activation
 * radius and on committed terrain. Each fixed step runs respawn timers, reselects the active set,
 * may roll a natural spawn, updates live mobs and death animations, then resolves player
 * collisions. Dormant records sit in the spatial index, and materialising takes them out; going
 * dormant writes the live position back and re-adds them. Records are grouped into pages by id,
 * and every change marks its page dirty for the save tracker, which takes JSON row snapshots of
 * pages.
 */
#include "world/mob_manager.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/physics.hpp"
#include "utils/errors.hpp"
#include "utils/monotonic_clock.hpp"
#include "world/block_registry.hpp"
#include "world/save_files.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

// Squared radii are compared with dx² + dz², so selection is horizontal only, ignores y, and needs
// no square root.
constexpr double ACTIVATION_RADIUS_SQUARED = MobManager::ACTIVATION_RADIUS * MobManager::ACTIVATION_RADIUS;
constexpr double COLLISION_RADIUS_SQUARED = MobManager::COLLISION_RADIUS * MobManager::COLLISION_RADIUS;

Vec3 widen(const std::array<float, 3>& value) { return {value[0], value[1], value[2]}; }

// Floors rather than truncates, so -0.5 maps to cell -1, not 0.
std::int64_t floor_cell(double value) { return static_cast<std::int64_t>(std::floor(value)); }

// Removes only the first match.
template <typename T>
void erase_value(std::vector<T>& values, const T& value) {
    const auto found = std::find(values.begin(), values.end(), value);
    if (found != values.end()) {
        values.erase(found);
    }
}

template <typename T>
bool contains_value(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Throws LookupError when the row is not an object or lacks the key.
const Json& required_member(const Json& row, const char* key) {
    if (!row.is_object() || !row.contains(key)) {
        throw LookupError(fmt::format("Mob record is missing '{}'.", key));
    }
    return row.at(key);
}

// Rejects NaN and infinities as well as non-numbers.
bool is_finite_number(const Json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

// Requires exactly three finite numbers; otherwise the ArgumentError names the mob id and the
// field.
Vec3 three_finite_numbers(const Json& value, std::int64_t mob_id, const char* field) {
    if (!value.is_array() || value.size() != 3 ||
        !std::all_of(value.begin(), value.end(), [](const Json& element) { return is_finite_number(element); })) {
        throw ArgumentError(fmt::format("Mob {} has an invalid {}.", mob_id, field));
    }
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

MobManager::MobManager(std::int64_t chunk_size, MobStatePageStore* mob_state_store)
    : saver_(mob_state_store), save_tracker_(saver_), index_(chunk_size) {}

// --- the fixed step ---

std::optional<MobManagerUpdateProfile> MobManager::update(double dt, MobWorld& world, DynamicActor* player,
                                                          bool profile) {
    // Timestamps are taken only when profiling; the zeros are never read otherwise.
    const double start = profile ? steady_clock_seconds() : 0.0;
    const bool respawn_attempted = advance_respawns(dt, world, player);
    select_nearest(world, player);
    // A step in which a respawn came due makes no natural spawn roll, so a step makes at most one
    // spawn attempt.
    if (!respawn_attempted) {
        advance_natural_spawning(dt, world, player);
    }
    const double selected = profile ? steady_clock_seconds() : 0.0;
    for (const auto& mob : active_mobs_) {
        mob->update(dt, world);
    }
    if (!death_animations_.empty()) {
        for (const auto& animation : death_animations_) {
            animation->update(dt, world);
        }
        std::erase_if(death_animations_, [](const auto& animation) { return animation->is_finished(); });
    }
    const double updated = profile ? steady_clock_seconds() : 0.0;
    // Uses collidable_mobs_ as chosen by select_nearest earlier in this step, less any mob killed
    // since.
    resolve_player_mob_collisions(world, player, collidable_mobs_);
    if (!profile) {
        return std::nullopt;
    }
    // Splits the step into respawn, selection and spawning time, then mob and animation update
    // time, then collision time.
    return MobManagerUpdateProfile{selected - start, updated - selected, steady_clock_seconds() - updated};
}

// Each timer loses dt, with a negative dt clamped to 0. Only the first expired entry is attempted;
// other expired ones are kept at 0 and tried one per later step. Example: timers [0.5, 2.0, 0.1]
// with dt 1.0 try the first, keep the second at 1.0 and the third at 0. A failed attempt (no
// player, cap reached or no valid spot) requeues the kind with the retry time. Returns true
// whenever an entry came due, whether or not a mob spawned.
bool MobManager::advance_respawns(double dt, MobWorld& world, DynamicActor* player) {
    if (pending_respawns_.empty()) {
        return false;
    }
    const double elapsed = std::max(0.0, dt);
    std::optional<MobKind> ready_kind;
    std::vector<std::pair<double, MobKind>> remaining;
    std::vector<MobKind> other_ready;
    for (auto& [timer, kind] : pending_respawns_) {
        timer -= elapsed;
        if (timer > 0.0) {
            remaining.emplace_back(timer, kind);
        } else if (!ready_kind) {
            ready_kind = kind;
        } else {
            other_ready.push_back(kind);
        }
    }
    if (!ready_kind) {
        return false;
    }
    for (const MobKind kind : other_ready) {
        remaining.emplace_back(0.0, kind);
    }
    pending_respawns_ = std::move(remaining);
    // The cap counts every record within the radius, dormant or active.
    const bool spawned = player != nullptr && count_nearby_records(*player) < MAX_ACTIVE_MOBS &&
                         _spawn_on_loaded_terrain(*ready_kind, world, *player, RESPAWN_MIN_DISTANCE,
                                                  RESPAWN_MAX_DISTANCE, RESPAWN_POSITION_ATTEMPTS);
    if (!spawned) {
        pending_respawns_.emplace_back(RESPAWN_RETRY_TIME_IN_SECONDS, *ready_kind);
    }
    return true;
}

// With few records, every record is visited, giving active ones their live mob's position and
// hitbox and dormant ones their stored position. Otherwise, active mobs are visited in
// materialisation order, then dormant records from the index within a square around the player.
// Materialise removes a record from the index, so no id is visited twice. Callers apply the
// circular radius themselves.
template <typename Visit>
void MobManager::scan_records_near(double px, double pz, Visit&& visit) const {
    if (records_.size() <= DIRECT_SELECTION_LIMIT) {
        for (const Record& record : records_) {
            const auto active = active_by_id_.find(record->mob_id);
            if (active != active_by_id_.end()) {
                const Mob& mob = *active->second.mob;
                visit(record->mob_id, widen(mob.origin()), widen(mob.size()));
            } else {
                visit(record->mob_id, record->position, get_mob_hitbox_size(record->mob_kind, record->body_size));
            }
        }
        return;
    }
    for (const std::int64_t mob_id : materialisation_order_) {
        const Mob& mob = *active_by_id_.at(mob_id).mob;
        visit(mob_id, widen(mob.origin()), widen(mob.size()));
    }
    index_.for_each_mob_in_bounds(px - ACTIVATION_RADIUS, px + ACTIVATION_RADIUS, pz - ACTIVATION_RADIUS,
                                  pz + ACTIVATION_RADIUS, [&](const Record& record) {
                                      visit(record->mob_id, record->position,
                                            get_mob_hitbox_size(record->mob_kind, record->body_size));
                                  });
}

std::size_t MobManager::count_nearby_records(const DynamicActor& player) const {
    const double px = player.origin()[0];
    const double pz = player.origin()[2];
    std::size_t count = 0;
    scan_records_near(px, pz, [&](std::int64_t, const Vec3& origin, const Vec3&) {
        // The count stops at MAX_ACTIVE_MOBS, but the scan still visits every record.
        if (count >= MAX_ACTIVE_MOBS) {
            return;
        }
        const double dx = origin[0] - px;
        const double dz = origin[2] - pz;
        if (dx * dx + dz * dz <= ACTIVATION_RADIUS_SQUARED) {
            ++count;
        }
    });
    return count;
}

void MobManager::select_nearest(MobWorld& world, DynamicActor* player) {
    collidable_mobs_.clear();
    // Without a player, every live mob goes dormant and all active lists empty.
    if (player == nullptr) {
        nearby_count_ = 0;
        for (const std::int64_t mob_id : active_ids_) {
            go_dormant(mob_id);
        }
        active_ids_.clear();
        active_mobs_.clear();
        renderable_mobs_.clear();
        return;
    }
    const double px = player->origin()[0];
    const double pz = player->origin()[2];
    candidates_.clear();
    collision_candidate_ids_.clear();
    std::size_t nearby = 0;
    scan_records_near(px, pz, [&](std::int64_t mob_id, const Vec3& origin, const Vec3& hitbox) {
        const double dx = origin[0] - px;
        const double dz = origin[2] - pz;
        const double d2 = dx * dx + dz * dz;
        if (d2 > ACTIVATION_RADIUS_SQUARED) {
            return;
        }
        // nearby counts every mob in the radius, while only those whose box lies on committed
        // terrain become candidates.
        ++nearby;
        if (!world.is_aabb_committed(origin, hitbox)) {
            return;
        }
        candidates_.emplace_back(d2, mob_id);
        if (d2 <= COLLISION_RADIUS_SQUARED) {
            collision_candidate_ids_.push_back(mob_id);
        }
    });
    nearby_count_ = nearby;
    if (candidates_.size() > MAX_ACTIVE_MOBS) {
        // Candidates are (d², id) pairs, so the nearest MAX_ACTIVE_MOBS are kept and ties go to
        // the lower id. Under the cap, they stay in scan order.
        std::partial_sort(candidates_.begin(), candidates_.begin() + MAX_ACTIVE_MOBS, candidates_.end());
        candidates_.resize(MAX_ACTIVE_MOBS);
    }
    selected_ids_.clear();
    for (const auto& candidate : candidates_) {
        selected_ids_.push_back(candidate.second);
    }
    // The comparison is ordered, so a change of order alone also rebuilds active_mobs_ to follow
    // active_ids_.
    if (selected_ids_ != active_ids_) {
        // Runs before the swap, while the old ids are still present in active_by_id_.
        for (const std::int64_t mob_id : active_ids_) {
            if (!contains_value(selected_ids_, mob_id)) {
                go_dormant(mob_id);
            }
        }
        for (const std::int64_t mob_id : selected_ids_) {
            if (!active_by_id_.contains(mob_id)) {
                materialise(mob_id);
            }
        }
        std::swap(active_ids_, selected_ids_);
        active_mobs_.clear();
        for (const std::int64_t mob_id : active_ids_) {
            active_mobs_.push_back(active_by_id_.at(mob_id).mob);
        }
        renderable_mobs_ = active_mobs_;
    }
    // A mob inside the collision radius collides only if it is live; candidates cut by the cap are
    // not.
    for (const std::int64_t mob_id : collision_candidate_ids_) {
        const auto active = active_by_id_.find(mob_id);
        if (active != active_by_id_.end()) {
            collidable_mobs_.push_back(active->second.mob);
        }
    }
}

void MobManager::advance_natural_spawning(double dt, MobWorld& world, DynamicActor* player) {
    if (player == nullptr) {
        return;
    }
    natural_spawn_timer_ -= std::max(0.0, dt);
    if (natural_spawn_timer_ > 0.0) {
        return;
    }
    // The timer resets even when the roll fails, so spawning is rolled once per interval.
    natural_spawn_timer_ = NATURAL_SPAWN_CHECK_INTERVAL_SECONDS;
    if (nearby_count_ >= MAX_ACTIVE_MOBS || draw_mob_spawn_unit() >= NATURAL_SPAWN_PROBABILITY) {
        return;
    }
    // Takes a second draw for the kind; for example, 3 kinds and a draw of 0.7 give 2.1, which is
    // index 2. The min keeps the index in range if the product reaches the size.
    const auto index = std::min(static_cast<std::size_t>(draw_mob_spawn_unit() * SPAWNABLE_MOB_KINDS.size()),
                                SPAWNABLE_MOB_KINDS.size() - 1);
    _spawn_on_loaded_terrain(SPAWNABLE_MOB_KINDS[index], world, *player, NATURAL_SPAWN_MIN_DISTANCE,
                             NATURAL_SPAWN_MAX_DISTANCE, NATURAL_SPAWN_POSITION_ATTEMPTS);
}

// --- spawning ---

bool MobManager::_spawn_on_loaded_terrain(MobKind mob_kind, MobWorld& world, const DynamicActor& player,
                                          double minimum_distance, double maximum_distance,
                                          int position_attempts) {
    // One shape is sampled per spawn, and every position attempt uses its size.
    const MobSpawnShape shape = sample_mob_spawn_shape(mob_kind);
    const double px = player.origin()[0];
    const double pz = player.origin()[2];
    for (int attempt = 0; attempt < position_attempts; ++attempt) {
        const double angle = draw_mob_spawn_unit() * 2.0 * std::numbers::pi;
        const double distance = minimum_distance + (maximum_distance - minimum_distance) * draw_mob_spawn_unit();
        const double x = px + std::cos(angle) * distance;
        const double z = pz + std::sin(angle) * distance;
        const auto surface = world.get_surface_height(floor_cell(x), floor_cell(z));
        // Origin is the hitbox centre, placed so the bottom sits just above the surface block. For
        // example, surface 63 and height 1.8 give y 64.9001 and a bottom of 64.0001.
        const double y = static_cast<double>(surface) + 1.0 + shape.hitbox_size[1] / 2.0 + 0.0001;
        if (is_valid_spawn_position(world, {x, y, z}, shape.hitbox_size)) {
            // The new record starts dormant and becomes live only if a later selection picks it.
            add_record(mob_kind, {x, y, z}, shape.body_size, shape.color);
            return true;
        }
    }
    return false;
}

bool MobManager::is_valid_spawn_position(MobWorld& world, const Vec3& origin, const Vec3& size) {
    // Lowering the centre by 0.5 and growing the height by 1 extends the checked box one block
    // under the hitbox, so the support row must be committed too.
    if (!world.is_aabb_committed({origin[0], origin[1] - 0.5, origin[2]}, {size[0], size[1] + 1.0, size[2]})) {
        return false;
    }
    std::array<std::int64_t, 3> low{};
    std::array<std::int64_t, 3> high{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The 0.0001 inset keeps a face lying on a cell boundary from claiming the next cell. A
        // bottom of 64.0001 gives 64, and a top of 65.8001 gives 65.
        low[axis] = floor_cell(origin[axis] - size[axis] / 2.0 + 0.0001);
        high[axis] = floor_cell(origin[axis] + size[axis] / 2.0 - 0.0001);
    }
    constexpr int blocking = COLLISION_FLAG_COLLIDABLE | COLLISION_FLAG_LIQUID;
    for (std::int64_t x = low[0]; x <= high[0]; ++x) {
        for (std::int64_t y = low[1]; y <= high[1]; ++y) {
            for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                if ((world.get_collision_flags_at(x, y, z) & blocking) != 0) {
                    return false;
                }
            }
        }
    }
    // At least one cell under the footprint must be collidable and not liquid.
    const std::int64_t support_row = low[1] - 1;
    for (std::int64_t x = low[0]; x <= high[0]; ++x) {
        for (std::int64_t z = low[2]; z <= high[2]; ++z) {
            const int flags = world.get_collision_flags_at(x, support_row, z);
            if ((flags & COLLISION_FLAG_COLLIDABLE) != 0 && (flags & COLLISION_FLAG_LIQUID) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Ids come from next_mob_id_ in increasing order. The record enters the list, the id map, its
// page's members and the index as dormant, and dirties its page.
MobManager::Record MobManager::add_record(MobKind mob_kind, const Vec3& position, double body_size,
                                          const Vec3& color) {
    auto record = std::make_shared<PersistentMobState>(
        PersistentMobState{next_mob_id_, mob_kind, position, body_size, color});
    ++next_mob_id_;
    records_.push_back(record);
    records_by_id_.emplace(record->mob_id, record);
    const MobPageId page_id = mob_page_id_for_mob_id(record->mob_id);
    page_members_[page_id].push_back(record->mob_id);
    index_.add(record);
    _mark_page_dirty(page_id);
    return record;
}

// --- activation ---

void MobManager::go_dormant(std::int64_t mob_id) {
    // Precondition: mob_id is live. The entry is moved out before erasing so its record and mob
    // outlive the map slot.
    const auto found = active_by_id_.find(mob_id);
    const ActiveEntry entry = std::move(found->second);
    active_by_id_.erase(found);
    erase_value(materialisation_order_, mob_id);
    // Only a position that capture_position reports as changed dirties the page.
    if (entry.record->capture_position(*entry.mob)) {
        _mark_page_dirty(mob_page_id_for_mob_id(mob_id));
    }
    // Back in the index, so the record is found by dormant scans.
    index_.add(entry.record);
}

void MobManager::materialise(std::int64_t mob_id) {
    const Record& record = records_by_id_.at(mob_id);
    // Removed from the index first, so scans do not see it both as live and as dormant.
    index_.remove(record);
    auto mob = create_mob(record->mob_kind, record->position, record->body_size, record->color);
    active_by_id_.emplace(mob_id, ActiveEntry{record, std::move(mob)});
    materialisation_order_.push_back(mob_id);
}

// --- hits, rays, visuals ---

bool MobManager::hit(Mob& mob, int damage, const Vec3& impact_direction, CollisionWorld& world) {
    // Only a listed, living mob can be hit. Knockback applies even to a blow that does not kill.
    const auto found = std::find_if(active_mobs_.begin(), active_mobs_.end(),
                                    [&mob](const auto& active) { return active.get() == &mob; });
    if (found == active_mobs_.end() || !mob.is_alive()) {
        return false;
    }
    // This copy keeps the mob alive for the death animation after remove_killed drops every list
    // entry.
    const std::shared_ptr<Mob> shared = *found;
    const float x = static_cast<float>(impact_direction[0]);
    const float z = static_cast<float>(impact_direction[2]);
    const double length = std::hypot(static_cast<double>(x), static_cast<double>(z));
    // A near-zero horizontal direction gives no knockback instead of dividing by a tiny length.
    if (length > 0.00001) {
        const double dx = static_cast<double>(x) / length * KNOCKBACK_DISTANCE;
        const double dz = static_cast<double>(z) / length * KNOCKBACK_DISTANCE;
        mob.character_controller.move_horizontal(world, dx, dz);
        mob.sync_visuals(1.0);
    }
    // Returns true only when take_damage reports the kill.
    if (!mob.take_damage(damage)) {
        return false;
    }
    death_animations_.push_back(std::make_shared<MobDeathAnimation>(shared));
    remove_killed(mob);
    return true;
}

void MobManager::remove_killed(Mob& mob) {
    std::int64_t mob_id = -1;
    // Finds the id by pointer; hit has already confirmed that the mob is live.
    for (const auto& [id, entry] : active_by_id_) {
        if (entry.mob.get() == &mob) {
            mob_id = id;
        }
    }
    const MobKind kind = mob.mob_kind();
    active_by_id_.erase(mob_id);
    erase_value(materialisation_order_, mob_id);
    // A copy keeps the record alive while it is erased from both containers.
    const Record record = records_by_id_.at(mob_id);
    records_by_id_.erase(mob_id);
    erase_value(records_, record);
    const MobPageId page_id = mob_page_id_for_mob_id(mob_id);
    auto members = page_members_.find(page_id);
    erase_value(members->second, mob_id);
    // An emptied page loses its entry, so its snapshot has no rows. It is still marked dirty, so
    // the empty page gets saved.
    if (members->second.empty()) {
        page_members_.erase(members);
    }
    _mark_page_dirty(page_id);
    erase_value(active_ids_, mob_id);
    const auto is_killed = [&mob](const auto& entry) { return entry.get() == &mob; };
    std::erase_if(active_mobs_, is_killed);
    std::erase_if(collidable_mobs_, is_killed);
    std::erase_if(renderable_mobs_, is_killed);
    // Each kill queues a respawn of the same kind.
    pending_respawns_.emplace_back(RESPAWN_TIME_IN_SECONDS, kind);
}

std::optional<MobRayHit> MobManager::closest_renderable_hit(const Vec3& ray_origin, const Vec3& ray_direction,
                                                            double max_distance) const {
    if (max_distance <= 0.0) {
        return std::nullopt;
    }
    double closest = max_distance;
    std::shared_ptr<Mob> best;
    for (const auto& mob : renderable_mobs_) {
        // closest shrinks with each hit so later tests are capped by it. The strict < keeps the
        // earlier mob on a tie.
        const auto distance = raycast_actor_aabb_distance(ray_origin, ray_direction, *mob, closest);
        if (distance && *distance < closest) {
            closest = *distance;
            best = mob;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return MobRayHit{best, closest};
}

void MobManager::sync_body_visuals(double alpha) {
    for (const auto& mob : renderable_mobs_) {
        mob->sync_body_visuals(alpha);
    }
}

// Detailed visuals go only to the given mobs, while every death animation is synced.
void MobManager::sync_detailed_visuals(double alpha, const MobList& mobs) {
    for (const auto& mob : mobs) {
        mob->sync_detailed_visuals(alpha);
    }
    for (const auto& animation : death_animations_) {
        animation->sync_visuals(alpha);
    }
}

void MobManager::sync_visuals(double alpha) {
    sync_body_visuals(alpha);
    sync_detailed_visuals(alpha, renderable_mobs_);
}

// --- persistence ---

Json MobManager::_state_metadata(const PersistentMobState& record) const {
    // Key names match those read by create_state_from_metadata, and ordered_json keeps this
    // insertion order.
    Json row = Json::object();
    row["id"] = record.mob_id;
    row["kind"] = std::string(persisted_mob_kind_name(record.mob_kind));
    row["position"] = Json::array({record.position[0], record.position[1], record.position[2]});
    row["size"] = record.body_size;
    row["color"] = Json::array({record.color[0], record.color[1], record.color[2]});
    return row;
}

MobStatePageSnapshot MobManager::page_snapshot(MobPageId page_id) const {
    // An unknown page gives a snapshot with no mobs.
    MobStatePageSnapshot snapshot{page_id, {}};
    const auto members = page_members_.find(page_id);
    if (members == page_members_.end()) {
        return snapshot;
    }
    for (const std::int64_t mob_id : members->second) {
        snapshot.mobs.push_back(_state_metadata(*records_by_id_.at(mob_id)));
    }
    return snapshot;
}

void MobManager::capture_active_positions() {
    // Writes live positions into their records, dirtying each page whose mob moved.
    for (const std::int64_t mob_id : materialisation_order_) {
        const ActiveEntry& entry = active_by_id_.at(mob_id);
        if (entry.record->capture_position(*entry.mob)) {
            _mark_page_dirty(mob_page_id_for_mob_id(mob_id));
        }
    }
}

void MobManager::queue_persistent_state_saves() {
    if (!saver_.can_save()) {
        return;
    }
    // Positions are captured before queuing so the snapshots carry live positions.
    save_tracker_.reconcile();
    capture_active_positions();
    save_tracker_.queue_dirty_pages([this](MobPageId page_id) { return page_snapshot(page_id); });
}

void MobManager::flush_persistent_state_saves() {
    if (!saver_.can_save()) {
        return;
    }
    capture_active_positions();
    save_tracker_.flush([this](MobPageId page_id) { return page_snapshot(page_id); });
}

// A missing or null id takes next_id. next_id then moves one past the largest id seen. Example:
// rows with ids 5, none and 2 get 5, 6 and 2, leaving next_id at 7.
MobManager::Record MobManager::create_state_from_metadata(const Json& row, std::int64_t& next_id) const {
    if (!row.is_object()) {
        throw ArgumentError("Mob record must be an object: " + json_literal_text(row));
    }
    std::int64_t mob_id = next_id;
    if (row.contains("id") && !row.at("id").is_null()) {
        const Json& id = row.at("id");
        const bool whole_in_range =
            id.is_number_unsigned() ? id.get<std::uint64_t>() < static_cast<std::uint64_t>(INT64_MAX)
                                    : id.is_number_integer() && id.get<std::int64_t>() >= 0;
        if (!whole_in_range) {
            throw ArgumentError("Invalid persistent mob ID: " + json_literal_text(id));
        }
        mob_id = id.get<std::int64_t>();
    }
    const Json& kind_value = required_member(row, "kind");
    if (!kind_value.is_string()) {
        throw LookupError("Unknown mob kind: " + json_literal_text(kind_value));
    }
    // Kinds match case-insensitively, and "grobnolt" is also read as BLOB.
    const std::string kind_name = lower_case(kind_value.get<std::string>());
    std::optional<MobKind> kind = kind_name == "grobnolt" ? MobKind::BLOB : mob_kind_for_persisted_name(kind_name);
    if (!kind) {
        throw LookupError("Unknown mob kind: " + json_literal_text(kind_value));
    }
    const Vec3 position = three_finite_numbers(required_member(row, "position"), mob_id, "position");
    const Json& size = required_member(row, "size");
    // Size must be finite and greater than 0.
    if (!is_finite_number(size) || size.get<double>() <= 0.0) {
        throw ArgumentError(fmt::format("Mob {} has an invalid size.", mob_id));
    }
    const Vec3 color = three_finite_numbers(required_member(row, "color"), mob_id, "color");
    next_id = std::max(next_id, mob_id + 1);
    return std::make_shared<PersistentMobState>(PersistentMobState{mob_id, *kind, position, size.get<double>(), color});
}

void MobManager::restore_from_metadata(const std::vector<Json>& metadata, bool mark_dirty) {
    // Everything is built in locals first, so a bad or duplicate row throws before any member
    // changes.
    std::vector<Record> records;
    std::unordered_map<std::int64_t, Record> by_id;
    std::map<MobPageId, std::vector<std::int64_t>> members;
    std::int64_t next_id = 0;
    for (const Json& row : metadata) {
        Record record = create_state_from_metadata(row, next_id);
        if (!by_id.emplace(record->mob_id, record).second) {
            throw ArgumentError(fmt::format("Duplicate persistent mob ID: {}", record->mob_id));
        }
        members[mob_page_id_for_mob_id(record->mob_id)].push_back(record->mob_id);
        records.push_back(std::move(record));
    }
    records_ = std::move(records);
    records_by_id_ = std::move(by_id);
    page_members_ = std::move(members);
    next_mob_id_ = next_id;
    // No mob is live after a restore, so every record goes into the index.
    index_.rebuild(records_);
    active_by_id_.clear();
    materialisation_order_.clear();
    active_ids_.clear();
    active_mobs_.clear();
    collidable_mobs_.clear();
    renderable_mobs_.clear();
    nearby_count_ = 0;
    natural_spawn_timer_ = NATURAL_SPAWN_CHECK_INTERVAL_SECONDS;
    death_animations_.clear();
    pending_respawns_.clear();
    save_tracker_.reset();
    // mark_dirty marks every page that has members.
    if (mark_dirty) {
        for (const auto& [page_id, ids] : page_members_) {
            _mark_page_dirty(page_id);
        }
    }
}

// Rows just read from storage are not marked dirty.
void MobManager::restore_from_storage() { restore_from_metadata(saver_.load_metadata(), false); }

}  // namespace voxmire
