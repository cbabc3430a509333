// World-space rain: one vertical streak per square cell of the x-z grid, found by walking the
// cells that the camera ray crosses before its first surface and blended over the sample. Only
// points open to the sky get rain, so roofs and overhangs keep the space under them dry.

#if ENABLE_RAIN
// A probe may count the walked cells by defining this hook first.
#ifndef COUNT_RAIN_CELL
#define COUNT_RAIN_CELL()
#endif

const vec3 RAIN_COLOR = vec3(0.38, 0.66, 0.98);
const float RAIN_INTENSITY_MAX = 1.15;
const float RAIN_ALPHA_STEPPING = 0.15;
const float RAIN_MAX_ALPHA = 0.2;
const float RAIN_VIEW_DISTANCE_EPSILON = 0.01;
const float RAIN_START_T = 0.50;
const float RAIN_MAX_VIEW_T = 44.0;
const float RAIN_CELL_WORLD_SIZE = 0.92;
const float RAIN_VERTICAL_CELL_HEIGHT = 3.0;
const float RAIN_FALL_SPEED = 8.5;
const float RAIN_DENSITY = 0.58;
const float RAIN_STREAK_RADIUS = 0.015;
const float RAIN_STREAK_EDGE = 0.007;
const float RAIN_DASH_LENGTH = 0.15;
const float RAIN_DASH_EDGE = 0.01;
const float RAIN_DDA_EPSILON = 0.0001;
const float RAIN_VERTICAL_PHASE_SPAN = 18.0;  // six cell heights
const float RAIN_DEPTH_FADE_START_T = 28.6;  // 0.65 of the maximum distance
const int RAIN_MAX_GRID_STEPS = 26;
// Clusters of 4 x 4 cells share one density between 0.45 and 1.35 times the mean (at most 0.92).
const float RAIN_CLUSTER_SCALE = 0.25;
const float RAIN_MIN_CELL_DENSITY = RAIN_DENSITY * 0.45;
const float RAIN_MAX_CELL_DENSITY = min(RAIN_DENSITY * 1.35, 0.92);
const float RAIN_STREAK_MARGIN = 0.04;
const float RAIN_DASH_START_MIN = 0.08;
const float RAIN_DASH_START_SPAN = 0.10;
const float RAIN_MIN_BRIGHTNESS = 0.52;
const float RAIN_MAX_BRIGHTNESS = 0.92;
const float RAIN_ALPHA_STEPS = 8.0;

float rain_hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// The streak that cell `cell` contributes over [t_start, t_end] of the ray, `inverse_length_sq`
// being 1 over the squared length of the ray's horizontal part `h`.
float rain_streak_in_cell(Ray ray, ivec2 cell, float t_start, float t_end, vec2 h, float inverse_length_sq,
                          float fall) {
    if (t_end <= t_start) {
        return 0.0;
    }
    vec2 id = vec2(cell);
    float cell_hash = rain_hash(id + vec2(19.13, 71.37));
    float cluster_hash = rain_hash(floor(id * RAIN_CLUSTER_SCALE) + vec2(5.1, 9.2));
    float cell_density = mix(RAIN_MIN_CELL_DENSITY, RAIN_MAX_CELL_DENSITY, cluster_hash);
    float drop = smoothstep(1.0 - cell_density, 1.0, cell_hash);
    if (drop <= 0.0) {
        return 0.0;
    }
    vec2 streak_offset = vec2(mix(RAIN_STREAK_MARGIN, 1.0 - RAIN_STREAK_MARGIN, fract(cell_hash * 17.17)),
                              mix(RAIN_STREAK_MARGIN, 1.0 - RAIN_STREAK_MARGIN, fract(cell_hash * 23.41)));
    vec2 streak = id * RAIN_CELL_WORLD_SIZE + RAIN_CELL_WORLD_SIZE * streak_offset;
    float t = clamp(dot(streak - ray.origin.xz, h) * inverse_length_sq, t_start, t_end);
    vec3 point = ray.origin + ray.dir * t;
    float line = 1.0 - smoothstep(RAIN_STREAK_RADIUS, RAIN_STREAK_RADIUS + RAIN_STREAK_EDGE,
                                  length(point.xz - streak) / RAIN_CELL_WORLD_SIZE);
    if (line <= 0.0) {
        return 0.0;
    }
    float fallen_y = point.y + fall + rain_hash(id + vec2(47.23, 11.91)) * RAIN_VERTICAL_PHASE_SPAN;
    float local = fract(fallen_y / RAIN_VERTICAL_CELL_HEIGHT);
    float dash_start = RAIN_DASH_START_MIN + RAIN_DASH_START_SPAN * rain_hash(id + vec2(61.7, 8.9));
    float dash_end = dash_start + RAIN_DASH_LENGTH;
    float dash = smoothstep(dash_start, dash_start + RAIN_DASH_EDGE, local) *
                 (1.0 - smoothstep(dash_end - RAIN_DASH_EDGE, dash_end, local));
    if (dash <= 0.0) {
        return 0.0;
    }
    // The only world read comes last, after the cheap rejections.
    if (!is_position_open_to_sky(point)) {
        return 0.0;
    }
    float brightness = mix(RAIN_MIN_BRIGHTNESS, RAIN_MAX_BRIGHTNESS, rain_hash(id + vec2(83.11, 39.17)));
    float depth_fade = 1.0 - smoothstep(RAIN_DEPTH_FADE_START_T, RAIN_MAX_VIEW_T, t);
    return drop * line * dash * brightness * depth_fade;
}

