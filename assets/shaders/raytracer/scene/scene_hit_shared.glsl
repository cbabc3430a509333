// What both backends share of the closest visible hit: the viewmodel hit, the placed-item and
// dropped-stack hierarchy walks, the placed items' contact-shadow disk, the mob block light
// sampled once an entity has won, the voxel candidate and `get_scene_hit` itself. The backend's
// scene-hit file defines its dynamic-box pass, then includes this one.

#ifndef COUNT_BVH_NODE_VISIT
#define COUNT_BVH_NODE_VISIT()
#endif

const float MOB_BLOCK_LIGHT_SAMPLE_OFFSET = 0.002;
const float CONTACT_SHADOW_SOFT_EDGE_START = 0.82;

Hit get_primary_viewmodel_hit(Ray ray) {
    Hit closest = empty_hit();
    for (int i = 0; i < num_viewmodel_oriented_boxes; ++i) {
        Hit hit = hit_oriented_box(get_oriented_box(i), ray);
        if (hit.hit_kind != HIT_KIND_SKY && hit.t < closest.t) {
            closest = hit;
        }
    }
    if (closest.hit_kind != HIT_KIND_SKY) {
        closest.hit_kind = HIT_KIND_VIEWMODEL;
    }
    return closest;
}

vec3 bvh_inverse_direction(Ray ray, bvec3 parallel) {
    return vec3(1.0) / mix(ray.dir, vec3(1.0), parallel);
}

// Stackless preorder walks; the limit is the closest distance so far, so subtrees behind the
// nearest surface are skipped.
void trace_dropped_stack_bvh(Ray ray, inout Hit closest) {
    bvec3 parallel = lessThan(abs(ray.dir), vec3(ORIENTED_BOX_PARALLEL_EPSILON));
    vec3 inverse_direction = bvh_inverse_direction(ray, parallel);
    int node = 0;
    while (node < num_dropped_stack_bvh_nodes) {
        COUNT_BVH_NODE_VISIT();
        vec4 node_minimum = get_dropped_stack_bvh_node_minimum(node);
        vec4 node_maximum = get_dropped_stack_bvh_node_maximum(node);
        int escape = int(node_maximum.w);
        if (!ray_intersects_oriented_box_bvh_node(ray, parallel, inverse_direction, node_minimum.xyz,
                                                  node_maximum.xyz, closest.t)) {
            node = escape;
            continue;
        }
        int leaf = int(node_minimum.w);
        if (leaf < 0) {
            ++node;
            continue;
        }
        Hit hit = hit_oriented_box(get_dropped_stack_box(leaf), ray);
        if (hit.hit_kind != HIT_KIND_SKY && hit.t < closest.t) {
            closest = hit;
        }
        node = escape;
    }
}

// The disk lies on the supporting block's face just off the surface. The support centre, radius
// and squared radial distance ride in colour and block light until the disk wins.
Hit hit_placed_item_contact_shadow_geometry(OrientedBox box, Ray ray, float limit) {
    vec3 n = box.color.xyz;
    float facing = dot(ray.dir, n);
    if (facing >= -DDA_DIRECTION_EPSILON) {
        return empty_hit();
    }
    vec3 half_size = get_oriented_box_half_size(box);
    vec3 base_center = box.center_half_x.xyz - box.axis_y_half_z.xyz * half_size.y;
    vec3 support_center = base_center - n * (half_size.z * abs(dot(box.axis_z_material.xyz, n)));
    vec3 disk_center = support_center + n * PLACED_ITEM_CONTACT_SHADOW_SURFACE_OFFSET;
    float t = dot(disk_center - ray.origin, n) / facing;
    if (!(t > 0.0 && t < limit)) {
        return empty_hit();
    }
    float radius = max(half_size.x, half_size.z) * PLACED_ITEM_CONTACT_SHADOW_RADIUS_FACTOR;
    vec3 position = ray.origin + ray.dir * t;
    vec3 radial = position - disk_center;
    float radial_squared = dot(radial, radial);
    if (!(radial_squared < radius * radius)) {
        return empty_hit();
    }
    ivec3 support_cell = ivec3(floor(support_center - n * COLUMN_TOP_EPSILON));
    if (is_outside_loaded_bounds(support_cell)) {
        return empty_hit();
    }
    uint block = fetch_voxel_block_type(world_voxel_to_gpu(support_cell));
    if (block == 0u || is_water_block(block)) {
        return empty_hit();
    }
    Hit hit = empty_hit();
    hit.t = t;
    hit.pos = position;
    hit.normal = n;
    hit.hit_kind = HIT_KIND_VOXEL;
    hit.block_type = block;
    hit.face_index = get_block_face_index(n);
    hit.color = support_center;
    hit.block_light = vec3(radius, radial_squared, 0.0);
    return hit;
}

