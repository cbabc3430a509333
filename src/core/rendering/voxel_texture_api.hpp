// The OpenGL calls of the GPU voxel volume behind a small interface: create the one-channel
// integer textures (3D GL_R8UI, 2D GL_R32I, nearest filtering), write a box of texels from
// tightly packed data (unpack alignment 1, X fastest), fill a whole texture with one value in
// bounded memory, and release. Tests wrap the OpenGL layer to count and check writes.
// Main thread only, with the renderer's context current.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace voxmire {

enum class VoxelTextureFormat {
    R8UI,  // unsigned 8-bit texels
    R32I,  // signed 32-bit texels in host byte order
};

struct VoxelTexture {
    unsigned int name = 0;  // 0: not created or released
    VoxelTextureFormat format = VoxelTextureFormat::R8UI;
    int dimensions = 3;                 // 2 or 3
    std::array<std::int64_t, 3> size{};  // a 2D texture keeps depth 1
};

// A box of texels: offset and extent per axis (2D textures use X and Y with depth 1).
struct TexelBox {
    std::array<std::int64_t, 3> offset{};
    std::array<std::int64_t, 3> extent{};

    bool operator==(const TexelBox&) const = default;
};

class VoxelTextureApi {
public:
    virtual ~VoxelTextureApi() = default;
    virtual VoxelTexture create(VoxelTextureFormat format, int dimensions, const std::array<std::int64_t, 3>& size) = 0;
    // `data` holds extent X * Y * Z texels of the texture's format, X fastest.
    virtual void write(const VoxelTexture& texture, const TexelBox& box, std::span<const std::byte> data) = 0;
    // Every texel becomes `value` (a byte for R8UI), without a whole-texture buffer on the CPU.
    virtual void fill(const VoxelTexture& texture, std::int32_t value) = 0;
    virtual void release(VoxelTexture& texture) = 0;
};

std::unique_ptr<VoxelTextureApi> make_opengl_voxel_texture_api();

}  // namespace voxmire
