#version 430 core
// Conservative empty-space distances of the coarse ring: a separable Chebyshev transform, run as
// three dispatches of this program (X, then Y, then Z), each reading the previous stage's packed
// fields. Stage Z writes the distance nibble of every coarse mask byte and, for water-only cells,
// the two sun distances into texture A.
#include "raytracer/common/constants.glsl"

const int COARSE_DISTANCE_TILE_SIZE = 128;
const int COARSE_DISTANCE_TILE_HALO = int(COARSE_DISTANCE_MAX);
const int COARSE_DISTANCE_SHARED_VALUE_COUNT = COARSE_DISTANCE_TILE_SIZE + 2 * COARSE_DISTANCE_TILE_HALO;
const int COARSE_DISTANCE_STAGE_X = 0;
const int COARSE_DISTANCE_STAGE_Y = 1;
const int COARSE_DISTANCE_STAGE_Z = 2;
const uint COARSE_MASK_SHADOW_BLOCKER = COARSE_MASK_SOLID_BLOCKER | COARSE_MASK_LAVA;
const uint TRANSFORM_ANY_DISTANCE_SHIFT = 0u;
const uint TRANSFORM_UPWARD_DISTANCE_SHIFT = 4u;
const uint TRANSFORM_SUN_Y_DISTANCE_SHIFT = 8u;

layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

layout(r8ui, binding = 4) uniform uimage3D coarse_volume_image;
layout(r16ui, binding = 5) readonly uniform uimage3D coarse_distance_read_image;
layout(r16ui, binding = 6) writeonly uniform uimage3D coarse_distance_write_image;

uniform ivec3 coarse_gpu_size;
uniform ivec3 coarse_gpu_origin;
uniform int coarse_distance_stage;

shared uint coarse_distance_tile[COARSE_DISTANCE_SHARED_VALUE_COUNT];

int wrap_gpu_axis_once(int axis, int size) {
    return axis >= size ? axis - size : axis;
}

ivec3 logical_coarse_cell_to_gpu(ivec3 logical_cell) {
    ivec3 texel = logical_cell + coarse_gpu_origin;
    return ivec3(wrap_gpu_axis_once(texel.x, coarse_gpu_size.x), wrap_gpu_axis_once(texel.y, coarse_gpu_size.y),
                 wrap_gpu_axis_once(texel.z, coarse_gpu_size.z));
}

int coarse_distance_transform_axis_size() {
    return coarse_gpu_size[coarse_distance_stage];
}

ivec3 logical_coarse_cell_for_axis_position(int axis_position) {
    ivec2 other = ivec2(gl_WorkGroupID.yz);
    if (coarse_distance_stage == COARSE_DISTANCE_STAGE_X) {
        return ivec3(axis_position, other.x, other.y);
    }
    if (coarse_distance_stage == COARSE_DISTANCE_STAGE_Y) {
        return ivec3(other.x, axis_position, other.y);
    }
    return ivec3(other.x, other.y, axis_position);
}

// Distance to the nearer occupied face: the world outside the cache may hold geometry.
uint axis_boundary_distance(int logical_axis, int axis_size) {
    return uint(min(min(logical_axis + 1, axis_size - logical_axis), int(COARSE_DISTANCE_MAX)));
}

uint transform_distance(uint fields, uint shift) {
    return (fields >> shift) & 15u;
}

uint pack_transform_distances(uint any_distance, uint upward_distance, uint sun_y_distance) {
    return any_distance | (upward_distance << TRANSFORM_UPWARD_DISTANCE_SHIFT) |
           (sun_y_distance << TRANSFORM_SUN_Y_DISTANCE_SHIFT);
}

uint load_stage_input(ivec3 gpu_pos) {
    if (coarse_distance_stage == COARSE_DISTANCE_STAGE_X) {
        return imageLoad(coarse_volume_image, gpu_pos).r & COARSE_MASK_CATEGORY_BITS;
    }
    return imageLoad(coarse_distance_read_image, gpu_pos).r;
}

// From the category bits along X. Sun rays keep their X, so only the cell itself matters to them.
void transform_x(ivec3 logical_cell, ivec3 gpu_pos, int centre) {
    int x = logical_cell.x;
    int size = coarse_gpu_size.x;
    uint any_distance = axis_boundary_distance(x, size);
    uint upward_distance = any_distance;
    uint sun_distance = COARSE_DISTANCE_MAX;
    for (int offset = -COARSE_DISTANCE_TILE_HALO; offset <= COARSE_DISTANCE_TILE_HALO; ++offset) {
        int position = x + offset;
        if (position < 0 || position >= size) {
            continue;
        }
        uint bits = coarse_distance_tile[centre + offset];
        uint reach = uint(abs(offset));
        if (bits != 0u) {
            any_distance = min(any_distance, reach);
        }
        if ((bits & COARSE_MASK_SHADOW_BLOCKER) != 0u) {
            upward_distance = min(upward_distance, reach);
            if (offset == 0) {
                sun_distance = 0u;
            }
        }
    }
    imageStore(coarse_distance_write_image, gpu_pos,
               uvec4(pack_transform_distances(any_distance, upward_distance, sun_distance)));
}

