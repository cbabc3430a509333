// The switches and constants both ray-tracer backends share. Each backend's constants file
// includes this one after its own switches and adds the constants only it has.

#ifndef ENABLE_CELESTIAL_SKY_OBJECTS
#define ENABLE_CELESTIAL_SKY_OBJECTS 1
#endif
#ifndef ENABLE_CELESTIAL_DIRECT_LIGHT
#define ENABLE_CELESTIAL_DIRECT_LIGHT 1
#endif
#ifndef ENABLE_RAIN
#define ENABLE_RAIN 1
#endif

// Traversal and intersection.
const float HIT_T_INFINITY = 1e30;
const float DDA_DIRECTION_EPSILON = 1e-7;
const float DDA_T_ADVANCE_EPSILON = 0.0001;
const float ORIENTED_BOX_PARALLEL_EPSILON = 1e-7;
const int MAX_RAY_BOUNCES = 3;
const int EMPTY_HIGHEST_OCCUPIED_Y = -2147483647 - 1;
const float COLUMN_TOP_MIN_UPWARD_DIR = 0.20;
const float COLUMN_TOP_MIN_PREFIX_T = 16.0;
const float COLUMN_TOP_EPSILON = 0.001;
const int COLUMN_TOP_MAX_STEPS = 128;

// A `selected_block` no loaded window can hold: nothing is selected.
const int ABSENT_SELECTION_COORDINATE = -2147483647 - 1;

// Shadows, reflections and highlights.
const float SHADOW_RAY_BIAS = 0.001;
const float REFLECTION_RAY_BIAS = 0.001;
const float SHADOW_BLOCKED_FACTOR = 0.01;
const float DIRECTIONAL_SHADOW_MAX_T = 192.0;
const float SUN_SHADOW_MIN_LIGHT = 0.05;
const float MOON_MAX_INTENSITY = 0.16;
const float WATER_TOP_SPECULAR_STRENGTH = 0.28;
const float WATER_TOP_SPECULAR_SHININESS = 48.0;

// Voxel visuals.
const float VOXEL_EDGE_THICKNESS = 0.03;
const float SELECTED_BLOCK_HIGHLIGHT_THICKNESS = 0.05;
const float BREAKING_OVERLAY_ALPHA_FACTOR = 0.70;
const float VOXEL_AO_ONE_OCCLUDER_FACTOR = 0.90;
const float VOXEL_AO_TWO_OCCLUDERS_FACTOR = 0.80;
const float VOXEL_AO_SIDE_PAIR_FACTOR = 0.72;
const float CUTOUT_ALPHA_THRESHOLD = 0.10;

// Block faces and the material table.
const int BLOCK_FACE_POS_X = 0;
const int BLOCK_FACE_NEG_X = 1;
const int BLOCK_FACE_POS_Y = 2;
const int BLOCK_FACE_NEG_Y = 3;
const int BLOCK_FACE_POS_Z = 4;
const int BLOCK_FACE_NEG_Z = 5;
const int BLOCK_FACE_COUNT = 6;
const int BLOCK_MATERIAL_BLOCK_COUNT = 256;
const int DESTROY_STAGE_COUNT = 10;

// Screen and view effects.
const float CROSSHAIR_THICKNESS = 1.5;
const float CROSSHAIR_HALF_LENGTH = 10.0;
const float CROSSHAIR_BLEND_FACTOR = 0.6;
const vec3 CROSSHAIR_COLOR = vec3(1.0, 0.0, 0.0);
const float UNDERWATER_SKY_FOG_DISTANCE = 64.0;
const float UNDERWATER_DARKEN_FACTOR = 0.72;
const float UNDERWATER_NIGHT_LIGHT_FACTOR = 0.18;
const float UNDERWATER_MAX_FOG = 0.90;
const float LAVA_VIEW_FOG_DISTANCE = 24.0;
const float LAVA_DARKEN_FACTOR = 0.45;
const float LAVA_MAX_FOG = 0.96;

// Water and fluids.
const float WATER_SURFACE_ALPHA = 0.8;
const float WATER_BOUNDARY_ALPHA = WATER_SURFACE_ALPHA;
const float WATER_TRANSMISSION_RAY_BIAS = 0.01;
const uint FLUID_RENDER_MAX_LEVEL = 8u;
const uint FLUID_RENDER_FALLING_CODE = 9u;
const float FLUID_RENDER_LEVEL_HEIGHT_SCALE = 1.0 / 9.0;
#ifdef ENABLE_UNDERWATER_WATER_EXIT
#if ENABLE_UNDERWATER_WATER_EXIT
const float WATER_EXIT_BASE_ALPHA = 0.60;
const float WATER_EXIT_GRAZING_ALPHA = 0.85;
const float WATER_EXIT_TINT_BLEND = 0.20;
const float WATER_EXIT_SURFACE_BRIGHTNESS = 1.15;
#endif
#endif

// Coarse mask category bits, the low nibble of the mask byte.
const uint COARSE_MASK_SOLID_BLOCKER = 1u;
const uint COARSE_MASK_WATER = 2u;
const uint COARSE_MASK_LAVA = 4u;
const uint COARSE_MASK_CUTOUT = 8u;

// Adaptive anti-aliasing.
const uint ADAPTIVE_METADATA_FIELD_MASK = 255u;
const uint ADAPTIVE_METADATA_BLOCK_TYPE_SHIFT = 8u;
const uint ADAPTIVE_METADATA_FACE_CODE_SHIFT = 16u;
const uint ADAPTIVE_METADATA_FACE_MASK = 15u;
const uint ADAPTIVE_EDGE_NONE = 0u;
const uint ADAPTIVE_EDGE_WEAK = 1u;
const uint ADAPTIVE_EDGE_STRONG = 2u;