Hit hit_placed_item_with_contact_shadow(OrientedBox box, Ray ray, float limit) {
    Hit item = hit_oriented_box_with_material_kind(box, ray, ORIENTED_BOX_MATERIAL_PLACED_ITEM);
    float disk_limit = item.hit_kind != HIT_KIND_SKY ? min(limit, item.t) : limit;
    Hit disk = hit_placed_item_contact_shadow_geometry(box, ray, disk_limit);
    return disk.hit_kind != HIT_KIND_SKY ? disk : item;
}

void trace_placed_item_bvh(Ray ray, inout Hit closest) {
    bvec3 parallel = lessThan(abs(ray.dir), vec3(ORIENTED_BOX_PARALLEL_EPSILON));
    vec3 inverse_direction = bvh_inverse_direction(ray, parallel);
    int node = 0;
    while (node < num_placed_item_bvh_nodes) {
        COUNT_BVH_NODE_VISIT();
        vec4 node_minimum = get_placed_item_bvh_node_minimum(node);
        vec4 node_maximum = get_placed_item_bvh_node_maximum(node);
        int escape = int(node_maximum.w);
        if (!ray_intersects_oriented_box_bvh_node(ray, parallel, inverse_direction, node_minimum.xyz,
                                                  node_maximum.xyz, closest.t)) {
            node = escape;
            continue;
        }
        int leaf = int(node_minimum.w);
        if (leaf < 0) {
            ++node;
            continue;
        }
        Hit hit = hit_placed_item_with_contact_shadow(get_placed_item_box(leaf), ray, closest.t);
        if (hit.hit_kind != HIT_KIND_SKY && hit.t < closest.t) {
            closest = hit;
        }
        node = escape;
    }
}

// Mostly black with a little of the face showing, softened only near the rim.
Hit materialize_placed_item_contact_shadow(Hit hit) {
    vec3 support_center = hit.color;
    float radius = hit.block_light.x;
    float radial_distance = sqrt(hit.block_light.y);
    ivec3 cell = ivec3(floor(support_center - hit.normal * COLUMN_TOP_EPSILON));
    ivec3 gpu_pos = world_voxel_to_gpu(cell);
    int face = hit.face_index;
    vec2 uv = get_face_uv(clamp(hit.pos - vec3(cell), 0.0, 1.0), face);
    uint block = hit.block_type;
    bool emissive = is_emissive_block_material(fetch_block_emissive_material(block));
    vec3 color = sample_block_atlas(block, face, uv);
    apply_destroy_overlay(color, cell, uv);
    if (!emissive) {
        color *= calculate_voxel_ambient_occlusion(cell, gpu_pos, face, uv);
    }
    float alpha = PLACED_ITEM_CONTACT_SHADOW_OPACITY *
                  (1.0 - smoothstep(CONTACT_SHADOW_SOFT_EDGE_START * radius, radius, radial_distance));
    hit.color = mix(color, vec3(0.0), alpha);
    hit.block_light = sample_voxel_face_block_light(cell, gpu_pos, face, uv);
    hit.hit_kind = HIT_KIND_VOXEL;
    hit.is_emissive = false;
    hit.is_reflective = false;
    hit.single_bounce_only = false;
    return hit;
}

// `base_gpu` is valid when the whole 2 x 2 x 2 lattice lies inside the window; otherwise each
// cell is tested and mapped alone, and outside cells are black.
vec3 sample_mob_block_light_vertex(ivec3 base, ivec3 base_gpu, bool lattice_inside, ivec3 offset) {
    if (lattice_inside) {
        return unpack_block_light_rgb(fetch_packed_block_light(offset_fine_gpu_pos(base_gpu, offset)));
    }
    ivec3 cell = base + offset;
    if (is_outside_loaded_bounds(cell)) {
        return vec3(0.0);
    }
    return unpack_block_light_rgb(fetch_packed_block_light(world_voxel_to_gpu(cell)));
}

