// The voxel material layer: face numbering and coordinates, atlas sampling, cross-plane quads,
// levelled and sloped fluid surfaces with the visibility of fluid cube faces, the breaking overlay,
// selection outline and grid, per-face block light and ambient occlusion, and the conversion of
// the winning voxel candidate into a Hit. Every neighbour's world cell is tested against the
// loaded window before it is mapped, so a wrapped ring slot outside the window is never read.
//
// Both backends include this file after defining how the three block tables are read:
// `fetch_block_face_uv(index)`, `fetch_destroy_stage_uv(index)` and
// `fetch_block_emissive_material(block)`; and `BLOCK_LIGHT_SKIPS_UNLIT_VOLUME`, 1 where a
// volume without any light is not read at all (an unlit volume holds zero everywhere, so the
// result is the same either way).

ivec3 get_face_normal_offset(int face) {
    if (face == BLOCK_FACE_POS_X) return ivec3(1, 0, 0);
    if (face == BLOCK_FACE_NEG_X) return ivec3(-1, 0, 0);
    if (face == BLOCK_FACE_POS_Y) return ivec3(0, 1, 0);
    if (face == BLOCK_FACE_NEG_Y) return ivec3(0, -1, 0);
    if (face == BLOCK_FACE_POS_Z) return ivec3(0, 0, 1);
    return ivec3(0, 0, -1);
}

ivec3 get_face_u_axis(int face) {
    if (face == BLOCK_FACE_POS_X) return ivec3(0, 0, 1);
    if (face == BLOCK_FACE_NEG_X) return ivec3(0, 0, -1);
    if (face == BLOCK_FACE_POS_Z) return ivec3(-1, 0, 0);
    return ivec3(1, 0, 0);
}

ivec3 get_face_v_axis(int face) {
    if (face == BLOCK_FACE_POS_Y || face == BLOCK_FACE_NEG_Y) return ivec3(0, 0, 1);
    return ivec3(0, -1, 0);
}

// Side faces keep world Y as V so side textures stand upright; opposite sides are mirrored.
vec2 get_face_uv(vec3 uvw, int face) {
    if (face == BLOCK_FACE_POS_X) return vec2(uvw.z, 1.0 - uvw.y);
    if (face == BLOCK_FACE_NEG_X) return vec2(1.0 - uvw.z, 1.0 - uvw.y);
    if (face == BLOCK_FACE_POS_Y || face == BLOCK_FACE_NEG_Y) return uvw.xz;
    if (face == BLOCK_FACE_POS_Z) return vec2(1.0 - uvw.x, 1.0 - uvw.y);
    return vec2(uvw.x, 1.0 - uvw.y);
}

int get_block_face_index(vec3 normal) {
    if (normal.x > 0.5) return BLOCK_FACE_POS_X;
    if (normal.x < -0.5) return BLOCK_FACE_NEG_X;
    if (normal.y > 0.5) return BLOCK_FACE_POS_Y;
    if (normal.y < -0.5) return BLOCK_FACE_NEG_Y;
    if (normal.z > 0.5) return BLOCK_FACE_POS_Z;
    return BLOCK_FACE_NEG_Z;
}

// Sloped fluid tops count as tops.
int get_fluid_face_index(vec3 normal) {
    return normal.y > 0.0 ? BLOCK_FACE_POS_Y : get_block_face_index(normal);
}

float voxel_surface_t(Ray ray, ivec3 world_voxel, ivec3 step_dir, int side) {
    return (float(world_voxel[side]) - ray.origin[side] + float(1 - step_dir[side]) * 0.5) / ray.dir[side];
}

bool is_cross_plane_block(uint block) {
    uint word_index = block >> 5u;
    uvec4 words = word_index < 4u ? cross_plane_block_mask_words_0 : cross_plane_block_mask_words_1;
    return ((words[word_index & 3u] >> (block & 31u)) & 1u) != 0u;
}

