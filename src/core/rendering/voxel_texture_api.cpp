/*
 * Implements the voxel texture interface with OpenGL calls through epoxy. The constructor settles
 * two choices once: whether `fill` may clear on the GPU, and whether `create` allocates immutable
 * storage or one mutable level. `create` leaves the new texture bound. `write` binds the texture
 * again on every call and resets the unpack state, so earlier pixel-store settings never change
 * how `data` is read. `fill` either clears with glClearTexImage or uploads one repeated XY slab
 * per Z layer through `write`. The factories take the storage path from the current context unless
 * the caller forces one.
 */
#include "core/rendering/voxel_texture_api.hpp"
#include "core/rendering/voxel_texture_storage.hpp"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace voxmire {
namespace {

// R8UI texels take one byte and every other format takes four; only the slab fallback sizes its
// buffer from this.
std::size_t texel_bytes(VoxelTextureFormat format) { return format == VoxelTextureFormat::R8UI ? 1 : 4; }

GLenum texel_type(VoxelTextureFormat format) {
    // The upload type has to match the integer internal format: unsigned bytes for GL_R8UI and
    // signed ints for GL_R32I, both read through GL_RED_INTEGER.
    return format == VoxelTextureFormat::R8UI ? GL_UNSIGNED_BYTE : GL_INT;
}

// Any value of `dimensions` other than 3 is treated as 2D.
GLenum target_of(const VoxelTexture& texture) { return texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D; }

class OpenGlVoxelTextureApi final : public VoxelTextureApi {
public:
    // The clear path needs both the caller's permission and context support (OpenGL 4.4 or the
    // extension). Support is probed here, so the renderer's context must be current at
    // construction.
    OpenGlVoxelTextureApi(bool allow_clear_texture, VoxelTextureStorage storage)
        : has_clear_texture_(allow_clear_texture &&
                             (epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture"))),
          has_texture_storage_(storage == VoxelTextureStorage::IMMUTABLE) {}

    VoxelTexture create(VoxelTextureFormat format, int dimensions, const std::array<std::int64_t, 3>& size) override {
        // A 2D texture records depth 1 whatever size[2] holds, so the slab fallback runs exactly
        // one layer for it.
        VoxelTexture texture{0, format, dimensions, {size[0], size[1], dimensions == 3 ? size[2] : 1}};
        glGenTextures(1, &texture.name);
        const GLenum target = target_of(texture);
        glBindTexture(target, texture.name);
        const GLenum internal = format == VoxelTextureFormat::R8UI ? GL_R8UI : GL_R32I;
        const auto width = static_cast<GLsizei>(size[0]);
        const auto height = static_cast<GLsizei>(size[1]);
        if (has_texture_storage_) {
            if (dimensions == 3) {
                glTexStorage3D(target, 1, internal, width, height, static_cast<GLsizei>(size[2]));
            } else {
                glTexStorage2D(target, 1, internal, width, height);
            }
        } else {
            // A 4.1 context without texture storage: one mutable level, complete on its own.
            const auto internal_format = static_cast<GLint>(internal);
            const GLenum type = texel_type(format);
            if (dimensions == 3) {
                glTexImage3D(target, 0, internal_format, width, height, static_cast<GLsizei>(size[2]), 0,
                             GL_RED_INTEGER, type, nullptr);
            } else {
                glTexImage2D(target, 0, internal_format, width, height, 0, GL_RED_INTEGER, type, nullptr);
            }
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
        }
        // Integer textures cannot use linear filtering, and the default minification filter needs
        // mipmaps, so nearest on both filters lets a single level be sampled.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    void write(const VoxelTexture& texture, const TexelBox& box, std::span<const std::byte> data) override {
        const GLenum target = target_of(texture);
        glBindTexture(target, texture.name);
        // Alignment 1 with zero row length and image height makes rows exactly extent X texels
        // long. With the default alignment of 4, an R8UI row 6 bytes wide would be read as padded
        // to 8 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        const auto& o = box.offset;
        const auto& e = box.extent;
        if (texture.dimensions == 3) {
            glTexSubImage3D(target, 0, static_cast<GLint>(o[0]), static_cast<GLint>(o[1]), static_cast<GLint>(o[2]),
                            static_cast<GLsizei>(e[0]), static_cast<GLsizei>(e[1]), static_cast<GLsizei>(e[2]),
                            GL_RED_INTEGER, texel_type(texture.format), data.data());
        } else {
            glTexSubImage2D(target, 0, static_cast<GLint>(o[0]), static_cast<GLint>(o[1]), static_cast<GLsizei>(e[0]),
                            static_cast<GLsizei>(e[1]), GL_RED_INTEGER, texel_type(texture.format), data.data());
        }
    }

    void fill(const VoxelTexture& texture, std::int32_t value) override {
        // For R8UI only the low byte of `value` is written: 258 becomes 2 and -1 becomes 255.
        const auto byte = static_cast<std::uint8_t>(value);
        const void* texel = texture.format == VoxelTextureFormat::R8UI ? static_cast<const void*>(&byte)
                                                                       : static_cast<const void*>(&value);
        if (has_clear_texture_) {
            // glClearTexImage takes the texture name directly, so nothing is bound on this path.
            glClearTexImage(texture.name, 0, GL_RED_INTEGER, texel_type(texture.format), texel);
            return;
        }
        fill_slab_by_slab(texture, texel);
    }

    void release(VoxelTexture& texture) override {
        if (texture.name != 0) {
            glDeleteTextures(1, &texture.name);
            // Zeroing the name makes a second release of the same texture do nothing.
            texture.name = 0;
        }
    }

private:
    // One XY slab of the value, written once per Z layer: memory of one slab only.
    void fill_slab_by_slab(const VoxelTexture& texture, const void* texel) {
        const std::size_t bytes = texel_bytes(texture.format);
        const auto slab_texels = static_cast<std::size_t>(texture.size[0] * texture.size[1]);
        // One slab holds size X times size Y texels. For example, 128 by 64 texels of R32I is
        // 32768 bytes, however deep the texture is.
        std::vector<std::byte> slab(slab_texels * bytes);
        for (std::size_t i = 0; i < slab_texels; ++i) {
            std::memcpy(slab.data() + i * bytes, texel, bytes);
        }
        for (std::int64_t z = 0; z < texture.size[2]; ++z) {
            // Each Z layer gets the same slab, so the CPU holds one slab instead of the whole
            // volume.
            write(texture, TexelBox{{0, 0, z}, {texture.size[0], texture.size[1], 1}}, slab);
        }
    }

    bool has_clear_texture_;
    bool has_texture_storage_;
};

}  // namespace

VoxelTextureStorage voxel_texture_storage_of_current_context() {
    // glTexStorage is core from 4.2 on and is otherwise available only through the extension; any
    // other context gets the single-level path.
    return epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage")
               ? VoxelTextureStorage::IMMUTABLE
               : VoxelTextureStorage::SINGLE_LEVEL;
}

std::unique_ptr<VoxelTextureApi> make_opengl_voxel_texture_api(bool allow_clear_texture) {
    // The storage query runs here, so a context must be current when the factory is called.
    return make_opengl_voxel_texture_api(allow_clear_texture, voxel_texture_storage_of_current_context());
}

std::unique_ptr<VoxelTextureApi> make_opengl_voxel_texture_api(bool allow_clear_texture, VoxelTextureStorage storage) {
    return std::make_unique<OpenGlVoxelTextureApi>(allow_clear_texture, storage);
}

}  // namespace voxmire
