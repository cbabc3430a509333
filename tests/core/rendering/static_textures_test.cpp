/*
 * Checks the static texture loaders inside a hidden GL context. Each test reads an uploaded
 * texture back with glGetTexImage and compares it byte for byte with what the source PNGs predict,
 * after SDL_image decodes them into tightly packed RGBA. The tests cover the block atlas, the item
 * texture array, the skybox cube map with its missing-face and size-mismatch rules, and the
 * material float table. Every test that ends up holding a texture releases it through
 * release_static_texture.
 */
#include "core/rendering/static_textures.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gl_context.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A decoded picture with no row padding: 4 bytes per pixel and a row stride of exactly width * 4.
struct Image {
    int width = 0;
    int height = 0;
    Bytes rgba;  // top row first
    std::array<int, 4> at(int x, int y) const {
        // The pixel offset is (y * width + x) * 4. For example, pixel (2, 1) of a 16-wide image
        // starts at byte 72. Callers must keep x and y inside the image.
        const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4U;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

Image read_png(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    EXPECT_NE(loaded, nullptr) << path;
    // Converting to SDL_PIXELFORMAT_RGBA32 puts the bytes in R, G, B, A memory order whatever the
    // file's own format, so they can be compared directly with GL_RGBA / GL_UNSIGNED_BYTE reads.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    Image image{rgba->w, rgba->h, {}};
    // The copy goes row by row because the surface pitch can exceed w * 4. Only the first w * 4
    // bytes of each row are kept, which drops any padding.
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch;
        image.rgba.insert(image.rgba.end(), row, row + rgba->w * 4);
    }
    SDL_FreeSurface(rgba);
    return image;
}

// Writes a size x size PNG filled with one colour. ASSERT_EQ is usable here because the function
// returns void.
void write_png(const std::filesystem::path& path, int size, std::array<std::uint8_t, 4> colour) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < size; ++y) {
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        for (int x = 0; x < size; ++x) {
            std::copy(colour.begin(), colour.end(), row + x * 4);
        }
    }
    ASSERT_EQ(IMG_SavePNG(surface, path.string().c_str()), 0);
    SDL_FreeSurface(surface);
}

// Face index n picks the nth entry of SKYBOX_FACE_NAMES. cube_face reads the same index as
// GL_TEXTURE_CUBE_MAP_POSITIVE_X + n, so index 0 is the +X face.
std::string face_file(int face) { return std::string("quorvane_space_shine_black_") + SKYBOX_FACE_NAMES[static_cast<std::size_t>(face)]; }

// Texel bytes of one cube face, first uploaded row first.
Bytes cube_face(const StaticTexture& cube, int face) {
    Bytes bytes(static_cast<std::size_t>(cube.width) * static_cast<std::size_t>(cube.height) * 4U);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.name);
    // Pack alignment 1 makes GL return the rows unpadded, so the buffer size width * height * 4 is
    // exact.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// The fixture's context exists before each test body runs, so every GL call in the tests has a
// current context.
class StaticTexturesGlTest : public ::testing::Test {
protected:
    testing::HiddenGlContext context;
};

TEST_F(StaticTexturesGlTest, AtlasTexelZeroIsTheImagesTopLeftPixel) {
    LoadedBlockAtlas atlas = load_block_atlas_texture();
    const Image image = read_png(atlas_image_path());
    // texel_size is the reciprocal of the image size. For example, a 256-pixel-wide image gives
    // 1/256 = 0.00390625.
    EXPECT_EQ(atlas.texel_size, (std::array<float, 2>{1.0F / image.width, 1.0F / image.height}));
    Bytes texels(image.rgba.size());
    glBindTexture(GL_TEXTURE_2D, atlas.texture.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels, image.rgba);  // texel row 0 is the image's top row
    release_static_texture(atlas.texture);
}

