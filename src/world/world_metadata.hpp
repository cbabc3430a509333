// The rules of a world's "world.json": its version constants and the validation that every
// load and every save applies before the object is trusted or written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace voxmire {

struct PlacedItem;

inline constexpr std::int64_t WORLD_FORMAT_VERSION = 2;
inline constexpr std::int64_t MOB_STORAGE_FORMAT_VERSION = 1;

// Whether the record still keeps its mobs inside itself (no "mob_storage_version"): the opening
// then moves them to their pages and at once rewrites the record as
// metadata_with_mobs_in_pages gives it, the one save that copies the loaded record.
bool metadata_keeps_mobs_inside(const nlohmann::ordered_json& metadata);
// The record without "mobs", with the mob storage version set.
nlohmann::ordered_json metadata_with_mobs_in_pages(const nlohmann::ordered_json& metadata);

// Whether the record holds a game in play (a "world_time" that is not null): only then does the
// scene restore its mobs, placed items and time from it.
bool metadata_holds_saved_play(const nlohmann::ordered_json& metadata);
// SaveLoadError "World metadata holds {n} placed items, more than the {WORLD_PLACED_ITEMS_MAX} a
// world can hold." when "placed_items" is a list longer than that.
void check_placed_item_count(const nlohmann::ordered_json& metadata);
// The items of "placed_items", in file order. SaveLoadError "World metadata must contain a
// placed_items list." without the list, check_placed_item_count's error, and "Placed item row
// {index} {what is wrong}: {row}." for a row naming no placeable item, an invalid cell (three
// whole numbers; a fraction is cut toward zero) or a face its item does not allow. Shared by the
// scene's restore and the launch check, so that a world the check approves restores.
std::vector<PlacedItem> placed_items_of(const nlohmann::ordered_json& metadata);

class WorldMetadataValidator {
public:
    WorldMetadataValidator(std::string world_name, std::int64_t chunk_size);

    // Checks "format_version", "world_name", "chunk_size" and "mob_storage_version" in that
    // order; throws SaveLoadError (UnsupportedWorldFormatError for an integer version other
    // than 2) with the message of the first rule that fails. Other members are not checked.
    void validate(const nlohmann::ordered_json& metadata) const;

private:
    std::string world_name_;
    std::int64_t chunk_size_;
};

}  // namespace voxmire
