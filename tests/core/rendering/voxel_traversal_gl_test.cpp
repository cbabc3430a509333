// The visible-ray voxel query against a fine-only CPU walk over a generated window, rays whose
// boundary ties decide the result against a coarse-and-fine walk over a hand-built window, and the
// accelerations (distance jumps, column-top prefix) shown working by the probe's iteration
// counters. One probe program per test process.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::ReferenceCandidate;
using testing::ReferenceRayState;
using testing::TraversalWindow;

// Flag bits carried in the fourth word of a ray's first slot. Bit 0 tells the query to pass
// through water. Bit 1 marks a primary ray, and the tests below show that only such rays run the
// column-top prefix.
constexpr std::uint32_t VOXEL_TRAVERSAL_SKIP_WATER = 1;
constexpr std::uint32_t PRIMARY_RAY = 2;

// One ray as the probe receives it. The default maximum_t of 1e30 leaves the query unbounded in
// practice unless a test lowers it.
struct ProbeRay {
    std::array<float, 3> origin;
    std::array<float, 3> dir;
    std::uint32_t flags = VOXEL_TRAVERSAL_SKIP_WATER;
    float maximum_t = 1e30F;
};

// One ray's decoded result. The voxel and block come from the third slot; the distance, entry axis
// and the two iteration counters come from the fourth. The reference reports a negative side for
// hits on cross planes.
struct ProbeAnswer {
    bool hit;
    std::array<int, 3> voxel;
    std::uint32_t block;
    float t;
    int side;
    std::uint32_t coarse_iterations;
    std::uint32_t column_iterations;
};

// Each ray takes four slots: origin bits plus flags, direction plus maximum_t, then two zeroed
// slots that the probe overwrites. The answer for ray i is therefore read back from slots 4i + 2
// and 4i + 3.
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
        // The block word doubles as the hit flag, so any nonzero block counts as a hit.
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

// Normalises in double and rounds each component to float once, so equal inputs such as (1, 1, 0)
// give bit-identical components, which the exact-tie rays need.
std::array<float, 3> traversal_direction(std::array<double, 3> v) {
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
            // Each coordinate lands between lo + 0.5 and hi - 0.5, at least half a voxel inside
            // the window on every axis.
            origin[axis] = lo[axis] + 0.5 + unit(random) * (hi[axis] - lo[axis] - 1);
        }
        std::array<double, 3> dir{normal(random), normal(random), normal(random)};
        // Case 0 keeps the random Gaussian direction; the other five cases reshape the origin or
        // the direction.
        switch (i % 6) {
            // Case 1: a unit direction along one random axis, with either sign.
            case 1: {
                dir = {0.0, 0.0, 0.0};
                dir[random() % 3] = (random() % 2) != 0 ? 1.0 : -1.0;
                break;
            }
            // Case 2: origins at voxel centres with exact diagonals of three axes, or of two axes
            // when one component is zeroed, so boundary crossings tie.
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
            // Case 3: each coordinate snaps down to a multiple of 4, the coarse cell size. One
            // time in three it stays on that boundary; otherwise it moves a random amount into the
            // cell.
            case 3:
                origin[random() % 3] = std::floor(origin[random() % 3] / 4.0) * 4.0;
                for (double& c : origin) {
                    c = std::floor(c / 4.0) * 4.0 + ((random() % 3) == 0 ? 0.0 : unit(random) * 4.0);
                }
                break;
            // Case 4: starts 5 to 25 voxels above the window's top. The Y component is forced
            // negative, at least 0.3 before normalising, so the ray heads down into the window.
            case 4:
                origin[1] = hi[1] + 5.0 + unit(random) * 20.0;
                dir[1] = -std::abs(dir[1]) - 0.3;
                break;
            // Case 5: starts 3 to 13 voxels beyond the maximum face of one random axis and points
            // back across that face.
            case 5: {
                const int axis = static_cast<int>(random() % 3);
                origin[axis] = hi[axis] + 3.0 + unit(random) * 10.0;
                dir[axis] = -std::abs(dir[axis]) - 0.2;
                break;
            }
            default: break;
        }
        // A ray that would start inside a non-air block is drawn again: decrementing i repeats
        // this index with fresh random numbers, so the vector ends up holding count rays.
        if (window.block({static_cast<int>(std::floor(origin[0])), static_cast<int>(std::floor(origin[1])),
                          static_cast<int>(std::floor(origin[2]))}) != testing::AIR) {
            --i;
            continue;
        }
        rays.push_back({{static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])},
                        traversal_direction(dir)});
    }
    return rays;
}

// The fixture owns one traversal window and one probe program per test. open must run first,
// because reference and every probe run dereference window_ and probe_.
class VoxelTraversalGlTest : public ::testing::Test {
protected:
    // Shorthand for a generated window built from a seed and a render distance.
    void open(const char* probe_name, unsigned seed = 7, int render_distance = 1) {
        open(probe_name, testing::TraversalWindowOptions{.seed = seed, .render_distance = render_distance});
    }