TEST_F(StaticTexturesGlTest, ItemLayersHoldIconsAndPlacedFaces) {
    StaticTexture array = load_item_texture_array();
    ASSERT_EQ(array.depth, 16);
    // 16 layers of 16 x 16 RGBA texels is 16384 bytes, so each layer occupies 1024 bytes, in layer
    // order.
    Bytes texels(16U * 16U * 4U * 16U);
    glBindTexture(GL_TEXTURE_2D_ARRAY, array.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const auto layer = [&](int index) {
        return Bytes(texels.begin() + index * 1024, texels.begin() + (index + 1) * 1024);
    };
    for (int empty : {1, 2, 3}) {
        // Layers 1 to 3 must be all-zero bytes, which is transparent black.
        EXPECT_EQ(layer(empty), Bytes(1024, 0)) << empty;
    }
    const Image torch = read_png(item_icon_dir() / "torch.png");
    // Nearest scaling samples the source at each target texel's centre.
    const auto scaled = [&](int left, int top, int right, int bottom) {
        Bytes out;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Right and bottom are exclusive. For the span 6..9 (3 pixels over 16 texels), x =
                // 0 gives floor(0.09375) = 0, so sx = 6, and x = 15 gives floor(2.906) = 2, so sx
                // = 8.
                const int sx = left + static_cast<int>(std::floor((x + 0.5) * (right - left) / 16.0));
                const int sy = top + static_cast<int>(std::floor((y + 0.5) * (bottom - top) / 16.0));
                const auto p = torch.at(sx, sy);
                out.insert(out.end(), p.begin(), p.end());
            }
        }
        return out;
    };
    // Layer 4 is the whole torch icon scaled to 16 x 16. Layers 5 to 7 are the listed
    // sub-rectangles of that icon.
    EXPECT_EQ(layer(4), scaled(0, 0, torch.width, torch.height));
    EXPECT_EQ(layer(5), scaled(6, 6, 9, 15));
    EXPECT_EQ(layer(6), scaled(6, 6, 9, 9));
    EXPECT_EQ(layer(7), scaled(6, 14, 9, 15));
    release_static_texture(array);
}

TEST_F(StaticTexturesGlTest, AFaceRectangleOutsideItsImageIsRefused) {
    testing::TempDir dir;
    // Every item icon is replaced by a 4 x 4 image. Face rectangles such as 6..9 by 6..15, read in
    // the previous test, then lie outside the image, and the loader must throw ArgumentError
    // instead of uploading.
    for (const ItemDefinition& item : ITEM_DEFINITIONS) {
        write_png(dir.path() / std::string(item.icon_texture), 4, {9, 9, 9, 255});
    }
    EXPECT_THROW(load_item_texture_array(dir.path()), ArgumentError);
}

TEST_F(StaticTexturesGlTest, ShippedNightSkyLoadsUprightWithoutWarning) {
    ::testing::internal::CaptureStdout();
    StaticTexture cube = load_skybox_texture(true);
    // An empty capture means that loading the shipped faces printed no warning.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_GE(cube.width, 256);
    EXPECT_LE(cube.width, 1024);
    for (int face = 0; face < 6; ++face) {
        const Image image = read_png(skybox_folder() / face_file(face));
        // Every shipped face must match the cube's width before its rows are compared.
        ASSERT_EQ(image.width, cube.width);
        const Bytes texels = cube_face(cube, face);
        const auto row_bytes = static_cast<std::size_t>(image.width) * 4U;
        // The first uploaded row is the file's bottom row.
        EXPECT_TRUE(std::equal(texels.begin(), texels.begin() + static_cast<std::ptrdiff_t>(row_bytes),
                               image.rgba.end() - static_cast<std::ptrdiff_t>(row_bytes)))
            << face;
    }
    release_static_texture(cube);
}