ivec3 offset_fine_gpu_pos(ivec3 gpu_pos, ivec3 offset) {
    ivec3 moved = gpu_pos + offset;
    wrap_fine_gpu_axis_after_unit_step(moved.x, fine_gpu_size.x);
    wrap_fine_gpu_axis_after_unit_step(moved.y, fine_gpu_size.y);
    wrap_fine_gpu_axis_after_unit_step(moved.z, fine_gpu_size.z);
    return moved;
}

// Face coordinate (0, 0) is the tile's start corner; half a texel is kept off each edge so that
// no neighbouring tile bleeds in.
vec4 sample_atlas_rect(vec4 rect, vec2 uv) {
    vec2 half_texel = block_atlas_texel_size * 0.5;
    vec2 lo = rect.xy + half_texel;
    vec2 hi = rect.zw - half_texel;
    return textureLod(block_tex, mix(lo, hi, clamp(uv, 0.0, 1.0)), 0.0);
}

vec4 sample_block_atlas_rgba(uint block, int face, vec2 uv) {
    return sample_atlas_rect(fetch_block_face_uv(int(block) * BLOCK_FACE_COUNT + face), uv);
}

vec3 sample_block_atlas(uint block, int face, vec2 uv) {
    return sample_block_atlas_rgba(block, face, uv).rgb;
}

bool is_emissive_block_material(vec4 row) {
    return row.w > 0.0;
}

// Cross-plane quads.

vec3 face_forward_plane_normal(vec3 normal, vec3 dir) {
    return dot(normal, dir) > 0.0 ? -normal : normal;
}

void update_cross_plane_hit(Ray ray, vec3 local_origin, uint block, float plane_t, vec3 plane_normal, bool u_is_x,
                            float current_t, float next_voxel_t, float t_end, inout float best_t,
                            inout vec3 best_normal, inout vec2 best_uv) {
    float eps = DDA_T_ADVANCE_EPSILON;
    if (plane_t < current_t - eps || plane_t > next_voxel_t + eps || plane_t > t_end + eps || plane_t >= best_t) {
        return;
    }
    vec3 local = local_origin + ray.dir * plane_t;
    if (any(lessThan(local, vec3(-eps))) || any(greaterThan(local, vec3(1.0 + eps)))) {
        return;
    }
    float u = clamp(u_is_x ? local.x : local.z, 0.0, 1.0);
    vec2 uv = vec2(u, 1.0 - clamp(local.y, 0.0, 1.0));
    if (sample_block_atlas_rgba(block, BLOCK_FACE_POS_Z, uv).a <= CUTOUT_ALPHA_THRESHOLD) {
        return;
    }
    best_t = plane_t;
    best_normal = plane_normal;
    best_uv = uv;
}

// A ray through transparent texels of both quads goes on: a cross-plane block is never a cube.
VoxelHitCandidate trace_cross_plane_voxel_candidate(Ray ray, ivec3 world_voxel, ivec3 gpu_pos, uint block,
                                                    float current_t, float next_voxel_t, float t_end) {
    vec3 local_origin = ray.origin - vec3(world_voxel);
    float best_t = HIT_T_INFINITY;
    vec3 best_normal = vec3(0.0);
    vec2 best_uv = vec2(-1.0);
    float denominator_a = ray.dir.x - ray.dir.z;
    if (abs(denominator_a) > 1e-7) {
        float plane_t = (local_origin.z - local_origin.x) / denominator_a;
        update_cross_plane_hit(ray, local_origin, block, plane_t, normalize(vec3(1.0, 0.0, -1.0)), true, current_t,
                               next_voxel_t, t_end, best_t, best_normal, best_uv);
    }
    float denominator_b = ray.dir.x + ray.dir.z;
    if (abs(denominator_b) > 1e-7) {
        float plane_t = (1.0 - local_origin.x - local_origin.z) / denominator_b;
        update_cross_plane_hit(ray, local_origin, block, plane_t, normalize(vec3(1.0, 0.0, 1.0)), false, current_t,
                               next_voxel_t, t_end, best_t, best_normal, best_uv);
    }
    if (best_t >= HIT_T_INFINITY) {
        return empty_voxel_hit_candidate();
    }
    return make_custom_voxel_hit_candidate(best_t, world_voxel, gpu_pos, block,
                                           face_forward_plane_normal(best_normal, ray.dir), best_uv);
}

