// The block vocabulary: the ids every chunk voxel holds, the block table with its physical and
// visual properties, the predicates every subsystem asks, and the GPU tables the renderer builds
// from the table and the atlas description "blocks.json".
//
// Ids and names are part of the save format (region files store ids, "world.json" stores
// names): rows may be added, never renumbered or renamed. Everything here is constant; the
// predicates accept any integer id and answer ids without a row (23 to 255, and beyond) too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "utils/color_utils.hpp"

namespace voxmire {

inline constexpr int EMPTY_BLOCK_ID = 0;
inline constexpr int MAX_BLOCK_ID = 255;
inline constexpr int FACE_COUNT = 6;
inline constexpr int BREAKING_STAGE_COUNT = 10;
// Face index 0 to 5 = +X, -X, +Y, -Y, +Z, -Z; the shader programs derive the same index.
inline constexpr std::array<std::string_view, FACE_COUNT> FACE_NAMES = {"east", "west",  "top",
                                                                        "bottom", "south", "north"};
// The faces a "side" texture covers.
inline constexpr std::array<std::string_view, 4> SIDE_FACE_NAMES = {"east", "west", "north", "south"};
inline constexpr double DEFAULT_BLOCK_BREAK_SECONDS = 0.75;
inline constexpr int CROSS_PLANE_BLOCK_MASK_WORD_COUNT = (MAX_BLOCK_ID + 32) / 32;
inline constexpr int COLLISION_FLAG_COLLIDABLE = 1;
inline constexpr int COLLISION_FLAG_LIQUID = 2;

enum class BlockRenderModel : std::uint8_t {
    CUBE = 0,
    CROSS_PLANE = 1,  // two crossed cut-out planes
};
inline constexpr BlockRenderModel BLOCK_RENDER_MODEL_CUBE = BlockRenderModel::CUBE;
inline constexpr BlockRenderModel BLOCK_RENDER_MODEL_CROSS_PLANE = BlockRenderModel::CROSS_PLANE;

enum class BlockType : std::uint8_t {
    AIR = 0,
    GRASS = 1,
    DIRT = 2,
    STONE = 3,
    LAVA = 4,
    WATER = 5,
    SAND = 6,
    GRAVEL = 7,
    SNOW = 8,
    ICE = 9,
    OAK_LOG = 10,
    OAK_LEAVES = 11,
    ANDESITE = 12,
    DIORITE = 13,
    GRANITE = 14,
    COBBLESTONE = 15,
    SANDSTONE = 16,
    PODZOL = 17,
    SNOW_BLOCK = 18,
    PACKED_ICE = 19,
    FAIR_GRASS = 20,
    LAMP = 21,
    TALL_GRASS = 22,
};

constexpr std::uint8_t block_id(BlockType type) {
    return static_cast<std::uint8_t>(type);
}

// One (face key, atlas texture name) pair. Keys are "top", "bottom", "side", "all" or a face
// name; a texture name is an atlas group and key joined by a dot ("log.oak_top").
struct FaceTexture {
    std::string_view face;
    std::string_view texture;

    friend constexpr bool operator==(const FaceTexture&, const FaceTexture&) = default;
};

// The face textures of a block in insertion order; the inventory icon falls back to the first.
struct FaceTextures {
    std::array<FaceTexture, 3> entries{};
    std::size_t count = 0;

    constexpr const FaceTexture* begin() const { return entries.data(); }
    constexpr const FaceTexture* end() const { return entries.data() + count; }
    constexpr std::optional<std::string_view> find(std::string_view face) const {
        for (const FaceTexture& entry : *this) {
            if (entry.face == face) {
                return entry.texture;
            }
        }
        return std::nullopt;
    }

