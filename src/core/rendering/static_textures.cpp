/*
 * Loads image files through SDL_image into tightly packed RGBA rows and uploads them as OpenGL
 * textures: the block atlas as a 2D texture, item icons and placed-item faces as a 16 x 16 array
 * texture, and the six sky faces as a cube map. Float tables and the cloud score become 2D
 * textures too. Every image passes through load_rgba_image, and append_scaled resamples any
 * rectangle of one into a single 16 x 16 layer. Each creator binds its new texture, sets the
 * unpack alignment and uploads; the caller owns the returned name and deletes it with
 * release_static_texture.
 */
#include "core/rendering/static_textures.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/paths.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {
namespace {

// Grey level written to the colour channels of a missing skybox face.
constexpr std::uint8_t FALLBACK_GREY = 50;

// An image as RGBA bytes, top row first.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // Points at the four bytes of texel (x, y), row-major; for example (3, 2) in a 10-wide image
    // starts at byte (2 * 10 + 3) * 4 = 92. There is no bounds check, so callers keep x and y
    // inside the image.
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4U;
    }
};

// Throws StateError when loading or conversion fails; the unique_ptr owners free both surfaces on
// every path.
RgbaImage load_rgba_image(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) {
        throw StateError(fmt::format("Could not load image '{}': {}", path.string(), IMG_GetError()));
    }
    // Owned before the conversion so that its failure and throw below still free the loaded
    // surface.
    const std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> owned_loaded(loaded, SDL_FreeSurface);
    // RGBA32 gives four bytes per pixel in R, G, B, A byte order, whatever the file's own format.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    if (converted == nullptr) {
        throw StateError(fmt::format("Could not convert image '{}': {}", path.string(), SDL_GetError()));
    }
    const std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> owned(converted, SDL_FreeSurface);
    RgbaImage image{converted->w, converted->h, {}};
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4U;
    image.pixels.resize(row_bytes * static_cast<std::size_t>(image.height));
    // Copies row by row because the surface pitch may include padding beyond width * 4 bytes; the
    // packed image drops it.
    for (int y = 0; y < image.height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(converted->pixels) + static_cast<std::ptrdiff_t>(y) * converted->pitch;
        std::copy_n(row, row_bytes, image.pixels.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    return image;
}

// The rectangle scaled to 16 x 16 by nearest neighbour at texel centres, appended top row first.
void append_scaled(const RgbaImage& image, const TexturePixelRect& rect, std::vector<std::uint8_t>& out) {
    // The rectangle is half-open: right and bottom are exclusive, so right may equal the image
    // width.
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (rect.left < 0 || rect.top < 0 || width <= 0 || height <= 0 || rect.right > image.width ||
        rect.bottom > image.height) {
        throw ArgumentError(fmt::format("Texture rectangle ({}, {}, {}, {}) lies outside its {} x {} image.", rect.left,
                                        rect.top, rect.right, rect.bottom, image.width, image.height));
    }
    for (int y = 0; y < ITEM_TEXTURE_SIZE[1]; ++y) {
        // Samples the source at the centre of each output texel with integer division; for a
        // height of 64, y = 0 reads row top + 2 and y = 15 reads row top + 62, always staying
        // below bottom.
        const int source_y = rect.top + (2 * y + 1) * height / (2 * ITEM_TEXTURE_SIZE[1]);
        for (int x = 0; x < ITEM_TEXTURE_SIZE[0]; ++x) {
            const int source_x = rect.left + (2 * x + 1) * width / (2 * ITEM_TEXTURE_SIZE[0]);
            const std::uint8_t* texel = image.at(source_x, source_y);
            // Four bytes per texel, so each call appends 16 * 16 * 4 = 1024 bytes, one array
            // layer.
            out.insert(out.end(), texel, texel + 4);
        }
    }
}

// No mipmaps are built, so a non-mipmap minification filter is needed for the texture to be
// complete.
void set_filtering(GLenum target, GLint filter) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
}

// Copies each four-float row into a table row.
std::vector<FloatTableRow> rows_of(std::span<const std::array<float, 4>> rows) { return {rows.begin(), rows.end()}; }

}  // namespace

std::filesystem::path skybox_folder() { return resource_path("assets", "textures", "skyboxes", "nightsky"); }