// Fluid surfaces. A plane (base, gx, gz) is the height base + gx x + gz z above the cell floor.

float fluid_render_height_for_code(uint code) {
    if (code == FLUID_RENDER_FALLING_CODE) {
        return 1.0;
    }
    return float(min(code, FLUID_RENDER_MAX_LEVEL)) * FLUID_RENDER_LEVEL_HEIGHT_SCALE;
}

// A neighbour outside the window or without fluid state keeps the cell's own height.
float offset_fluid_render_height(ivec3 world_voxel, ivec3 gpu_pos, ivec3 offset, float own_height) {
    if (is_outside_loaded_bounds(world_voxel + offset)) {
        return own_height;
    }
    uint code = fetch_fluid_state_code(offset_fine_gpu_pos(gpu_pos, offset));
    return code == 0u ? own_height : fluid_render_height_for_code(code);
}

vec3 fluid_render_surface_plane(ivec3 world_voxel, ivec3 gpu_pos, bool open_top_known) {
    const vec3 full_plane = vec3(1.0, 0.0, 0.0);
    uint code = fetch_fluid_state_code(gpu_pos);
    if (code == 0u) {
        code = FLUID_RENDER_MAX_LEVEL;
    }
    if (code == FLUID_RENDER_FALLING_CODE) {
        return full_plane;
    }
    if (!open_top_known) {
        ivec3 above = ivec3(0, 1, 0);
        if (is_outside_loaded_bounds(world_voxel + above) ||
            fetch_fluid_state_code(offset_fine_gpu_pos(gpu_pos, above)) != 0u) {
            return full_plane;
        }
    }
    float height = fluid_render_height_for_code(code);
    if (code == FLUID_RENDER_MAX_LEVEL) {
        return vec3(height, 0.0, 0.0);
    }
    float west = offset_fluid_render_height(world_voxel, gpu_pos, ivec3(-1, 0, 0), height);
    float east = offset_fluid_render_height(world_voxel, gpu_pos, ivec3(1, 0, 0), height);
    float north = offset_fluid_render_height(world_voxel, gpu_pos, ivec3(0, 0, -1), height);
    float south = offset_fluid_render_height(world_voxel, gpu_pos, ivec3(0, 0, 1), height);
    float gx = (east - west) * 0.5;
    float gz = (south - north) * 0.5;
    return vec3(height - (gx + gz) * 0.5, gx, gz);
}

float fluid_render_surface_height(vec3 plane, vec2 local_xz) {
    return plane.x + plane.y * local_xz.x + plane.z * local_xz.y;
}

bool fluid_render_surface_is_full(vec3 plane) {
    return plane.x >= 1.0 - 1e-7 && abs(plane.y) <= 1e-7 && abs(plane.z) <= 1e-7;
}

// HIT_T_INFINITY when the ray misses the top plane inside the cell and the interval.
float fluid_render_top_hit_t(Ray ray, ivec3 world_voxel, vec3 plane, float min_t, float max_t, out vec3 normal) {
    float eps = DDA_T_ADVANCE_EPSILON;
    normal = vec3(0.0, 1.0, 0.0);
    float denominator = ray.dir.y - (plane.y * ray.dir.x + plane.z * ray.dir.z);
    if (abs(denominator) <= 1e-7) {
        return HIT_T_INFINITY;
    }
    vec3 cell = vec3(world_voxel);
    float t = (cell.y + plane.x + plane.y * (ray.origin.x - cell.x) + plane.z * (ray.origin.z - cell.z) - ray.origin.y) /
              denominator;
    if (t < min_t - eps || t > max_t + eps) {
        return HIT_T_INFINITY;
    }
    vec2 local_xz = ray.origin.xz + ray.dir.xz * t - cell.xz;
    if (any(lessThan(local_xz, vec2(-eps))) || any(greaterThan(local_xz, vec2(1.0 + eps)))) {
        return HIT_T_INFINITY;
    }
    normal = normalize(vec3(-plane.y, 1.0, -plane.z));
    return t;
}

