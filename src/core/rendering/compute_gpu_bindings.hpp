// The compute backend's fixed GPU interface: the image units the passes bind, the texture units
// the static bindings fill, the storage-buffer bindings, and the dispatch sizes. The compute
// programs declare the same numbers; the frame passes, the distance field, the static bindings
// and the precompile workers' dispatch state read them here.
#pragma once

#include <array>

#include "core/rendering/voxel_volume_layout.hpp"

namespace voxmire {

// Edge of a ray-trace workgroup in pixels.
inline constexpr int WORKGROUP_SIZE = 16;
// Workgroups per axis of a prewarm dispatch.
inline constexpr int FIRST_USE_PREWARM_DISPATCH_GROUPS = 1;
// Preferred primary-box screen-tile grid, columns by rows.
inline constexpr std::array<int, 2> PRIMARY_BOX_TILE_GRID_SIZE{16, 9};

inline constexpr unsigned int RAYTRACE_OUTPUT_IMAGE_BINDING = 0;
inline constexpr unsigned int ADAPTIVE_CENTER_COLOR_IMAGE_BINDING = 1;
inline constexpr unsigned int ADAPTIVE_HIT_METADATA_IMAGE_BINDING = 2;
inline constexpr unsigned int ADAPTIVE_EDGE_MASK_IMAGE_BINDING = 3;
inline constexpr unsigned int COARSE_DISTANCE_VOLUME_IMAGE_BINDING = 4;
inline constexpr unsigned int COARSE_DISTANCE_READ_IMAGE_BINDING = 5;
inline constexpr unsigned int COARSE_DISTANCE_WRITE_IMAGE_BINDING = 6;

inline constexpr int RAYTRACE_OUTPUT_TEXTURE_UNIT = 0;
inline constexpr int BLOCK_ATLAS_TEXTURE_UNIT = 1;
inline constexpr int SKYBOX_TEXTURE_UNIT = 2;
inline constexpr int HUD_TEXTURE_UNIT = 3;
inline constexpr int VOXEL_VOLUME_TEXTURE_UNIT = 4;
inline constexpr int COARSE_VOXEL_VOLUME_TEXTURE_UNIT = 5;
inline constexpr int COLUMN_TOP_Y_TEXTURE_UNIT = 6;
inline constexpr int CLOUD_DENSITY_TEXTURE_UNIT = 7;
inline constexpr int SKY_COLUMN_TOP_Y_TEXTURE_UNIT = 8;
inline constexpr int BLOCK_LIGHT_TEXTURE_UNIT = 9;
inline constexpr int ITEM_TEXTURE_UNIT = 10;
inline constexpr int SKY_LIGHT_TEXTURE_UNIT = 11;
inline constexpr int COARSE_SUN_SHADOW_DISTANCE_TEXTURE_UNIT = 12;
inline constexpr int FLUID_STATE_TEXTURE_UNIT = 13;

// The volume's own sampler table binds the seven volume textures; it must agree.
static_assert(voxel_volume_sampler(VoxelVolumeTexture::BLOCK_IDS).texture_unit == VOXEL_VOLUME_TEXTURE_UNIT &&
              voxel_volume_sampler(VoxelVolumeTexture::COARSE_MASK).texture_unit == COARSE_VOXEL_VOLUME_TEXTURE_UNIT &&
              voxel_volume_sampler(VoxelVolumeTexture::COLUMN_TOP_Y).texture_unit == COLUMN_TOP_Y_TEXTURE_UNIT &&
              voxel_volume_sampler(VoxelVolumeTexture::SKY_COLUMN_TOP_Y).texture_unit == SKY_COLUMN_TOP_Y_TEXTURE_UNIT &&
              voxel_volume_sampler(VoxelVolumeTexture::BLOCK_LIGHT).texture_unit == BLOCK_LIGHT_TEXTURE_UNIT &&
              voxel_volume_sampler(VoxelVolumeTexture::SKY_LIGHT).texture_unit == SKY_LIGHT_TEXTURE_UNIT &&
              voxel_volume_sampler(VoxelVolumeTexture::FLUID_STATE).texture_unit == FLUID_STATE_TEXTURE_UNIT);

inline constexpr unsigned int PLACED_ITEM_BVH_BUFFER_BINDING = 1;
inline constexpr unsigned int SPHERE_BUFFER_BINDING = 2;
inline constexpr unsigned int BOX_BUFFER_BINDING = 3;
inline constexpr unsigned int LIGHT_BUFFER_BINDING = 4;
inline constexpr unsigned int ORIENTED_BOX_BUFFER_BINDING = 5;
inline constexpr unsigned int BLOCK_MATERIAL_BUFFER_BINDING = 6;
inline constexpr unsigned int DROPPED_STACK_BVH_BUFFER_BINDING = 7;

}  // namespace voxmire
