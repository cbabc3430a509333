// Voxel shadow rays against a fine-only CPU walk with the shadow rules: the generic and the
// directional sun paths over a generated window, the blocker rules and the cuts on hand-built
// scenes, and the voxel-then-primitive order with a stand-in primitive half.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::TraversalWindow;
using testing::VoxelEdit;

constexpr std::uint32_t DIRECTIONAL = 1;
constexpr std::uint32_t IGNORE_LOCAL_PLAYER = 2;
constexpr std::uint32_t SUPPRESS_WATER_DISTANCE = 4;
constexpr std::uint32_t COARSE_DISTANCE_SHIFT = 4;
constexpr std::uint32_t SUN_POSITIVE_Z_SHIFT = 0;
constexpr std::uint32_t SHADOW_SUN_NEGATIVE_Z_SHIFT = 4;

struct ShadowRay {
    std::array<float, 3> origin;
    std::array<float, 3> dir;
    float max_t = 192.0F;
    std::uint32_t flags = 0;
};

struct ShadowAnswer {
    bool voxel;
    bool full;
    std::uint32_t coarse_iterations;
    std::uint32_t primitive_tests;
};

std::array<float, 3> normalized_direction(std::array<double, 3> v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {static_cast<float>(v[0] / length), static_cast<float>(v[1] / length), static_cast<float>(v[2] / length)};
}

// The arguments the lighting passes: the directional path for X exactly 0 and a rising Y, with
// the sun distance of the Z direction; otherwise the generic path. Descending rays take no
// contextual water distance.
ShadowRay lighting_ray(std::array<float, 3> origin, std::array<float, 3> dir, float max_t) {
    ShadowRay ray{origin, dir, max_t, 0};
    if (dir[0] == 0.0F && dir[1] > 0.0F) {
        ray.flags = DIRECTIONAL | ((dir[2] < 0.0F ? SHADOW_SUN_NEGATIVE_Z_SHIFT : SUN_POSITIVE_Z_SHIFT) << 8U);
    } else {
        ray.flags = COARSE_DISTANCE_SHIFT << 8U;
    }
    if (dir[1] < 0.0F) {
        ray.flags |= SUPPRESS_WATER_DISTANCE;
    }
    return ray;
}

// The same ray forced onto the generic path.
ShadowRay generic_path(ShadowRay ray) {
    ray.flags = (ray.flags & SUPPRESS_WATER_DISTANCE) | (COARSE_DISTANCE_SHIFT << 8U);
    return ray;
}

class ShadowTraversalGlTest : public ::testing::Test {
protected:
    void open(testing::TraversalWindowOptions options, const char* probe_name = "shadow_traversal_probe.comp") {
        window_ = std::make_unique<TraversalWindow>(options);
        probe_ = std::make_unique<testing::ShaderProbe>(probe_name);
        window_->bind(*probe_);
        TraversalWindow::bind_cross_plane_mask(*probe_);
        probe_->set_int("camera_underwater", 0);
        probe_->set_int("camera_in_lava", 0);
        probe_->set_int("probe_primitive_occluded", 0);
    }