// The whole texture height covers the visible part of a lowered side face.
vec2 normalized_water_side_uv(vec3 position, ivec3 world_voxel, float surface_height, vec3 normal) {
    vec3 local = clamp(position - vec3(world_voxel), 0.0, 1.0);
    vec2 uv = get_face_uv(local, get_block_face_index(normal));
    uv.y = clamp(1.0 - local.y / max(surface_height, 1e-7), 0.0, 1.0);
    return uv;
}

// Against the same fluid a side face shows only above the neighbour's own surface; below it is
// an internal liquid boundary.
bool fluid_cube_face_is_visible(Ray ray, ivec3 world_voxel, ivec3 gpu_pos, uint block, ivec3 step_dir, int side,
                                float face_t, float current_t, float cell_end_t) {
    float eps = DDA_T_ADVANCE_EPSILON;
    if (face_t < current_t - eps || face_t > cell_end_t + eps) {
        return false;
    }
    if (side == 1) {
        return true;
    }
    ivec3 offset = ivec3(0);
    offset[side] = -step_dir[side];
    ivec3 neighbour = world_voxel + offset;
    if (is_outside_loaded_bounds(neighbour)) {
        return true;
    }
    ivec3 neighbour_gpu_pos = offset_fine_gpu_pos(gpu_pos, offset);
    if (fetch_voxel_block_type(neighbour_gpu_pos) != block) {
        return true;
    }
    vec3 neighbour_plane = fluid_render_surface_plane(neighbour, neighbour_gpu_pos, false);
    vec3 position = ray.origin + ray.dir * face_t;
    vec2 local_xz = clamp(position.xz - vec2(neighbour.xz), 0.0, 1.0);
    float neighbour_surface_y = float(neighbour.y) + fluid_render_surface_height(neighbour_plane, local_xz);
    return neighbour_surface_y < position.y - eps;
}

VoxelHitCandidate trace_fluid_voxel_candidate(Ray ray, ivec3 world_voxel, ivec3 gpu_pos, uint block,
                                              ivec3 step_dir, int side, float current_t, float next_voxel_t,
                                              float t_end) {
    float eps = DDA_T_ADVANCE_EPSILON;
    float cube_t = voxel_surface_t(ray, world_voxel, step_dir, side);
    float cell_end_t = min(next_voxel_t, t_end);
    bool open_top_known = side == 1 && step_dir.y < 0;
    vec3 plane = fluid_render_surface_plane(world_voxel, gpu_pos, open_top_known);
    bool face_visible = fluid_cube_face_is_visible(ray, world_voxel, gpu_pos, block, step_dir, side, cube_t,
                                                   current_t, cell_end_t);
    VoxelHitCandidate cube = make_voxel_hit_candidate(cube_t, world_voxel, gpu_pos, block, step_dir, side, false);
    if (fluid_render_surface_is_full(plane)) {
        return face_visible ? cube : empty_voxel_hit_candidate();
    }
    vec3 top_normal;
    float top_t = fluid_render_top_hit_t(ray, world_voxel, plane, current_t, cell_end_t, top_normal);
    vec3 cube_position = ray.origin + ray.dir * cube_t;
    vec2 cube_local_xz = clamp(cube_position.xz - vec2(world_voxel.xz), 0.0, 1.0);
    float surface_height = fluid_render_surface_height(plane, cube_local_xz);
    bool cube_counts = face_visible && cube_position.y <= float(world_voxel.y) + surface_height + eps;
    bool top_hit = top_t < HIT_T_INFINITY;
    if (top_hit && (!cube_counts || top_t < cube_t)) {
        return make_custom_voxel_hit_candidate(top_t, world_voxel, gpu_pos, block, top_normal, vec2(0.0));
    }
    if (!cube_counts) {
        return empty_voxel_hit_candidate();
    }
    if (is_water_block(block) && side != 1) {
        vec3 face_normal = vec3(0.0);
        face_normal[side] = -float(step_dir[side]);
        cube.custom_uv = normalized_water_side_uv(cube_position, world_voxel, surface_height, face_normal);
    }
    return cube;
}

