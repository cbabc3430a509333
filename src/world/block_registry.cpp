/*
 * Reads the block texture atlas's JSON and turns it into lookup tables for rendering: texture
 * rectangles per block face and per breaking stage, and emissive material values per block.
 * Textures are named "group.key" and found under blocks, then the group, then its textures object,
 * each holding uv_start and uv_end pairs. A texture the block definitions need but the atlas lacks
 * throws LookupError, and a malformed pair throws ArgumentError. Each table builder loads and
 * parses the file itself.
 */
#include "world/block_registry.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "utils/errors.hpp"
#include "core/paths.hpp"

namespace voxmire {

namespace {

const nlohmann::json* find_texture(const nlohmann::json& atlas, std::string_view texture_name) {
    // The name is split at the first dot: "grass.top" is group "grass" and key "top", and "a.b.c"
    // is group "a" and key "b.c". A missing level gives null, not an error.
    const std::size_t dot = texture_name.find('.');
    if (dot == std::string_view::npos || !atlas.is_object()) {
        return nullptr;
    }
    const std::string group(texture_name.substr(0, dot));
    const std::string key(texture_name.substr(dot + 1));
    const auto blocks = atlas.find("blocks");
    if (blocks == atlas.end() || !blocks->is_object()) {
        return nullptr;
    }
    const auto group_entry = blocks->find(group);
    if (group_entry == blocks->end() || !group_entry->is_object()) {
        return nullptr;
    }
    const auto textures = group_entry->find("textures");
    if (textures == group_entry->end() || !textures->is_object()) {
        return nullptr;
    }
    const auto texture = textures->find(key);
    return texture == textures->end() ? nullptr : &*texture;
}

std::array<float, 2> read_uv_pair(const nlohmann::json& texture, const char* key, std::string_view texture_name) {
    const auto pair = texture.is_object() ? texture.find(key) : texture.end();
    if (pair == texture.end() || !pair->is_array() || pair->size() != 2 || !(*pair)[0].is_number() ||
        !(*pair)[1].is_number()) {
        throw ArgumentError(
            fmt::format("Texture '{}' in the atlas JSON needs \"{}\" as a pair of numbers.", texture_name, key));
    }
    // Integer and float JSON numbers both convert through double before narrowing to float.
    return {static_cast<float>((*pair)[0].get<double>()), static_cast<float>((*pair)[1].get<double>())};
}

}  // namespace

std::filesystem::path atlas_image_path() {
    return resource_path("assets", "textures", "atlasses", "texture_atlas.png");
}

std::filesystem::path atlas_json_path() {
    return resource_path("assets", "textures", "atlasses", "blocks.json");
}

nlohmann::json load_atlas_metadata(const std::filesystem::path& path) {
    const std::string text = read_file_bytes(path);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw ArgumentError(fmt::format("Atlas JSON '{}' is not valid JSON: {}", path.string(), error.what()));
    }
}

AtlasRect atlas_rect_for_texture(const nlohmann::json& atlas, std::string_view texture_name) {
    const nlohmann::json* texture = find_texture(atlas, texture_name);
    if (texture == nullptr) {
        throw LookupError(fmt::format(
            "Texture '{}' is required by the block registry but is missing from the atlas JSON.", texture_name));
    }
    const auto start = read_uv_pair(*texture, "uv_start", texture_name);
    const auto end = read_uv_pair(*texture, "uv_end", texture_name);
    return {start[0], start[1], end[0], end[1]};
}

AtlasRect atlas_fallback_rect(const nlohmann::json& atlas) {
    // Tries stone.all, then dirt.all, and otherwise uses the whole atlas from 0,0 to 1,1.
    for (std::string_view name : {std::string_view("stone.all"), std::string_view("dirt.all")}) {
        if (find_texture(atlas, name) != nullptr) {
            return atlas_rect_for_texture(atlas, name);
        }
    }
    return {0.0F, 0.0F, 1.0F, 1.0F};
}

std::vector<AtlasRect> build_block_face_uv_table(const std::filesystem::path& path) {
    const nlohmann::json atlas = load_atlas_metadata(path);
    // Rows for ids with no block definition keep the fallback rectangle.
    std::vector<AtlasRect> table(BLOCK_FACE_UV_ROW_COUNT, atlas_fallback_rect(atlas));
    // The first FACE_COUNT rows, the ones id 0 would use, are cleared to an empty rectangle.
    for (int face = 0; face < FACE_COUNT; ++face) {
        table[static_cast<std::size_t>(face)] = AtlasRect{};
    }
    for (const BlockDefinition& block : BLOCK_DEFINITIONS) {
        if (block.block_id == BlockType::AIR) {
            continue;
        }
        for (int face = 0; face < FACE_COUNT; ++face) {
            const std::string_view face_name = FACE_NAMES[static_cast<std::size_t>(face)];
            // The row is the id times FACE_COUNT plus the face: block 3, face 2 lands in row 3 *
            // FACE_COUNT + 2. A single missing texture fails the whole table.
            table[static_cast<std::size_t>(block_id(block.block_id) * FACE_COUNT + face)] =
                atlas_rect_for_texture(atlas, *block.texture_name_for_face(face_name));
        }
    }
    return table;
}

std::array<AtlasRect, BREAKING_STAGE_COUNT> build_destroy_stage_uv_table(const std::filesystem::path& path) {
    const nlohmann::json atlas = load_atlas_metadata(path);
    std::array<AtlasRect, BREAKING_STAGE_COUNT> table{};
    for (int stage = 0; stage < BREAKING_STAGE_COUNT; ++stage) {
        // Stages are named destroy.stage_0 upward, and every one must exist in the atlas.
        table[static_cast<std::size_t>(stage)] = atlas_rect_for_texture(atlas, fmt::format("destroy.stage_{}", stage));
    }
    return table;
}

std::array<std::array<float, 4>, BLOCK_MATERIAL_ROW_COUNT> build_block_emissive_material_table() {
    std::array<std::array<float, 4>, BLOCK_MATERIAL_ROW_COUNT> table{};
    for (const BlockDefinition& block : BLOCK_DEFINITIONS) {
        if (block.is_emissive) {
            // RGB goes in the first three slots and the range in the fourth; rows of non-emissive
            // blocks stay all zero.
            table[block_id(block.block_id)] = {
                static_cast<float>(block.emissive_color[0]), static_cast<float>(block.emissive_color[1]),
                static_cast<float>(block.emissive_color[2]), static_cast<float>(block.emissive_range)};
        }
    }
    return table;
}

}  // namespace voxmire