    // The window binds its data to the probe, so the probe has to exist before bind is called.
    // camera_in_lava starts at 1 to match the default reference state; a test that clears it must
    // also pass a matching state to its reference.
    void open(const char* probe_name, const testing::TraversalWindowOptions& options) {
        window_ = std::make_unique<TraversalWindow>(options);
        probe_ = std::make_unique<testing::ShaderProbe>(probe_name);
        window_->bind(*probe_);
        probe_->set_int("camera_underwater", 0);
        probe_->set_int("camera_in_lava", 1);
    }

    // The default state mirrors the uniforms that open sets: camera in lava, water skipped.
    ReferenceCandidate reference(const ProbeRay& ray, const ReferenceRayState& state = {.camera_in_lava = true,
                                                                                          .skip_water = true}) {
        return testing::reference_visible_candidate(*window_, {ray.origin[0], ray.origin[1], ray.origin[2]},
                                                    {ray.dir[0], ray.dir[1], ray.dir[2]}, state, ray.maximum_t);
    }

    // Every ray equal to the reference, except the degenerate ones, which are counted.
    void expect_equal_to_reference(const std::vector<ProbeRay>& rays, const std::vector<ProbeAnswer>& answers) {
        // A hit must match voxel, block, side and t within 1e-4; for a miss, only the hit flag has
        // to agree. Every mismatch is counted, but only the first eight are reported in detail.
        int mismatches = 0;
        int degenerate = 0;
        int hits = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const ReferenceCandidate expected = reference(rays[i]);
            // Rays that the reference reports as degenerate are left out of the comparison and
            // only counted.
            if (expected.degenerate) {
                ++degenerate;
                continue;
            }
            const ProbeAnswer& got = answers[i];
            hits += expected.hit ? 1 : 0;
            const bool equal = got.hit == expected.hit &&
                               (!expected.hit || (got.voxel == expected.voxel && got.block == expected.block &&
                                                  got.side == expected.side && std::abs(got.t - expected.t) <= 1e-4));
            // Short-circuiting means mismatches grows only for unequal rays.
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
        // These bounds keep the comparison meaningful: at most half the rays may be left out, and
        // more than a tenth must hit, so a scene with nothing to hit cannot pass.
        EXPECT_LT(degenerate, static_cast<int>(rays.size()) / 2);
        EXPECT_GT(hits, static_cast<int>(rays.size()) / 10);
        std::cout << "rays " << rays.size() << ", hits " << hits << ", degenerate (left out) " << degenerate << "\n";
    }

    std::unique_ptr<TraversalWindow> window_;
    std::unique_ptr<testing::ShaderProbe> probe_;
};

// Two seeds of 2400 rays each are run through the fully accelerated probe over the default
// generated window.
TEST_F(VoxelTraversalGlTest, AcceleratedQueryEqualsTheFineOnlyWalk) {
    open("voxel_traversal_probe.comp");
    for (unsigned seed : {1U, 2U}) {
        const std::vector<ProbeRay> rays = seeded_rays(*window_, seed, 2400);
        expect_equal_to_reference(rays, run_rays(*probe_, rays));
    }
}

// The probe variant without distance jumps must produce the same candidates for seed 1.
TEST_F(VoxelTraversalGlTest, WithoutDistanceSkipTheCandidatesAreTheSame) {
    open("voxel_traversal_no_skip_probe.comp");
    const std::vector<ProbeRay> rays = seeded_rays(*window_, 1, 2400);
    expect_equal_to_reference(rays, run_rays(*probe_, rays));
}

// Stone and tall grass clustered in a third of the coarse cells of an otherwise empty window,
// so that coarse cells are skipped and entered next to relevant ones.
std::vector<testing::VoxelEdit> clustered_blocks(unsigned seed) {
    // Coarse cells -4..7 on each axis, that is voxels -16..31. About one cell in three gets six
    // random voxels, a quarter of them tall grass. The fixed seed makes the scene reproducible.
    std::mt19937 random(seed);
    std::vector<testing::VoxelEdit> edits;
    for (int cx = -4; cx < 8; ++cx) {
        for (int cy = -4; cy < 8; ++cy) {
            for (int cz = -4; cz < 8; ++cz) {
                if (random() % 3 != 0) {
                    continue;
                }
                for (int block = 0; block < 6; ++block) {
                    // cx * 4 plus 0..3 keeps each voxel inside its own coarse cell, negative cells
                    // included.
                    const std::array<int, 3> voxel{cx * 4 + static_cast<int>(random() % 4),
                                                   cy * 4 + static_cast<int>(random() % 4),
                                                   cz * 4 + static_cast<int>(random() % 4)};
                    edits.push_back({voxel, random() % 4 == 0 ? testing::TALL_GRASS : testing::STONE, 0});
                }
            }
        }
    }
    return edits;
}