// Image row 0 is uploaded first, so it sits at v = 0. The texel size is the reciprocal of each
// dimension; a 256-wide atlas gives 1 / 256 = 0.00390625.
LoadedBlockAtlas load_block_atlas_texture(const std::filesystem::path& image_path) {
    const RgbaImage image = load_rgba_image(image_path);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    set_filtering(GL_TEXTURE_2D, GL_NEAREST);
    return {{name, image.width, image.height, 1},
            {1.0F / static_cast<float>(image.width), 1.0F / static_cast<float>(image.height)}};
}

LoadedBlockAtlas load_block_atlas_texture() { return load_block_atlas_texture(atlas_image_path()); }

// Appends four layers per item in order: icon, side, top, bottom. The upload below relies on
// exactly that count per item.
StaticTexture load_item_texture_array(const std::filesystem::path& icon_folder) {
    std::vector<std::uint8_t> bytes;
    for (const ItemDefinition& item : ITEM_DEFINITIONS) {
        const RgbaImage icon = load_rgba_image(icon_folder / std::string(item.icon_texture));
        // The whole icon is resampled to 16 x 16 whatever its own size.
        append_scaled(icon, TexturePixelRect{0, 0, icon.width, icon.height}, bytes);
        if (!item.placed_render_definition) {
            // Items that cannot be placed get three zero-filled, transparent layers, so item k
            // still starts at layer 4k.
            bytes.resize(bytes.size() + 3U * ITEM_TEXTURE_SIZE[0] * ITEM_TEXTURE_SIZE[1] * 4U, 0);
            continue;
        }
        const PlacedItemRenderDefinition& placed = *item.placed_render_definition;
        std::optional<RgbaImage> other;
        // The face image is loaded separately only when it names a different file; otherwise the
        // icon is reused.
        if (placed.texture != item.icon_texture) {
            other = load_rgba_image(icon_folder / std::string(placed.texture));
        }
        const RgbaImage& source = other ? *other : icon;
        for (const TexturePixelRect& rect : {placed.side_texture_rect, placed.top_texture_rect, placed.bottom_texture_rect}) {
            append_scaled(source, rect, bytes);
        }
    }
    // Item count times four layers; the loop appended exactly layers * 1024 bytes.
    const int layers = static_cast<int>(ITEM_DEFINITIONS.size()) * ITEM_TEXTURE_LAYERS_PER_ITEM;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, ITEM_TEXTURE_SIZE[0], ITEM_TEXTURE_SIZE[1], layers, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, bytes.data());
    set_filtering(GL_TEXTURE_2D_ARRAY, GL_NEAREST);
    // Coordinates outside 0 to 1 repeat the edge texels rather than wrapping to the opposite side.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return {name, ITEM_TEXTURE_SIZE[0], ITEM_TEXTURE_SIZE[1], layers};
}

StaticTexture load_item_texture_array() { return load_item_texture_array(item_icon_dir()); }

