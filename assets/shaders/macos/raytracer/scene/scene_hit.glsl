// The closest visible hit: the viewmodel first (an overlay), then the voxel candidate, whose
// distance bounds every primitive test and prunes the hierarchy walks, then spheres, every
// dynamic box (no camera-cone list or screen tiles here) and the two hierarchies. The voxel
// candidate and a placed item's contact-shadow disk are materialised only when they win, and an
// entity's mob block light is sampled last.

#include "../../../raytracer/scene/scene_hit_shared.glsl"

// A box without children is its own hit; a box with children is only their broad bound, and
// each nearer child hit replaces the closest one.
void trace_box_or_child_oriented_boxes(int box_index, Ray ray, inout Hit closest) {
    Box box = get_box(box_index);
    Hit box_hit = hit_box(box.p_min.xyz, box.p_max.xyz, box.color, box.options, ray);
    if (box_hit.hit_kind == HIT_KIND_SKY || !(box_hit.t < closest.t)) {
        return;
    }
    bool hit_this_box = false;
    int child_count = get_child_oriented_box_count(box);
    if (child_count <= 0) {
        closest = box_hit;
        hit_this_box = true;
    } else {
        int child_start = get_child_oriented_box_start(box);
        for (int c = 0; c < child_count; ++c) {
            Hit child_hit = hit_oriented_box(get_oriented_box(child_start + c), ray);
            if (child_hit.hit_kind != HIT_KIND_SKY && child_hit.t < closest.t) {
                closest = child_hit;
                hit_this_box = true;
            }
        }
    }
    if (hit_this_box && receives_block_light(box)) {
        closest.block_light.x = BLOCK_LIGHT_PENDING_SAMPLE;
    }
}

void trace_dynamic_boxes(Ray ray, bool hide_local_player, inout Hit closest) {
    for (int i = 0; i < num_boxes; ++i) {
        if (hide_local_player && get_box_options(i).x > 0.5) {
            continue;
        }
        trace_box_or_child_oriented_boxes(i, ray, closest);
    }
}

VoxelHitCandidate get_scene_voxel_candidate(Ray ray, bool is_primary_ray, bool skip_water) {
#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
    if (should_trace_underwater_water_exit(is_primary_ray, skip_water)) {
        return get_coarse_accelerated_underwater_water_exit_candidate(ray, skip_water);
    }
#endif
#endif
    return get_coarse_accelerated_voxel_candidate(ray, skip_water, is_primary_ray);
}

Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water) {
    if (is_primary_ray) {
        Hit viewmodel = get_primary_viewmodel_hit(ray);
        if (viewmodel.hit_kind != HIT_KIND_SKY) {
            return viewmodel;
        }
    }
    VoxelHitCandidate candidate = get_scene_voxel_candidate(ray, is_primary_ray, skip_water);
    Hit closest = empty_hit();
    closest.t = candidate.t;
    for (int i = 0; i < num_spheres; ++i) {
        vec4 pos_radius = get_sphere_pos_radius(i);
        Hit hit = hit_sphere(pos_radius.xyz, pos_radius.w, get_sphere_color(i), ray);
        if (hit.hit_kind != HIT_KIND_SKY && hit.t < closest.t) {
            closest = hit;
        }
    }
    trace_dynamic_boxes(ray, hide_local_player, closest);
    if (num_dropped_stack_bvh_nodes > 0) {
        trace_dropped_stack_bvh(ray, closest);
    }
    if (num_placed_item_bvh_nodes > 0) {
        trace_placed_item_bvh(ray, closest);
    }
    if (closest.hit_kind == HIT_KIND_VOXEL) {
        return materialize_placed_item_contact_shadow(closest);
    }
    if (closest.hit_kind != HIT_KIND_SKY) {
        resolve_mob_block_light(closest);
        return closest;
    }
    return materialize_voxel_hit_candidate(candidate, ray);
}