// Rays whose boundary crossings tie exactly: origins whose coordinates share one fraction (on a
// voxel face, a quarter or a half in), often on coarse boundaries, and directions whose nonzero
// components are equal (exact diagonals of two or three axes), some with a third unrelated one.
std::vector<ProbeRay> tied_rays(const TraversalWindow& window, unsigned seed, std::size_t count) {
    // Unlike seeded_rays, a rejected origin is simply dropped, and the loop runs until count rays
    // that start in air exist.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto lo = window.min_voxel();
    const auto hi = window.max_voxel();
    std::vector<ProbeRay> rays;
    while (rays.size() < count) {
        // One fraction shared by all three axes makes crossings along equal direction components
        // coincide exactly.
        const double fraction = std::array<double, 3>{0.0, 0.25, 0.5}[random() % 3];
        std::array<double, 3> origin{};
        for (int axis = 0; axis < 3; ++axis) {
            // Cells run from lo + 1 to hi - 2, at least one voxel clear of the window's faces.
            int cell = lo[axis] + 1 + static_cast<int>(random() % static_cast<unsigned>(hi[axis] - lo[axis] - 2));
            if (random() % 2 == 0) {
                // Half the time the cell rounds down to a multiple of 4. The floor modulo stays
                // correct for negative cells: for -3, ((-3 % 4) + 4) % 4 = 1, so -3 becomes -4.
                cell -= ((cell % 4) + 4) % 4;
            }
            origin[axis] = cell + fraction;
        }
        const double sign = random() % 2 == 0 ? 1.0 : -1.0;
        std::array<double, 3> dir{sign, sign, sign};
        // Case 0 keeps the three-axis diagonal. Case 1 zeroes one axis to give a two-axis
        // diagonal. Case 2 replaces one component with an unrelated value in -1.5..1.5. The
        // remaining case flips one sign.
        switch (random() % 4) {
            case 0: break;
            case 1: dir[random() % 3] = 0.0; break;
            case 2: dir[random() % 3] = (unit(random) - 0.5) * 3.0; break;
            default: dir[random() % 3] = -sign; break;  // opposite signs never tie exactly
        }
        const std::array<int, 3> start{static_cast<int>(std::floor(origin[0])), static_cast<int>(std::floor(origin[1])),
                                       static_cast<int>(std::floor(origin[2]))};
        if (window.block(start) != testing::AIR) {
            continue;
        }
        rays.push_back({{static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])},
                        traversal_direction(dir)});
    }
    return rays;
}

// Exact diagonals and starts on voxel and coarse boundaries, decided by a reference that walks
// the coarse cells with their tie order and the fine voxels with theirs, through stone and
// cross-plane grass (an opaque atlas makes every texel of its planes visible).
TEST_F(VoxelTraversalGlTest, ExactTiesFollowTheFineAndTheCoarseTieOrders) {
    // An all-air window at chunk Y 0 with only the clustered edits, so every hit is a stone or
    // grass block placed by clustered_blocks.
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .generate_terrain = false};
    options.edits = clustered_blocks(5);
    open("voxel_traversal_no_skip_probe.comp", options);
    // The reference state below leaves camera_in_lava false, so the probe uniform is cleared to
    // match it.
    probe_->set_int("camera_in_lava", 0);
    TraversalWindow::bind_cross_plane_mask(*probe_);
    const std::array<std::uint8_t, 4> opaque{255, 255, 255, 255};
    const testing::ProbeTexture atlas(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {1, 1, 0}, opaque.data(), 1);
    // A buffer of zeroed vec4 material entries, bound at shader storage binding 6 for the probe
    // and deleted after the run.
    GLuint materials = 0;
    glGenBuffers(1, &materials);
    const std::vector<std::array<float, 4>> zero_materials(1536 + 10 + 256, std::array<float, 4>{});
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, materials);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(zero_materials.size() * sizeof(zero_materials[0])),
                 zero_materials.data(), GL_STATIC_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, materials);

    const std::vector<ProbeRay> rays = tied_rays(*window_, 11, 3000);
    const std::vector<ProbeAnswer> answers = run_rays(*probe_, rays);
    const ReferenceRayState state{.skip_water = true};
    int mismatches = 0;
    int degenerate = 0;
    int decided_ties = 0;
    int plane_hits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const ProbeRay& r = rays[i];
        const std::array<double, 3> origin{r.origin[0], r.origin[1], r.origin[2]};
        const std::array<double, 3> dir{r.dir[0], r.dir[1], r.dir[2]};
        // The expected answer comes from the reference walk that follows both the coarse and the
        // fine tie orders.
        const ReferenceCandidate expected = testing::reference_coarse_walk_candidate(*window_, origin, dir, state);
        if (expected.degenerate) {
            ++degenerate;
            continue;
        }
        // Counts the rays this comparison settles that the fine-only reference would reject as
        // degenerate, showing that tie cases really occur.
        decided_ties += testing::reference_visible_candidate(*window_, origin, dir, state).degenerate ? 1 : 0;
        // A negative side from the reference marks a hit on a cross plane rather than a voxel
        // face.
        plane_hits += expected.hit && expected.side < 0 ? 1 : 0;
        const ProbeAnswer& got = answers[i];
        const bool equal = got.hit == expected.hit &&
                           (!expected.hit || (got.voxel == expected.voxel && got.block == expected.block &&
                                              (expected.side < 0 || got.side == expected.side) &&
                                              std::abs(got.t - expected.t) <= 1e-4));
        if (!equal && ++mismatches <= 8) {
            ADD_FAILURE() << "ray " << i << " (" << r.origin[0] << ", " << r.origin[1] << ", " << r.origin[2]
                          << ") dir (" << r.dir[0] << ", " << r.dir[1] << ", " << r.dir[2] << "): shader " << got.hit
                          << " voxel (" << got.voxel[0] << ", " << got.voxel[1] << ", " << got.voxel[2] << ") block "
                          << got.block << " side " << got.side << " t " << got.t << "; reference " << expected.hit
                          << " voxel (" << expected.voxel[0] << ", " << expected.voxel[1] << ", " << expected.voxel[2]
                          << ") block " << int(expected.block) << " side " << expected.side << " t " << expected.t;
        }
    }
    glDeleteBuffers(1, &materials);
    std::cout << "rays " << rays.size() << ", degenerate " << degenerate << ", ties the fine-only walk leaves out "
              << decided_ties << ", plane hits " << plane_hits << "\n";
    EXPECT_EQ(mismatches, 0);
    // Opposite-sign diagonals stay undecidable (their crossing distances differ by rounding only).
    EXPECT_LT(degenerate, static_cast<int>(rays.size()) / 3);
    // More than a third of the rays must be ties that the fine-only walk cannot settle, and more
    // than 50 must hit grass planes, so both the tie orders and the plane path are exercised.
    EXPECT_GT(decided_ties, static_cast<int>(rays.size()) / 3);
    EXPECT_GT(plane_hits, 50);
}