// Materials of the winning hit.

void apply_destroy_overlay(inout vec3 color, ivec3 world_voxel, vec2 uv) {
    if (breaking_stage < 0 || world_voxel != breaking_block) {
        return;
    }
    int stage = min(breaking_stage, DESTROY_STAGE_COUNT - 1);
    float alpha = sample_atlas_rect(fetch_destroy_stage_uv(stage), uv).a;
    color = mix(color, vec3(0.0), alpha * BREAKING_OVERLAY_ALPHA_FACTOR);
}

uint fetch_offset_packed_block_light(ivec3 world_voxel, ivec3 gpu_pos, ivec3 offset) {
    if (is_outside_loaded_bounds(world_voxel + offset)) {
        return 0u;
    }
    return fetch_packed_block_light(offset_fine_gpu_pos(gpu_pos, offset));
}

vec3 sample_voxel_face_block_light(ivec3 world_voxel, ivec3 gpu_pos, int face, vec2 uv) {
#if BLOCK_LIGHT_SKIPS_UNLIT_VOLUME
    if (!block_light_volume_has_light) {
        return vec3(0.0);
    }
#endif
    ivec3 face_offset = get_face_normal_offset(face);
    uint face_packed = fetch_offset_packed_block_light(world_voxel, gpu_pos, face_offset);
    if (face_packed == 0u) {
        return vec3(0.0);
    }
    vec2 face_uv = clamp(uv, 0.0, 1.0);
    ivec3 u_step = face_uv.x < 0.5 ? -get_face_u_axis(face) : get_face_u_axis(face);
    ivec3 v_step = face_uv.y < 0.5 ? -get_face_v_axis(face) : get_face_v_axis(face);
    vec3 face_light = unpack_block_light_rgb(face_packed);
    vec3 u_light = unpack_block_light_rgb(fetch_offset_packed_block_light(world_voxel, gpu_pos, face_offset + u_step));
    vec3 v_light = unpack_block_light_rgb(fetch_offset_packed_block_light(world_voxel, gpu_pos, face_offset + v_step));
    vec3 uv_light =
        unpack_block_light_rgb(fetch_offset_packed_block_light(world_voxel, gpu_pos, face_offset + u_step + v_step));
    vec2 blend = abs(face_uv - 0.5);
    return mix(mix(face_light, u_light, blend.x), mix(v_light, uv_light, blend.x), blend.y);
}

// Cross-plane and other non-cube blocks occlude too; fluids and cells outside the window do not.
bool is_offset_voxel_ao_occluder(ivec3 world_voxel, ivec3 gpu_pos, ivec3 offset) {
    if (is_outside_loaded_bounds(world_voxel + offset)) {
        return false;
    }
    uint block = fetch_voxel_block_type(offset_fine_gpu_pos(gpu_pos, offset));
    return block != 0u && !is_water_block(block) && !is_lava_block(block);
}

float voxel_ao_corner_factor(bool side_a, bool side_b, bool corner) {
    if (side_a && side_b) {
        return VOXEL_AO_SIDE_PAIR_FACTOR;
    }
    int count = int(side_a) + int(side_b) + int(corner);
    if (count == 2) return VOXEL_AO_TWO_OCCLUDERS_FACTOR;
    if (count == 1) return VOXEL_AO_ONE_OCCLUDER_FACTOR;
    return 1.0;
}