float rain_axis_first_crossing(float origin, float h, int cell, int step_dir) {
    if (abs(h) <= RAIN_DDA_EPSILON) {
        return RAIN_MAX_VIEW_T;
    }
    float boundary = float(step_dir > 0 ? cell + 1 : cell) * RAIN_CELL_WORLD_SIZE;
    return (boundary - origin) / h;
}

float rain_axis_crossing_step(float h) {
    return abs(h) <= RAIN_DDA_EPSILON ? RAIN_MAX_VIEW_T : RAIN_CELL_WORLD_SIZE / abs(h);
}

// The rain alpha along the camera ray up to its first surface at `view_distance`.
float rain_alpha(Ray primary_ray, float view_distance) {
    float max_t = min(view_distance - RAIN_VIEW_DISTANCE_EPSILON, RAIN_MAX_VIEW_T);
    if (max_t <= RAIN_START_T) {
        return 0.0;
    }
    vec2 h = primary_ray.dir.xz;
    float inverse_length_sq = 1.0 / max(dot(h, h), RAIN_DDA_EPSILON);
    float fall = rain_time * RAIN_FALL_SPEED;
    ivec2 cell = ivec2(floor((primary_ray.origin.xz + h * RAIN_START_T) / RAIN_CELL_WORLD_SIZE));
    ivec2 step_dir = ivec2(h.x >= 0.0 ? 1 : -1, h.y >= 0.0 ? 1 : -1);
    vec2 next_crossing = vec2(rain_axis_first_crossing(primary_ray.origin.x, h.x, cell.x, step_dir.x),
                              rain_axis_first_crossing(primary_ray.origin.z, h.y, cell.y, step_dir.y));
    vec2 crossing_step = vec2(rain_axis_crossing_step(h.x), rain_axis_crossing_step(h.y));
    float t_start = RAIN_START_T;
    float sum = 0.0;
    for (int i = 0; i < RAIN_MAX_GRID_STEPS; ++i) {
        COUNT_RAIN_CELL();
        float crossing = min(next_crossing.x, next_crossing.y);
        sum += rain_streak_in_cell(primary_ray, cell, t_start, min(crossing, max_t), h, inverse_length_sq, fall);
        if (sum >= RAIN_MAX_ALPHA || crossing >= max_t) {
            break;
        }
        t_start = max(crossing, RAIN_START_T);
        if (next_crossing.x < next_crossing.y) {
            cell.x += step_dir.x;
            next_crossing.x += crossing_step.x;
        } else {
            cell.y += step_dir.y;
            next_crossing.y += crossing_step.y;
        }
    }
    return clamp(sum * RAIN_INTENSITY_MAX, 0.0, RAIN_MAX_ALPHA);
}
#endif

// Screen-blends the rain over a finished sample; while it rains every sample is clamped to 0..1.
vec3 apply_rain_to_sample(Ray primary_ray, vec3 color, float view_distance) {
#if ENABLE_RAIN
    if (rain_strength <= 0.0 || camera_underwater != 0 || camera_in_lava != 0) {
        return color;
    }
    float alpha = rain_alpha(primary_ray, view_distance) * clamp(rain_strength, 0.0, 1.0);
    float stepped = floor(alpha * RAIN_ALPHA_STEPS + 0.5) / RAIN_ALPHA_STEPS;
    alpha = mix(alpha, stepped, RAIN_ALPHA_STEPPING);
    return clamp(1.0 - (1.0 - color) * (1.0 - RAIN_COLOR * alpha), 0.0, 1.0);
#else
    return color;
#endif
}
