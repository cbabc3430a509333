// The scene's dynamic primitives of the compute programs, read through the scene-texture accessors
// included before this file. The oriented-box axes are normalised, so that a record whose axes
// drifted from unit length still projects true, and a box's slab test and material are one call.

Box get_box(int index) {
    return Box(get_box_p_min(index), get_box_p_max(index), get_box_color(index), get_box_options(index));
}

mat3 oriented_box_axes(OrientedBox box) {
    return mat3(normalize(box.axis_x_half_y.xyz), normalize(box.axis_y_half_z.xyz),
                normalize(box.axis_z_material.xyz));
}

#include "../../../raytracer/scene/primitives_shared.glsl"

Hit hit_box(vec3 p_min, vec3 p_max, vec4 color_data, vec4 options_data, Ray r) {
    float t;
    vec3 normal;
    if (!intersect_box_geometry(p_min, p_max, r, t, normal)) {
        return empty_hit();
    }
    return materialize_box_hit(Box(vec4(p_min, 0.0), vec4(p_max, 0.0), color_data, options_data), r, t, normal);
}
