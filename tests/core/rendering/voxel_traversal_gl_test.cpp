// The visible-ray voxel query against a fine-only CPU walk over a generated window, and the
// accelerations (distance jumps, column-top prefix) shown working by the probe's iteration
// counters. One probe program per test process.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::ReferenceCandidate;
using testing::ReferenceRayState;
using testing::TraversalWindow;

constexpr std::uint32_t SKIP_WATER = 1;
constexpr std::uint32_t PRIMARY_RAY = 2;

struct ProbeRay {
    std::array<float, 3> origin;
    std::array<float, 3> dir;
    std::uint32_t flags = SKIP_WATER;
    float maximum_t = 1e30F;
};

struct ProbeAnswer {
    bool hit;
    std::array<int, 3> voxel;
    std::uint32_t block;
    float t;
    int side;
    std::uint32_t coarse_iterations;
    std::uint32_t column_iterations;
};

std::vector<ProbeAnswer> run_rays(testing::ShaderProbe& probe, const std::vector<ProbeRay>& rays) {
    std::vector<ProbeSlot> slots;
    for (const ProbeRay& ray : rays) {
        slots.push_back({testing::probe_word(ray.origin[0]), testing::probe_word(ray.origin[1]),
                         testing::probe_word(ray.origin[2]), ray.flags});
        slots.push_back(testing::probe_floats(ray.dir[0], ray.dir[1], ray.dir[2], ray.maximum_t));
        slots.insert(slots.end(), 2, ProbeSlot{});
    }
    const std::vector<ProbeSlot> out = probe.run(slots, rays.size());
    std::vector<ProbeAnswer> answers;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const ProbeSlot& a = out[i * 4 + 2];
        const ProbeSlot& b = out[i * 4 + 3];
        answers.push_back({a[3] != 0,
                           {testing::probe_int(a[0]), testing::probe_int(a[1]), testing::probe_int(a[2])},
                           a[3],
                           testing::probe_float(b[0]),
                           static_cast<int>(b[1]),
                           b[2],
                           b[3]});
    }
    return answers;
}

std::array<float, 3> normalized(std::array<double, 3> v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {static_cast<float>(v[0] / length), static_cast<float>(v[1] / length), static_cast<float>(v[2] / length)};
}

// Inside origins with random, axis-aligned and exactly diagonal directions, origins on coarse
// boundaries, and origins outside the window (above it, and beyond a maximum face).
std::vector<ProbeRay> seeded_rays(const TraversalWindow& window, unsigned seed, std::size_t count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal;
    const auto lo = window.min_voxel();
    const auto hi = window.max_voxel();
    std::vector<ProbeRay> rays;
    for (std::size_t i = 0; i < count; ++i) {
        std::array<double, 3> origin{};
        for (int axis = 0; axis < 3; ++axis) {
            origin[axis] = lo[axis] + 0.5 + unit(random) * (hi[axis] - lo[axis] - 1);
        }
        std::array<double, 3> dir{normal(random), normal(random), normal(random)};
        switch (i % 6) {
            case 1: {
                dir = {0.0, 0.0, 0.0};
                dir[random() % 3] = (random() % 2) != 0 ? 1.0 : -1.0;
                break;
            }
            case 2:
                for (double& c : origin) {
                    c = std::floor(c) + 0.5;
                }
                for (double& c : dir) {
                    c = (random() % 2) != 0 ? 1.0 : -1.0;
                }
                if (random() % 2 != 0) {
                    dir[random() % 3] = 0.0;
                }
                break;
            case 3:
                origin[random() % 3] = std::floor(origin[random() % 3] / 4.0) * 4.0;
                for (double& c : origin) {
                    c = std::floor(c / 4.0) * 4.0 + ((random() % 3) == 0 ? 0.0 : unit(random) * 4.0);
                }
                break;
            case 4:
                origin[1] = hi[1] + 5.0 + unit(random) * 20.0;
                dir[1] = -std::abs(dir[1]) - 0.3;
                break;
            case 5: {
                const int axis = static_cast<int>(random() % 3);
                origin[axis] = hi[axis] + 3.0 + unit(random) * 10.0;
                dir[axis] = -std::abs(dir[axis]) - 0.2;
                break;
            }
            default: break;
        }
        if (window.block({static_cast<int>(std::floor(origin[0])), static_cast<int>(std::floor(origin[1])),
                          static_cast<int>(std::floor(origin[2]))}) != testing::AIR) {
            --i;
            continue;
        }
        rays.push_back({{static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])},
                        normalized(dir)});
    }
    return rays;
}