// Each ray is run unbounded first, then twice more: with maximum_t exactly at its hit distance,
// and 0.001 beyond it. The surface must be dropped at the limit and kept, with an identical t,
// just past it, which makes the bound exclusive.
TEST_F(VoxelTraversalGlTest, BoundedQueryDropsASurfaceAtMaximumT) {
    open("voxel_traversal_bounded_probe.comp");
    std::vector<ProbeRay> rays = seeded_rays(*window_, 3, 1200);
    const std::vector<ProbeAnswer> unbounded = run_rays(*probe_, rays);
    std::vector<ProbeRay> at_limit;
    std::vector<ProbeRay> past_limit;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        // Only hits farther than 0.01 are tested again.
        if (unbounded[i].hit && unbounded[i].t > 0.01F) {
            at_limit.push_back(rays[i]);
            at_limit.back().maximum_t = unbounded[i].t;
            past_limit.push_back(at_limit.back());
            past_limit.back().maximum_t = unbounded[i].t + 0.001F;
        }
    }
    // At least 100 such hits are required for the check to carry weight.
    ASSERT_GT(at_limit.size(), 100U);
    const std::vector<ProbeAnswer> dropped = run_rays(*probe_, at_limit);
    const std::vector<ProbeAnswer> kept = run_rays(*probe_, past_limit);
    for (std::size_t i = 0; i < at_limit.size(); ++i) {
        EXPECT_FALSE(dropped[i].hit) << "ray " << i << " t " << dropped[i].t << " limit " << at_limit[i].maximum_t << " o " << at_limit[i].origin[0] << "," << at_limit[i].origin[1] << "," << at_limit[i].origin[2] << " d " << at_limit[i].dir[0] << "," << at_limit[i].dir[1] << "," << at_limit[i].dir[2];
        // t must equal the earlier unbounded distance bit for bit, not merely approximately.
        EXPECT_TRUE(kept[i].hit && kept[i].t == at_limit[i].maximum_t) << "ray " << i << " hit " << kept[i].hit << " t " << kept[i].t << " limit " << at_limit[i].maximum_t << " o " << at_limit[i].origin[0] << "," << at_limit[i].origin[1] << "," << at_limit[i].origin[2] << " d " << at_limit[i].dir[0] << "," << at_limit[i].dir[1] << "," << at_limit[i].dir[2];
    }
}

