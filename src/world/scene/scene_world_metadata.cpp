// The scene's share of "world.json": what every save writes (seed, generator, world time, mob
// storage version, placed items and the player row) and what the start-up restores (world time,
// mobs, placed items), with the save order that keeps the file behind the chunks and pages it
// describes.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/logger.hpp"
#include "entities/player.hpp"
#include "utils/errors.hpp"
#include "utils/value_conversion.hpp"
#include "world/item_registry.hpp"
#include "world/save_files.hpp"
#include "world/scene/scene.hpp"
#include "world/world_metadata.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {

namespace {

constexpr std::int64_t GENERATOR_VERSION = 1;

nlohmann::ordered_json float_triple(const std::array<float, 3>& value) {
    return nlohmann::ordered_json::array(
        {static_cast<double>(value[0]), static_cast<double>(value[1]), static_cast<double>(value[2])});
}

nlohmann::ordered_json player_metadata(const Player& player) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["position"] = float_triple(player.origin());
    row["yaw"] = player.camera().yaw();
    row["pitch"] = player.camera().pitch();
    row["health"] = player.health();
    row["hunger"] = player.hunger();
    row["saturation"] = player.saturation();
    row["endurance"] = player.endurance();
    row["selected_hotbar_slot"] = player.hotbar.selected_index();
    row["inventory"] = player.inventory->to_metadata();
    return row;
}

nlohmann::ordered_json placed_item_rows(const PlacedItemStore& store) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const PlacedItem& item : store.items_in_cell_face_order()) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        row["item"] = std::string(item_type_name(item.item_id));
        row["cell"] = {item.world_cell.x, item.world_cell.y, item.world_cell.z};
        row["attached_face"] = {item.attached_face.x, item.attached_face.y, item.attached_face.z};
        rows.push_back(std::move(row));
    }
    return rows;
}

// The saved time as a float; a value that is no number is an error rather than a silent reset.
double saved_seconds(const nlohmann::ordered_json& metadata, const char* key) {
    const std::optional<double> seconds = to_float(metadata.at(key));
    if (!seconds) {
        throw SaveLoadError(fmt::format("World metadata has an invalid {}: {}.", key, json_literal_text(metadata.at(key))));
    }
    return *seconds;
}

}  // namespace

nlohmann::ordered_json Scene::build_world_metadata(const Player* player) const {
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    metadata["seed"] = world_seed_;
    metadata["generator_version"] = GENERATOR_VERSION;
    metadata["world_time"] = static_cast<double>(world_elapsed_seconds_);
    metadata["mob_storage_version"] = MOB_STORAGE_FORMAT_VERSION;
    metadata["placed_items"] = placed_item_rows(placed_items_);
    if (player != nullptr) {
        metadata["player"] = player_metadata(*player);
    }
    return metadata;
}

void Scene::commit_world_metadata_if_due() {
    ChunkSnapshotSaver& saver = chunk_manager_.chunk_snapshot_saver();
    if (!saver.holds_saves_for_world_metadata() || (!saver.saves_wait_for_world_metadata() && !world_metadata_due_) ||
        !saver.every_needed_save_queued()) {
        return;
    }
    saver.queue_world_metadata_commit();
    world_metadata_due_ = false;
}

void Scene::save_world(const Player* player, bool wait_for_chunk_saves) {
    const bool committed_with_chunks = chunk_manager_.chunk_snapshot_saver().holds_saves_for_world_metadata();
    if (wait_for_chunk_saves) {
        if (committed_with_chunks) {
            // The pages first: the commit below writes "world.json", which a failed page save
            // must not be followed by. The flush then commits every edit with the record it
            // belongs to, also after a failed save (whose error it logs).
            mob_manager_.flush_persistent_state_saves();
            chunk_manager_.flush_pending_materialized_chunk_snapshots();
            world_metadata_due_ = false;
        } else {
            chunk_manager_.flush_pending_materialized_chunk_snapshots();
            mob_manager_.flush_persistent_state_saves();
        }
    } else {
        chunk_manager_.queue_materialized_chunk_snapshot_saves(chunk_manager_.max_snapshot_save_queue_items_per_update());
        mob_manager_.queue_persistent_state_saves();
        if (committed_with_chunks) {
            world_metadata_due_ = true;
            commit_world_metadata_if_due();
            log_info(fmt::format("World save queued: {}", save_manager_->world_dir().string()));
            return;
        }
    }
    if (save_manager_ == nullptr) {
        return;
    }
    save_manager_->save_world_metadata(build_world_metadata(player != nullptr ? player : player_));
    const std::string location = save_manager_->world_dir().string();
    log_info(wait_for_chunk_saves ? fmt::format("World saved: {}", location)
                                  : fmt::format("World save queued: {}", location));
}

void Scene::restore_world_metadata(const nlohmann::ordered_json& metadata) {
    if (!metadata_holds_saved_play(metadata)) {
        return;
    }
    restore_mobs(metadata);
    restore_placed_items(metadata);
    const double seconds = metadata.contains("weather_time") ? saved_seconds(metadata, "weather_time")
                                                               : saved_seconds(metadata, "world_time");
    set_world_time(seconds);
}

void Scene::restore_placed_items(const nlohmann::ordered_json& metadata) {
    placed_items_.restore(placed_items_of(metadata));
}

void Scene::restore_mobs(const nlohmann::ordered_json& metadata) {
    if (!metadata_keeps_mobs_inside(metadata)) {
        mob_manager_.restore_from_storage();
        return;
    }
    // The legacy form keeps the mobs inside "world.json": they move to pages, and the file is
    // rewritten without them at once, before anything else is restored.
    std::vector<nlohmann::ordered_json> rows;
    if (const auto mobs = metadata.find("mobs"); mobs != metadata.end()) {
        if (!mobs->is_array()) {
            throw SaveLoadError("World metadata has an invalid mobs list.");
        }
        rows.assign(mobs->begin(), mobs->end());
    }
    mob_manager_.restore_from_metadata(rows, save_manager_ != nullptr);
    if (save_manager_ == nullptr) {
        return;
    }
    mob_manager_.flush_persistent_state_saves();
    save_manager_->save_world_metadata(metadata_with_mobs_in_pages(metadata));
}

}  // namespace voxmire
