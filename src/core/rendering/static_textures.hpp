// The renderer's static textures, loaded once while a backend builds itself: the block atlas,
// the item texture array (icons and placed-item faces), the night-sky cube map, and the block
// material table (atlas rectangles per block face, destroy stages, emissive colour and range).
// Main thread, with the renderer's OpenGL context current. The returned OpenGL objects belong
// to the caller, who deletes them with release_static_texture while the context lives.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/rendering/clouds.hpp"

namespace voxmire {

inline constexpr std::array<int, 2> ITEM_TEXTURE_SIZE{16, 16};
inline constexpr int ITEM_TEXTURE_LAYERS_PER_ITEM = 4;
inline constexpr int SKYBOX_FALLBACK_FACE_SIZE = 1024;
// The night-sky faces in cube-map face order +X, -X, +Y, -Y, +Z, -Z.
inline constexpr std::array<const char*, 6> SKYBOX_FACE_NAMES{"RIGHT.png", "LEFT.png", "UP.png",
                                                              "DOWN.png",  "BACK.png", "FRONT.png"};

struct StaticTexture {
    unsigned int name = 0;  // OpenGL texture name
    int width = 0;
    int height = 0;
    int depth = 1;  // layers of an array texture
};

struct LoadedBlockAtlas {
    StaticTexture texture;
    std::array<float, 2> texel_size{};  // 1 / width, 1 / height ("block_atlas_texel_size")
};

using FloatTableRow = std::array<float, 4>;

// "assets/textures/skyboxes/nightsky" under the resource root.
std::filesystem::path skybox_folder();

// The atlas image (alpha kept), v = 0 at the image's top row, nearest filtering.
LoadedBlockAtlas load_block_atlas_texture(const std::filesystem::path& image_path);
LoadedBlockAtlas load_block_atlas_texture();

// Four 16 x 16 layers per registered item: icon, then placed-item side, top and bottom faces
// (transparent for items that cannot be placed). A face rectangle outside its image is an
// ArgumentError.
StaticTexture load_item_texture_array(const std::filesystem::path& icon_folder);
StaticTexture load_item_texture_array();

// The six faces, flipped vertically, as one cube map with linear filtering. A missing face is
// grey (50, 50, 50, 255) at the size the present faces share (1024 when none is present), with
// "Warning: Skybox texture '{face}' not found. Using gray fallback." on standard output when
// `warn_missing_faces`; faces of different sizes are an ArgumentError naming them.
StaticTexture load_skybox_texture(bool warn_missing_faces, const std::filesystem::path& folder);
StaticTexture load_skybox_texture(bool warn_missing_faces = false);

std::vector<FloatTableRow> build_renderer_block_face_uv_table();
std::vector<FloatTableRow> build_renderer_destroy_stage_uv_table();
std::vector<FloatTableRow> build_renderer_block_emissive_material_table();
// The three tables above, concatenated by rows (1802 rows).
std::vector<FloatTableRow> build_renderer_block_material_table();

// A rows x 1 texture of four 32-bit floats per texel, row r at texel (r, 0), nearest filtering.
// Rows of exactly four values are guaranteed by the row type.
StaticTexture create_float_table_texture(std::span<const FloatTableRow> table);

void release_static_texture(StaticTexture& texture);

// The image textures both backends load once while they build themselves, in this order: the
// block atlas, the item texture array and the night sky (warning about missing faces).
struct RendererImageTextures {
    LoadedBlockAtlas block_atlas;
    StaticTexture items;
    StaticTexture skybox;
};
RendererImageTextures load_renderer_image_textures();

// The blocky cloud score of the parameters as a GL_R8UI texture with nearest filtering; element
// [i][j] of the score becomes texel column j of row i. The caller deletes the texture.
unsigned int create_cloud_density_texture(const CloudRenderParameters& parameters);

}  // namespace voxmire
