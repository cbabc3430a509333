#include "world/world_session.hpp"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "core/atomic_file.hpp"
#include "core/logger.hpp"
#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"
#include "core/world_names.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/placed_item.hpp"
#include "world/region_file.hpp"
#include "world/save_files.hpp"
#include "world/world_folder_rules.hpp"
#include "world/world_metadata.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

Json new_world_metadata(std::int64_t seed) {
    return Json{{"seed", seed},
                {"generator_version", 1},
                {"world_time", 0.0},
                {"mob_storage_version", MOB_STORAGE_FORMAT_VERSION},
                {"placed_items", Json::array()}};
}

Json load_or_create_metadata(WorldSaveManager& save_manager, std::int64_t selected_seed) {
    if (save_manager.world_metadata_exists()) {
        try {
            return save_manager.load_world_metadata();
        } catch (const UnsupportedWorldFormatError& error) {
            if (error.stored_version > error.expected_version) {
                throw;
            }
            log_to_channel(LogLevel::Warning,
                           fmt::format("Resetting world '{}' from format {} to {}.", save_manager.world_name(),
                                       error.stored_version, error.expected_version));
            save_manager.reset_world(error.stored_version);
        }
    }
    save_manager.save_world_metadata(new_world_metadata(selected_seed));
    return save_manager.load_world_metadata();
}

std::array<double, 3> player_position(const std::optional<Json>& player) {
    if (!player) {
        return DEFAULT_PLAYER_ORIGIN;
    }
    const auto position = player->find("position");
    if (position == player->end() || !position->is_array() || position->size() != 3) {
        return DEFAULT_PLAYER_ORIGIN;
    }
    std::array<double, 3> result{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = to_float((*position)[i]);
        if (!value) {
            throw ArgumentError(
                fmt::format("World metadata player position must hold finite numbers: {}", position->dump()));
        }
        result[i] = *value;
    }
    if (std::any_of(result.begin(), result.end(),
                    [](double value) { return std::fabs(value) > MAX_SAVED_PLAYER_COORDINATE; })) {
        throw SaveLoadError(fmt::format("World metadata field 'player.position' must hold numbers from {} to {}: {}.",
                                        format_float(-MAX_SAVED_PLAYER_COORDINATE),
                                        format_float(MAX_SAVED_PLAYER_COORDINATE), json_literal_text(*position)));
    }
    return result;
}

// Refused here, where the file is read, rather than late in play: a time too large for a 1/60 s
// step to change it would freeze the day cycle. Negative times are clamped by the scene.
void check_saved_time(const Json& metadata, const char* key) {
    const auto found = metadata.find(key);
    if (found == metadata.end() || found->is_null()) {
        return;
    }
    const std::optional<double> seconds = to_float(*found);
    if (!seconds || *seconds > MAX_SAVED_WORLD_TIME_SECONDS) {
        throw SaveLoadError(fmt::format("World metadata field '{}' must be a number of at most {} seconds: {}.", key,
                                        format_float(MAX_SAVED_WORLD_TIME_SECONDS), json_literal_text(*found)));
    }
}

// The one save that copies the loaded record rather than rebuilding it: the opening of a world
// that keeps its mobs inside moves them to pages and rewrites the record, which may grow (by the
// storage version). Judged here at the size that rewrite would write.
void check_mob_page_rewrite_fits(const Json& metadata) {
    if (!metadata_keeps_mobs_inside(metadata)) {
        return;
    }
    const std::size_t size = save_json_text(metadata_with_mobs_in_pages(metadata)).size();
    if (size > WORLD_METADATA_MAX_BYTES) {
        throw SaveLoadError(
            fmt::format("World metadata would be {} bytes once its mobs move to their pages, larger than {} bytes.",
                        size, WORLD_METADATA_MAX_BYTES));
    }
}