// Trilinear over the eight cell centres around the point, each cell unpacked first.
vec3 sample_mob_surface_block_light(vec3 position, vec3 normal) {
    vec3 sample_point = position + normal * MOB_BLOCK_LIGHT_SAMPLE_OFFSET;
    if (is_outside_loaded_bounds(ivec3(floor(sample_point)))) {
        return vec3(0.0);
    }
    vec3 lattice = sample_point - vec3(0.5);
    ivec3 base = ivec3(floor(lattice));
    vec3 weight = lattice - vec3(base);
    bool lattice_inside = !is_outside_loaded_bounds(base) && !is_outside_loaded_bounds(base + ivec3(1));
    ivec3 base_gpu = lattice_inside ? world_voxel_to_gpu(base) : ivec3(0);
    vec3 c000 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(0, 0, 0));
    vec3 c100 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(1, 0, 0));
    vec3 c010 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(0, 1, 0));
    vec3 c110 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(1, 1, 0));
    vec3 c001 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(0, 0, 1));
    vec3 c101 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(1, 0, 1));
    vec3 c011 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(0, 1, 1));
    vec3 c111 = sample_mob_block_light_vertex(base, base_gpu, lattice_inside, ivec3(1, 1, 1));
    vec3 bottom = mix(mix(c000, c100, weight.x), mix(c010, c110, weight.x), weight.y);
    vec3 top = mix(mix(c001, c101, weight.x), mix(c011, c111, weight.x), weight.y);
    return mix(bottom, top, weight.z);
}

void resolve_mob_block_light(inout Hit hit) {
    if (hit.block_light.x != BLOCK_LIGHT_PENDING_SAMPLE) {
        return;
    }
    hit.block_light = vec3(0.0);
    if (!hit.is_emissive && direct_lighting_enabled && block_light_volume_has_light) {
        hit.block_light = sample_mob_surface_block_light(hit.pos, hit.normal);
    }
}

// Needs the backend's dynamic-box pass, `trace_dynamic_boxes`, defined first.
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
VoxelHitCandidate get_scene_voxel_candidate(Ray ray, bool is_primary_ray, bool skip_water, float maximum_t) {
#else
VoxelHitCandidate get_scene_voxel_candidate(Ray ray, bool is_primary_ray, bool skip_water) {
#endif
#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
    if (should_trace_underwater_water_exit(is_primary_ray, skip_water)) {
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
        VoxelHitCandidate candidate = get_coarse_accelerated_underwater_water_exit_candidate(ray, skip_water);
        if (candidate.t >= maximum_t) {
            candidate = empty_voxel_hit_candidate();
        }
        return candidate;
#else
        return get_coarse_accelerated_underwater_water_exit_candidate(ray, skip_water);
#endif
    }
#endif
#endif
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    return get_coarse_accelerated_voxel_candidate(ray, skip_water, is_primary_ray, maximum_t);
#else
    return get_coarse_accelerated_voxel_candidate(ray, skip_water, is_primary_ray);
#endif
}

// A bounded query needs the box lists, which only the compute programs have.
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode,
                  float maximum_t) {
#elif HAS_DYNAMIC_BOX_LISTS
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water, int list_mode) {
#else
Hit get_scene_hit(Ray ray, bool is_primary_ray, bool hide_local_player, bool skip_water) {
#endif
    if (is_primary_ray) {
        Hit viewmodel = get_primary_viewmodel_hit(ray);
        if (viewmodel.hit_kind != HIT_KIND_SKY) {
            return viewmodel;
        }
    }
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    VoxelHitCandidate candidate = get_scene_voxel_candidate(ray, is_primary_ray, skip_water, maximum_t);
#else
    VoxelHitCandidate candidate = get_scene_voxel_candidate(ray, is_primary_ray, skip_water);
#endif
    Hit closest = empty_hit();
    closest.t = candidate.t;
#if ENABLE_BOUNDED_TOP_WATER_TRANSMISSION
    closest.t = min(closest.t, maximum_t);
#endif
    for (int i = 0; i < num_spheres; ++i) {
        vec4 pos_radius = get_sphere_pos_radius(i);
        Hit hit = hit_sphere(pos_radius.xyz, pos_radius.w, get_sphere_color(i), ray);
        if (hit.hit_kind != HIT_KIND_SKY && hit.t < closest.t) {
            closest = hit;
        }
    }
#if HAS_DYNAMIC_BOX_LISTS
    trace_dynamic_boxes(ray, hide_local_player, list_mode, closest);
#else
    trace_dynamic_boxes(ray, hide_local_player, closest);
#endif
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
