// The scene's dynamic primitives for visible rays, as both backends have them: record flags, the
// oriented-box hierarchy node test, sphere, box and oriented-box intersection, and the textured
// oriented-box materials (block faces, placed items, item sprites). The backend's primitives file
// defines `oriented_box_axes(box)` and the record readers first, then includes this one. The
// material functions called here from the voxel mapping and block material files are declared
// here and defined by them.

const int ORIENTED_BOX_MATERIAL_FLAT_COLOR = 0;
const int ORIENTED_BOX_MATERIAL_BLOCK = 1;
const int ORIENTED_BOX_MATERIAL_PLACED_ITEM = 2;
const int ORIENTED_BOX_MATERIAL_ITEM_SPRITE = 3;

const int ITEM_TEXTURE_LAYERS_PER_ITEM = 4;
const float ITEM_ALPHA_THRESHOLD = 0.10;

const float PLACED_ITEM_CONTACT_SHADOW_RADIUS_FACTOR = 2.4;
const float PLACED_ITEM_CONTACT_SHADOW_SURFACE_OFFSET = 0.0002;
const float PLACED_ITEM_CONTACT_SHADOW_OPACITY = 0.78;
// Stored in block_light.x of a hit whose block light is sampled once it has won; packed light
// is never negative.
const float BLOCK_LIGHT_PENDING_SAMPLE = -1.0;

int get_block_face_index(vec3 normal);
vec2 get_face_uv(vec3 uvw, int face);
vec3 sample_block_atlas(uint block, int face, vec2 uv);
bool is_emissive_block_material(vec4 row);

// Record flags.

bool is_single_bounce_only(vec4 options) {
    return options.y > 0.5;
}

bool is_local_player(Box box) {
    return box.options.x > 0.5;
}

bool receives_block_light(Box box) {
    return box.p_min.w > 0.5;
}

int get_child_oriented_box_start(Box box) {
    return int(box.options.z);
}

int get_child_oriented_box_count(Box box) {
    return int(box.options.w);
}

int get_oriented_box_material_kind(OrientedBox box) {
    return int(box.axis_z_material.w);
}

int get_oriented_box_material_id(OrientedBox box) {
    return int(box.options.w);
}

vec3 get_oriented_box_half_size(OrientedBox box) {
    return vec3(box.center_half_x.w, box.axis_x_half_y.w, box.axis_y_half_z.w);
}

bool is_on_uv_edge(vec2 uv, float thickness) {
    return any(lessThan(uv, vec2(thickness))) || any(greaterThan(uv, vec2(1.0 - thickness)));
}

// A parallel axis does not constrain the node unless the origin lies outside its slab.
bool ray_intersects_oriented_box_bvh_node(Ray ray, bvec3 parallel, vec3 inverse_direction, vec3 bounds_minimum,
                                          vec3 bounds_maximum, float maximum_t) {
    float near_t = -HIT_T_INFINITY;
    float far_t = HIT_T_INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (parallel[axis]) {
            if (ray.origin[axis] < bounds_minimum[axis] || ray.origin[axis] > bounds_maximum[axis]) {
                return false;
            }
            continue;
        }
        float t0 = (bounds_minimum[axis] - ray.origin[axis]) * inverse_direction[axis];
        float t1 = (bounds_maximum[axis] - ray.origin[axis]) * inverse_direction[axis];
        near_t = max(near_t, min(t0, t1));
        far_t = min(far_t, max(t0, t1));
    }
    return near_t <= far_t && far_t >= 0.0 && near_t < maximum_t;
}

// Item textures: four layers per item (icon, side, top, bottom).

int get_placed_item_face_layer(int face) {
    if (face == BLOCK_FACE_POS_Y) return 2;
    if (face == BLOCK_FACE_NEG_Y) return 3;
    return 1;
}

vec4 sample_placed_item_texture(int material_id, int face, vec2 uv) {
    float layer = float(material_id * ITEM_TEXTURE_LAYERS_PER_ITEM + get_placed_item_face_layer(face));
    return textureLod(item_tex, vec3(clamp(uv, 0.0, 1.0), layer), 0.0);
}

vec4 sample_item_icon_texture(int material_id, vec2 uv) {
    float layer = float(material_id * ITEM_TEXTURE_LAYERS_PER_ITEM);
    return textureLod(item_tex, vec3(clamp(uv, 0.0, 1.0), layer), 0.0);
}

// Materials.

void apply_material_to_hit(inout Hit hit, vec4 color, bool single_bounce) {
    hit.hit_kind = HIT_KIND_ENTITY;
    hit.color = color.rgb;
    hit.is_emissive = color.w > 0.5;
    hit.is_reflective = !hit.is_emissive;
    hit.single_bounce_only = single_bounce;
}

Hit hit_sphere(vec3 center, float radius, vec4 color, Ray ray) {
    vec3 oc = ray.origin - center;
    float b = dot(oc, ray.dir);
    float c = dot(oc, oc) - radius * radius;
    float h = b * b - c;
    if (h < 0.0) {
        return empty_hit();
    }
    float t = -b - sqrt(h);
    if (t < 0.0) {
        return empty_hit();
    }
    Hit hit = empty_hit();
    hit.t = t;
    hit.pos = ray.origin + ray.dir * t;
    hit.normal = normalize(hit.pos - center);
    apply_material_to_hit(hit, color, false);
    return hit;
}

