// Records shared by the ray-tracer programs and their constructors. The four primitive records
// are runs of vec4 in std430 storage buffers; a flag is set when its float is above 0.5.

struct Sphere {
    vec4 pos_radius;
    vec4 color;
};

struct Box {
    vec4 p_min;
    vec4 p_max;
    vec4 color;
    vec4 options;
};

struct OrientedBox {
    vec4 center_half_x;
    vec4 axis_x_half_y;
    vec4 axis_y_half_z;
    vec4 axis_z_material;
    vec4 color;
    vec4 options;
};

struct PointLight {
    vec4 pos;
    vec4 color;
};

struct Ray {
    vec3 origin;
    vec3 dir;
};

struct Hit {
    float t;
    vec3 pos;
    vec3 normal;
    vec3 color;
    vec3 block_light;
    int hit_kind;
    uint block_type;
    int face_index;
    bool is_reflective;
    bool is_emissive;
    bool single_bounce_only;
};

struct VoxelHitCandidate {
    float t;
    ivec3 world_voxel;
    ivec3 voxel_gpu_pos;
    uint block_type;
    ivec3 step_dir;
    int side;
    bool is_underwater_water_exit;
    bool has_custom_surface;
    vec3 custom_normal;
    vec2 custom_uv;
};

struct TraceSample {
    vec3 color;
    float hit_distance;
    int hit_kind;
    uint block_type;
    int face_index;
    vec3 normal;
};

struct LoadedVoxelRayBounds {
    bool hit;
    float t_start;
    float t_end;
};

struct CoarseDDA {
    ivec3 cell;
    ivec3 gpu_pos;
    ivec3 step;
    vec3 t_max;
    vec3 t_delta;
    int entry_side;
};

#ifdef ENABLE_COLUMN_TOP_PREFIX
#if ENABLE_COLUMN_TOP_PREFIX
struct ColumnTopDDA {
    ivec2 column;
    ivec2 gpu_pos;
    ivec2 step;
    vec2 t_max;
    vec2 t_delta;
    int entry_side;
};

struct ColumnTopPrefixResult {
    bool no_voxel_possible;
    float t_resume;
    int entry_side;
};
#endif
#endif

Hit empty_hit() {
    Hit hit;
    hit.t = HIT_T_INFINITY;
    hit.pos = vec3(0.0);
    hit.normal = vec3(0.0);
    hit.color = vec3(0.0);
    hit.block_light = vec3(0.0);
    hit.hit_kind = HIT_KIND_SKY;
    hit.block_type = 0u;
    hit.face_index = -1;
    hit.is_reflective = false;
    hit.is_emissive = false;
    hit.single_bounce_only = false;
    return hit;
}

VoxelHitCandidate empty_voxel_hit_candidate() {
    VoxelHitCandidate candidate;
    candidate.t = HIT_T_INFINITY;
    candidate.world_voxel = ivec3(0);
    candidate.voxel_gpu_pos = ivec3(0);
    candidate.block_type = 0u;
    candidate.step_dir = ivec3(0);
    candidate.side = 0;
    candidate.is_underwater_water_exit = false;
    candidate.has_custom_surface = false;
    candidate.custom_normal = vec3(0.0);
    candidate.custom_uv = vec2(-1.0);
    return candidate;
}

VoxelHitCandidate make_voxel_hit_candidate(float t, ivec3 world_voxel, ivec3 voxel_gpu_pos, uint block_type,
                                           ivec3 step_dir, int side, bool is_underwater_water_exit) {
    VoxelHitCandidate candidate = empty_voxel_hit_candidate();
    candidate.t = t;
    candidate.world_voxel = world_voxel;
    candidate.voxel_gpu_pos = voxel_gpu_pos;
    candidate.block_type = block_type;
    candidate.step_dir = step_dir;
    candidate.side = side;
    candidate.is_underwater_water_exit = is_underwater_water_exit;
    return candidate;
}

VoxelHitCandidate make_custom_voxel_hit_candidate(float t, ivec3 world_voxel, ivec3 voxel_gpu_pos, uint block_type,
                                                  vec3 normal, vec2 local_uv) {
    VoxelHitCandidate candidate = empty_voxel_hit_candidate();
    candidate.t = t;
    candidate.world_voxel = world_voxel;
    candidate.voxel_gpu_pos = voxel_gpu_pos;
    candidate.block_type = block_type;
    candidate.has_custom_surface = true;
    candidate.custom_normal = normal;
    candidate.custom_uv = local_uv;
    return candidate;
}

TraceSample empty_trace_sample() {
    TraceSample trace_sample;
    trace_sample.color = vec3(0.0);
    trace_sample.hit_distance = HIT_T_INFINITY;
    trace_sample.hit_kind = HIT_KIND_SKY;
    trace_sample.block_type = 0u;
    trace_sample.face_index = -1;
    trace_sample.normal = vec3(0.0);
    return trace_sample;
}

void record_primary_hit(inout TraceSample trace_sample, Hit hit) {
    trace_sample.hit_distance = hit.t;
    trace_sample.hit_kind = hit.hit_kind;
    trace_sample.block_type = hit.block_type;
    trace_sample.face_index = hit.face_index;
    trace_sample.normal = hit.normal;
}