    std::vector<ShadowAnswer> run(const std::vector<ShadowRay>& rays) {
        std::vector<ProbeSlot> slots;
        for (const ShadowRay& ray : rays) {
            slots.push_back({testing::probe_word(ray.origin[0]), testing::probe_word(ray.origin[1]),
                             testing::probe_word(ray.origin[2]), ray.flags});
            slots.push_back(testing::probe_floats(ray.dir[0], ray.dir[1], ray.dir[2], ray.max_t));
            slots.push_back(ProbeSlot{});
        }
        const std::vector<ProbeSlot> out = probe_->run(slots, rays.size());
        std::vector<ShadowAnswer> answers;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const ProbeSlot& a = out[i * 3 + 2];
            answers.push_back({a[0] != 0, a[1] != 0, a[2], a[3]});
        }
        return answers;
    }

    testing::ReferenceShadow reference(const ShadowRay& ray, bool camera_in_lava = false) const {
        return testing::reference_shadow_occluded(*window_, {ray.origin[0], ray.origin[1], ray.origin[2]},
                                                  {ray.dir[0], ray.dir[1], ray.dir[2]}, ray.max_t, camera_in_lava);
    }

    // Every non-degenerate ray equal to the reference; both answers must be well represented.
    void expect_equal_to_reference(const std::vector<ShadowRay>& rays, const char* what) {
        const std::vector<ShadowAnswer> answers = run(rays);
        int mismatches = 0;
        int degenerate = 0;
        int occluded = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const testing::ReferenceShadow expected = reference(rays[i]);
            if (expected.degenerate) {
                ++degenerate;
                continue;
            }
            occluded += expected.occluded ? 1 : 0;
            if (answers[i].voxel != expected.occluded && ++mismatches <= 8) {
                const ShadowRay& r = rays[i];
                ADD_FAILURE() << what << " ray " << i << " (" << r.origin[0] << ", " << r.origin[1] << ", "
                              << r.origin[2] << ") dir (" << r.dir[0] << ", " << r.dir[1] << ", " << r.dir[2]
                              << ") max_t " << r.max_t << " flags " << r.flags << ": shader " << answers[i].voxel
                              << ", reference " << expected.occluded;
            }
        }
        EXPECT_EQ(mismatches, 0) << what;
        const int decided = static_cast<int>(rays.size()) - degenerate;
        EXPECT_LT(degenerate, static_cast<int>(rays.size()) / 10) << what;
        EXPECT_GT(occluded, decided / 10) << what;
        EXPECT_LT(occluded, decided * 9 / 10) << what;
    }

    // Inside origins in air or water, never in a blocker.
    std::array<float, 3> random_open_origin(std::mt19937& random) const {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto lo = window_->min_voxel();
        const auto hi = window_->max_voxel();
        for (;;) {
            std::array<float, 3> origin{};
            for (int axis = 0; axis < 3; ++axis) {
                origin[axis] = static_cast<float>(lo[axis] + 0.5 + unit(random) * (hi[axis] - lo[axis] - 1));
            }
            const std::uint8_t id = window_->block({static_cast<int>(std::floor(origin[0])),
                                                    static_cast<int>(std::floor(origin[1])),
                                                    static_cast<int>(std::floor(origin[2]))});
            if (id == testing::AIR || id == testing::WATER) {
                return origin;
            }
        }
    }

    // Just above the ground of a random column, where a sun shadow starts from.
    std::array<float, 3> random_ground_origin(std::mt19937& random) const {
        const auto lo = window_->min_voxel();
        const auto hi = window_->max_voxel();
        for (;;) {
            const int x = lo[0] + static_cast<int>(random() % static_cast<unsigned>(hi[0] - lo[0]));
            const int z = lo[2] + static_cast<int>(random() % static_cast<unsigned>(hi[2] - lo[2]));
            for (int y = hi[1] - 2; y > lo[1]; --y) {
                if (window_->block({x, y - 1, z}) != testing::AIR && window_->block({x, y, z}) == testing::AIR) {
                    return {x + 0.37F, y + 0.001F, z + 0.61F};
                }
            }
        }
    }

    std::unique_ptr<TraversalWindow> window_;
    std::unique_ptr<testing::ShaderProbe> probe_;
};

testing::TraversalWindowOptions generated_window() { return {.seed = 7}; }

// Sun rays in the Y-Z plane (X exactly 0), rising, with a shorter max_t now and then.
std::vector<ShadowRay> random_sun_rays(const std::function<std::array<float, 3>()>& origin, std::mt19937& random,
                                       std::size_t count) {
    std::uniform_real_distribution<double> angle(0.01, std::numbers::pi - 0.01);
    std::uniform_real_distribution<double> length(0.5, 60.0);
    std::vector<ShadowRay> rays;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = angle(random);
        const std::array<float, 3> dir{0.0F, static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))};
        const float max_t = i % 4 == 0 ? static_cast<float>(length(random)) : 192.0F;
        rays.push_back(lighting_ray(origin(), dir, max_t));
    }
    return rays;
}