float calculate_voxel_ambient_occlusion(ivec3 world_voxel, ivec3 gpu_pos, int face, vec2 uv) {
    ivec3 layer = get_face_normal_offset(face);
    ivec3 u_axis = get_face_u_axis(face);
    ivec3 v_axis = get_face_v_axis(face);
    bool minus_u = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer - u_axis);
    bool plus_u = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer + u_axis);
    bool minus_v = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer - v_axis);
    bool plus_v = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer + v_axis);
    bool minus_u_minus_v = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer - u_axis - v_axis);
    bool plus_u_minus_v = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer + u_axis - v_axis);
    bool minus_u_plus_v = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer - u_axis + v_axis);
    bool plus_u_plus_v = is_offset_voxel_ao_occluder(world_voxel, gpu_pos, layer + u_axis + v_axis);
    float f00 = voxel_ao_corner_factor(minus_u, minus_v, minus_u_minus_v);
    float f10 = voxel_ao_corner_factor(plus_u, minus_v, plus_u_minus_v);
    float f01 = voxel_ao_corner_factor(minus_u, plus_v, minus_u_plus_v);
    float f11 = voxel_ao_corner_factor(plus_u, plus_v, plus_u_plus_v);
    vec2 face_uv = clamp(uv, 0.0, 1.0);
    return mix(mix(f00, f10, face_uv.x), mix(f01, f11, face_uv.x), face_uv.y);
}

// World-aligned coordinates running downhill along the sloped surface.
vec2 get_water_flow_uv(vec3 position, vec3 normal) {
    vec2 flow = dot(normal.xz, normal.xz) > 1e-14 ? normalize(normal.xz) : vec2(0.0, 1.0);
    vec2 right = vec2(flow.y, -flow.x);
    return vec2(dot(position.xz, right), dot(position.xz, flow));
}

vec3 sample_fluid_surface_color(uint block, bool is_water, bool has_custom_surface, int face, vec2 uv, vec3 position,
                                vec3 normal) {
    int tile_face = face;
    vec2 coordinates = uv;
    vec2 offset = is_water ? fluid_texture_offsets.xy : fluid_texture_offsets.zw;
    if (is_water && face == BLOCK_FACE_POS_Y && dot(normal.xz, normal.xz) > 1e-14) {
        tile_face = BLOCK_FACE_POS_X;
        coordinates = get_water_flow_uv(position, normal);
    } else if (is_water && has_custom_surface && face == BLOCK_FACE_POS_Y) {
        offset = still_water_texture_offset;
    }
    return sample_block_atlas(block, tile_face, fract(coordinates + offset));
}

bool is_near_face_edge(vec2 uv, float thickness) {
    return any(lessThan(uv, vec2(thickness))) || any(greaterThan(uv, vec2(1.0 - thickness)));
}

void set_voxel_surface_hit(inout Hit hit, float t, Ray ray, vec3 normal) {
    hit.t = t;
    hit.pos = ray.origin + ray.dir * t;
    hit.normal = normal;
}

void set_custom_voxel_surface_hit(inout Hit hit, VoxelHitCandidate candidate, Ray ray) {
    set_voxel_surface_hit(hit, candidate.t, ray, candidate.custom_normal);
}

void apply_voxel_visuals(inout Hit hit, VoxelHitCandidate candidate, Ray ray) {
    uint block = candidate.block_type;
    bool is_water = is_water_block(block);
    bool is_fluid = is_water || is_lava_block(block);
    vec3 local = fract(ray.origin + ray.dir * candidate.t);
    int face = is_fluid ? get_fluid_face_index(hit.normal) : get_block_face_index(hit.normal);
    vec2 uv = get_face_uv(local, face);
    vec2 texture_uv = uv;
    if (is_water && face != BLOCK_FACE_POS_Y && candidate.custom_uv.x >= 0.0) {
        texture_uv = candidate.custom_uv;
    }
    hit.hit_kind = is_water ? HIT_KIND_WATER : HIT_KIND_VOXEL;
    hit.block_type = block;
    hit.face_index = face;
    hit.block_light = sample_voxel_face_block_light(candidate.world_voxel, candidate.voxel_gpu_pos, face, uv);
    bool emissive = is_emissive_block_material(fetch_block_emissive_material(block));
    vec3 color;
    if (is_fluid) {
        color = sample_fluid_surface_color(block, is_water, candidate.has_custom_surface, face, texture_uv, hit.pos,
                                           hit.normal);
    } else {
        color = sample_block_atlas(block, face, texture_uv);
        apply_destroy_overlay(color, candidate.world_voxel, uv);
        if (!emissive) {
            color *= calculate_voxel_ambient_occlusion(candidate.world_voxel, candidate.voxel_gpu_pos, face, uv);
        }
        if (show_grid && is_near_face_edge(uv, VOXEL_EDGE_THICKNESS)) {
            color *= 0.5;
        }
        if (candidate.world_voxel == selected_block && is_near_face_edge(uv, SELECTED_BLOCK_HIGHLIGHT_THICKNESS)) {
            color = vec3(1.0, 1.0, 0.0);
        }
    }
    hit.color = color;
    hit.is_reflective = false;
    hit.single_bounce_only = false;
    hit.is_emissive = emissive;
}

