/*
 * Reads and checks the JSON object of a world's metadata: small lookups turn members into signed
 * integers or whole-number triples, the placed-item readers build PlacedItem values from the
 * "placed_items" rows and refuse a bad row by its index, the mob-storage helpers decide whether
 * mobs still live inside the record and rewrite it without them, and WorldMetadataValidator checks
 * the fixed members in order and throws on the first that fails. Every function takes the object
 * read-only and returns a result or throws.
 */
#include "world/world_metadata.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/value_conversion.hpp"
#include "world/item_registry.hpp"
#include "world/placed_item.hpp"
#include "world/save_files.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

// Null when the key is absent, so callers can tell a missing member from one that holds JSON null.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON integer as a signed value; an unsigned one beyond the signed range saturates, which
// keeps it greater than every version this build knows.
std::int64_t integer_value(const Json& value) {
    // Reading such a value as int64 would wrap it to a negative number; for example, a stored 2^63
    // becomes INT64_MAX, so validate reports it as unsupported with a huge stored version.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return value.get<std::int64_t>();
}

// Three whole numbers (a fractional value cut toward zero), or none.
std::optional<std::array<std::int64_t, 3>> whole_number_triple(const Json& row, const char* key) {
    const auto value = row.find(key);
    // A list of two or four numbers is refused whole, not padded or cut.
    if (value == row.end() || !value->is_array() || value->size() != 3) {
        return std::nullopt;
    }
    std::array<std::int64_t, 3> triple{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::optional<std::int64_t> number = to_whole_number((*value)[axis]);
        if (!number) {
            return std::nullopt;
        }
        triple[axis] = *number;
    }
    return triple;
}

// One row of "placed_items". An item that cannot be placed, or a face it does not allow, would
// break the box build later, so such rows are refused here with the row named.
PlacedItem placed_item_from_row(const Json& row, std::size_t index) {
    // Builds the exception without throwing it, so each check below reads as one throw with its
    // own reason.
    const auto refuse = [&](const std::string& what) {
        return SaveLoadError(fmt::format("Placed item row {} {}: {}.", index, what, json_literal_text(row)));
    };
    if (!row.is_object()) {
        throw refuse("is not an object");
    }
    const auto name = row.find("item");
    // A missing "item", a non-string value or an unknown name all leave the definition null and
    // share one message.
    const ItemDefinition* definition =
        name != row.end() && name->is_string() ? find_item_by_name(name->get<std::string>()) : nullptr;
    if (definition == nullptr) {
        throw refuse("names no item");
    }
    if (!definition->is_placeable) {
        throw refuse("holds an item that cannot be placed");
    }
    const std::optional<std::array<std::int64_t, 3>> cell = whole_number_triple(row, "cell");
    if (!cell) {
        throw refuse("has an invalid cell");
    }
    const std::optional<std::array<std::int64_t, 3>> face = whole_number_triple(row, "attached_face");
    const auto allowed = definition->allowed_attached_faces;
    // An absent or malformed face leaves matching at end(), so it is refused with the same message
    // as a face the item does not allow.
    const auto matching = face ? std::find_if(allowed.begin(), allowed.end(),
                                              [&](const AttachedFace& candidate) {
                                                  return candidate.x == (*face)[0] && candidate.y == (*face)[1] &&
                                                         candidate.z == (*face)[2];
                                              })
                               : allowed.end();
    if (matching == allowed.end()) {
        throw refuse("has a face its item does not allow");
    }
    // The face is copied from the definition's own entry, not from the row's numbers.
    return PlacedItem{definition->item_id, WorldCell{(*cell)[0], (*cell)[1], (*cell)[2]}, *matching};
}

}  // namespace

bool metadata_holds_saved_play(const Json& metadata) {
    // A non-object record or "world_time": null both count as no saved play.
    const Json* world_time = metadata.is_object() ? member(metadata, "world_time") : nullptr;
    return world_time != nullptr && !world_time->is_null();
}

void check_placed_item_count(const Json& metadata) {
    const Json* rows = metadata.is_object() ? member(metadata, "placed_items") : nullptr;
    // An absent or non-list member passes here; placed_items_of is what requires the list.
    if (rows != nullptr && rows->is_array() && rows->size() > WORLD_PLACED_ITEMS_MAX) {
        throw SaveLoadError(fmt::format("World metadata holds {} placed items, more than the {} a world can hold.",
                                        rows->size(), WORLD_PLACED_ITEMS_MAX));
    }
}

std::vector<PlacedItem> placed_items_of(const Json& metadata) {
    const Json* rows = metadata.is_object() ? member(metadata, "placed_items") : nullptr;
    if (rows == nullptr || !rows->is_array()) {
        throw SaveLoadError("World metadata must contain a placed_items list.");
    }
    // The count is checked before any row is read, so the reserve below never exceeds
    // WORLD_PLACED_ITEMS_MAX.
    check_placed_item_count(metadata);
    std::vector<PlacedItem> items;
    items.reserve(rows->size());
    for (std::size_t index = 0; index < rows->size(); ++index) {
        // Rows are read in order and the first bad row throws, so a partial list is never
        // returned.
        items.push_back(placed_item_from_row((*rows)[index], index));
    }
    return items;
}

bool metadata_keeps_mobs_inside(const Json& metadata) {
    const Json* version = member(metadata, "mob_storage_version");
    // True for an absent or null version, and for any value to_whole_number does not turn into
    // MOB_STORAGE_FORMAT_VERSION, such as 0 or a string.
    return version == nullptr || version->is_null() || to_whole_number(*version) != MOB_STORAGE_FORMAT_VERSION;
}

Json metadata_with_mobs_in_pages(const Json& metadata) {
    Json rewritten = metadata;
    // Works on a copy; the remaining members keep their order in the ordered JSON, and an existing
    // version key is overwritten in place.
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
    // The type check above refuses a float, so a stored 2.0 fails as "must be an integer" before
    // any version comparison.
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
    // Each side is compared in the stored value's own type, so a huge unsigned value is compared
    // as unsigned and never wraps to a negative number that could match.
    if (chunk_size->is_number_unsigned() ? chunk_size->get<std::uint64_t>() != static_cast<std::uint64_t>(chunk_size_)
                                         : chunk_size->get<std::int64_t>() != chunk_size_) {
        throw SaveLoadError(fmt::format("World metadata chunk size mismatch: expected={}, stored={}.", chunk_size_,
                                        chunk_size->dump()));
    }
    const Json* mob_storage = member(metadata, "mob_storage_version");
    // Absent or null is accepted, since the older layout has no version; any other value must be
    // an integer equal to the current one.
    if (mob_storage != nullptr && !mob_storage->is_null() &&
        !(mob_storage->is_number_integer() && integer_value(*mob_storage) == MOB_STORAGE_FORMAT_VERSION)) {
        throw SaveLoadError(fmt::format("Unsupported mob storage version: {}.", json_literal_text(*mob_storage)));
    }
}

}  // namespace voxmire