TEST_F(VoxelTraversalGlTest, DistanceJumpsCutEmptyRowsAndThePrefixRunsOnlyForSteepRays) {
    // Render distance 2 gives a wider window, so each row crosses more coarse cells.
    open("voxel_traversal_probe.comp", 7, 2);
    const auto lo = window_->min_voxel();
    const auto hi = window_->max_voxel();
    // Rows stay below this height. The last traversal test shows a ray above every column top
    // ending with no coarse work, which would make the iteration count here meaningless.
    const int top = static_cast<int>(window_->loaded_max_occupied_y());
    // Rows along +X through air across the whole window, below the highest occupied Y: twelve
    // coarse cells crossed, a handful of coarse iterations spent.
    std::vector<ProbeRay> rows;
    // At most 20 rows: z in steps of 3, and y in steps of 5 down from two below the top. A row is
    // kept only if every voxel within 4 in Y and Z of it is air along the whole X span.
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
    // The number of coarse cells along X, at 4 voxels each.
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
    // For each (x, z) on a 5-voxel grid, the lowest air voxel lying more than 18 below the top
    // gets one steep and one shallow primary ray from the same origin, so the two vectors line up
    // index by index.
    std::vector<ProbeRay> steep;
    std::vector<ProbeRay> shallow;
    for (int z = lo[2] + 2; z < hi[2] - 2 && steep.size() < 40; z += 5) {
        for (int x = lo[0] + 2; x < hi[0] - 2 && steep.size() < 40; x += 5) {
            for (int y = lo[1] + 1; y + 18 < top; ++y) {
                if (window_->block({x, y, z}) == testing::AIR) {
                    const std::array<float, 3> origin{x + 0.5F, y + 0.5F, z + 0.5F};
                    steep.push_back({origin, traversal_direction({0.02, 0.999, 0.02}), PRIMARY_RAY});
                    // Built directly rather than through traversal_direction, so the Y component
                    // is exactly 0.2F.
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
        // The shallow ray must skip the prefix but still walk coarse cells.
        EXPECT_EQ(shallow_answers[i].column_iterations, 0U) << "Y exactly 0.20, ray " << i;
        EXPECT_GT(shallow_answers[i].coarse_iterations, 0U) << "Y exactly 0.20, ray " << i;
    }
}

// Hand-built scenes in an all-air window spanning -16..32 on every axis: each stone is met right
// after the ray entered its coarse cell, by a plain step, by a distance jump or after the
// column-top prefix, so its face is the axis of that entry.
TEST_F(VoxelTraversalGlTest, FacesAreRightAfterACoarseStepAJumpAndThePrefix) {
    // An air window at chunk Y 0 holding four stones, each reached by a different path.
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .generate_terrain = false};
    options.edits = {{{9, 24, 9}, testing::STONE, 0},
                     {{20, 8, 12}, testing::STONE, 0},
                     {{4, 11, 20}, testing::STONE, 0},
                     {{0, 28, 16}, testing::STONE, 0}};
    open("voxel_traversal_probe.comp", options);
    probe_->set_int("camera_in_lava", 0);
    // The expected voxel, entry axis (0 X, 1 Y, 2 Z) and distance for each ray.
    struct Case {
        ProbeRay ray;
        std::array<int, 3> voxel;
        int side;
        float t;
    };
    // Traced: the first ray starts at y -14.5 and meets the stone's bottom face at y 24, so t =
    // 38.5. The steep ray starts at z = 16 - 20·√0.75 with Z component √0.75, reaching z 16 at t
    // 20, where y = 18.5 + 0.5·20 = 28.5 falls in voxel row 28.
    const std::vector<Case> cases{
        // Up a long empty column: jumps carry it into the stone's cell through its bottom face.
        {{{9.5F, -14.5F, 9.5F}, {0.0F, 1.0F, 0.0F}, 0}, {9, 24, 9}, 1, 38.5F},
        // One plain step into the next cell through its -Z face, and through its top face.
        {{{20.5F, 8.5F, 11.5F}, {0.0F, 0.0F, 1.0F}, 0}, {20, 8, 12}, 2, 0.5F},
        {{{4.5F, 12.5F, 20.5F}, {0.0F, -1.0F, 0.0F}, 0}, {4, 11, 20}, 1, 0.5F},
        // A steep primary ray over empty columns until the stone's column, entered through Z at
        // distance 20.
        {{{0.5F, 18.5F, 16.0F - 20.0F * std::sqrt(0.75F)}, {0.0F, 0.5F, std::sqrt(0.75F)}, PRIMARY_RAY},
         {0, 28, 16},
         2,
         20.0F},
    };
    std::vector<ProbeRay> rays;
    for (const Case& c : cases) {
        rays.push_back(c.ray);
    }
    const std::vector<ProbeAnswer> answers = run_rays(*probe_, rays);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(answers[i].hit) << "case " << i;
        EXPECT_EQ(answers[i].voxel, cases[i].voxel) << "case " << i;
        EXPECT_EQ(answers[i].side, cases[i].side) << "case " << i;
        EXPECT_NEAR(answers[i].t, cases[i].t, 1e-4) << "case " << i;
    }
    // Ten coarse cells below the stone: a handful of iterations.
    EXPECT_LT(answers[0].coarse_iterations, 8U);
    // The steep ray must have crossed more than one column before reaching the stone's column.
    EXPECT_GT(answers[3].column_iterations, 1U);

    // A steep primary ray that stays above every crossed column top until the top-Y clip ends it
    // reports no voxel without any coarse work.
    const ProbeAnswer above = run_rays(*probe_, {{{-10.5F, 10.5F, -10.5F}, traversal_direction({0.2, 0.9, 0.1}), PRIMARY_RAY}})[0];
    EXPECT_FALSE(above.hit);
    EXPECT_EQ(above.coarse_iterations, 0U);
    EXPECT_GT(above.column_iterations, 0U);
}

// With no terrain and no edits, the loaded maximum occupied Y is the int32 minimum. Every kind of
// ray must then miss with both counters at zero.
TEST_F(VoxelTraversalGlTest, AnEmptyWindowReportsNoVoxelWithoutTraversal) {
    open("voxel_traversal_probe.comp", testing::TraversalWindowOptions{.center_chunk_y = 0, .generate_terrain = false});
    ASSERT_EQ(window_->loaded_max_occupied_y(), std::numeric_limits<std::int32_t>::min());
    const std::vector<ProbeRay> rays{{{0.5F, 0.5F, 0.5F}, traversal_direction({0.3, -0.8, 0.2}), 0},
                                     {{0.5F, 0.5F, 0.5F}, traversal_direction({0.1, 0.9, 0.1}), PRIMARY_RAY},
                                     {{0.5F, 60.5F, 0.5F}, {0.0F, -1.0F, 0.0F}, VOXEL_TRAVERSAL_SKIP_WATER}};
    for (const ProbeAnswer& answer : run_rays(*probe_, rays)) {
        EXPECT_FALSE(answer.hit);
        EXPECT_EQ(answer.coarse_iterations, 0U);
        EXPECT_EQ(answer.column_iterations, 0U);
    }
}

// The distance jump and the column-top prefix on synthetic uniforms: a 160 x 160 column ring
// whose tops are all 5, except one column of top 60.
class VoxelDdaBuildingBlocksGlTest : public ::testing::Test {
protected:
    // Mode words for the building-block probe: a distance jump, the column-top prefix and the
    // sun's Y-Z jump.
    static constexpr int COLUMNS = 160;
    static constexpr std::uint32_t JUMP = 0;
    static constexpr std::uint32_t PREFIX = 1;
    static constexpr std::uint32_t SUN_JUMP = 2;

    // context_ is declared before probe_, so member initialisation creates the GL context before
    // the probe compiles. Coarse cells are 4 voxels, and the loaded range is ±4096 voxels, ±1024
    // cells. The column ring is 160 x 160 cells of 4 voxels, covering x and z from 0 to 640.
    VoxelDdaBuildingBlocksGlTest() : probe_("dda_building_blocks_probe.comp") {
        probe_.set_ivec3("loaded_min_voxel", {-4096, -4096, -4096});
        probe_.set_ivec3("loaded_max_voxel", {4096, 4096, 4096});
        probe_.set_int("coarse_scale", 4);
        probe_.set_int("coarse_scale_log2", 2);
        probe_.set_ivec3("loaded_min_coarse_cell", {-1024, -1024, -1024});
        probe_.set_ivec3("coarse_gpu_origin", {0, 0, 0});
        probe_.set_ivec3("coarse_gpu_size", {2048, 2048, 2048});
        probe_.set_int("column_top_scale", 4);
        probe_.set_int("column_top_scale_log2", 2);
        probe_.set_ivec2("column_gpu_origin", {0, 0});
        probe_.set_ivec2("column_gpu_size", {COLUMNS, COLUMNS});
        probe_.set_ivec2("loaded_min_column_cell", {0, 0});
        probe_.set_ivec2("loaded_max_column_cell", {COLUMNS, COLUMNS});
        tops_.assign(static_cast<std::size_t>(COLUMNS * COLUMNS), 5);
        // Row-major by Z: index 20 * COLUMNS + 10 is column cell x 10, z 20, which covers voxels x
        // 40..43 and z 80..83.
        tops_[static_cast<std::size_t>(20 * COLUMNS + 10)] = 60;
        column_texture_ = std::make_unique<testing::ProbeTexture>(GL_R32I, GL_RED_INTEGER, GL_INT,
                                                                  std::array<int, 3>{COLUMNS, COLUMNS, 0},
                                                                  tops_.data(), 6);
    }

    // The decoded words mean different things per mode. For jumps, a holds the cell and a packed
    // word (bit 0 set when the jump happened, entry side in the bits above), and b holds the three
    // t_max values and t_start. For the prefix, a[0] is the no-voxel flag, a[1] the entry side and
    // a[2] the column count, and b[0] is the resume distance.
    struct Answer {
        std::array<int, 3> cell;
        bool jumped;
        int entry_side;
        std::array<float, 3> t_max;
        float t_start;
        bool no_voxel_possible;
        int prefix_entry_side;
        std::uint32_t columns;
        float t_resume;
    };

    std::vector<Answer> run(const std::vector<std::array<ProbeSlot, 2>>& cases) {
        std::vector<ProbeSlot> slots;
        for (const auto& c : cases) {
            // The same four-slot layout as run_rays: two input slots, then two answer slots.
            slots.insert(slots.end(), {c[0], c[1], ProbeSlot{}, ProbeSlot{}});
        }
        const std::vector<ProbeSlot> out = probe_.run(slots, cases.size());
        std::vector<Answer> answers;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ProbeSlot& a = out[i * 4 + 2];
            const ProbeSlot& b = out[i * 4 + 3];
            answers.push_back({{testing::probe_int(a[0]), testing::probe_int(a[1]), testing::probe_int(a[2])},
                               (a[3] & 1U) != 0,
                               static_cast<int>(a[3] >> 1U),
                               {testing::probe_float(b[0]), testing::probe_float(b[1]), testing::probe_float(b[2])},
                               testing::probe_float(b[3]),
                               a[0] != 0,
                               static_cast<int>(a[1]),
                               a[2],
                               testing::probe_float(b[0])});
        }
        return answers;
    }

    // The fourth word packs the mode into the low byte and the jump distance from bit 8 up;
    // distance 3 with JUMP gives 0x300. The fourth float of the direction slot carries the t
    // limit.
    static std::array<ProbeSlot, 2> jump_case(std::array<float, 3> origin, std::array<float, 3> dir, int distance,
                                              float t_limit = 1e30F, std::uint32_t mode = JUMP) {
        return {ProbeSlot{testing::probe_word(origin[0]), testing::probe_word(origin[1]),
                          testing::probe_word(origin[2]), mode | (static_cast<std::uint32_t>(distance) << 8U)},
                testing::probe_floats(dir[0], dir[1], dir[2], t_limit)};
    }

    // A prefix case carries no distance: only the mode, with the t limit in the direction slot.
    static std::array<ProbeSlot, 2> prefix_case(std::array<float, 3> origin, std::array<float, 3> dir, float t_limit) {
        return {ProbeSlot{testing::probe_word(origin[0]), testing::probe_word(origin[1]),
                          testing::probe_word(origin[2]), PREFIX},
                testing::probe_floats(dir[0], dir[1], dir[2], t_limit)};
    }

    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
    std::vector<std::int32_t> tops_;
    std::unique_ptr<testing::ProbeTexture> column_texture_;
};