void apply_cross_plane_voxel_visuals(inout Hit hit, VoxelHitCandidate candidate) {
    uint block = candidate.block_type;
    vec2 uv = candidate.custom_uv;
    hit.hit_kind = HIT_KIND_VOXEL;
    hit.block_type = block;
    hit.face_index = BLOCK_FACE_POS_Z;
#if BLOCK_LIGHT_SKIPS_UNLIT_VOLUME
    hit.block_light = block_light_volume_has_light
                          ? unpack_block_light_rgb(fetch_packed_block_light(candidate.voxel_gpu_pos))
                          : vec3(0.0);
#else
    hit.block_light = unpack_block_light_rgb(fetch_packed_block_light(candidate.voxel_gpu_pos));
#endif
    vec3 color = sample_block_atlas(block, BLOCK_FACE_POS_Z, uv);
    apply_destroy_overlay(color, candidate.world_voxel, uv);
    if (candidate.world_voxel == selected_block && is_near_face_edge(uv, SELECTED_BLOCK_HIGHLIGHT_THICKNESS)) {
        color = vec3(1.0, 1.0, 0.0);
    }
    hit.color = color;
    hit.is_reflective = false;
    hit.single_bounce_only = false;
    hit.is_emissive = is_emissive_block_material(fetch_block_emissive_material(block));
}

#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
void set_underwater_water_exit_surface_hit(inout Hit hit, VoxelHitCandidate candidate, Ray ray) {
    vec3 normal;
    if (candidate.has_custom_surface) {
        normal = candidate.custom_normal;
    } else {
        normal = vec3(0.0);
        normal[candidate.side] = float(candidate.step_dir[candidate.side]);
    }
    set_voxel_surface_hit(hit, candidate.t, ray, normal);
    int face = get_fluid_face_index(normal);
    vec2 uv = get_face_uv(fract(hit.pos), face);
    if (face != BLOCK_FACE_POS_Y && candidate.custom_uv.x >= 0.0) {
        uv = candidate.custom_uv;
    }
    hit.hit_kind = HIT_KIND_WATER;
    hit.block_type = candidate.block_type;
    hit.face_index = face;
    hit.color = sample_fluid_surface_color(candidate.block_type, true, candidate.has_custom_surface, face, uv, hit.pos,
                                           normal);
    hit.block_light = vec3(0.0);
    hit.is_reflective = false;
    hit.is_emissive = false;
    hit.single_bounce_only = false;
}
#endif
#endif

Hit materialize_voxel_hit_candidate(VoxelHitCandidate candidate, Ray ray) {
    Hit hit = empty_hit();
    if (candidate.block_type == 0u) {
        return hit;
    }
#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
    if (candidate.is_underwater_water_exit) {
        set_underwater_water_exit_surface_hit(hit, candidate, ray);
        return hit;
    }
#endif
#endif
    if (candidate.has_custom_surface) {
        set_custom_voxel_surface_hit(hit, candidate, ray);
        if (is_cross_plane_block(candidate.block_type)) {
            apply_cross_plane_voxel_visuals(hit, candidate);
        } else {
            apply_voxel_visuals(hit, candidate, ray);
        }
        return hit;
    }
    vec3 normal = vec3(0.0);
    normal[candidate.side] = -float(candidate.step_dir[candidate.side]);
    set_voxel_surface_hit(hit, candidate.t, ray, normal);
    apply_voxel_visuals(hit, candidate, ray);
    return hit;
}