class VoxelTraversalGlTest : public ::testing::Test {
protected:
    void open(const char* probe_name, unsigned seed = 7, int render_distance = 1) {
        window_ = std::make_unique<TraversalWindow>(
            testing::TraversalWindowOptions{.seed = seed, .render_distance = render_distance});
        probe_ = std::make_unique<testing::ShaderProbe>(probe_name);
        window_->bind(*probe_);
        probe_->set_int("camera_underwater", 0);
        probe_->set_int("camera_in_lava", 1);
    }

    ReferenceCandidate reference(const ProbeRay& ray, const ReferenceRayState& state = {.camera_in_lava = true,
                                                                                          .skip_water = true}) {
        return testing::reference_visible_candidate(*window_, {ray.origin[0], ray.origin[1], ray.origin[2]},
                                                    {ray.dir[0], ray.dir[1], ray.dir[2]}, state, ray.maximum_t);
    }

    // Every ray equal to the reference, except the degenerate ones, which are counted.
    void expect_equal_to_reference(const std::vector<ProbeRay>& rays, const std::vector<ProbeAnswer>& answers) {
        int mismatches = 0;
        int degenerate = 0;
        int hits = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const ReferenceCandidate expected = reference(rays[i]);
            if (expected.degenerate) {
                ++degenerate;
                continue;
            }
            const ProbeAnswer& got = answers[i];
            hits += expected.hit ? 1 : 0;
            const bool equal = got.hit == expected.hit &&
                               (!expected.hit || (got.voxel == expected.voxel && got.block == expected.block &&
                                                  got.side == expected.side && std::abs(got.t - expected.t) <= 1e-4));
            if (!equal && ++mismatches <= 8) {
                const ProbeRay& r = rays[i];
                ADD_FAILURE() << "ray " << i << " (" << r.origin[0] << ", " << r.origin[1] << ", " << r.origin[2]
                              << ") dir (" << r.dir[0] << ", " << r.dir[1] << ", " << r.dir[2] << "): shader "
                              << got.hit << " voxel (" << got.voxel[0] << ", " << got.voxel[1] << ", " << got.voxel[2]
                              << ") block " << got.block << " side " << got.side << " t " << got.t
                              << "; reference " << expected.hit << " voxel (" << expected.voxel[0] << ", "
                              << expected.voxel[1] << ", " << expected.voxel[2] << ") block " << int(expected.block)
                              << " side " << expected.side << " t " << expected.t;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_LT(degenerate, static_cast<int>(rays.size()) / 2);
        EXPECT_GT(hits, static_cast<int>(rays.size()) / 10);
        std::cout << "rays " << rays.size() << ", hits " << hits << ", degenerate (left out) " << degenerate << "\n";
    }

    std::unique_ptr<TraversalWindow> window_;
    std::unique_ptr<testing::ShaderProbe> probe_;
};

TEST_F(VoxelTraversalGlTest, AcceleratedQueryEqualsTheFineOnlyWalk) {
    open("voxel_traversal_probe.comp");
    for (unsigned seed : {1U, 2U}) {
        const std::vector<ProbeRay> rays = seeded_rays(*window_, seed, 2400);
        expect_equal_to_reference(rays, run_rays(*probe_, rays));
    }
}

TEST_F(VoxelTraversalGlTest, WithoutDistanceSkipTheCandidatesAreTheSame) {
    open("voxel_traversal_no_skip_probe.comp");
    const std::vector<ProbeRay> rays = seeded_rays(*window_, 1, 2400);
    expect_equal_to_reference(rays, run_rays(*probe_, rays));
}

TEST_F(VoxelTraversalGlTest, BoundedQueryDropsASurfaceAtMaximumT) {
    open("voxel_traversal_bounded_probe.comp");
    std::vector<ProbeRay> rays = seeded_rays(*window_, 3, 1200);
    const std::vector<ProbeAnswer> unbounded = run_rays(*probe_, rays);
    std::vector<ProbeRay> at_limit;
    std::vector<ProbeRay> past_limit;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        if (unbounded[i].hit && unbounded[i].t > 0.01F) {
            at_limit.push_back(rays[i]);
            at_limit.back().maximum_t = unbounded[i].t;
            past_limit.push_back(at_limit.back());
            past_limit.back().maximum_t = unbounded[i].t + 0.001F;
        }
    }
    ASSERT_GT(at_limit.size(), 100U);
    const std::vector<ProbeAnswer> dropped = run_rays(*probe_, at_limit);
    const std::vector<ProbeAnswer> kept = run_rays(*probe_, past_limit);
    for (std::size_t i = 0; i < at_limit.size(); ++i) {
        EXPECT_FALSE(dropped[i].hit) << "ray " << i << " t " << dropped[i].t << " limit " << at_limit[i].maximum_t << " o " << at_limit[i].origin[0] << "," << at_limit[i].origin[1] << "," << at_limit[i].origin[2] << " d " << at_limit[i].dir[0] << "," << at_limit[i].dir[1] << "," << at_limit[i].dir[2];
        EXPECT_TRUE(kept[i].hit && kept[i].t == at_limit[i].maximum_t) << "ray " << i << " hit " << kept[i].hit << " t " << kept[i].t << " limit " << at_limit[i].maximum_t << " o " << at_limit[i].origin[0] << "," << at_limit[i].origin[1] << "," << at_limit[i].origin[2] << " d " << at_limit[i].dir[0] << "," << at_limit[i].dir[1] << "," << at_limit[i].dir[2];
    }
}