TEST_F(StaticTexturesGlTest, MissingFacesAreGreyAtTheSharedSize) {
    testing::TempDir dir;
    ::testing::internal::CaptureStdout();
    // The directory is empty, so each face is missing. One warning is printed per face, in
    // SKYBOX_FACE_NAMES order.
    StaticTexture none = load_skybox_texture(true, dir.path());
    std::string expected;
    for (const char* face : SKYBOX_FACE_NAMES) {
        expected += std::string("Warning: Skybox texture '") + face + "' not found. Using gray fallback.\n";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    // With no face to take a size from, the fallback cube is 1024 wide.
    EXPECT_EQ(none.width, 1024);
    const Bytes grey = cube_face(none, 5);
    for (std::size_t i = 0; i < grey.size(); i += 4) {
        // Every texel of the fallback face is the grey (50, 50, 50, 255).
        ASSERT_EQ((std::array<int, 4>{grey[i], grey[i + 1], grey[i + 2], grey[i + 3]}), (std::array<int, 4>{50, 50, 50, 255}));
    }
    release_static_texture(none);

    // RIGHT missing beside 64 x 64 faces: the cube is 64 x 64 and +X grey.
    for (int face = 1; face < 6; ++face) {
        write_png(dir.path() / face_file(face), 64, {200, 10, 10, 255});
    }
    ::testing::internal::CaptureStdout();
    // With the first argument false, the missing +X face still gets the grey fallback but nothing
    // is printed.
    StaticTexture partial = load_skybox_texture(false, dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The cube takes its size from the faces that exist, here 64.
    EXPECT_EQ(partial.width, 64);
    Bytes grey_face;
    for (int i = 0; i < 64 * 64; ++i) {
        grey_face.insert(grey_face.end(), {50, 50, 50, 255});
    }
    EXPECT_EQ(cube_face(partial, 0), grey_face);
    // A first byte of 200 shows that face 1 holds the red image that was written for it.
    EXPECT_EQ(cube_face(partial, 1)[0], 200);
    release_static_texture(partial);

    // Face 3 is rewritten at 32 x 32, so the faces now differ in size and loading must throw.
    // ADD_FAILURE is reached only if it returns.
    write_png(dir.path() / face_file(3), 32, {1, 2, 3, 255});
    try {
        load_skybox_texture(false, dir.path());
        ADD_FAILURE() << "faces of two sizes were accepted";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Skybox faces differ in size: 'UP.png' is 64 x 64 but 'DOWN.png' is 32 x 32.");
    }
}

TEST_F(StaticTexturesGlTest, MaterialTableRowsAndTheFloatTableTexture) {
    const std::vector<FloatTableRow> table = build_renderer_block_material_table();
    ASSERT_EQ(table.size(), 1802U);
    for (int row = 0; row < 6; ++row) {
        // The first six rows of the table are all zero.
        EXPECT_EQ(table[static_cast<std::size_t>(row)], (FloatTableRow{0, 0, 0, 0})) << row;
    }
    EXPECT_EQ(table[1567], (FloatTableRow{1.0F, 0.72F, 0.38F, 8.0F}));
    EXPECT_EQ(table[1550], (FloatTableRow{0.94F, 0.36F, 0.03F, 4.0F}));
    // Rows 1536 and 1545 must equal entries 0 and 9 of the destroy-stage UV table, which is
    // rebuilt from the atlas JSON for each comparison.
    EXPECT_EQ(table[1545], build_destroy_stage_uv_table(atlas_json_path())[9]);
    EXPECT_EQ(table[1536], build_destroy_stage_uv_table(atlas_json_path())[0]);

    StaticTexture texture = create_float_table_texture(table);
    // The table becomes a single-row texture, one RGBA texel per row, so 1802 rows give a 1802 x 1
    // texture.
    EXPECT_EQ(texture.width, 1802);
    EXPECT_EQ(texture.height, 1);
    std::vector<FloatTableRow> read(1802);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    GLint width = 0;
    GLint height = 0;
    // These read GL's own level size, not only the fields StaticTexture reports.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(width, 1802);
    EXPECT_EQ(height, 1);
    // No pack alignment is set here because each RGBA float texel is 16 bytes, so rows are already
    // aligned. Exact equality requires the values to come back unrounded.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, read.data());
    EXPECT_EQ(read, table);
    release_static_texture(texture);
}

}  // namespace
}  // namespace voxmire