// The origin 2.5 lies in coarse cell 0 and the ray heads +X. Distances below 2 do not jump. From 2
// up the cell moves exactly d; for d 5, t_max is 21.5 and t_start is 17.5.
TEST_F(VoxelDdaBuildingBlocksGlTest, APlusXJumpMovesExactlyDCells) {
    std::vector<std::array<ProbeSlot, 2>> cases;
    for (int d = 0; d <= 15; ++d) {
        cases.push_back(jump_case({2.5F, 2.5F, 2.5F}, {1.0F, 0.0F, 0.0F}, d));
    }
    const std::vector<Answer> answers = run(cases);
    for (int d = 0; d <= 15; ++d) {
        const Answer& answer = answers[static_cast<std::size_t>(d)];
        // The first X boundary is 1.5 away and the crossing distance is 4.
        if (d < 2) {
            EXPECT_FALSE(answer.jumped) << "d " << d;
            EXPECT_EQ(answer.cell, (std::array<int, 3>{0, 0, 0})) << "d " << d;
            EXPECT_EQ(answer.t_max[0], 1.5F) << "d " << d;
            continue;
        }
        EXPECT_TRUE(answer.jumped) << "d " << d;
        EXPECT_EQ(answer.cell, (std::array<int, 3>{d, 0, 0})) << "d " << d;
        EXPECT_EQ(answer.entry_side, 0) << "d " << d;
        EXPECT_EQ(answer.t_max[0], 1.5F + 4.0F * static_cast<float>(d)) << "d " << d;
        EXPECT_EQ(answer.t_start, 1.5F + 4.0F * static_cast<float>(d - 1)) << "d " << d;
    }
}