TEST_F(VoxelTraversalGlTest, DistanceJumpsCutEmptyRowsAndThePrefixRunsOnlyForSteepRays) {
    open("voxel_traversal_probe.comp", 7, 2);
    const auto lo = window_->min_voxel();
    const auto hi = window_->max_voxel();
    const int top = static_cast<int>(window_->loaded_max_occupied_y());
    // Rows along +X through air across the whole window, below the highest occupied Y: twelve
    // coarse cells crossed, a handful of coarse iterations spent.
    std::vector<ProbeRay> rows;
    for (int z = lo[2] + 1; z < hi[2] - 1 && rows.size() < 20; z += 3) {
        for (int y = top - 2; y > lo[1] && rows.size() < 20; y -= 5) {
            bool empty = true;
            for (int x = lo[0]; x < hi[0] && empty; ++x) {
                for (int dy = -4; dy <= 4 && empty; ++dy) {
                    for (int dz = -4; dz <= 4 && empty; ++dz) {
                        empty = window_->block({x, y + dy, z + dz}) == testing::AIR;
                    }
                }
            }
            if (empty) {
                rows.push_back({{lo[0] + 0.5F, y + 0.5F, z + 0.5F}, {1.0F, 0.0F, 0.0F}});
            }
        }
    }
    ASSERT_FALSE(rows.empty());
    const std::vector<ProbeAnswer> row_answers = run_rays(*probe_, rows);
    const int cells = (hi[0] - lo[0]) / 4;
    int iterations = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(row_answers[i].hit) << "row " << i;
        iterations += static_cast<int>(row_answers[i].coarse_iterations);
    }
    // Without jumps every row costs one iteration per cell (and one more to stop).
    EXPECT_LT(iterations, static_cast<int>(rows.size()) * cells * 3 / 4);
    std::cout << "rows " << rows.size() << ", cells per row " << cells << ", coarse iterations " << iterations << "\n";

    // The prefix runs for steep primary rays with a long interval, never for Y exactly 0.20.
    probe_->set_int("camera_in_lava", 0);
    std::vector<ProbeRay> steep;
    std::vector<ProbeRay> shallow;
    for (int z = lo[2] + 2; z < hi[2] - 2 && steep.size() < 40; z += 5) {
        for (int x = lo[0] + 2; x < hi[0] - 2 && steep.size() < 40; x += 5) {
            for (int y = lo[1] + 1; y + 18 < top; ++y) {
                if (window_->block({x, y, z}) == testing::AIR) {
                    const std::array<float, 3> origin{x + 0.5F, y + 0.5F, z + 0.5F};
                    steep.push_back({origin, normalized({0.02, 0.999, 0.02}), PRIMARY_RAY});
                    shallow.push_back({origin, {0.0F, 0.2F, std::sqrt(1.0F - 0.04F)}, PRIMARY_RAY});
                    break;
                }
            }
        }
    }
    ASSERT_FALSE(steep.empty());
    const std::vector<ProbeAnswer> steep_answers = run_rays(*probe_, steep);
    const std::vector<ProbeAnswer> shallow_answers = run_rays(*probe_, shallow);
    for (std::size_t i = 0; i < steep.size(); ++i) {
        EXPECT_GT(steep_answers[i].column_iterations, 0U) << "steep " << i;
        EXPECT_EQ(shallow_answers[i].column_iterations, 0U) << "Y exactly 0.20, ray " << i;
        EXPECT_GT(shallow_answers[i].coarse_iterations, 0U) << "Y exactly 0.20, ray " << i;
    }
}

}  // namespace
}  // namespace voxmire