    // Equal when the same pairs appear in the same order; unused slots do not count.
    friend constexpr bool operator==(const FaceTextures& a, const FaceTextures& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

struct BlockDefinition {
    BlockType block_id = BlockType::AIR;
    std::string_view name;
    double break_seconds = 0.0;
    FaceTextures face_textures;
    bool is_solid = true;
    bool blocks_sky_light = true;
    bool is_liquid = false;
    bool is_collidable = true;
    bool is_replaceable = false;
    bool is_bouncy = false;
    bool is_breakable = true;
    bool is_emissive = false;
    Rgb emissive_color{0.0, 0.0, 0.0};
    double emissive_range = 0.0;
    BlockRenderModel render_model = BLOCK_RENDER_MODEL_CUBE;

    // The face's own texture, else "side" for the four side faces, else "all"; "top" and
    // "bottom" never fall back to "side".
    constexpr std::optional<std::string_view> texture_name_for_face(std::string_view face_name) const {
        if (auto own = face_textures.find(face_name)) {
            return own;
        }
        for (std::string_view side : SIDE_FACE_NAMES) {
            if (side == face_name) {
                if (auto side_texture = face_textures.find("side")) {
                    return side_texture;
                }
                break;
            }
        }
        return face_textures.find("all");
    }

    friend constexpr bool operator==(const BlockDefinition&, const BlockDefinition&) = default;
};

namespace block_table_detail {

constexpr FaceTextures all(std::string_view texture) {
    return {{{{"all", texture}}}, 1};
}

constexpr FaceTextures top_bottom_side(std::string_view top, std::string_view bottom, std::string_view side) {
    return {{{{"top", top}, {"bottom", bottom}, {"side", side}}}, 3};
}

constexpr BlockDefinition cube(BlockType id, std::string_view name, double seconds, FaceTextures textures) {
    BlockDefinition definition;
    definition.block_id = id;
    definition.name = name;
    definition.break_seconds = seconds;
    definition.face_textures = textures;
    return definition;
}

// Not solid, lets sky light through, not collidable, replaceable.
constexpr BlockDefinition non_solid(BlockDefinition definition) {
    definition.is_solid = false;
    definition.blocks_sky_light = false;
    definition.is_collidable = false;
    definition.is_replaceable = true;
    return definition;
}

constexpr BlockDefinition unbreakable(BlockDefinition definition) {
    definition.is_breakable = false;
    return definition;
}

constexpr BlockDefinition liquid(BlockDefinition definition) {
    definition = unbreakable(non_solid(definition));
    definition.is_liquid = true;
    return definition;
}

constexpr BlockDefinition emissive(BlockDefinition definition, Rgb color, double range) {
    definition.is_emissive = true;
    definition.emissive_color = color;
    definition.emissive_range = range;
    return definition;
}

constexpr BlockDefinition cross_plane(BlockDefinition definition) {
    definition.render_model = BLOCK_RENDER_MODEL_CROSS_PLANE;
    return definition;
}

}  // namespace block_table_detail

// The block table in id order: row i defines id i.
inline constexpr std::array<BlockDefinition, 23> BLOCK_DEFINITIONS = [] {
    using namespace block_table_detail;
    using B = BlockType;
    constexpr double never = std::numeric_limits<double>::infinity();
    return std::array<BlockDefinition, 23>{
        unbreakable(non_solid(cube(B::AIR, "air", never, {}))),
        cube(B::GRASS, "grass", 0.45, top_bottom_side("grass.top", "dirt.all", "grass.side")),
        cube(B::DIRT, "dirt", 0.65, all("dirt.all")),
        cube(B::STONE, "stone", 1.25, all("stone.all")),
        emissive(liquid(cube(B::LAVA, "lava", 100.0, all("lava.still"))), {0.94, 0.36, 0.03}, 4.0),
        liquid(cube(B::WATER, "water", 100.0, top_bottom_side("water.still", "water.still", "water.flow"))),
        cube(B::SAND, "sand", 0.55, all("sand.all")),
        cube(B::GRAVEL, "gravel", 0.75, all("gravel.all")),
        cube(B::SNOW, "snow", 0.35, all("snow.all")),
        cube(B::ICE, "ice", 0.8, all("ice.all")),
        cube(B::OAK_LOG, "oak_log", 1.0, top_bottom_side("log.oak_top", "log.oak_top", "log.oak")),
        cube(B::OAK_LEAVES, "oak_leaves", 0.25, all("leaves.oak_opaque")),
        cube(B::ANDESITE, "andesite", 1.15, all("andesite.all")),
        cube(B::DIORITE, "diorite", 1.15, all("diorite.all")),
        cube(B::GRANITE, "granite", 1.15, all("granite.all")),
        cube(B::COBBLESTONE, "cobblestone", 1.35, all("cobblestone.all")),
        cube(B::SANDSTONE, "sandstone", 0.8, all("sandstone.all")),
        cube(B::PODZOL, "podzol", 0.65, all("podzol.all")),
        cube(B::SNOW_BLOCK, "snow_block", 0.45, all("snowblock.all")),
        cube(B::PACKED_ICE, "packed_ice", 0.85, all("packedice.all")),
        cube(B::FAIR_GRASS, "fair_grass", 0.45,
             top_bottom_side("fairgrass-top.all", "dirt.all", "fairgrass-side.all")),
        emissive(cube(B::LAMP, "lamp", 0.5, all("lamp.all")), {1.0, 0.72, 0.38}, 8.0),
        cross_plane(non_solid(cube(B::TALL_GRASS, "tall_grass", 0.2, all("tallgrass.all")))),
    };
}();

static_assert([] {
    for (std::size_t i = 0; i < BLOCK_DEFINITIONS.size(); ++i) {
        if (static_cast<std::size_t>(BLOCK_DEFINITIONS[i].block_id) != i) {
            return false;
        }
    }
    return true;
}());

// Every row but air names a texture for each face, so the face UV table always resolves.
static_assert([] {
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        for (std::string_view face : FACE_NAMES) {
            if (definition.block_id != BlockType::AIR && !definition.texture_name_for_face(face)) {
                return false;
            }
        }
    }
    return true;
}());

// The table row of an id, or nullptr for an id without one.
constexpr const BlockDefinition* get_block_definition(std::int64_t block_id) {
    if (block_id < 0 || block_id >= static_cast<std::int64_t>(BLOCK_DEFINITIONS.size())) {
        return nullptr;
    }
    return &BLOCK_DEFINITIONS[static_cast<std::size_t>(block_id)];
}

constexpr const BlockDefinition& get_block_definition(BlockType type) {
    return BLOCK_DEFINITIONS[static_cast<std::size_t>(type)];
}

// The row whose persisted name this is, or nullptr.
constexpr const BlockDefinition* find_block_by_name(std::string_view name) {
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        if (definition.name == name) {
            return &definition;
        }
    }
    return nullptr;
}

constexpr std::string_view block_type_name(BlockType type) {
    return get_block_definition(type).name;
}

constexpr bool is_solid(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr ? definition->is_solid : block_id > 0;
}

constexpr bool blocks_sky_light(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr ? definition->blocks_sky_light : block_id != 0;
}

constexpr bool is_liquid(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr && definition->is_liquid;
}

constexpr bool is_fluid(std::int64_t block_id) {
    return is_liquid(block_id);
}

constexpr bool is_collidable(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr ? definition->is_collidable : block_id != 0;
}

constexpr int get_collision_flags(std::int64_t block_id) {
    return (is_collidable(block_id) ? COLLISION_FLAG_COLLIDABLE : 0) | (is_liquid(block_id) ? COLLISION_FLAG_LIQUID : 0);
}

constexpr bool is_replaceable(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr ? definition->is_replaceable : block_id == 0;
}

constexpr bool is_bouncy(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr && definition->is_bouncy;
}

constexpr bool is_breakable(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr ? definition->is_breakable : block_id > 0;
}

constexpr bool is_emissive(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr && definition->is_emissive;
}

constexpr Rgb get_emissive_color(std::int64_t block_id) {
    return is_emissive(block_id) ? get_block_definition(block_id)->emissive_color : Rgb{0.0, 0.0, 0.0};
}

constexpr double get_emissive_range(std::int64_t block_id) {
    return is_emissive(block_id) ? get_block_definition(block_id)->emissive_range : 0.0;
}

// Infinity for ids that never break (0 and below, unbreakable rows), the default for
// breakable ids without a row.
constexpr double get_block_break_seconds(std::int64_t block_id) {
    if (block_id <= 0 || !is_breakable(block_id)) {
        return std::numeric_limits<double>::infinity();
    }
    const BlockDefinition* definition = get_block_definition(block_id);
    return definition != nullptr ? definition->break_seconds : DEFAULT_BLOCK_BREAK_SECONDS;
}

namespace block_table_detail {

template <typename Predicate>
constexpr std::size_t count_rows(Predicate predicate) {
    std::size_t count = 0;
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        count += predicate(definition) ? 1 : 0;
    }
    return count;
}

template <std::size_t Count, typename Predicate>
constexpr std::array<std::uint8_t, Count> ids_of_rows(Predicate predicate) {
    std::array<std::uint8_t, Count> ids{};
    std::size_t next = 0;
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        if (predicate(definition)) {
            ids[next++] = block_id(definition.block_id);
        }
    }
    return ids;
}

