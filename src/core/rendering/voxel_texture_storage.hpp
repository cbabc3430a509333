// Where the voxel volume's textures get their storage: immutable storage (glTexStorage*) on a
// context with OpenGL 4.2 or ARB_texture_storage, otherwise one mutable glTexImage* level, as a
// 4.1 context without the extension (the macOS backend's) needs. Both read and write alike.
#pragma once

#include <memory>

#include "core/rendering/voxel_texture_api.hpp"

namespace voxmire {

enum class VoxelTextureStorage { IMMUTABLE, SINGLE_LEVEL };

// What the current context offers.
VoxelTextureStorage voxel_texture_storage_of_current_context();

// make_opengl_voxel_texture_api with the storage path chosen by the caller; tests force the
// single-level path on a context that offers both.
std::unique_ptr<VoxelTextureApi> make_opengl_voxel_texture_api(bool allow_clear_texture, VoxelTextureStorage storage);

}  // namespace voxmire