TEST_F(ShadowTraversalGlTest, RandomRaysOnTheGenericAndDirectionalPathsEqualTheReference) {
    open(generated_window());
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> length(0.0, 60.0);
    std::vector<ShadowRay> generic;
    for (int i = 0; i < 1000; ++i) {
        std::array<double, 3> dir{normal(random), normal(random), normal(random)};
        if (i % 10 == 0) {
            dir = {0.0, 0.0, 0.0};
            dir[static_cast<std::size_t>(random() % 3)] = random() % 2 != 0 ? 1.0 : -1.0;
        }
        const float max_t = i % 3 == 0 ? 192.0F : static_cast<float>(length(random));
        generic.push_back(lighting_ray(random_open_origin(random), normalized_direction(dir), max_t));
        if ((generic.back().flags & DIRECTIONAL) != 0) {
            generic.back() = generic_path(generic.back());
        }
    }
    expect_equal_to_reference(generic, "generic");
    const std::vector<ShadowRay> sun = random_sun_rays(
        [&] { return random() % 2 == 0 ? random_open_origin(random) : random_ground_origin(random); }, random, 1000);
    expect_equal_to_reference(sun, "directional");
    std::vector<ShadowRay> sun_on_generic;
    for (const ShadowRay& ray : sun) {
        sun_on_generic.push_back(generic_path(ray));
    }
    expect_equal_to_reference(sun_on_generic, "sun ray on the generic path");
}

TEST_F(ShadowTraversalGlTest, WithoutDistanceSkipTheAnswersAreTheSame) {
    open(generated_window(), "shadow_traversal_no_skip_probe.comp");
    std::mt19937 random(12);
    std::vector<ShadowRay> rays = random_sun_rays([&] { return random_ground_origin(random); }, random, 500);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 500; ++i) {
        rays.push_back(lighting_ray(random_open_origin(random), normalized_direction({normal(random), normal(random),
                                                                           normal(random)}),
                                    192.0F));
        rays.back() = generic_path(rays.back());
    }
    expect_equal_to_reference(rays, "no skip");
}

// A sun sweep from dawn to dusk over every open cell of a grid: the directional path, the
// generic path and the reference agree, vertical and grazing suns included.
TEST_F(ShadowTraversalGlTest, SunSweepWithXExactlyZeroAgreesOnBothPaths) {
    open(generated_window());
    const auto lo = window_->min_voxel();
    const auto hi = window_->max_voxel();
    std::vector<ShadowRay> sweep;
    for (int degrees = 1; degrees < 180; degrees += 4) {
        const double a = degrees * std::numbers::pi / 180.0;
        // 89 degrees stands in for the vertical sun.
        const std::array<float, 3> dir = degrees == 89 ? std::array<float, 3>{0.0F, 1.0F, 0.0F}
                                                       : std::array<float, 3>{0.0F, static_cast<float>(std::sin(a)),
                                                                              static_cast<float>(std::cos(a))};
        for (int z = lo[2] + 3; z < hi[2]; z += 7) {
            for (int x = lo[0] + 2; x < hi[0]; x += 9) {
                // The first open cell above the ground of the column, the spot a sun shadow starts from.
                for (int y = hi[1] - 2; y > lo[1]; --y) {
                    if (window_->block({x, y - 1, z}) != testing::AIR && window_->block({x, y, z}) == testing::AIR) {
                        sweep.push_back(lighting_ray({x + 0.37F, y + 0.001F, z + 0.61F}, dir, 192.0F));
                        break;
                    }
                }
            }
        }
    }
    ASSERT_GT(sweep.size(), 500U);
    expect_equal_to_reference(sweep, "sweep");
    std::vector<ShadowRay> generic;
    for (const ShadowRay& ray : sweep) {
        generic.push_back(generic_path(ray));
    }
    const std::vector<ShadowAnswer> directional_answers = run(sweep);
    const std::vector<ShadowAnswer> generic_answers = run(generic);
    int differences = 0;
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        differences += directional_answers[i].voxel != generic_answers[i].voxel && !reference(sweep[i]).degenerate;
    }
    EXPECT_EQ(differences, 0);
}

