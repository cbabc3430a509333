// Capacities of the GPU scene buffers and every size, offset and texture row derived from them:
// the byte-level contract between the scene packer and the shader programs. Compute backends
// reserve storage buffers of these sizes once; the macOS backend lays every category into row
// bands of one float texture whose width is the largest capacity.
#pragma once

#include <algorithm>
#include <cstddef>

#include "entities/dropped_stack_limits.hpp"
#include "entities/geometry.hpp"

namespace voxmire {

struct TileGridSize {
    int columns = 0;
    int rows = 0;
    friend constexpr bool operator==(const TileGridSize&, const TileGridSize&) = default;
};

inline constexpr std::size_t FLOAT_BYTE_SIZE = 4;
inline constexpr std::size_t FLOATS_PER_TEXTURE_ROW = 4;

inline constexpr std::size_t SPHERE_CAPACITY = 1024;
inline constexpr std::size_t BOX_CAPACITY = 1024;
inline constexpr std::size_t LIGHT_CAPACITY = 1024;
inline constexpr std::size_t ORIENTED_BOX_CAPACITY = 2048;
inline constexpr std::size_t PLACED_ITEM_BVH_BOX_CAPACITY = 1024;
inline constexpr std::size_t PLACED_ITEM_BVH_NODE_CAPACITY = 2 * PLACED_ITEM_BVH_BOX_CAPACITY - 1;
inline constexpr std::size_t DROPPED_STACK_BVH_BOX_CAPACITY = DROPPED_STACK_MAX_ACTIVE;
inline constexpr std::size_t DROPPED_STACK_BVH_NODE_CAPACITY = 2 * DROPPED_STACK_BVH_BOX_CAPACITY - 1;

inline constexpr std::size_t SPHERE_FLOAT_COUNT = Sphere::FLOAT_COUNT;
inline constexpr std::size_t LIGHT_FLOAT_COUNT = PointLight::FLOAT_COUNT;
inline constexpr std::size_t BOX_FLOAT_COUNT = Box::FLOAT_COUNT;
inline constexpr std::size_t ORIENTED_BOX_FLOAT_COUNT = OrientedBox::FLOAT_COUNT;
inline constexpr std::size_t PLACED_ITEM_BVH_NODE_FLOAT_COUNT = 8;  // also the dropped-stack nodes

inline constexpr std::size_t BOX_INDEX_BYTE_SIZE = 4;
inline constexpr std::size_t PRIMARY_BOX_TILE_RANGE_UINT_COUNT = 2;
inline constexpr int PRIMARY_BOX_TILE_MAX_COLUMNS = 32;
inline constexpr int PRIMARY_BOX_TILE_MAX_ROWS = 18;
inline constexpr TileGridSize DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE{16, 9};
inline constexpr std::size_t PRIMARY_BOX_TILE_CAPACITY =
    static_cast<std::size_t>(PRIMARY_BOX_TILE_MAX_COLUMNS) * PRIMARY_BOX_TILE_MAX_ROWS;
inline constexpr std::size_t PRIMARY_BOX_TILE_INDEX_CAPACITY = 8192;

inline constexpr std::size_t SPHERE_BYTE_SIZE = SPHERE_FLOAT_COUNT * FLOAT_BYTE_SIZE;
inline constexpr std::size_t LIGHT_BYTE_SIZE = LIGHT_FLOAT_COUNT * FLOAT_BYTE_SIZE;
inline constexpr std::size_t BOX_BYTE_SIZE = BOX_FLOAT_COUNT * FLOAT_BYTE_SIZE;
inline constexpr std::size_t ORIENTED_BOX_BYTE_SIZE = ORIENTED_BOX_FLOAT_COUNT * FLOAT_BYTE_SIZE;
inline constexpr std::size_t PLACED_ITEM_BVH_NODE_BYTE_SIZE = PLACED_ITEM_BVH_NODE_FLOAT_COUNT * FLOAT_BYTE_SIZE;

// The box buffer: records, then the primary box indices, the tile ranges and the tile indices.
inline constexpr std::size_t BOX_INDEX_BUFFER_OFFSET = BOX_CAPACITY * BOX_BYTE_SIZE;
inline constexpr std::size_t BOX_TILE_RANGE_BUFFER_OFFSET = BOX_INDEX_BUFFER_OFFSET + BOX_CAPACITY * BOX_INDEX_BYTE_SIZE;
inline constexpr std::size_t BOX_TILE_INDEX_BUFFER_OFFSET =
    BOX_TILE_RANGE_BUFFER_OFFSET + PRIMARY_BOX_TILE_CAPACITY * PRIMARY_BOX_TILE_RANGE_UINT_COUNT * BOX_INDEX_BYTE_SIZE;
inline constexpr std::size_t BOX_BUFFER_BYTE_SIZE =
    BOX_TILE_INDEX_BUFFER_OFFSET + PRIMARY_BOX_TILE_INDEX_CAPACITY * BOX_INDEX_BYTE_SIZE;

// A hierarchy buffer: its box records followed directly by its node records.
inline constexpr std::size_t PLACED_ITEM_BVH_COMPUTE_BYTE_SIZE =
    PLACED_ITEM_BVH_BOX_CAPACITY * ORIENTED_BOX_BYTE_SIZE + PLACED_ITEM_BVH_NODE_CAPACITY * PLACED_ITEM_BVH_NODE_BYTE_SIZE;
inline constexpr std::size_t DROPPED_STACK_BVH_COMPUTE_BYTE_SIZE =
    DROPPED_STACK_BVH_BOX_CAPACITY * ORIENTED_BOX_BYTE_SIZE +
    DROPPED_STACK_BVH_NODE_CAPACITY * PLACED_ITEM_BVH_NODE_BYTE_SIZE;

// Texture rows per record (four floats per texel).
inline constexpr std::size_t SPHERE_ROWS = SPHERE_FLOAT_COUNT / FLOATS_PER_TEXTURE_ROW;
inline constexpr std::size_t LIGHT_ROWS = LIGHT_FLOAT_COUNT / FLOATS_PER_TEXTURE_ROW;
inline constexpr std::size_t PLACED_ITEM_BVH_NODE_ROWS = PLACED_ITEM_BVH_NODE_FLOAT_COUNT / FLOATS_PER_TEXTURE_ROW;
inline constexpr std::size_t BOX_ROWS = BOX_FLOAT_COUNT / FLOATS_PER_TEXTURE_ROW;
inline constexpr std::size_t ORIENTED_BOX_ROWS = ORIENTED_BOX_FLOAT_COUNT / FLOATS_PER_TEXTURE_ROW;
inline constexpr std::size_t PLACED_ITEM_BVH_TEXTURE_ROWS = ORIENTED_BOX_ROWS + PLACED_ITEM_BVH_NODE_ROWS;
inline constexpr std::size_t DROPPED_STACK_BVH_TEXTURE_ROWS = ORIENTED_BOX_ROWS + PLACED_ITEM_BVH_NODE_ROWS;

// First row of each band of the macOS scene texture.
inline constexpr std::size_t TEXTURE_SCENE_SPHERE_ROW = 0;
inline constexpr std::size_t TEXTURE_SCENE_BOX_ROW = TEXTURE_SCENE_SPHERE_ROW + SPHERE_ROWS;
inline constexpr std::size_t TEXTURE_SCENE_ORIENTED_BOX_ROW = TEXTURE_SCENE_BOX_ROW + BOX_ROWS;
inline constexpr std::size_t TEXTURE_SCENE_PLACED_ITEM_BVH_ROW = TEXTURE_SCENE_ORIENTED_BOX_ROW + ORIENTED_BOX_ROWS;
inline constexpr std::size_t TEXTURE_SCENE_DROPPED_STACK_BVH_ROW =
    TEXTURE_SCENE_PLACED_ITEM_BVH_ROW + PLACED_ITEM_BVH_TEXTURE_ROWS;
inline constexpr std::size_t TEXTURE_SCENE_LIGHT_ROW =
    TEXTURE_SCENE_DROPPED_STACK_BVH_ROW + DROPPED_STACK_BVH_TEXTURE_ROWS;
inline constexpr std::size_t TEXTURE_SCENE_ROWS = TEXTURE_SCENE_LIGHT_ROW + LIGHT_ROWS;
inline constexpr std::size_t TEXTURE_SCENE_WIDTH =
    std::max({SPHERE_CAPACITY, BOX_CAPACITY, LIGHT_CAPACITY, ORIENTED_BOX_CAPACITY, PLACED_ITEM_BVH_NODE_CAPACITY,
              DROPPED_STACK_BVH_NODE_CAPACITY});

static_assert(1 <= DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE.columns &&
                  DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE.columns <= PRIMARY_BOX_TILE_MAX_COLUMNS &&
                  1 <= DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE.rows &&
                  DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE.rows <= PRIMARY_BOX_TILE_MAX_ROWS,
              "The default primary-box tile grid exceeds its fixed range layout: grid=(16, 9), maximum=(32, 18)");
static_assert(PRIMARY_BOX_TILE_INDEX_CAPACITY >= BOX_CAPACITY,
              "The primary-box tile index buffer must fit every Box in a 1x1 grid: index_capacity=8192, "
              "box_capacity=1024");

}  // namespace voxmire