inline constexpr auto liquid_row = [](const BlockDefinition& d) { return d.is_liquid; };
inline constexpr auto non_collidable_row = [](const BlockDefinition& d) { return !d.is_collidable; };
inline constexpr auto replaceable_row = [](const BlockDefinition& d) { return d.is_replaceable; };
inline constexpr auto emissive_row = [](const BlockDefinition& d) { return d.is_emissive; };
inline constexpr auto light_source_row = [](const BlockDefinition& d) {
    return d.is_emissive && d.emissive_range > 0.0;
};

}  // namespace block_table_detail

// Id sets derived from the table, each in ascending order.
inline constexpr auto LIQUID_BLOCK_IDS = block_table_detail::ids_of_rows<block_table_detail::count_rows(
    block_table_detail::liquid_row)>(block_table_detail::liquid_row);
inline constexpr auto NON_COLLIDABLE_BLOCK_IDS = block_table_detail::ids_of_rows<block_table_detail::count_rows(
    block_table_detail::non_collidable_row)>(block_table_detail::non_collidable_row);
inline constexpr auto REPLACEABLE_BLOCK_IDS = block_table_detail::ids_of_rows<block_table_detail::count_rows(
    block_table_detail::replaceable_row)>(block_table_detail::replaceable_row);
inline constexpr auto EMISSIVE_BLOCK_IDS = block_table_detail::ids_of_rows<block_table_detail::count_rows(
    block_table_detail::emissive_row)>(block_table_detail::emissive_row);