// Hand-built scenes in an all-air window spanning -16..32 on every axis.
constexpr int ROW_Y = 20;
constexpr int ROW_Z = 20;

struct Blocker {
    std::uint8_t block;
    std::uint8_t fluid_state;
    bool blocks;
    bool blocks_in_lava;
};

constexpr std::array<Blocker, 5> BLOCKERS{{
    {testing::STONE, 0, true, true},
    {testing::LEAVES, 0, true, true},
    {testing::WATER, 8, false, false},
    {testing::LAVA, 8, true, false},
    {testing::TALL_GRASS, 0, false, false},
}};

int blocker_x(std::size_t k) { return -12 + 6 * static_cast<int>(k); }

testing::TraversalWindowOptions hand_built_window() {
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .generate_terrain = false};
    for (std::size_t k = 0; k < BLOCKERS.size(); ++k) {
        options.edits.push_back({{blocker_x(k), ROW_Y, ROW_Z}, BLOCKERS[k].block, BLOCKERS[k].fluid_state});
    }
    // A stone in one coarse cell and a plant just across its +X and +Z faces, in cells whose
    // masks hold only the cutout bit.
    options.edits.push_back({{0, 8, 8}, testing::STONE, 0});
    options.edits.push_back({{4, 9, 8}, testing::TALL_GRASS, 0});
    options.edits.push_back({{0, 9, 12}, testing::TALL_GRASS, 0});
    // Stone slabs on the window's minimum X and Z faces: a walk running on past the maximum faces
    // would wrap onto them in the ring.
    for (int a = -16; a < 32; ++a) {
        for (int b = -16; b < -12; ++b) {
            options.edits.push_back({{b, 1, a}, testing::STONE, 0});
            options.edits.push_back({{a, 1, b}, testing::STONE, 0});
        }
    }
    return options;
}

TEST_F(ShadowTraversalGlTest, BlockerTableOnBothPaths) {
    open(hand_built_window());
    std::vector<ShadowRay> rays;
    for (std::size_t k = 0; k < BLOCKERS.size(); ++k) {
        const float x = blocker_x(k) + 0.5F;
        // Generic: up and across through the blocker's centre.
        rays.push_back(lighting_ray({x - 1.2F, ROW_Y - 3.5F, ROW_Z - 2.0F}, normalized_direction({1.2, 4.0, 2.5}), 192.0F));
        // Directional: a sun ray from the south-west of the row, through the same centre.
        rays.push_back(lighting_ray({x, ROW_Y - 2.5F, ROW_Z - 3.5F}, normalized_direction({0.0, 3.0, 4.0}), 192.0F));
    }
    for (const int in_lava : {0, 1}) {
        probe_->set_int("camera_in_lava", in_lava);
        const std::vector<ShadowAnswer> answers = run(rays);
        for (std::size_t k = 0; k < BLOCKERS.size(); ++k) {
            const bool expected = in_lava != 0 ? BLOCKERS[k].blocks_in_lava : BLOCKERS[k].blocks;
            for (std::size_t path = 0; path < 2; ++path) {
                const std::size_t i = 2 * k + path;
                EXPECT_EQ(answers[i].voxel, expected) << "block " << int(BLOCKERS[k].block) << " in lava " << in_lava
                                                      << (path == 0 ? " generic" : " directional");
                EXPECT_EQ(answers[i].voxel, reference(rays[i], in_lava != 0).occluded);
            }
        }
    }
}

TEST_F(ShadowTraversalGlTest, APlantJustAcrossARelevantCellsFaceCastsNoShadow) {
    open(hand_built_window());
    const std::vector<ShadowRay> rays{
        lighting_ray({0.5F, 9.5F, 8.5F}, {1.0F, 0.0F, 0.0F}, 10.0F),
        lighting_ray({0.5F, 9.5F, 8.5F}, normalized_direction({0.0, 0.01, 1.0}), 10.0F),
    };
    ASSERT_EQ(rays[1].flags & DIRECTIONAL, DIRECTIONAL);
    for (const ShadowAnswer& answer : run(rays)) {
        EXPECT_FALSE(answer.voxel);
    }
}

