#include "world/world_metadata.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/value_conversion.hpp"
#include "world/save_files.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON integer as a signed value; an unsigned one beyond the signed range saturates, which
// keeps it greater than every version this build knows.
std::int64_t integer_value(const Json& value) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return value.get<std::int64_t>();
}

}  // namespace

bool metadata_keeps_mobs_inside(const Json& metadata) {
    const Json* version = member(metadata, "mob_storage_version");
    return version == nullptr || version->is_null() || to_whole_number(*version) != MOB_STORAGE_FORMAT_VERSION;
}

Json metadata_with_mobs_in_pages(const Json& metadata) {
    Json rewritten = metadata;
    rewritten.erase("mobs");
    rewritten["mob_storage_version"] = MOB_STORAGE_FORMAT_VERSION;
    return rewritten;
}

WorldMetadataValidator::WorldMetadataValidator(std::string world_name, std::int64_t chunk_size)
    : world_name_(std::move(world_name)), chunk_size_(chunk_size) {}

void WorldMetadataValidator::validate(const Json& metadata) const {
    const Json* format_version = member(metadata, "format_version");
    if (format_version == nullptr || !format_version->is_number_integer()) {
        throw SaveLoadError("World metadata field 'format_version' must be an integer.");
    }
    const std::int64_t stored_version = integer_value(*format_version);
    if (stored_version != WORLD_FORMAT_VERSION) {
        throw UnsupportedWorldFormatError(stored_version, WORLD_FORMAT_VERSION);
    }
    const Json* name = member(metadata, "world_name");
    if (name == nullptr || !name->is_string() || name->get<std::string>() != world_name_) {
        throw SaveLoadError(fmt::format("World metadata name mismatch: expected='{}', stored={}.", world_name_,
                                        name == nullptr ? "None" : json_literal_text(*name)));
    }
    const Json* chunk_size = member(metadata, "chunk_size");
    if (chunk_size == nullptr || !chunk_size->is_number_integer()) {
        throw SaveLoadError("World metadata field 'chunk_size' must be an integer.");
    }
    if (chunk_size->is_number_unsigned() ? chunk_size->get<std::uint64_t>() != static_cast<std::uint64_t>(chunk_size_)
                                         : chunk_size->get<std::int64_t>() != chunk_size_) {
        throw SaveLoadError(fmt::format("World metadata chunk size mismatch: expected={}, stored={}.", chunk_size_,
                                        chunk_size->dump()));
    }
    const Json* mob_storage = member(metadata, "mob_storage_version");
    if (mob_storage != nullptr && !mob_storage->is_null() &&
        !(mob_storage->is_number_integer() && integer_value(*mob_storage) == MOB_STORAGE_FORMAT_VERSION)) {
        throw SaveLoadError(fmt::format("Unsupported mob storage version: {}.", json_literal_text(*mob_storage)));
    }
}

}  // namespace voxmire
