// Loading or creating the chosen world at start-up, once the world's save manager exists and
// before the renderer and the scene are built: the stored seed of an existing world wins over
// the selected one, a world of an older format is moved aside and created anew, and every other load
// failure stops the start-up with the folder untouched.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace voxmire {

class WorldSaveManager;

inline constexpr std::array<double, 3> DEFAULT_PLAYER_ORIGIN = {0.0, 25.0, 5.0};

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
    // save manager, ArgumentError for a missing or unconvertible seed or position.
    static WorldStartupState load_or_create(WorldSaveManager& save_manager, std::int64_t selected_seed);
};

}  // namespace voxmire