// Upward and sun fields look up only: a ray that does not descend never reaches the lower face.
void transform_y(ivec3 logical_cell, ivec3 gpu_pos, int centre) {
    int y = logical_cell.y;
    int size = coarse_gpu_size.y;
    uint any_distance = axis_boundary_distance(y, size);
    uint upward_distance = uint(min(size - y, int(COARSE_DISTANCE_MAX)));
    uint sun_distance = upward_distance;
    for (int offset = -COARSE_DISTANCE_TILE_HALO; offset <= COARSE_DISTANCE_TILE_HALO; ++offset) {
        int position = y + offset;
        if (position < 0 || position >= size) {
            continue;
        }
        uint previous = coarse_distance_tile[centre + offset];
        uint reach = uint(abs(offset));
        any_distance = min(any_distance, max(transform_distance(previous, TRANSFORM_ANY_DISTANCE_SHIFT), reach));
        if (offset >= 0) {
            upward_distance =
                min(upward_distance, max(transform_distance(previous, TRANSFORM_UPWARD_DISTANCE_SHIFT), reach));
            sun_distance = min(sun_distance, max(transform_distance(previous, TRANSFORM_SUN_Y_DISTANCE_SHIFT), reach));
        }
    }
    imageStore(coarse_distance_write_image, gpu_pos,
               uvec4(pack_transform_distances(any_distance, upward_distance, sun_distance)));
}

void transform_z(ivec3 logical_cell, ivec3 gpu_pos, int centre) {
    int z = logical_cell.z;
    int size = coarse_gpu_size.z;
    uint any_distance = axis_boundary_distance(z, size);
    uint upward_distance = any_distance;
    uint positive_z_distance = uint(min(size - z, int(COARSE_DISTANCE_MAX)));
    uint negative_z_distance = uint(min(z + 1, int(COARSE_DISTANCE_MAX)));
    for (int offset = -COARSE_DISTANCE_TILE_HALO; offset <= COARSE_DISTANCE_TILE_HALO; ++offset) {
        int position = z + offset;
        if (position < 0 || position >= size) {
            continue;
        }
        uint previous = coarse_distance_tile[centre + offset];
        uint reach = uint(abs(offset));
        uint sun_y = transform_distance(previous, TRANSFORM_SUN_Y_DISTANCE_SHIFT);
        any_distance = min(any_distance, max(transform_distance(previous, TRANSFORM_ANY_DISTANCE_SHIFT), reach));
        upward_distance = min(upward_distance, max(transform_distance(previous, TRANSFORM_UPWARD_DISTANCE_SHIFT), reach));
        if (offset >= 0) {
            positive_z_distance = min(positive_z_distance, max(sun_y, reach));
        }
        if (offset <= 0) {
            negative_z_distance = min(negative_z_distance, max(sun_y, reach));
        }
    }
    uint category_bits = imageLoad(coarse_volume_image, gpu_pos).r & COARSE_MASK_CATEGORY_BITS;
    bool water_only = category_bits == COARSE_MASK_WATER;
    uint distance = water_only ? upward_distance : any_distance;
    imageStore(coarse_volume_image, gpu_pos, uvec4(category_bits | (distance << COARSE_DISTANCE_SHIFT)));
    if (water_only) {
        imageStore(coarse_distance_write_image, gpu_pos,
                   uvec4(positive_z_distance | (negative_z_distance << COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT)));
    }
}

void main() {
    int local_index = int(gl_LocalInvocationID.x);
    int tile_start = int(gl_WorkGroupID.x) * COARSE_DISTANCE_TILE_SIZE;
    int axis_size = coarse_distance_transform_axis_size();
    for (int i = local_index; i < COARSE_DISTANCE_SHARED_VALUE_COUNT; i += COARSE_DISTANCE_TILE_SIZE) {
        int position = tile_start + i - COARSE_DISTANCE_TILE_HALO;
        uint value = 0u;
        if (position >= 0 && position < axis_size) {
            value = load_stage_input(logical_coarse_cell_to_gpu(logical_coarse_cell_for_axis_position(position)));
        }
        coarse_distance_tile[i] = value;
    }
    // Every invocation fills and waits before any leaves, so a partial last tile still loads its halo.
    memoryBarrierShared();
    barrier();
    int axis_position = tile_start + local_index;
    if (axis_position >= axis_size) {
        return;
    }
    ivec3 logical_cell = logical_coarse_cell_for_axis_position(axis_position);
    ivec3 gpu_pos = logical_coarse_cell_to_gpu(logical_cell);
    int centre = local_index + COARSE_DISTANCE_TILE_HALO;
    if (coarse_distance_stage == COARSE_DISTANCE_STAGE_X) {
        transform_x(logical_cell, gpu_pos, centre);
    } else if (coarse_distance_stage == COARSE_DISTANCE_STAGE_Y) {
        transform_y(logical_cell, gpu_pos, centre);
    } else {
        transform_z(logical_cell, gpu_pos, centre);
    }
}
