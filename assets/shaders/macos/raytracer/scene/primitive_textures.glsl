// Scene records and block tables read out of the two float textures that stand in for storage
// buffers. Every accessor is one exact texel fetch: the record index is the column, its band row
// the row. The row constants equal the backend's layout constants.

const int SCENE_SPHERE_ROW = 0;
const int SCENE_BOX_ROW = 2;
const int SCENE_ORIENTED_BOX_ROW = 6;
const int SCENE_PLACED_ITEM_BVH_ROW = 12;
const int SCENE_DROPPED_STACK_BVH_ROW = 20;
const int SCENE_LIGHT_ROW = 28;
const int BLOCK_DESTROY_STAGE_UV_OFFSET = 1536;
const int BLOCK_EMISSIVE_MATERIAL_OFFSET = 1546;
// A hierarchy band: six rows of box records, then the node minimum and maximum rows.
const int SCENE_BVH_NODE_MINIMUM_ROW_OFFSET = 6;
const int SCENE_BVH_NODE_MAXIMUM_ROW_OFFSET = 7;

vec4 fetch_scene_texel(int index, int row) {
    return texelFetch(scene_data_tex, ivec2(index, row), 0);
}

OrientedBox fetch_scene_oriented_box(int index, int first_row) {
    return OrientedBox(fetch_scene_texel(index, first_row), fetch_scene_texel(index, first_row + 1),
                       fetch_scene_texel(index, first_row + 2), fetch_scene_texel(index, first_row + 3),
                       fetch_scene_texel(index, first_row + 4), fetch_scene_texel(index, first_row + 5));
}

vec4 get_sphere_pos_radius(int index) {
    return fetch_scene_texel(index, SCENE_SPHERE_ROW);
}

vec4 get_sphere_color(int index) {
    return fetch_scene_texel(index, SCENE_SPHERE_ROW + 1);
}

vec4 get_box_p_min(int index) {
    return fetch_scene_texel(index, SCENE_BOX_ROW);
}

vec4 get_box_p_max(int index) {
    return fetch_scene_texel(index, SCENE_BOX_ROW + 1);
}

vec4 get_box_color(int index) {
    return fetch_scene_texel(index, SCENE_BOX_ROW + 2);
}

vec4 get_box_options(int index) {
    return fetch_scene_texel(index, SCENE_BOX_ROW + 3);
}

OrientedBox get_oriented_box(int index) {
    return fetch_scene_oriented_box(index, SCENE_ORIENTED_BOX_ROW);
}

OrientedBox get_placed_item_box(int index) {
    return fetch_scene_oriented_box(index, SCENE_PLACED_ITEM_BVH_ROW);
}

vec4 get_placed_item_bvh_node_minimum(int index) {
    return fetch_scene_texel(index, SCENE_PLACED_ITEM_BVH_ROW + SCENE_BVH_NODE_MINIMUM_ROW_OFFSET);
}

vec4 get_placed_item_bvh_node_maximum(int index) {
    return fetch_scene_texel(index, SCENE_PLACED_ITEM_BVH_ROW + SCENE_BVH_NODE_MAXIMUM_ROW_OFFSET);
}

OrientedBox get_dropped_stack_box(int index) {
    return fetch_scene_oriented_box(index, SCENE_DROPPED_STACK_BVH_ROW);
}

vec4 get_dropped_stack_bvh_node_minimum(int index) {
    return fetch_scene_texel(index, SCENE_DROPPED_STACK_BVH_ROW + SCENE_BVH_NODE_MINIMUM_ROW_OFFSET);
}

vec4 get_dropped_stack_bvh_node_maximum(int index) {
    return fetch_scene_texel(index, SCENE_DROPPED_STACK_BVH_ROW + SCENE_BVH_NODE_MAXIMUM_ROW_OFFSET);
}

vec4 get_light_pos(int index) {
    return fetch_scene_texel(index, SCENE_LIGHT_ROW);
}

vec4 get_light_color(int index) {
    return fetch_scene_texel(index, SCENE_LIGHT_ROW + 1);
}

vec4 fetch_block_material_texel(int index) {
    return texelFetch(block_material_tex, ivec2(index, 0), 0);
}

vec4 fetch_block_face_uv(int index) {
    return fetch_block_material_texel(index);
}

vec4 fetch_destroy_stage_uv(int index) {
    return fetch_block_material_texel(BLOCK_DESTROY_STAGE_UV_OFFSET + index);
}

vec4 fetch_block_emissive_material(uint block_type) {
    return fetch_block_material_texel(BLOCK_EMISSIVE_MATERIAL_OFFSET + int(block_type));
}
