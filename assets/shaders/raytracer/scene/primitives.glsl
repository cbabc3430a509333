// The scene's dynamic primitives of the compute programs: the readers of the two oriented-box
// hierarchies, whose boxes and nodes share one storage buffer each, the shared intersection and
// material layer, and the flat oriented-box test that the deferred box materialisation uses.
// Programs include this file before the voxel mapping and block material files.

const int PLACED_ITEM_BOX_VEC4_STRIDE = 6;
const int DROPPED_STACK_BOX_VEC4_STRIDE = 6;

vec4 fetch_block_emissive_material(uint block);

// Hierarchy readers: (n + 1) / 2 box records of six vec4 come first, then two vec4 per node.

OrientedBox get_placed_item_box(int index) {
    int base = index * PLACED_ITEM_BOX_VEC4_STRIDE;
    return OrientedBox(placed_item_bvh_data[base], placed_item_bvh_data[base + 1], placed_item_bvh_data[base + 2],
                       placed_item_bvh_data[base + 3], placed_item_bvh_data[base + 4], placed_item_bvh_data[base + 5]);
}

int placed_item_bvh_node_base(int index) {
    return (num_placed_item_bvh_nodes + 1) / 2 * PLACED_ITEM_BOX_VEC4_STRIDE + 2 * index;
}

vec4 get_placed_item_bvh_node_minimum(int index) {
    return placed_item_bvh_data[placed_item_bvh_node_base(index)];
}

vec4 get_placed_item_bvh_node_maximum(int index) {
    return placed_item_bvh_data[placed_item_bvh_node_base(index) + 1];
}

OrientedBox get_dropped_stack_box(int index) {
    int base = index * DROPPED_STACK_BOX_VEC4_STRIDE;
    return OrientedBox(dropped_stack_bvh_data[base], dropped_stack_bvh_data[base + 1],
                       dropped_stack_bvh_data[base + 2], dropped_stack_bvh_data[base + 3],
                       dropped_stack_bvh_data[base + 4], dropped_stack_bvh_data[base + 5]);
}

int dropped_stack_bvh_node_base(int index) {
    return (num_dropped_stack_bvh_nodes + 1) / 2 * DROPPED_STACK_BOX_VEC4_STRIDE + 2 * index;
}

vec4 get_dropped_stack_bvh_node_minimum(int index) {
    return dropped_stack_bvh_data[dropped_stack_bvh_node_base(index)];
}

vec4 get_dropped_stack_bvh_node_maximum(int index) {
    return dropped_stack_bvh_data[dropped_stack_bvh_node_base(index) + 1];
}

// Records of the flat arrays.
#define get_sphere_pos_radius(index) spheres[index].pos_radius
#define get_sphere_color(index) spheres[index].color
#define get_box(index) boxes[index]
#define get_oriented_box(index) oriented_boxes[index]

mat3 oriented_box_axes(OrientedBox box) {
    return mat3(box.axis_x_half_y.xyz, box.axis_y_half_z.xyz, box.axis_z_material.xyz);
}

#include "primitives_shared.glsl"

bool intersect_flat_oriented_box_geometry(OrientedBox box, Ray ray, out float t, out vec3 normal) {
    vec3 local_origin;
    vec3 local_dir;
    project_ray_to_oriented_box(box, ray, local_origin, local_dir);
    vec3 local_normal;
    normal = vec3(0.0);
    if (!intersect_oriented_box_slabs(local_origin, local_dir, get_oriented_box_half_size(box), t, local_normal)) {
        return false;
    }
    normal = normalize(oriented_box_axes(box) * local_normal);
    return true;
}