TEST_F(VoxelDdaBuildingBlocksGlTest, JumpsStayInsideTheEmptyCubeAndStopAtTheLimit) {
    const std::array<float, 3> diagonal = traversal_direction({1.0, 0.9, 0.8});
    const std::vector<Answer> answers = run({
        jump_case({2.5F, 2.5F, 2.5F}, diagonal, 15),
        jump_case({2.5F, 2.5F, 2.5F}, {-1.0F, 0.0F, 0.0F}, 5),
        jump_case({2.5F, 2.5F, 2.5F}, {0.0F, 0.0F, -1.0F}, 3),
        jump_case({2.5F, 2.5F, 2.5F}, {1.0F, 0.0F, 0.0F}, 10, 5.0F),
    });
    // Along the diagonal X exits first: 15 cells on X, fewer than 15 on the others.
    EXPECT_EQ(answers[0].cell[0], 15);
    EXPECT_EQ(answers[0].entry_side, 0);
    EXPECT_GT(answers[0].cell[1], 0);
    EXPECT_LE(answers[0].cell[1], 14);
    EXPECT_LE(answers[0].cell[2], 14);
    // Heading -X from 2.5, five cells back is cell -5, whose far boundary is x -20, so t_max = 2.5
    // + 20 = 22.5.
    EXPECT_EQ(answers[1].cell, (std::array<int, 3>{-5, 0, 0}));
    EXPECT_EQ(answers[1].t_max[0], 22.5F);
    EXPECT_EQ(answers[2].cell, (std::array<int, 3>{0, 0, -3}));
    EXPECT_EQ(answers[2].entry_side, 2);
    // A safe exit beyond the limit ends the interval there without moving.
    EXPECT_TRUE(answers[3].jumped);
    EXPECT_EQ(answers[3].t_start, 5.0F);
    EXPECT_EQ(answers[3].cell, (std::array<int, 3>{0, 0, 0}));
}