TEST_F(ShadowTraversalGlTest, ARayIsCutAtTheWindowEdge) {
    open(hand_built_window());
    const std::vector<ShadowRay> rays{
        // Towards the maximum X and Z faces with the light far beyond: 16 voxels on, the ring
        // would hold the slabs on the minimum faces.
        lighting_ray({28.5F, 1.5F, 2.5F}, {1.0F, 0.0F, 0.0F}, 100.0F),
        lighting_ray({2.5F, 1.5F, 28.5F}, normalized_direction({0.0, 0.001, 1.0}), 100.0F),
        lighting_ray({2.5F, 1.5F, 28.5F}, {0.0F, 0.0F, 1.0F}, 100.0F),
    };
    const std::vector<ShadowAnswer> answers = run(rays);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        EXPECT_FALSE(answers[i].voxel) << "ray " << i;
    }
    // The slabs themselves do shadow.
    const std::vector<ShadowRay> towards_slabs{
        lighting_ray({-2.5F, 1.5F, 2.5F}, {-1.0F, 0.0F, 0.0F}, 100.0F),
        lighting_ray({2.5F, 1.5F, -2.5F}, normalized_direction({0.0, 0.001, -1.0}), 100.0F),
    };
    for (const ShadowAnswer& answer : run(towards_slabs)) {
        EXPECT_TRUE(answer.voxel);
    }
}

TEST_F(ShadowTraversalGlTest, ARisingRayAboveTheTopDoesNoVoxelWorkWhilePrimitivesStillShadow) {
    open(hand_built_window());
    const std::vector<ShadowRay> rays{
        lighting_ray({0.5F, ROW_Y + 1.5F, 0.5F}, normalized_direction({0.3, 1.0, 0.2}), 192.0F),
        lighting_ray({0.5F, ROW_Y + 1.5F, 0.5F}, normalized_direction({0.0, 0.8, -0.6}), 192.0F),
        // A non-positive max_t is never occluded by voxels either.
        lighting_ray({blocker_x(0) + 0.5F, ROW_Y - 2.5F, ROW_Z + 0.5F}, {0.0F, 1.0F, 0.0F}, 0.0F),
    };
    for (const int primitive_occluded : {0, 1}) {
        probe_->set_int("probe_primitive_occluded", primitive_occluded);
        const std::vector<ShadowAnswer> answers = run(rays);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            EXPECT_FALSE(answers[i].voxel) << "ray " << i;
            EXPECT_EQ(answers[i].coarse_iterations, 0U) << "ray " << i;
            EXPECT_EQ(answers[i].full, primitive_occluded != 0) << "ray " << i;
            EXPECT_EQ(answers[i].primitive_tests, 1U) << "ray " << i;
        }
    }
    // Voxels answer first: a ray stopped by the stone never asks the primitives.
    ShadowRay stopped = lighting_ray({blocker_x(0) + 0.5F, ROW_Y - 2.5F, ROW_Z + 0.5F}, {0.0F, 1.0F, 0.0F}, 192.0F);
    stopped.flags |= IGNORE_LOCAL_PLAYER;
    const ShadowAnswer answer = run({stopped})[0];
    EXPECT_TRUE(answer.voxel);
    EXPECT_TRUE(answer.full);
    EXPECT_EQ(answer.primitive_tests, 0U);
}

// A 45-degree sun from the centre of a voxel crosses its Y and Z faces at the same distance. Like
// the visible walk, both shadow paths step Z first there: a stone in the voxel the Z step enters
// shadows, a stone in the voxel a Y step would enter is passed by.
TEST_F(ShadowTraversalGlTest, AnExactYZTieStepsZBeforeYOnBothPaths) {
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .generate_terrain = false};
    options.edits = {{{0, 20, 21}, testing::STONE, 0}, {{8, 21, 20}, testing::STONE, 0}};
    open(options);
    const std::array<float, 3> diagonal = normalized_direction({0.0, 1.0, 1.0});
    ASSERT_EQ(diagonal[1], diagonal[2]);
    const std::vector<ShadowRay> sun{lighting_ray({0.5F, 20.5F, 20.5F}, diagonal, 192.0F),
                                     lighting_ray({8.5F, 20.5F, 20.5F}, diagonal, 192.0F)};
    ASSERT_EQ(sun[0].flags & DIRECTIONAL, DIRECTIONAL);
    for (const bool directional : {true, false}) {
        SCOPED_TRACE(directional ? "directional" : "generic");
        const std::vector<ShadowAnswer> answers =
            run(directional ? sun : std::vector<ShadowRay>{generic_path(sun[0]), generic_path(sun[1])});
        EXPECT_TRUE(answers[0].voxel) << "the stone across the Z face";
        EXPECT_FALSE(answers[1].voxel) << "the stone across the Y face";
    }
}

