// Shadow rays against the scene's primitives: yes-or-no tests that build no Hit. Spheres, boxes
// (a box with children only through its children) and the non-sprite leaves of the dropped-stack
// hierarchy block; placed items and the viewmodel never do. Both backends include it after their
// scene/primitives.glsl, whose record readers and hierarchy node test it uses.

#ifndef COUNT_SHADOW_BVH_NODE_VISIT
#define COUNT_SHADOW_BVH_NODE_VISIT()
#endif

// An origin inside the sphere is not blocked by it.
bool is_shadow_blocking_sphere(vec3 center, float radius, Ray ray, float max_t) {
    vec3 oc = ray.origin - center;
    float b = dot(oc, ray.dir);
    float c = dot(oc, oc) - radius * radius;
    float h = b * b - c;
    if (h < 0.0) {
        return false;
    }
    float t = -b - sqrt(h);
    return t >= 0.0 && t < max_t;
}

// An origin inside the box is blocked by it; a zero direction component yields infinities.
bool is_shadow_blocking_box(vec3 p_min, vec3 p_max, Ray ray, float max_t) {
    vec3 t0 = (p_min - ray.origin) / ray.dir;
    vec3 t1 = (p_max - ray.origin) / ray.dir;
    vec3 t_small = min(t0, t1);
    vec3 t_big = max(t0, t1);
    float near_t = max(max(t_small.x, t_small.y), t_small.z);
    float far_t = min(min(t_big.x, t_big.y), t_big.z);
    if (near_t > far_t || far_t < 0.0) {
        return false;
    }
    return near_t < max_t;
}

// An origin inside the oriented box is not blocked by it.
bool is_shadow_blocking_oriented_box(OrientedBox box, Ray ray, float max_t) {
    vec3 local_origin;
    vec3 local_dir;
    project_ray_to_oriented_box(box, ray, local_origin, local_dir);
    vec3 half_size = get_oriented_box_half_size(box);
    float t_min = -HIT_T_INFINITY;
    float t_max = HIT_T_INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (abs(local_dir[axis]) < ORIENTED_BOX_PARALLEL_EPSILON) {
            if (local_origin[axis] < -half_size[axis] || local_origin[axis] > half_size[axis]) {
                return false;
            }
            continue;
        }
        float t0 = (-half_size[axis] - local_origin[axis]) / local_dir[axis];
        float t1 = (half_size[axis] - local_origin[axis]) / local_dir[axis];
        t_min = max(t_min, min(t0, t1));
        t_max = min(t_max, max(t0, t1));
        if (t_min > t_max || t_min >= max_t) {
            return false;
        }
    }
    return t_min >= 0.0 && t_min < max_t;
}

bool is_sphere_shadow_occluded(Ray ray, float max_t) {
    for (int i = 0; i < num_spheres; ++i) {
        vec4 pos_radius = get_sphere_pos_radius(i);
        if (is_shadow_blocking_sphere(pos_radius.xyz, pos_radius.w, ray, max_t)) {
            return true;
        }
    }
    return false;
}

// A box with children is only their broad bound: it shadows where one of them is hit.
bool is_box_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow) {
    for (int i = 0; i < num_boxes; ++i) {
        Box box = get_box(i);
        if (ignore_local_player_shadow && is_local_player(box)) {
            continue;
        }
        if (!is_shadow_blocking_box(box.p_min.xyz, box.p_max.xyz, ray, max_t)) {
            continue;
        }
        int child_count = get_child_oriented_box_count(box);
        if (child_count <= 0) {
            return true;
        }
        int child_start = get_child_oriented_box_start(box);
        for (int c = 0; c < child_count; ++c) {
            if (is_shadow_blocking_oriented_box(get_oriented_box(child_start + c), ray, max_t)) {
                return true;
            }
        }
    }
    return false;
}

// Item sprites never shadow: their box would cast a solid rectangle for transparent texels. A
// hierarchy of sprites only is not walked at all.
bool is_dropped_stack_shadow_occluded(Ray ray, float max_t) {
    if (num_dropped_stack_shadow_casters == 0) {
        return false;
    }
    bvec3 parallel = lessThan(abs(ray.dir), vec3(ORIENTED_BOX_PARALLEL_EPSILON));
    vec3 inverse_direction = vec3(1.0) / mix(ray.dir, vec3(1.0), parallel);
    int node = 0;
    while (node < num_dropped_stack_bvh_nodes) {
        COUNT_SHADOW_BVH_NODE_VISIT();
        vec4 node_minimum = get_dropped_stack_bvh_node_minimum(node);
        vec4 node_maximum = get_dropped_stack_bvh_node_maximum(node);
        int escape = int(node_maximum.w);
        if (!ray_intersects_oriented_box_bvh_node(ray, parallel, inverse_direction, node_minimum.xyz,
                                                  node_maximum.xyz, max_t)) {
            node = escape;
            continue;
        }
        int leaf = int(node_minimum.w);
        if (leaf < 0) {
            ++node;
            continue;
        }
        OrientedBox box = get_dropped_stack_box(leaf);
        if (get_oriented_box_material_kind(box) != ORIENTED_BOX_MATERIAL_ITEM_SPRITE &&
            is_shadow_blocking_oriented_box(box, ray, max_t)) {
            return true;
        }
        node = escape;
    }
    return false;
}

bool is_primitive_shadow_occluded(Ray ray, float max_t, bool ignore_local_player_shadow) {
    return is_sphere_shadow_occluded(ray, max_t) || is_box_shadow_occluded(ray, max_t, ignore_local_player_shadow) ||
           is_dropped_stack_shadow_occluded(ray, max_t);
}
