// The closest visible hit: the viewmodel first (an overlay), then the voxel candidate, whose
// distance bounds every primitive test and prunes the hierarchy walks, then spheres, dynamic
// boxes and the two hierarchies. Only the winner is materialised: the voxel candidate, a
// placed item's contact-shadow disk, or an entity whose mob block light is sampled last.

const int DYNAMIC_BOX_LIST_ALL = 0;
const int DYNAMIC_BOX_LIST_CONE = 1;
const int DYNAMIC_BOX_LIST_TILE = 2;

// Sub-pixel samples of one pixel share its invocation, hence its tile.
ivec2 get_primary_box_tile() {
    ivec2 tile = ivec2(vec2(gl_GlobalInvocationID.xy) * primary_box_tile_scale);
    return clamp(tile, ivec2(0), primary_box_tile_grid_size - ivec2(1));
}

int get_dynamic_box_list_kind(int list_mode) {
    if (list_mode != DYNAMIC_BOX_RAY_LIST_PRIMARY) return DYNAMIC_BOX_LIST_ALL;
    if (num_primary_box_tile_indices >= 0) return DYNAMIC_BOX_LIST_TILE;
    if (num_primary_box_indices >= 0) return DYNAMIC_BOX_LIST_CONE;
    return DYNAMIC_BOX_LIST_ALL;
}

// Boxes and their children are only measured here; the one winner is materialised afterwards.
void trace_dynamic_boxes(Ray ray, bool hide_local_player, int list_mode, inout Hit closest) {
    if (num_boxes <= 0) {
        return;
    }
    int list_kind = get_dynamic_box_list_kind(list_mode);
    int list_offset = 0;
    int list_count = num_boxes;
    if (list_kind == DYNAMIC_BOX_LIST_TILE) {
        ivec2 tile = get_primary_box_tile();
        uvec2 range = primary_box_tile_ranges[tile.y * primary_box_tile_grid_size.x + tile.x];
        list_offset = int(range.x);
        list_count = int(range.y);
    } else if (list_kind == DYNAMIC_BOX_LIST_CONE) {
        list_count = num_primary_box_indices;
    }
    int winner_box = -1;
    int winner_child = -1;
    float winner_t = closest.t;
    vec3 winner_normal = vec3(0.0);
    for (int j = 0; j < list_count; ++j) {
        int box_index = j;
        if (list_kind == DYNAMIC_BOX_LIST_TILE) {
            box_index = int(primary_box_tile_indices[list_offset + j]);
        } else if (list_kind == DYNAMIC_BOX_LIST_CONE) {
            box_index = int(primary_box_indices[j]);
        }
        Box box = boxes[box_index];
        if (hide_local_player && is_local_player(box)) {
            continue;
        }
        float broad_t;
        vec3 broad_normal;
        if (!intersect_box_geometry(box.p_min.xyz, box.p_max.xyz, ray, broad_t, broad_normal) ||
            !(broad_t < winner_t)) {
            continue;
        }
        int child_count = get_child_oriented_box_count(box);
        if (child_count <= 0) {
            winner_box = box_index;
            winner_child = -1;
            winner_t = broad_t;
            winner_normal = broad_normal;
            continue;
        }
        int child_start = get_child_oriented_box_start(box);
        for (int c = 0; c < child_count; ++c) {
            float child_t;
            vec3 child_normal;
            if (intersect_flat_oriented_box_geometry(oriented_boxes[child_start + c], ray, child_t, child_normal) &&
                child_t < winner_t) {
                winner_box = box_index;
                winner_child = child_start + c;
                winner_t = child_t;
                winner_normal = child_normal;
            }
        }
    }
    if (winner_box < 0) {
        return;
    }
    Box owner = boxes[winner_box];
    if (winner_child >= 0) {
        closest = materialize_flat_oriented_box_hit(oriented_boxes[winner_child], ray, winner_t, winner_normal);
    } else {
        closest = materialize_box_hit(owner, ray, winner_t, winner_normal);
    }
    if (receives_block_light(owner)) {
        closest.block_light.x = BLOCK_LIGHT_PENDING_SAMPLE;
    }
}

#include "scene_hit_shared.glsl"
