// World metadata holding many placed items as the game writes them, for the tests and benchmarks
// of the world.json size cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "world/save_files.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire::testing {

// Metadata of the world `world_name` holding `rows` placed items, completed as the manager
// completes it.
inline nlohmann::ordered_json metadata_with_placed_items(std::size_t rows, const std::string& world_name) {
    using Json = nlohmann::ordered_json;
    Json items = Json::array();
    for (std::size_t index = 0; index < rows; ++index) {
        const auto coordinate = static_cast<std::int64_t>(index) * 7919 - 1000000;
        items.push_back(Json{{"item", "torch"}, {"cell", {coordinate, 64, -coordinate}}, {"attached_face", {0, 1, 0}}});
    }
    return Json{{"seed", 5},         {"generator_version", 1}, {"world_time", 12.5}, {"mob_storage_version", 1},
                {"placed_items", items}, {"format_version", 2}, {"world_name", world_name}, {"chunk_size", 16}};
}

// The most placed items whose world.json, as the game writes it, still fits the cap.
inline std::size_t placed_items_at_the_cap(const std::string& world_name) {
    // A row takes between 128 and 256 bytes.
    std::size_t fits = WORLD_METADATA_MAX_BYTES / 256;
    std::size_t over = WORLD_METADATA_MAX_BYTES / 128;
    while (over - fits > 1) {
        const std::size_t middle = fits + (over - fits) / 2;
        (save_json_text(metadata_with_placed_items(middle, world_name)).size() <= WORLD_METADATA_MAX_BYTES ? fits
                                                                                                          : over) =
            middle;
    }
    return fits;
}

}  // namespace voxmire::testing