// The entry distance is negative when the ray starts inside; both components are set where two
// axes enter at exactly the same distance.
bool intersect_box_geometry(vec3 box_min, vec3 box_max, Ray ray, out float t, out vec3 normal) {
    vec3 t0 = (box_min - ray.origin) / ray.dir;
    vec3 t1 = (box_max - ray.origin) / ray.dir;
    vec3 t_small = min(t0, t1);
    vec3 t_big = max(t0, t1);
    float near_t = max(max(t_small.x, t_small.y), t_small.z);
    float far_t = min(min(t_big.x, t_big.y), t_big.z);
    t = near_t;
    normal = vec3(0.0);
    if (near_t > far_t || far_t < 0.0) {
        return false;
    }
    normal = -sign(ray.dir) * vec3(equal(t_small, vec3(near_t)));
    return true;
}

Hit materialize_box_hit(Box box, Ray ray, float t, vec3 normal) {
    Hit hit = empty_hit();
    hit.t = t;
    hit.pos = ray.origin + ray.dir * t;
    hit.normal = normal;
    apply_material_to_hit(hit, box.color, is_single_bounce_only(box.options));
    return hit;
}

// Slabs in the box frame, X then Y then Z; a ray starting inside misses.
bool intersect_oriented_box_slabs(vec3 local_origin, vec3 local_dir, vec3 half_size, out float t,
                                  out vec3 local_normal) {
    float entry_t = -HIT_T_INFINITY;
    float exit_t = HIT_T_INFINITY;
    t = HIT_T_INFINITY;
    local_normal = vec3(0.0);
    for (int axis = 0; axis < 3; ++axis) {
        if (abs(local_dir[axis]) < ORIENTED_BOX_PARALLEL_EPSILON) {
            if (local_origin[axis] < -half_size[axis] || local_origin[axis] > half_size[axis]) {
                return false;
            }
            continue;
        }
        float near_t = (-half_size[axis] - local_origin[axis]) / local_dir[axis];
        float far_t = (half_size[axis] - local_origin[axis]) / local_dir[axis];
        float face_sign = -1.0;
        if (near_t > far_t) {
            float swapped = near_t;
            near_t = far_t;
            far_t = swapped;
            face_sign = 1.0;
        }
        if (near_t > entry_t) {
            entry_t = near_t;
            local_normal = vec3(0.0);
            local_normal[axis] = face_sign;
        }
        exit_t = min(exit_t, far_t);
        if (entry_t > exit_t) {
            return false;
        }
    }
    if (entry_t < 0.0) {
        return false;
    }
    t = entry_t;
    return true;
}

// The ray in the box frame: origin relative to the centre and direction, both on the unit axes.
void project_ray_to_oriented_box(OrientedBox box, Ray ray, out vec3 local_origin, out vec3 local_dir) {
    mat3 axes = oriented_box_axes(box);
    local_origin = (ray.origin - box.center_half_x.xyz) * axes;
    local_dir = ray.dir * axes;
}

Hit materialize_flat_oriented_box_hit(OrientedBox box, Ray ray, float t, vec3 normal) {
    Hit hit = empty_hit();
    hit.t = t;
    hit.pos = ray.origin + ray.dir * t;
    hit.normal = normal;
    apply_material_to_hit(hit, box.color, is_single_bounce_only(box.options));
    return hit;
}

// A transparent texel of an item is no hit, so the ray goes on to what lies behind it.
Hit hit_oriented_box_with_material_kind(OrientedBox box, Ray ray, int kind) {
    vec3 local_origin;
    vec3 local_dir;
    project_ray_to_oriented_box(box, ray, local_origin, local_dir);
    vec3 half_size = get_oriented_box_half_size(box);
    float t;
    vec3 local_normal;
    if (!intersect_oriented_box_slabs(local_origin, local_dir, half_size, t, local_normal)) {
        return empty_hit();
    }
    Hit hit = materialize_flat_oriented_box_hit(box, ray, t, normalize(oriented_box_axes(box) * local_normal));
    if (kind == ORIENTED_BOX_MATERIAL_FLAT_COLOR) {
        return hit;
    }
    vec3 cell = (local_origin + local_dir * t + half_size) / (2.0 * half_size);
    int face = get_block_face_index(local_normal);
    vec2 uv = get_face_uv(cell, face);
    int material_id = get_oriented_box_material_id(box);
    if (kind == ORIENTED_BOX_MATERIAL_BLOCK) {
        if (material_id > 0) {
            uint block = uint(material_id);
            hit.block_type = block;
            hit.face_index = face;
            hit.color = sample_block_atlas(block, face, uv);
            hit.is_emissive = box.color.w > 0.5 || is_emissive_block_material(fetch_block_emissive_material(block));
            hit.is_reflective = !hit.is_emissive;
        }
        return hit;
    }
    vec4 texel;
    if (kind == ORIENTED_BOX_MATERIAL_PLACED_ITEM) {
        texel = sample_placed_item_texture(material_id, face, uv);
    } else {
        if (abs(local_normal.z) < 0.5) {
            return empty_hit();
        }
        texel = sample_item_icon_texture(material_id, uv);
    }
    if (texel.a < ITEM_ALPHA_THRESHOLD) {
        return empty_hit();
    }
    hit.face_index = face;
    hit.color = texel.rgb;
    return hit;
}

Hit hit_oriented_box(OrientedBox box, Ray ray) {
    return hit_oriented_box_with_material_kind(box, ray, get_oriented_box_material_kind(box));
}