// Exact diagonals from a cell's centre leave the empty cube through a corner: the exit axis ties
// to X, then Y, then Z (the sun's Y-Z jump: Y, then Z). Only the exit axis takes its last
// crossing; a tied axis stops one short, so the cell entered and its entry face show the order.
TEST_F(VoxelDdaBuildingBlocksGlTest, AJumpThroughAnExactCornerExitsByTheTieOrder) {
    // Origins at 2.5 sit 1.5 from the upper boundary at 4. Negative components start at 1.5
    // instead, so the lower boundary at 0 is also 1.5 away and the tie holds.
    constexpr int D = 3;
    const struct {
        const char* name;
        std::array<float, 3> origin;
        std::array<double, 3> dir;
        std::uint32_t mode;
        std::array<int, 3> cell;
        int entry_side;
    } cases[] = {
        {"X = Y", {2.5F, 2.5F, 2.5F}, {1.0, 1.0, 0.0}, JUMP, {D, D - 1, 0}, 0},
        {"X = Z", {2.5F, 2.5F, 2.5F}, {1.0, 0.0, 1.0}, JUMP, {D, 0, D - 1}, 0},
        {"Y = Z", {2.5F, 2.5F, 2.5F}, {0.0, 1.0, 1.0}, JUMP, {0, D, D - 1}, 1},
        {"X = Y = Z", {2.5F, 2.5F, 2.5F}, {1.0, 1.0, 1.0}, JUMP, {D, D - 1, D - 1}, 0},
        {"X = Y, opposite signs", {2.5F, 1.5F, 2.5F}, {1.0, -1.0, 0.0}, JUMP, {D, -(D - 1), 0}, 0},
        {"Y = Z, both negative", {2.5F, 1.5F, 1.5F}, {0.0, -1.0, -1.0}, JUMP, {0, -D, -(D - 1)}, 1},
        {"sun, Y = Z", {2.5F, 2.5F, 2.5F}, {0.0, 1.0, 1.0}, SUN_JUMP, {0, D, D - 1}, 1},
        {"sun, Y = Z, Z negative", {2.5F, 2.5F, 1.5F}, {0.0, 1.0, -1.0}, SUN_JUMP, {0, D, -(D - 1)}, 1},
    };
    std::vector<std::array<ProbeSlot, 2>> slots;
    for (const auto& c : cases) {
        slots.push_back(jump_case(c.origin, traversal_direction(c.dir), D, 1e30F, c.mode));
    }
    const std::vector<Answer> answers = run(slots);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::array<float, 3> dir = traversal_direction(cases[i].dir);
        const int exit_axis = cases[i].entry_side;
        // The corner lies 1.5 from the origin along each tied axis, then D - 1 crossings of 4 on.
        const float corner_t = (1.5F + 4.0F * (D - 1)) / std::abs(dir[static_cast<std::size_t>(exit_axis)]);
        EXPECT_TRUE(answers[i].jumped);
        EXPECT_EQ(answers[i].cell, cases[i].cell);
        EXPECT_EQ(answers[i].entry_side, exit_axis);
        EXPECT_NEAR(answers[i].t_start, corner_t, 1e-4F);
    }
}

TEST_F(VoxelDdaBuildingBlocksGlTest, ColumnTopPrefixOutcomes) {
    // Expected numbers for the cases below. The second ray starts in column (10, 17) and crosses z
    // cells 17 through 20, four columns; at z 80 its y is 20.5 + 9.5·1.25 = 32.375, below the top
    // of 60. The third ray starts in column 155 and ends at the ring's edge, x 160·4 = 640. The
    // fourth rises one per four along X and stops after 128 columns at x 128·4 = 512.
    const std::array<float, 3> steep = traversal_direction({1.0, 2.0, 0.5});
    const std::array<float, 3> towards_high_column = traversal_direction({0.0, 1.0, 0.8});
    const std::array<float, 3> towards_edge = traversal_direction({1.0, 1.0, 0.0});
    const std::array<float, 3> long_rise = traversal_direction({4.0, 1.0, 0.0});
    const std::vector<Answer> answers = run({
        prefix_case({2.5F, 10.5F, 2.5F}, steep, 40.0F),
        prefix_case({41.5F, 20.5F, 70.5F}, towards_high_column, 100.0F),
        prefix_case({622.5F, 10.5F, 2.5F}, towards_edge, 100.0F),
        prefix_case({1.5F, 10.5F, 1.5F}, long_rise, 1000.0F),
    });
    // Above every top until the limit: empty, resuming at the limit itself.
    EXPECT_TRUE(answers[0].no_voxel_possible);
    EXPECT_EQ(answers[0].t_resume, 40.0F);
    // Into the column of top 60 through its -Z face, below its top: resume at that face.
    EXPECT_FALSE(answers[1].no_voxel_possible);
    EXPECT_NEAR(answers[1].t_resume, (80.0F - 70.5F) / towards_high_column[2], 1e-4);
    EXPECT_EQ(answers[1].prefix_entry_side, 2);
    EXPECT_EQ(answers[1].columns, 4U);
    // Out of the loaded columns first: resume at the window edge, x = 640.
    EXPECT_FALSE(answers[2].no_voxel_possible);
    EXPECT_NEAR(answers[2].t_resume, (640.0F - 622.5F) / towards_edge[0], 1e-4);
    EXPECT_EQ(answers[2].prefix_entry_side, 0);
    EXPECT_EQ(answers[2].columns, 6U);
    // Still rising after 128 columns: resume where the prefix stopped, at x = 512.
    EXPECT_FALSE(answers[3].no_voxel_possible);
    EXPECT_EQ(answers[3].columns, 128U);
    EXPECT_NEAR(answers[3].t_resume, (512.0F - 1.5F) / long_rise[0], 1e-2);
}

}  // namespace
}  // namespace voxmire