StaticTexture load_skybox_texture(bool warn_missing_faces, const std::filesystem::path& folder) {
    // Present faces first, so a missing one can take the size they share.
    std::array<std::optional<RgbaImage>, 6> faces;
    std::optional<std::pair<std::size_t, int>> shared;  // (face index, size) of the first present face
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const auto path = folder / (std::string("quorvane_space_shine_black_") + SKYBOX_FACE_NAMES[i]);
        // A missing face is not an error here; the upload pass below fills it with grey.
        if (!std::filesystem::exists(path)) {
            continue;
        }
        RgbaImage image = load_rgba_image(path);
        if (image.width != image.height) {
            throw ArgumentError(fmt::format("Skybox face '{}' is {} x {}; cube faces must be square.",
                                            SKYBOX_FACE_NAMES[i], image.width, image.height));
        }
        // Every present face must match the size recorded so far; the error names both faces.
        if (shared && shared->second != image.width) {
            throw ArgumentError(fmt::format("Skybox faces differ in size: '{}' is {} x {} but '{}' is {} x {}.",
                                            SKYBOX_FACE_NAMES[shared->first], shared->second, shared->second,
                                            SKYBOX_FACE_NAMES[i], image.width, image.height));
        }
        shared = std::pair{i, image.width};
        faces[i] = std::move(image);
    }
    // Missing faces take the shared size of the present ones, or 1024 when none is present.
    const int size = shared ? shared->second : SKYBOX_FALLBACK_FACE_SIZE;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto row_bytes = static_cast<std::size_t>(size) * 4U;
    // One scratch buffer serves every face, since all are size x size.
    std::vector<std::uint8_t> flipped(row_bytes * static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i]) {
            for (int y = 0; y < size; ++y) {
                // Vertical flip: output row y takes source row size - 1 - y, so with size 4, row 0
                // receives row 3.
                std::copy_n(faces[i]->pixels.data() + static_cast<std::size_t>(size - 1 - y) * row_bytes, row_bytes,
                            flipped.data() + static_cast<std::size_t>(y) * row_bytes);
            }
        } else {
            if (warn_missing_faces) {
                std::printf("Warning: Skybox texture '%s' not found. Using gray fallback.\n", SKYBOX_FACE_NAMES[i]);
                std::fflush(stdout);
            }
            // Overwrites the whole buffer, including rows a previous face left in it.
            for (std::size_t p = 0; p < flipped.size(); p += 4) {
                flipped[p] = flipped[p + 1] = flipped[p + 2] = FALLBACK_GREY;
                flipped[p + 3] = 255;
            }
        }
        // Face i goes to POSITIVE_X + i, which matches the +X, -X, +Y, -Y, +Z, -Z order of
        // SKYBOX_FACE_NAMES.
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(i), 0, GL_RGBA8, size, size, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, flipped.data());
    }
    set_filtering(GL_TEXTURE_CUBE_MAP, GL_LINEAR);
    return {name, size, size, 6};
}

StaticTexture load_skybox_texture(bool warn_missing_faces) {
    return load_skybox_texture(warn_missing_faces, skybox_folder());
}

std::vector<FloatTableRow> build_renderer_block_face_uv_table() { return build_block_face_uv_table(atlas_json_path()); }

std::vector<FloatTableRow> build_renderer_destroy_stage_uv_table() {
    return rows_of(build_destroy_stage_uv_table(atlas_json_path()));
}

std::vector<FloatTableRow> build_renderer_block_emissive_material_table() {
    return rows_of(build_block_emissive_material_table());
}

// Face UV rows first, then destroy stages, then emissive rows; each later table's row offset
// depends on the sizes of those before it.
std::vector<FloatTableRow> build_renderer_block_material_table() {
    std::vector<FloatTableRow> table = build_renderer_block_face_uv_table();
    for (const auto& part : {build_renderer_destroy_stage_uv_table(), build_renderer_block_emissive_material_table()}) {
        table.insert(table.end(), part.begin(), part.end());
    }
    return table;
}

// One texel per table row, four floats each, uploaded in a single row of the texture.
StaticTexture create_float_table_texture(std::span<const FloatTableRow> table) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const auto width = static_cast<GLsizei>(table.size());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, table.data());
    set_filtering(GL_TEXTURE_2D, GL_NEAREST);
    return {name, width, 1, 1};
}

// Name 0 marks no texture; resetting it makes a second call do nothing.
void release_static_texture(StaticTexture& texture) {
    if (texture.name != 0) {
        glDeleteTextures(1, &texture.name);
        texture.name = 0;
    }
}

// Loads in a fixed order: atlas, items, then the skybox with missing-face warnings.
RendererImageTextures load_renderer_image_textures() {
    RendererImageTextures textures;
    textures.block_atlas = load_block_atlas_texture();
    textures.items = load_item_texture_array();
    textures.skybox = load_skybox_texture(true);
    return textures;
}

unsigned int create_cloud_density_texture(const CloudRenderParameters& parameters) {
    const std::vector<std::uint8_t> score = generate_blocky_cloud_score(parameters);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The score is texture_size squared bytes, one per texel; alignment 1 is needed because these
    // single-byte rows need not be a multiple of 4.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, parameters.texture_size, parameters.texture_size, 0, GL_RED_INTEGER,
                 GL_UNSIGNED_BYTE, score.data());
    // Integer textures are incomplete with linear filtering, so nearest is required here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

}  // namespace voxmire
