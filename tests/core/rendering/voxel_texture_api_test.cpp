/*
 * Creates one R8UI 3D texture and one R32I 2D texture through the OpenGL voxel texture API for
 * every mix of context version, fill path and storage path, then checks them by reading the texels
 * back. The two helpers bind the texture to GL_TEXTURE_3D or GL_TEXTURE_2D, chosen by its
 * dimension count, before querying it, so each call leaves that texture bound. Fills must reach
 * every texel, and a box write must change only the texels inside its box.
 */
#include "core/rendering/voxel_texture_api.hpp"
#include "core/rendering/voxel_texture_storage.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/gl_context.hpp"

namespace voxmire {
namespace {

template <typename T>
std::vector<T> read_back(const VoxelTexture& texture) {
    std::vector<T> texels(static_cast<std::size_t>(texture.size[0] * texture.size[1] * texture.size[2]));
    const GLenum target = texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    glBindTexture(target, texture.name);
    // Rows of the 6-texel byte texture are 6 bytes long; the default pack alignment of 4 would pad
    // them to 8 and write past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RED_INTEGER, sizeof(T) == 1 ? GL_UNSIGNED_BYTE : GL_INT, texels.data());
    return texels;
}

bool is_immutable(const VoxelTexture& texture) {
    const GLenum target = texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    glBindTexture(target, texture.name);
    GLint immutable = GL_FALSE;
    glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    return immutable == GL_TRUE;
}

// Both fill paths (the driver's clear and the slab-by-slab writes) and both creation paths
// (immutable storage and the single glTexImage level a 4.1 context without texture storage
// needs), on the compute backend's 4.3 context and the macOS 4.1 one: fills and an odd-sized box
// write land on the same texels.
TEST(VoxelTextureApiGlTest, FillsAndWritesLandOnTheirTexels) {
    for (const auto version : {testing::GlContextVersion::Core43, testing::GlContextVersion::MacOS41}) {
        testing::HiddenGlContext context(16, 16, false, version);
        if (version == testing::GlContextVersion::Core43) {
            EXPECT_EQ(voxel_texture_storage_of_current_context(), VoxelTextureStorage::IMMUTABLE);
        }
        for (const bool allow_clear : {true, false}) {
            for (const auto storage : {VoxelTextureStorage::IMMUTABLE, VoxelTextureStorage::SINGLE_LEVEL}) {
                const bool immutable = storage == VoxelTextureStorage::IMMUTABLE;
                SCOPED_TRACE(::testing::Message() << "4.1 context " << (version == testing::GlContextVersion::MacOS41)
                                                  << ", clear " << allow_clear << ", immutable " << immutable);
                // The storage path is forced on each pass, so both creation paths run on both
                // contexts whatever the context itself reports.
                auto api = make_opengl_voxel_texture_api(allow_clear, storage);
                VoxelTexture bytes = api->create(VoxelTextureFormat::R8UI, 3, {6, 5, 4});
                VoxelTexture ints = api->create(VoxelTextureFormat::R32I, 2, {3, 7, 99});
                // A 2D texture keeps depth 1 even when 99 is asked for, which the size product in
                // read_back relies on.
                EXPECT_EQ(ints.size[2], 1);
                EXPECT_EQ(is_immutable(bytes), immutable);
                EXPECT_EQ(is_immutable(ints), immutable);
                api->fill(bytes, 7);
                // -2147483647 - 1 spells the int32 minimum without an out-of-range literal.
                api->fill(ints, -2147483647 - 1);
                EXPECT_EQ(read_back<std::uint8_t>(bytes), std::vector<std::uint8_t>(6 * 5 * 4, 7));
                EXPECT_EQ(read_back<std::int32_t>(ints), std::vector<std::int32_t>(3 * 7, -2147483647 - 1));

                const std::vector<std::uint8_t> box{1, 2, 3, 4, 5, 6};  // 3 x 1 x 2
                api->write(bytes, TexelBox{{1, 2, 1}, {3, 1, 2}}, std::as_bytes(std::span(box)));
                const auto texels = read_back<std::uint8_t>(bytes);
                // The index is x + 6 * (y + 5 * z). The box fills x 1..3 at y 2 with X fastest,
                // first z 1 and then z 2, so (1,2,1) holds 1, (3,2,1) holds 3 and (1,2,2) holds 4,
                // while (0,2,1), just outside the box, keeps the fill value 7.
                EXPECT_EQ(texels[1 + 6 * (2 + 5 * 1)], 1);
                EXPECT_EQ(texels[3 + 6 * (2 + 5 * 1)], 3);
                EXPECT_EQ(texels[1 + 6 * (2 + 5 * 2)], 4);
                EXPECT_EQ(texels[0 + 6 * (2 + 5 * 1)], 7);
                EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
                api->release(bytes);
                api->release(ints);
                EXPECT_EQ(bytes.name, 0U);
            }
        }
    }
}

}  // namespace
}  // namespace voxmire
