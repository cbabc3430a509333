// Loading or creating the chosen world at start-up, once the world's save manager exists and
// before the renderer and the scene are built: the stored seed of an existing world wins over
// the selected one, a world of an older format is moved aside and created anew, and every other load
// failure stops the start-up with the folder untouched.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <optional>

#include <nlohmann/json.hpp>

namespace voxmire {

class WorldSaveManager;

inline constexpr std::array<double, 3> DEFAULT_PLAYER_ORIGIN = {0.0, 25.0, 5.0};
// The largest saved values a world may hold. Up to 1e12 s a 1/60 s step still advances the time
// by that step within 1 % (far beyond, the day cycle stands still); beyond 1e7 blocks the
// player's 32-bit float position cannot take a walking step, so no play gets there.
inline constexpr double MAX_SAVED_WORLD_TIME_SECONDS = 1.0e12;
inline constexpr double MAX_SAVED_PLAYER_COORDINATE = 1.0e7;

// Checks the saved "player" record with the rules of the layers above the world (the inventory's
// rows); throws SaveLoadError naming what it refuses.
using PlayerRecordCheck = std::function<void(const nlohmann::ordered_json& player)>;

struct WorldStartupState {
    // The validated content of world.json.
    nlohmann::ordered_json metadata;
    std::int64_t seed = 0;
    std::array<double, 3> player_position = DEFAULT_PLAYER_ORIGIN;
    // The "player" member when it is an object.
    std::optional<nlohmann::ordered_json> player_metadata;
};

class WorldSession {
public:
    WorldSession() = delete;
    // Main thread, once, before any loader or saver thread exists (a reset moves the world
    // folder aside). Errors pass to the caller: SaveLoadError and UnsupportedWorldFormatError of the
    // save manager, ArgumentError for a missing or unconvertible seed or position, SaveLoadError
    // naming the field for a "world_time" or "weather_time" beyond MAX_SAVED_WORLD_TIME_SECONDS
    // (or no number), a position element beyond MAX_SAVED_PLAYER_COORDINATE, SaveLoadError "World
    // metadata holds {n} placed items, more than the {WORLD_PLACED_ITEMS_MAX} a world can hold.",
    // SaveLoadError "World metadata would be {n} bytes once its mobs move to their pages, larger
    // than {WORLD_METADATA_MAX_BYTES} bytes." for a record that keeps its mobs inside, and what
    // `check_player` refuses of the player record.
    static WorldStartupState load_or_create(WorldSaveManager& save_manager, std::int64_t selected_seed,
                                            const PlayerRecordCheck& check_player = {});
    // Read only, before the world's save manager exists, so that a refused world is left as it
    // was: throws what opening the world `world_name` under `save_root` and load_or_create
    // would throw (an invalid name, a world folder or an entry of it that is not what it claims,
    // a world another running game holds, more placed items than a world holds, a record whose
    // mobs cannot move to their pages, a world folder, "regions" or "mobs" that cannot be
    // written, with SaveLoadError "The world folder {folder} cannot be written: {cause}" (a folder
    // not there yet judged by the folder that would hold it), one of them that cannot be listed,
    // or a region file, mob page, commit list or staged file that cannot be read, as
    // check_world_folder_readable and read_pending_save_commit refuse them, a world.json that is
    // unreadable, invalid or of a newer format, a seed or player position that does not
    // convert). The write check creates and removes a file of the game's own temporary naming in
    // each folder, leaving none. The world.json judged is the one the opening would load: the
    // one a usable pending commit list stages, when there is one. A world that does not exist
    // yet, and one of an older format (which load_or_create moves aside), pass.
    // Main thread.
    static void check_can_open(const std::filesystem::path& save_root, std::string_view world_name,
                               std::int64_t chunk_size, const PlayerRecordCheck& check_player = {});
};

}  // namespace voxmire
