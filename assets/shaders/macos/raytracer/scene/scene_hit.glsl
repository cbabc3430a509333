// The closest visible hit: the viewmodel first (an overlay), then the voxel candidate, whose
// distance bounds every primitive test and prunes the hierarchy walks, then spheres, every
// dynamic box (no camera-cone list or screen tiles here) and the two hierarchies. The voxel
// candidate and a placed item's contact-shadow disk are materialised only when they win, and an
// entity's mob block light is sampled last.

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

#include "../../../raytracer/scene/scene_hit_shared.glsl"
