// The rules of a world's "world.json": its version constants and the validation that every
// load and every save applies before the object is trusted or written.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace voxmire {

inline constexpr std::int64_t WORLD_FORMAT_VERSION = 2;
inline constexpr std::int64_t MOB_STORAGE_FORMAT_VERSION = 1;

// Whether the record still keeps its mobs inside itself (no "mob_storage_version"): the opening
// then moves them to their pages and at once rewrites the record as
// metadata_with_mobs_in_pages gives it, the one save that copies the loaded record.
bool metadata_keeps_mobs_inside(const nlohmann::ordered_json& metadata);
// The record without "mobs", with the mob storage version set.
nlohmann::ordered_json metadata_with_mobs_in_pages(const nlohmann::ordered_json& metadata);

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