inline constexpr auto BLOCK_LIGHT_SOURCE_IDS = block_table_detail::ids_of_rows<block_table_detail::count_rows(
    block_table_detail::light_source_row)>(block_table_detail::light_source_row);

// Bit (id mod 32) of word (id div 32) is set for every cross-plane block; the renderer uploads
// it as two uniforms of four words.
constexpr std::array<std::uint32_t, CROSS_PLANE_BLOCK_MASK_WORD_COUNT> build_cross_plane_block_mask() {
    std::array<std::uint32_t, CROSS_PLANE_BLOCK_MASK_WORD_COUNT> words{};
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        if (definition.render_model == BLOCK_RENDER_MODEL_CROSS_PLANE) {
            const int id = block_id(definition.block_id);
            words[static_cast<std::size_t>(id / 32)] |= std::uint32_t{1} << (id % 32);
        }
    }
    return words;
}

// ---- Atlas description and GPU material tables -------------------------------------------

// (start u, start v, end u, end v): two opposite corners of an atlas rectangle, normalised.
using AtlasRect = std::array<float, 4>;

inline constexpr std::size_t BLOCK_FACE_UV_ROW_COUNT = (MAX_BLOCK_ID + 1) * FACE_COUNT;
inline constexpr std::size_t BLOCK_MATERIAL_ROW_COUNT = MAX_BLOCK_ID + 1;

// "assets/textures/atlasses/texture_atlas.png" and "blocks.json" under the resource root.
std::filesystem::path atlas_image_path();
std::filesystem::path atlas_json_path();

// The parsed atlas description. A file that cannot be read throws std::system_error; text that
// is not JSON throws ArgumentError.
nlohmann::json load_atlas_metadata(const std::filesystem::path& path = atlas_json_path());

// The rectangle of a dotted texture name. LookupError "Texture '{texture_name}' is required by
// the block registry but is missing from the atlas JSON." when any level is missing;
// ArgumentError when its "uv_start" or "uv_end" is not a pair of numbers.
AtlasRect atlas_rect_for_texture(const nlohmann::json& atlas, std::string_view texture_name);

// The rectangle of "stone.all" if the atlas has it, else of "dirt.all", else the whole atlas.
AtlasRect atlas_fallback_rect(const nlohmann::json& atlas);

// Row (block id x 6 + face index) of each block face: air's rows are zero, ids without a row
// show the fallback rectangle ("stone.all", else "dirt.all", else the whole atlas). Each call
// reads the description again.
std::vector<AtlasRect> build_block_face_uv_table(const std::filesystem::path& path = atlas_json_path());

// Rows 0 to 9: "destroy.stage_0" to "destroy.stage_9", without fallback.
std::array<AtlasRect, BREAKING_STAGE_COUNT> build_destroy_stage_uv_table(
    const std::filesystem::path& path = atlas_json_path());

// (red, green, blue, range) by block id for emissive blocks, zero rows for every other id.
std::array<std::array<float, 4>, BLOCK_MATERIAL_ROW_COUNT> build_block_emissive_material_table();

}  // namespace voxmire