WorldStartupState startup_state_of(Json metadata, const PlayerRecordCheck& check_player) {
    WorldStartupState state;
    state.metadata = std::move(metadata);
    const auto seed = state.metadata.find("seed");
    if (seed == state.metadata.end()) {
        throw ArgumentError("World metadata is missing required field 'seed'.");
    }
    const auto seed_value = to_whole_number(*seed);
    if (!seed_value) {
        throw ArgumentError(fmt::format("World metadata field 'seed' must be a whole number: {}", seed->dump()));
    }
    state.seed = *seed_value;
    if (const auto player = state.metadata.find("player"); player != state.metadata.end() && player->is_object()) {
        state.player_metadata = *player;
    }
    check_saved_time(state.metadata, "world_time");
    check_saved_time(state.metadata, "weather_time");
    // Every play save rebuilds the record from the game's state, and the cap holds that record
    // with WORLD_PLACED_ITEMS_MAX items and every other member at its longest, so more items than
    // play can place are refused here rather than by a save late in play. The rows the scene will
    // restore are judged here too: a refusal after the opening would come after its changes.
    check_placed_item_count(state.metadata);
    if (metadata_holds_saved_play(state.metadata)) {
        placed_items_of(state.metadata);
    }
    check_mob_page_rewrite_fits(state.metadata);
    state.player_position = player_position(state.player_metadata);
    if (check_player && state.player_metadata) {
        check_player(*state.player_metadata);
    }
    return state;
}

// The nearest folder that exists on the way up from `path`, and the entry in it that leads there.
std::pair<std::filesystem::path, std::filesystem::path> nearest_existing_folder(const std::filesystem::path& path) {
    std::filesystem::path entry = path;
    std::error_code error;
    while (entry.has_relative_path() &&
           std::filesystem::symlink_status(entry.parent_path(), error).type() == std::filesystem::file_type::not_found) {
        entry = entry.parent_path();
    }
    return {entry.parent_path(), entry};
}

// Every save writes into the world folder, "regions" and "mobs": a world copied from read-only
// media would open and then fail every save. Each is judged by creating and removing a file of
// the game's own naming, which a crash between the two leaves as a leftover the next opening
// removes; a folder not there yet by the folder that would hold it.
void check_world_folder_writable(const std::filesystem::path& world_dir) {
    namespace fs = std::filesystem;
    const auto probe = [](const fs::path& folder, const fs::path& target) {
        if (const std::error_code error = probe_temporary_file(target)) {
            throw SaveLoadError(
                fmt::format("The world folder {} cannot be written: {}", folder.string(), error.message()));
        }
    };
    std::error_code error;
    if (fs::symlink_status(world_dir, error).type() == fs::file_type::not_found) {
        const auto [folder, entry] = nearest_existing_folder(world_dir);
        probe(folder, entry);
        return;
    }
    probe(world_dir, world_dir / WORLD_METADATA_FILE_NAME);
    const fs::path regions = world_dir / REGIONS_FOLDER_NAME;
    if (fs::symlink_status(regions, error).type() != fs::file_type::not_found) {
        probe(regions, regions / region_file_name({0, 0, 0}));
    }
    const fs::path mobs = world_dir / MOBS_FOLDER_NAME;
    if (fs::symlink_status(mobs, error).type() != fs::file_type::not_found) {
        probe(mobs, mob_state_page_path(mobs, 0));
    }
}

}  // namespace

WorldStartupState WorldSession::load_or_create(WorldSaveManager& save_manager, std::int64_t selected_seed,
                                                const PlayerRecordCheck& check_player) {
    return startup_state_of(load_or_create_metadata(save_manager, selected_seed), check_player);
}

void WorldSession::check_can_open(const std::filesystem::path& save_root, std::string_view world_name,
                                  std::int64_t chunk_size, const PlayerRecordCheck& check_player) {
    const std::string name = WorldNameValidator::validate(world_name);
    const std::filesystem::path world_dir = save_root / name;
    // First, before anything opens an entry: a FIFO among them must not stall the menu.
    check_world_folder_entries(world_dir);
    check_world_folder_not_in_use(world_dir);
    check_world_folder_writable(world_dir);
    check_world_folder_readable(world_dir);
    // The world the opening would load: a pending commit's world.json once its moves are made.
    const std::filesystem::path metadata_path = world_metadata_path_after_opening(world_dir);
    std::error_code missing;
    if (std::filesystem::symlink_status(metadata_path, missing).type() == std::filesystem::file_type::not_found) {
        return;
    }
    Json metadata;
    try {
        metadata = read_world_metadata(metadata_path, WorldMetadataValidator(name, chunk_size));
    } catch (const UnsupportedWorldFormatError& error) {
        if (error.stored_version > error.expected_version) {
            throw;
        }
        return;
    }
    startup_state_of(std::move(metadata), check_player);
}

}  // namespace voxmire