// Coarse cells the ray crosses below `t_end`, sampled finely.
int coarse_cells_crossed(const ShadowRay& ray, float t_end) {
    std::array<int, 3> last{1 << 30, 0, 0};
    int cells = 0;
    for (float t = 0.0F; t < t_end; t += 0.01F) {
        std::array<int, 3> cell{};
        for (int axis = 0; axis < 3; ++axis) {
            cell[axis] = static_cast<int>(std::floor((ray.origin[axis] + ray.dir[axis] * t) / 4.0F));
        }
        cells += cell != last ? 1 : 0;
        last = cell;
    }
    return cells;
}

// A lake filling the lower half of the window, nothing else: water-only cells all the way.
TEST_F(ShadowTraversalGlTest, WaterOnlyCellsJumpOnlyForRaysThatDoNotDescend) {
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .generate_terrain = false};
    for (int z = -16; z < 32; ++z) {
        for (int y = -16; y < 8; ++y) {
            for (int x = -16; x < 32; ++x) {
                options.edits.push_back({{x, y, z}, testing::WATER, 8});
            }
        }
    }
    open(options);
    // Up through the lake to the top-Y clip at y = 8 (sun rays both ways along Z, and a rising
    // point-light ray), and down from its top to the window's floor at y = -16.
    const std::vector<ShadowRay> rays{
        lighting_ray({0.5F, -12.5F, -12.5F}, {0.0F, 0.6F, 0.8F}, 192.0F),
        lighting_ray({0.5F, -12.5F, 28.5F}, {0.0F, 0.6F, -0.8F}, 192.0F),
        lighting_ray({0.5F, -12.5F, 0.5F}, normalized_direction({0.2, 1.0, 0.1}), 192.0F),
        lighting_ray({0.5F, 6.5F, 0.5F}, normalized_direction({0.2, -1.0, 0.1}), 192.0F),
    };
    ASSERT_EQ(rays[1].flags >> 8U, SHADOW_SUN_NEGATIVE_Z_SHIFT);
    ASSERT_EQ(rays[3].flags & SUPPRESS_WATER_DISTANCE, SUPPRESS_WATER_DISTANCE);
    const std::vector<ShadowAnswer> answers = run(rays);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        EXPECT_FALSE(answers[i].voxel) << "ray " << i;
        const float t_end = rays[i].dir[1] > 0.0F ? (8.0F - rays[i].origin[1]) / rays[i].dir[1]
                                                  : (-16.0F - rays[i].origin[1]) / rays[i].dir[1];
        const int cells = coarse_cells_crossed(rays[i], t_end);
        // One iteration per cell without jumps; at least two cells skipped with them.
        if (i < 3) {
            EXPECT_LT(static_cast<int>(answers[i].coarse_iterations), cells - 1) << "ray " << i;
        } else {
            EXPECT_GE(static_cast<int>(answers[i].coarse_iterations), cells) << "ray " << i;
        }
    }
}

TEST_F(ShadowTraversalGlTest, AnEmptyWindowCastsNoVoxelShadow) {
    open({.center_chunk_y = 0, .generate_terrain = false});
    const ShadowAnswer answer = run({lighting_ray({0.5F, 0.5F, 0.5F}, normalized_direction({0.1, -1.0, 0.2}), 192.0F)})[0];
    EXPECT_FALSE(answer.voxel);
    EXPECT_EQ(answer.coarse_iterations, 0U);
}

}  // namespace
}  // namespace voxmire
