// The closest-hit query and the primitive shadow test through one probe over a generated window:
// hierarchy walks against brute force over the leaves of hierarchies from the real builders, the
// ordering rules, the box lists, textured items, the contact shadow, the mob block light, and the
// shadow rules of spheres, boxes and dropped stacks. The atlas is one colour per texel column and
// item textures name their layer in red with a transparent first texel column on item 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <vector>

#include "core/rendering/dropped_stack_bvh.hpp"
#include "core/rendering/placed_item_bvh.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/voxel_volume_layout.hpp"
#include "entities/geometry.hpp"
#include "support/scene_hit_probe_harness.hpp"
#include "support/scene_primitive_reference.hpp"
#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "support/ui_drawing.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::ReferenceHitSource;
using testing::ReferenceScene;
using testing::Vec3d;
using namespace testing::scene_hit;

// The atlas: every block face shows texel 0, so a voxel's colour is ATLAS_COLOR times its
// ambient occlusion; LAMP's material row is emissive.
constexpr std::array<std::uint8_t, 4> ATLAS_TEXEL{200, 150, 100, 255};
constexpr int ITEM_TEXTURE_EDGE = 4;
// The material id whose four layers get alpha 0 in their first texel column in
// upload_item_textures; every other item id gets fully opaque layers.
constexpr int HOLED_ITEM = 1;
// Tests give their opaque items ids from here on, past item 0 and the holed item 1.
constexpr int FIRST_OPAQUE_ITEM = 2;
// Sets how many items the placed-item walk builds and, with FIRST_OPAQUE_ITEM, how many array
// layers exist: 4 * (2 + 40) = 168, so the last item (id 41) still has its layers 164 to 167.
constexpr int ITEM_COUNT = 40;

// Checks a hit colour against the texel upload_item_textures writes for `layer`: red is the layer
// index over 255, green is exactly zero and blue is 200/255. For layer 6 the expected red is
// 6/255, about 0.0235.
void expect_item_texel(const std::array<float, 3>& color, int layer) {
    EXPECT_NEAR(color[0], layer / 255.0F, 1e-6);
    EXPECT_EQ(color[1], 0.0F);
    EXPECT_NEAR(color[2], 200 / 255.0F, 1e-6);
}

// One window, one compute probe, the storage buffers and both textures live for the whole suite.
// SetUp puts back the uniforms configure sets and overwrites every scene buffer with an empty
// scene, so a test's uniform changes and uploads do not reach the next test.
class SceneHitGlTest : public ::testing::Test {
protected:
    // buffers_ must exist before upload_atlas_and_materials, which writes binding 6 through it.
    // Seed 7 fixes the generated terrain, so searches such as solid_surface and pool_cell land on
    // the same cells on every run.
    static void SetUpTestSuite() {
        window_ = new testing::TraversalWindow(testing::TraversalWindowOptions{.seed = 7, .render_distance = 1});
        probe_ = new testing::ShaderProbe("scene_hit_probe.comp");
        buffers_ = new StorageBufferSet();
        window_->bind(*probe_);
        upload_atlas_and_materials();
        upload_item_textures();
    }

    // The textures go first and the window last. root_probe_ stays null unless an underwater-root
    // test ran, and deleting null does nothing.
    static void TearDownTestSuite() {
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        delete buffers_;
        delete root_probe_;
        delete probe_;
        delete window_;
    }

    // Before each test the shared probe's uniforms return to their defaults and all scene buffers
    // are emptied, which undoes whatever the previous test set.
    void SetUp() override {
        configure(*probe_);
        upload(SceneSetup{});
    }

    // camera_in_lava is 1 here, and voxel_t asks the CPU reference for the same setting, so the
    // GPU and the reference treat fluid alike. The texel size 0.5 by 1 matches the 2 by 1 atlas.
    // Only the probe passed in is reset, which is why root_probe and the bounded probe call this
    // themselves.
    static void configure(testing::ShaderProbe& probe) {
        probe.set_int("camera_underwater", 0);
        probe.set_int("camera_in_lava", 1);
        probe.set_ivec3("selected_block", ABSENT_SELECTION_CELL);
        probe.set_int("breaking_stage", -1);
        probe.set_int("show_grid", 0);
        probe.set_int("block_light_volume_has_light", 0);
        probe.set_int("direct_lighting_enabled", 1);
        probe.set_vec2("block_atlas_texel_size", {0.5F, 1.0F});
    }

    static void upload_atlas_and_materials() {
        // A 2 by 1 atlas: texel 0 is ATLAS_TEXEL, the texel every block face samples, and texel 1
        // holds a second colour.
        const std::array<std::uint8_t, 8> atlas{ATLAS_TEXEL[0], ATLAS_TEXEL[1], ATLAS_TEXEL[2], ATLAS_TEXEL[3],
                                                50, 100, 150, 255};
        glGenTextures(2, textures_.data());
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures_[0]);
        // Rows are read tightly packed; the setting stays in force for the item array upload that
        // follows.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
        // Nearest filtering and a single mip level let the texture be sampled without mipmaps and
        // return exact texel values, which the exact colour checks rely on.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Unit 0 is made active again so that later texture binds do not replace the atlas on unit
        // 1.
        glActiveTexture(GL_TEXTURE0);
        // The material buffer holds 1536 + 10 + 256 rows of four floats: the first 1536 default to
        // (0, 0, 0.5, 1), the next ten are set to (0.5, 0, 1, 1), and the last 256 are indexed by
        // block id from row 1546 and start at zero.
        std::vector<std::array<float, 4>> rows(1536 + 10 + 256, {0.0F, 0.0F, 0.5F, 1.0F});
        for (int i = 1536; i < 1546; ++i) {
            rows[i] = {0.5F, 0.0F, 1.0F, 1.0F};
        }
        for (int i = 1546; i < 1546 + 256; ++i) {
            rows[i] = {0.0F, 0.0F, 0.0F, 0.0F};
        }
        // LAMP's row is the only non-zero per-block row; the LAMP-textured box in the transparency
        // test expects MATERIAL_EMISSIVE from it.
        rows[1546 + testing::LAMP] = {1.0F, 1.0F, 1.0F, 15.0F};
        buffers_->upload(6, rows.data(), rows.size() * sizeof(rows[0]));
    }

    // Layer L of item m = L / 4: red L / 255; item HOLED_ITEM has a transparent first column.
    static void upload_item_textures() {
        // Four layers per item, with layer / 4 naming the item, so layers 0 to 167 cover items 0
        // to 41.
        constexpr int LAYERS = 4 * (FIRST_OPAQUE_ITEM + ITEM_COUNT);
        std::vector<std::uint8_t> texels;
        for (int layer = 0; layer < LAYERS; ++layer) {
            for (int j = 0; j < ITEM_TEXTURE_EDGE; ++j) {
                for (int i = 0; i < ITEM_TEXTURE_EDGE; ++i) {
                    // Only column i == 0 of the holed item's four layers gets alpha 0. Rows j form
                    // the outer loop and columns i the inner one, the row-major order glTexImage3D
                    // reads.
                    const bool hole = layer / 4 == HOLED_ITEM && i == 0;
                    // Red stores the layer index itself, which fits in a byte because the layers
                    // stop at 167.
                    texels.insert(texels.end(), {static_cast<std::uint8_t>(layer), 0, 200,
                                                 static_cast<std::uint8_t>(hole ? 0 : 255)});
                }
            }
        }
        // The item array is bound on unit 10, away from the atlas on unit 1.
        glActiveTexture(GL_TEXTURE10);
        glBindTexture(GL_TEXTURE_2D_ARRAY, textures_[1]);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, ITEM_TEXTURE_EDGE, ITEM_TEXTURE_EDGE, LAYERS, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
        glActiveTexture(GL_TEXTURE0);
    }

    // Uniforms go to `target` when one is given and to the shared probe otherwise. The
    // StorageBufferSet is the same for every probe, so an upload made for one probe replaces the
    // scene data the others read too.
    static void upload(const SceneSetup& scene, testing::ShaderProbe* target = nullptr) {
        testing::ShaderProbe& probe = target != nullptr ? *target : *probe_;
        // Bindings: 2 spheres, 3 boxes with their lists, 5 oriented boxes (viewmodel and box
        // children together), 1 the placed-item hierarchy, 7 the dropped-stack hierarchy.
        buffers_->upload(2, record_floats(scene.spheres));
        // The box binding is a zeroed block of 107008 bytes. Box records start at byte 0, cone
        // indices (4 bytes each) at 65536, tile ranges (8 bytes each) at 69632 and tile indices at
        // 74240, so the box records must stay below 65536 bytes.
        std::vector<std::uint8_t> box_buffer(107008, 0);
        const std::vector<float> box_floats = record_floats(scene.boxes);
        std::memcpy(box_buffer.data(), box_floats.data(), box_floats.size() * sizeof(float));
        if (scene.cone_indices) {
            std::memcpy(box_buffer.data() + 65536, scene.cone_indices->data(), scene.cone_indices->size() * 4);
        }
        if (scene.tile_ranges) {
            std::memcpy(box_buffer.data() + 69632, scene.tile_ranges->data(), scene.tile_ranges->size() * 8);
            // With tiles present, the block is resized to end right after the tile indices, longer
            // than 107008 bytes for long lists and shorter for short ones.
            box_buffer.resize(74240 + scene.tile_indices.size() * 4);
            std::memcpy(box_buffer.data() + 74240, scene.tile_indices.data(), scene.tile_indices.size() * 4);
        }
        buffers_->upload(3, box_buffer.data(), box_buffer.size());
        buffers_->upload(5, record_floats(scene.oriented_boxes));
        // Both hierarchy pointers are dereferenced without a check, so every SceneSetup uploaded
        // here, including the default one from SetUp, must carry a placed-item and a dropped-stack
        // hierarchy.
        const auto placed = scene.placed_items->packed_data();
        buffers_->upload(1, placed.data(), placed.size_bytes());
        const auto dropped = scene.dropped_stacks->packed_data();
        buffers_->upload(7, dropped.data(), dropped.size_bytes());
        probe.set_int("num_spheres", static_cast<int>(scene.spheres.size()));
        probe.set_int("num_boxes", static_cast<int>(scene.boxes.size()));
        // Only the first viewmodel_count oriented boxes are viewmodel; the ones after them serve
        // as box children.
        probe.set_int("num_viewmodel_oriented_boxes", static_cast<int>(scene.viewmodel_count));
        probe.set_int("num_placed_item_bvh_nodes", static_cast<int>(scene.placed_items->node_count()));
        probe.set_int("num_dropped_stack_bvh_nodes", static_cast<int>(scene.dropped_stacks->node_count()));
        probe.set_int("num_dropped_stack_shadow_casters",
                        static_cast<int>(scene.dropped_stacks->shadow_caster_count()));
        // A count of -1 marks a list that was never given, which is not the same as an empty list:
        // PrimaryRaysTakeTheirTileOrConeList shows that an empty cone list leaves list rays with
        // no boxes at all.
        probe.set_int("num_primary_box_indices",
                        scene.cone_indices ? static_cast<int>(scene.cone_indices->size()) : -1);
        probe.set_int("num_primary_box_tile_indices",
                        scene.tile_ranges ? static_cast<int>(scene.tile_indices.size()) : -1);
        probe.set_ivec2("primary_box_tile_grid_size", scene.tile_grid);
        probe.set_vec2("primary_box_tile_scale", scene.tile_scale);
    }

    // Each case takes CASE_SLOTS slots. Slot 0 holds op, flags and sun shift, slot 1 the origin
    // and max_t, slot 2 the direction, and the remaining slots start zeroed. Doubles are narrowed
    // to float here, which is why float_exact exists for rays whose CPU reference must use the
    // very same numbers.
    static std::vector<ProbeHit> run(const std::vector<ProbeCase>& cases, testing::ShaderProbe* target = nullptr) {
        std::vector<ProbeSlot> slots;
        for (const ProbeCase& c : cases) {
            slots.push_back({static_cast<std::uint32_t>(c.op), c.flags, c.sun_distance_shift, 0});
            slots.push_back(testing::probe_floats(static_cast<float>(c.origin[0]), static_cast<float>(c.origin[1]),
                                                  static_cast<float>(c.origin[2]), static_cast<float>(c.max_t)));
            slots.push_back(testing::probe_floats(static_cast<float>(c.dir[0]), static_cast<float>(c.dir[1]),
                                                  static_cast<float>(c.dir[2])));
            slots.insert(slots.end(), CASE_SLOTS - 3, ProbeSlot{});
        }
        // The output uses the same layout, one block of CASE_SLOTS per case, in input order.
        const std::vector<ProbeSlot> out = (target != nullptr ? *target : *probe_).run(slots, cases.size());
        std::vector<ProbeHit> hits;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ProbeSlot* s = &out[i * CASE_SLOTS];
            auto floats = [](const ProbeSlot& slot) {
                return std::array<float, 3>{testing::probe_float(slot[0]), testing::probe_float(slot[1]),
                                            testing::probe_float(slot[2])};
            };
            // Results are read from slots 3 to 6 of the case's block plus the third word of slot
            // 0, in ProbeHit's field order. occluded is set when the last word of slot 6 is
            // non-zero.
            hits.push_back({testing::probe_float(s[3][0]), static_cast<int>(s[3][1]), s[3][2],
                            testing::probe_int(s[3][3]), floats(s[4]), s[4][3], floats(s[5]), s[5][3], floats(s[6]),
                            s[6][3] != 0, s[0][2]});
        }
        return hits;
    }

    // Always uses the shared probe; tests on the root or bounded probe call run with their target
    // instead.
    static ProbeHit run_one(const ProbeCase& c) { return run({c}).front(); }

    // The CPU reference's distance to the first visible voxel, computed with the lava setting
    // configure uses and with water skipped, to match rays flagged SKIP_WATER. A degenerate answer
    // comes back as -1, which every caller treats as a ray to leave out (voxel && *voxel < 0). No
    // hit comes back as nullopt.
    static std::optional<double> voxel_t(const ProbeCase& c) {
        const testing::ReferenceCandidate candidate = testing::reference_visible_candidate(
            *window_, c.origin, c.dir, {.camera_in_lava = true, .skip_water = true});
        if (candidate.degenerate) {
            return -1.0;
        }
        return candidate.hit ? std::optional<double>(candidate.t) : std::nullopt;
    }

    // The highest block of a column, or none.
    static std::optional<int> column_top(int x, int z) {
        // max_voxel is exclusive, so the scan starts one below it and works down. The first
        // non-air block is returned, whatever it is, water and plants included.
        for (int y = window_->max_voxel()[1] - 1; y >= window_->min_voxel()[1]; --y) {
            if (window_->block({x, y, z}) != testing::AIR) {
                return y;
            }
        }
        return std::nullopt;
    }

    // A stone-like top block (no fluid, no plant) near the window's centre.
    static std::array<int, 3> solid_surface() {
        const auto lo = window_->min_voxel();
        const auto hi = window_->max_voxel();
        // Scans from the window's centre toward the high corner, x outer and z inner, and takes
        // the first column whose top block is solid and has more than eight layers of window above
        // it.
        for (int x = (lo[0] + hi[0]) / 2; x < hi[0]; ++x) {
            for (int z = (lo[2] + hi[2]) / 2; z < hi[2]; ++z) {
                const auto top = column_top(x, z);
                if (top && *top + 8 < hi[1] && is_solid(window_->block({x, *top, z}))) {
                    return {x, *top, z};
                }
            }
        }
        // Records a non-fatal failure and returns {0, 0, 0}; the calling test carries on with that
        // cell and then fails its later checks.
        ADD_FAILURE() << "no solid surface";
        return {};
    }

    // Fluids and tall grass do not count as solid, so solid_surface never picks a top block that a
    // skipping ray could pass through.
    static bool is_solid(std::uint8_t block) {
        return block != testing::AIR && block != testing::WATER && block != testing::LAVA &&
               block != testing::TALL_GRASS;
    }

    // Above every loaded voxel, over the window's centre.
    static Vec3d sky_point() {
        const auto lo = window_->min_voxel();
        const auto hi = window_->max_voxel();
        // Twelve blocks above the highest occupied loaded y, so rays that start here begin in air
        // above all terrain.
        return {(lo[0] + hi[0]) / 2.0, static_cast<double>(window_->loaded_max_occupied_y()) + 12.0,
                (lo[2] + hi[2]) / 2.0};
    }

    // The production files joined as an underwater ray-tracer root includes them, compiled once.
    static testing::ShaderProbe& root_probe() {
        if (root_probe_ == nullptr) {
            root_probe_ = new testing::ShaderProbe("underwater_root_probe.comp");
            window_->bind(*root_probe_);
            testing::TraversalWindow::bind_cross_plane_mask(*root_probe_);
        }
        configure(*root_probe_);
        return *root_probe_;
    }

    // Owned by the suite: created in SetUpTestSuite (root_probe_ on first use) and deleted in
    // TearDownTestSuite.
    static testing::TraversalWindow* window_;
    static testing::ShaderProbe* probe_;
    static testing::ShaderProbe* root_probe_;
    static StorageBufferSet* buffers_;
    // Entry 0 is the block atlas and entry 1 the item texture array.
    static std::array<GLuint, 2> textures_;
};

testing::TraversalWindow* SceneHitGlTest::window_ = nullptr;
testing::ShaderProbe* SceneHitGlTest::probe_ = nullptr;
testing::ShaderProbe* SceneHitGlTest::root_probe_ = nullptr;
StorageBufferSet* SceneHitGlTest::buffers_ = nullptr;
std::array<GLuint, 2> SceneHitGlTest::textures_{};

// Test colours carry a primitive's id in the red channel (id_color(9) comes back as red 9.0), so
// this maps the reference's winner to the id the GPU hit must report. Box children and the
// viewmodel both index oriented_boxes. Voxel and sky answers give -1.
int primitive_id(const ReferenceScene& scene, const testing::ReferenceHit& hit) {
    switch (hit.source) {
        case ReferenceHitSource::SPHERE: return static_cast<int>(scene.spheres[hit.index].color[0]);
        case ReferenceHitSource::BOX: return static_cast<int>(scene.boxes[hit.index]->color[0]);
        case ReferenceHitSource::BOX_CHILD:
        case ReferenceHitSource::VIEWMODEL: return static_cast<int>(scene.oriented_boxes[hit.index]->color()[0]);
        case ReferenceHitSource::DROPPED_STACK: return static_cast<int>(scene.dropped_stacks[hit.index]->color()[0]);
        default: return -1;
    }
}

// Spheres, plain boxes, boxes over rotated children (their bound is the children's), the local
// player's box and a dropped-stack hierarchy of `stack_count` rotated boxes, above the terrain.
SceneSetup random_scene(std::mt19937& random, const Vec3d& center, std::size_t stack_count, double sprite_share) {
    // Positions are the centre plus up to 7 on each axis; sizes are drawn from 0.1 to 0.9 and
    // scaled differently for each kind of primitive.
    std::uniform_real_distribution<double> offset(-7.0, 7.0);
    std::uniform_real_distribution<double> size(0.1, 0.9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto point = [&] { return Vec3d{center[0] + offset(random), center[1] + offset(random), center[2] + offset(random)}; };
    SceneSetup scene;
    // Ids count up from 1 across every primitive in creation order, so each red value names
    // exactly one primitive.
    int id = 1;
    for (int i = 0; i < 6; ++i) {
        // Six spheres with radius between 0.3 and 1.1.
        scene.spheres.emplace_back(scene_hit_to_float(point()), static_cast<float>(size(random) + 0.2), id_color(id++));
    }
    for (int i = 0; i < 8; ++i) {
        const Vec3d c = point();
        // Eight plain boxes with sides from 0.2 to 1.8. The first one gets the same trailing true
        // that OrderingRules passes for the player's box, so every random scene has a box for
        // HIDE_LOCAL_PLAYER rays to skip.
        scene.boxes.push_back(std::make_shared<Box>(scene_hit_to_float(c), Vec3f{static_cast<float>(2 * size(random)),
                                                                        static_cast<float>(2 * size(random)),
                                                                        static_cast<float>(2 * size(random))},
                                                    id_color(id++), false, i == 0));
    }
    for (int i = 0; i < 4; ++i) {
        const Vec3d c = point();
        // The children of owner i take a contiguous run of oriented_boxes beginning at start. With
        // 2 + i children per owner that is 2, 3, 4 and 5, fourteen in all.
        const int start = static_cast<int>(scene.oriented_boxes.size());
        Vec3d lo{1e9, 1e9, 1e9};
        Vec3d hi{-1e9, -1e9, -1e9};
        const int children = 2 + i;
        for (int k = 0; k < children; ++k) {
            // Each child centre lies within 0.75 of the owner's point on every axis.
            const Vec3d child{c[0] + 1.5 * (unit(random) - 0.5), c[1] + 1.5 * (unit(random) - 0.5),
                              c[2] + 1.5 * (unit(random) - 0.5)};
            const auto [ax, ay] = scene_hit_random_axes(random);
            auto box = make_oriented_box(child, {size(random) * 0.6, size(random) * 0.6, size(random) * 0.6}, ax, ay,
                                         id_color(id++));
            // The child's projected bound is merged into lo and hi, so after the loop they hold
            // the union of all its siblings' bounds.
            const OrientedBoxBounds bounds = project_oriented_box_bounds(std::span(&box, 1));
            for (int axis = 0; axis < 3; ++axis) {
                lo[axis] = std::min<double>(lo[axis], bounds.minimums[0][axis]);
                hi[axis] = std::max<double>(hi[axis], bounds.maximums[0][axis]);
            }
            scene.oriented_boxes.push_back(std::move(box));
        }
        // The owner is centred on its children's union and is 0.1 larger on each axis, so it
        // encloses every child. The second owner (i == 1) gets the local-player flag.
        auto owner = std::make_shared<Box>(
            scene_hit_to_float({(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}),
            scene_hit_to_float({hi[0] - lo[0] + 0.1, hi[1] - lo[1] + 0.1, hi[2] - lo[2] + 0.1}), id_color(id++), false, i == 1);
        // start and count tie the owner to its children in the oriented box list uploaded at
        // binding 5.
        owner->child_oriented_box_start = start;
        owner->child_oriented_box_count = children;
        scene.boxes.push_back(std::move(owner));
    }
    std::vector<std::shared_ptr<OrientedBox>> stacks;
    for (std::size_t i = 0; i < stack_count; ++i) {
        const auto [ax, ay] = scene_hit_random_axes(random);
        // sprite_share is the chance that a stack becomes an ITEM_SPRITE instead of FLAT_COLOR.
        // Both kinds name the first opaque item, so sprites sample solid texels.
        const bool sprite = unit(random) < sprite_share;
        stacks.push_back(make_oriented_box(point(), {size(random) * 0.5, size(random) * 0.5, size(random) * 0.5}, ax,
                                           ay, id_color(id++),
                                           sprite ? OrientedBoxMaterialKind::ITEM_SPRITE
                                                  : OrientedBoxMaterialKind::FLAT_COLOR,
                                           FIRST_OPAQUE_ITEM));
    }
    // The hierarchy is built after all stacks exist; with a stack_count of zero it is built from
    // an empty list.
    scene.dropped_stacks = build_dropped_stack_bvh(stacks);
    return scene;
}

// Rays from around the scene in random directions; every other one aims at a primitive's centre.
std::vector<ProbeCase> random_rays(std::mt19937& random, const Vec3d& center, const SceneSetup& scene,
                                   std::size_t count) {
    // Origins spread 10 on each axis, a little wider than the primitives' 7, so some rays start
    // outside the cluster.
    std::uniform_real_distribution<double> offset(-10.0, 10.0);
    std::normal_distribution<double> normal;
    // The aim targets are every sphere, box and stack centre. There are always six spheres, so the
    // modulo below never divides by zero.
    std::vector<Vec3f> targets;
    for (const Sphere& sphere : scene.spheres) {
        targets.push_back(sphere.origin);
    }
    for (const auto& box : scene.boxes) {
        targets.push_back(box->origin);
    }
    for (const auto& box : scene.dropped_stacks->boxes()) {
        targets.push_back(box->origin());
    }
    std::vector<ProbeCase> rays;
    for (std::size_t i = 0; i < count; ++i) {
        ProbeCase ray;
        ray.origin = {center[0] + offset(random), center[1] + offset(random), center[2] + offset(random)};
        ray.dir = hit_ray_direction({normal(random), normal(random), normal(random)});
        // Even rays aim at a target centre, which raises the share of entity hits; odd rays keep
        // the random direction built from three normal samples.
        if (i % 2 == 0) {
            const Vec3f& c = targets[random() % targets.size()];
            ray.dir = hit_ray_direction({c[0] - ray.origin[0], c[1] - ray.origin[1], c[2] - ray.origin[2]});
        }
        // In each cycle of four, rays 0 and 1 are secondary and rays 2 and 3 are primary with the
        // local player hidden. All of them skip water, to match voxel_t.
        ray.flags = SKIP_WATER | ((i % 4) >= 2 ? PRIMARY | HIDE_LOCAL_PLAYER : 0);
        rays.push_back(ray);
    }
    return rays;
}

TEST_F(SceneHitGlTest, ClosestHitEqualsBruteForceOverEveryPrimitive) {
    // Seed 11 gives one fixed sequence that all six scenes and their rays draw from in turn, so
    // each stack count gets a different scene.
    std::mt19937 random(11);
    // The centre ends up six above the highest occupied y. Primitives then reach about one block
    // below it and ray origins about four below, so voxels still compete with entities.
    const Vec3d center = along(sky_point(), {0.0, -1.0, 0.0}, 6.0);
    // The counts cover an empty hierarchy, one leaf, two leaves, a small odd count, a mid size and
    // the full capacity.
    for (const std::size_t stack_count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7},
                                          std::size_t{64}, DROPPED_STACK_BVH_BOX_CAPACITY}) {
        const SceneSetup scene = random_scene(random, center, stack_count, 0.0);
        upload(scene);
        const ReferenceScene reference = scene.reference();
        const std::vector<ProbeCase> rays = random_rays(random, center, scene, 1000);
        const std::vector<ProbeHit> hits = run(rays);
        int compared = 0;
        int ambiguous = 0;
        int entity_hits = 0;
        std::uint64_t visits = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const ProbeCase& ray = rays[i];
            const std::optional<double> voxel = voxel_t(ray);
            const bool primary = (ray.flags & PRIMARY) != 0;
            // Primary rays switch on both of the reference's primary-ray options; secondary rays
            // switch on neither.
            const testing::ReferenceHit expected =
                testing::reference_closest_hit(reference, ray.origin, ray.dir, voxel, primary, primary);
            // Visits are added up before the skip, so the mean below counts every ray.
            visits += hits[i].node_visits;
            // Near ties and degenerate voxel answers are counted and left out of the comparison.
            if (expected.ambiguous || (voxel && *voxel < 0.0)) {
                ++ambiguous;
                continue;
            }
            ++compared;
            const ProbeHit& got = hits[i];
            SCOPED_TRACE(::testing::Message() << "stacks " << stack_count << " ray " << i);
            if (expected.source == ReferenceHitSource::NONE) {
                EXPECT_EQ(got.kind, KIND_SKY);
            } else if (expected.source == ReferenceHitSource::VOXEL) {
                EXPECT_EQ(got.kind, KIND_VOXEL);
                // Voxel distances get a fixed 1e-3. Entity distances get 2e-4 times t, with t
                // floored at 1, so a hit at t = 15 may be off by 0.003.
                EXPECT_NEAR(got.t, expected.t, 1e-3);
            } else {
                ++entity_hits;
                // ASSERT ends the test at the first ray with the wrong kind, before the colour and
                // normal checks read a hit of another kind.
                ASSERT_EQ(got.kind, KIND_ENTITY);
                EXPECT_EQ(static_cast<int>(got.color[0]), primitive_id(reference, expected));
                EXPECT_NEAR(got.t, expected.t, 2e-4 * std::max(1.0, expected.t));
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_NEAR(got.normal[axis], expected.normal[axis], 1e-3);
                }
                // Every entity in these scenes must report MATERIAL_REFLECTIVE; sprite_share is 0
                // in this test.
                EXPECT_EQ(got.material, MATERIAL_REFLECTIVE);
            }
        }
        // Entity hits must be more than a third of the compared rays and ambiguous rays fewer than
        // a tenth, so the comparison is not mostly sky.
        EXPECT_GT(entity_hits, compared / 3);
        EXPECT_LT(ambiguous, static_cast<int>(rays.size()) / 10);
        // A walk visits a few nodes per ray, not every leaf.
        if (stack_count >= 64) {
            // The mean number of visits must stay below a quarter of the nodes, which a walk that
            // touched every node would fail.
            EXPECT_LT(visits / rays.size(), scene.dropped_stacks->node_count() / 4);
        }
        // Printed for inspection only; it checks nothing.
        std::cout << "stacks " << stack_count << ": compared " << compared << ", entity hits " << entity_hits
                  << ", left out (a near tie, or a voxel walk the fine reference flags) " << ambiguous << ", mean nodes visited "
                  << static_cast<double>(visits) / static_cast<double>(rays.size()) << "\n";
    }
}

// Items in the sky (no support under them, so no disks), each textured with its own opaque
// layers: the texel's red names the item, whatever face was hit.
TEST_F(SceneHitGlTest, PlacedItemWalkEqualsBruteForceOverTheLeaves) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> offset(-6.0, 6.0);
    std::uniform_real_distribution<double> size(0.05, 0.4);
    // Four above the sky point, so the items float with no block under them and their contact
    // disks never appear.
    const Vec3d center = along(sky_point(), {0, 1, 0}, 4.0);
    // Item i gets normal i % 6, cycling through the six axis directions.
    const std::array<Vec3f, 6> normals{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    std::vector<std::shared_ptr<OrientedBox>> items;
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const auto [ax, ay] = scene_hit_random_axes(random);
        items.push_back(make_oriented_box(
            {center[0] + offset(random), center[1] + offset(random) / 2.0, center[2] + offset(random)},
            {size(random), size(random), size(random)}, ax, ay, normals[static_cast<std::size_t>(i) % normals.size()],
            OrientedBoxMaterialKind::PLACED_ITEM, FIRST_OPAQUE_ITEM + i));
    }
    SceneSetup scene;
    scene.placed_items = build_placed_item_bvh(items);
    upload(scene);
    ReferenceScene reference;
    // The reference scene has no placed-item list, so the items' leaves go into its dropped_stacks
    // slot and a reference item hit comes back as DROPPED_STACK.
    reference.dropped_stacks = scene.placed_items->boxes();
    std::vector<ProbeCase> rays;
    std::normal_distribution<double> normal;
    for (std::size_t i = 0; i < 1500; ++i) {
        ProbeCase ray{OP_SCENE_HIT, SKIP_WATER, along(center, {offset(random), offset(random), offset(random)}, 1.5),
                      hit_ray_direction({normal(random), normal(random), normal(random)})};
        // Even rays are then turned toward the centre of a randomly chosen item.
        if (i % 2 == 0) {
            const Vec3f c = items[random() % items.size()]->origin();
            ray.dir = hit_ray_direction({c[0] - ray.origin[0], c[1] - ray.origin[1], c[2] - ray.origin[2]});
        }
        rays.push_back(ray);
    }
    const std::vector<ProbeHit> hits = run(rays);
    int compared = 0;
    int item_hits = 0;
    std::uint64_t visits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const std::optional<double> voxel = voxel_t(rays[i]);
        const testing::ReferenceHit want =
            testing::reference_closest_hit(reference, rays[i].origin, rays[i].dir, voxel, false, false);
        visits += hits[i].node_visits;
        if (want.ambiguous || (voxel && *voxel < 0.0)) {
            continue;
        }
        ++compared;
        SCOPED_TRACE(::testing::Message() << "ray " << i);
        // When the reference sees voxel or sky, the GPU only has to avoid reporting an entity; its
        // kind and t are not compared further.
        if (want.source != ReferenceHitSource::DROPPED_STACK) {
            EXPECT_NE(hits[i].kind, KIND_ENTITY);
            continue;
        }
        ++item_hits;
        ASSERT_EQ(hits[i].kind, KIND_ENTITY);
        // The layer is recovered by rounding red * 255. Dividing by 4 gives the item id for any
        // face (layer offset 0 to 3); red 0.1098 gives layer 28, which is item 7.
        const int layer = static_cast<int>(std::lround(hits[i].color[0] * 255.0F));
        EXPECT_EQ(layer / 4, reference.dropped_stacks[want.index]->material_id());
        EXPECT_NEAR(hits[i].t, want.t, 2e-4 * std::max(1.0, want.t));
    }
    // At least half of the rays must be compared, more than a third of those must hit items, and
    // the mean visit count must stay below a quarter of the nodes.
    EXPECT_GT(compared, static_cast<int>(rays.size()) / 2);
    EXPECT_GT(item_hits, compared / 3);
    EXPECT_LT(visits / rays.size(), scene.placed_items->node_count() / 4);
}

// Each channel stays between 55 and 254, and the multipliers 67, 131 and 29 make neighbouring ids
// differ in every channel: id 1 gives (122, 186, 84) and id 2 gives (189, 117, 113).
ui::Color id_pixel(int id) {
    return {static_cast<std::uint8_t>(55 + (id * 67) % 200), static_cast<std::uint8_t>(55 + (id * 131) % 200),
            static_cast<std::uint8_t>(55 + (id * 29) % 200)};
}

ui::Color distance_pixel(double t) {
    // 230 minus 6 per unit of t, clamped to 30..230: t = 10 gives 170, and any t past about 33.3
    // gives 30.
    const auto grey = static_cast<std::uint8_t>(std::clamp(230.0 - t * 6.0, 30.0, 230.0));
    return {grey, grey, grey};
}

// A camera view of terrain, primitives and the viewmodel, one probe ray per pixel, drawn by
// what each ray hit (entities in their own colour, voxels grey by distance, sky blue) next to the
// same picture from the CPU reference.
TEST_F(SceneHitGlTest, CameraPictureMatchesTheReference) {
    constexpr int WIDTH = 192;
    constexpr int HEIGHT = 128;
    // The target is the centre of the top face of a solid column; the eye sits 9 back in x, 7 up
    // and 11 back in z from it.
    const std::array<int, 3> top = solid_surface();
    const Vec3d target{top[0] + 0.5, top[1] + 1.0, top[2] + 0.5};
    const Vec3d eye{target[0] - 9.0, target[1] + 7.0, target[2] - 11.0};
    const Vec3d front = hit_ray_direction({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    // right is front turned a quarter turn about y and flattened to the horizontal, and up is
    // right × front. The three are orthonormal because right · front = 0.
    const Vec3d right = hit_ray_direction({-front[2], 0.0, front[0]});
    const Vec3d up{right[1] * front[2] - right[2] * front[1], right[2] * front[0] - right[0] * front[2],
                   right[0] * front[1] - right[1] * front[0]};
    // at(f, r, u) places a point f along front, r to the right and u up from the eye.
    auto at = [&](double f, double r, double u) {
        return Vec3d{eye[0] + front[0] * f + right[0] * r + up[0] * u, eye[1] + front[1] * f + right[1] * r + up[1] * u,
                     eye[2] + front[2] * f + right[2] * r + up[2] * u};
    };
    SceneSetup scene;
    // A viewmodel box 1.2 ahead and down to the right, aligned with the camera; viewmodel_count 1
    // makes it the only viewmodel.
    scene.oriented_boxes.push_back(make_oriented_box(at(1.2, 0.55, -0.35), {0.12, 0.12, 0.3}, right, up, id_color(1)));
    scene.viewmodel_count = 1;
    scene.spheres.emplace_back(scene_hit_to_float(at(12.0, -2.5, 0.5)), 1.0F, id_color(2));
    scene.spheres.emplace_back(scene_hit_to_float(at(16.0, 3.0, 2.0)), 1.5F, id_color(3));
    scene.boxes.push_back(std::make_shared<Box>(scene_hit_to_float(at(13.0, 1.0, -1.0)), Vec3f{1.0F, 2.0F, 1.0F}, id_color(4)));
    // A mob: a broad box over a body and a head turned about Y.
    const Vec3d mob = at(10.0, -0.5, -2.0);
    const Vec3d turned_x = hit_ray_direction({0.8, 0.0, 0.6});
    scene.oriented_boxes.push_back(make_oriented_box(mob, {0.6, 0.4, 0.3}, turned_x, {0.0, 1.0, 0.0}, id_color(5)));
    scene.oriented_boxes.push_back(
        make_oriented_box(along(mob, {0, 1, 0}, 0.7), {0.3, 0.3, 0.3}, turned_x, {0.0, 1.0, 0.0}, id_color(6)));
    // The broad mob box, 1.6 by 1.7 by 1.6, centred 0.25 above the body, encloses both the body
    // and the head.
    auto mob_box = std::make_shared<Box>(scene_hit_to_float(along(mob, {0, 1, 0}, 0.25)), Vec3f{1.6F, 1.7F, 1.6F}, id_color(7));
    // The body and head are oriented boxes 1 and 2, after the viewmodel at index 0, so the
    // children start at 1.
    mob_box->child_oriented_box_start = 1;
    mob_box->child_oriented_box_count = 2;
    scene.boxes.push_back(mob_box);
    std::vector<std::shared_ptr<OrientedBox>> stacks;
    std::mt19937 random(3);
    for (int i = 0; i < 12; ++i) {
        const auto [ax, ay] = scene_hit_random_axes(random);
        // Twelve stacks with ids 10 to 21, placed 9 to 12 ahead and from 3 left to 8 right.
        stacks.push_back(make_oriented_box(at(9.0 + i % 4, -3.0 + i, -1.5 - (i % 3) * 0.5), {0.25, 0.25, 0.25}, ax, ay,
                                           id_color(10 + i)));
    }
    scene.dropped_stacks = build_dropped_stack_bvh(stacks);
    upload(scene);
    const ReferenceScene reference = scene.reference();

    std::vector<ProbeCase> rays;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Pixel centres map to u over ±0.9 (0.6 times the 192/128 aspect) and to v over ±0.6,
            // with v positive at the top row.
            const double u = (2.0 * (x + 0.5) / WIDTH - 1.0) * WIDTH / HEIGHT * 0.6;
            const double v = (1.0 - 2.0 * (y + 0.5) / HEIGHT) * 0.6;
            // Every pixel is a primary ray that hides the local player and skips water.
            rays.push_back({OP_SCENE_HIT, PRIMARY | HIDE_LOCAL_PLAYER | SKIP_WATER, eye,
                            hit_ray_direction({front[0] + right[0] * u + up[0] * v, front[1] + right[1] * u + up[1] * v,
                                        front[2] + right[2] * u + up[2] * v})});
        }
    }
    const std::vector<ProbeHit> hits = run(rays);
    ui::Surface picture(WIDTH, HEIGHT);
    ui::Surface expected_picture(WIDTH, HEIGHT);
    const ui::Color sky{150, 190, 255};
    const ui::Color left_out{255, 0, 255};
    int mismatches = 0;
    int entity_pixels = 0;
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        const ProbeHit& got = hits[static_cast<std::size_t>(i)];
        // Magenta marks any GPU kind other than sky, voxel, entity or viewmodel, and on the
        // reference side it marks rays that were left out.
        const ui::Color shown = got.kind == KIND_SKY                                ? sky
                                : got.kind == KIND_VOXEL                            ? distance_pixel(got.t)
                                : got.kind == KIND_ENTITY || got.kind == KIND_VIEWMODEL ? id_pixel(static_cast<int>(got.color[0]))
                                                                                    : left_out;
        // Ray i is pixel (i % WIDTH, i / WIDTH), the order in which the rays were pushed.
        picture.set_pixel(i % WIDTH, i / WIDTH, shown);
        const ProbeCase& ray = rays[static_cast<std::size_t>(i)];
        const std::optional<double> voxel = voxel_t(ray);
        const testing::ReferenceHit want = testing::reference_closest_hit(reference, ray.origin, ray.dir, voxel, true, true);
        // Left-out pixels are still drawn in the reference picture but are not counted.
        const bool unsure = want.ambiguous || (voxel && *voxel < 0.0);
        const ui::Color wanted = unsure                                      ? left_out
                                 : want.source == ReferenceHitSource::NONE  ? sky
                                 : want.source == ReferenceHitSource::VOXEL ? distance_pixel(want.t)
                                                                            : id_pixel(primitive_id(reference, want));
        expected_picture.set_pixel(i % WIDTH, i / WIDTH, wanted);
        if (unsure) {
            continue;
        }
        const bool is_entity = want.source != ReferenceHitSource::NONE && want.source != ReferenceHitSource::VOXEL;
        entity_pixels += is_entity ? 1 : 0;
        // Viewmodel hits have their own kind; every other primitive source maps to KIND_ENTITY.
        const int want_kind = want.source == ReferenceHitSource::NONE        ? KIND_SKY
                              : want.source == ReferenceHitSource::VOXEL     ? KIND_VOXEL
                              : want.source == ReferenceHitSource::VIEWMODEL ? KIND_VIEWMODEL
                                                                             : KIND_ENTITY;
        // Sky needs only the right kind. Voxels and entities also need t within 1e-3, and entities
        // need the right id as well.
        const bool same = got.kind == want_kind && (want_kind == KIND_SKY || std::abs(got.t - want.t) < 1e-3) &&
                          (!is_entity || static_cast<int>(got.color[0]) == primitive_id(reference, want));
        mismatches += same ? 0 : 1;
    }
    // Both pictures are saved for inspection; only the counts below are checked.
    const auto path = testing::save_picture(picture, "scene_hit_camera");
    testing::save_picture(expected_picture, "scene_hit_camera_reference");
    std::cout << "picture " << path << ": entity pixels " << entity_pixels << "\n";
    EXPECT_EQ(mismatches, 0);
    // At least a twentieth of the 24576 pixels, 1228, must show entities, so the scene really
    // reaches the picture.
    EXPECT_GT(entity_pixels, WIDTH * HEIGHT / 20);
}

TEST_F(SceneHitGlTest, HierarchiesOfOneLeafAndNoneAreWalkedOrSkipped) {
    const Vec3d p = sky_point();
    SceneSetup scene;
    // A single leaf: an axis box of half size 0.5 at the sky point. The asserts confirm that the
    // root itself is that leaf.
    scene.dropped_stacks = build_dropped_stack_bvh(std::vector{make_axis_box(p, {0.5, 0.5, 0.5}, id_color(9))});
    ASSERT_EQ(scene.dropped_stacks->node_count(), 1U);
    EXPECT_EQ(scene.dropped_stacks->node_data()[7], 1.0F);
    upload(scene);
    // Going straight down from 3 above, the ray meets the box's top face, 0.5 above p, at t = 2.5.
    const ProbeCase down{OP_SCENE_HIT, SKIP_WATER, along(p, {0, 1, 0}, 3.0), {0.0, -1.0, 0.0}};
    const ProbeHit hit = run_one(down);
    EXPECT_EQ(hit.kind, KIND_ENTITY);
    EXPECT_FLOAT_EQ(hit.t, 2.5F);
    EXPECT_EQ(hit.color[0], 9.0F);
    // A one-node hierarchy costs exactly one visit.
    EXPECT_EQ(hit.node_visits, 1U);

    // With the empty scene the same ray reaches the terrain and visits no node.
    upload(SceneSetup{});
    const ProbeHit empty = run_one(down);
    EXPECT_EQ(empty.kind, KIND_VOXEL);
    EXPECT_EQ(empty.node_visits, 0U);
}

TEST_F(SceneHitGlTest, OrderingRules) {
    const std::array<int, 3> top = solid_surface();
    // 6.25 above the top block, which is 5.25 above its top face at top + 1; that distance is
    // surface_t.
    const Vec3d origin{top[0] + 0.5, top[1] + 6.25, top[2] + 0.5};
    const Vec3d down{0.0, -1.0, 0.0};
    const double surface_t = origin[1] - (top[1] + 1);
    // The centre of the top block itself, so a box of size 1 there has its top face exactly on the
    // voxel surface.
    const Vec3f surface_center = scene_hit_to_float({origin[0], top[1] + 1.0 - 0.5, origin[2]});

    struct Row {
        const char* name;
        SceneSetup scene;
        std::uint32_t flags;
        int kind;
        float t;
        float id;
    };
    auto with_box = [](std::shared_ptr<Box> box) {
        SceneSetup s;
        s.boxes.push_back(std::move(box));
        return s;
    };
    SceneSetup viewmodel;
    // A viewmodel box of half size 0.3 centred 2 beyond the surface: its near face lies at
    // surface_t + 1.7, behind the terrain.
    viewmodel.oriented_boxes.push_back(make_axis_box(along(origin, down, surface_t + 2.0), {0.3, 0.3, 0.3}, id_color(4)));
    viewmodel.viewmodel_count = 1;
    // A box whose top face lies exactly at the voxel surface, and one a little above it.
    auto at_surface = std::make_shared<Box>(surface_center, Vec3f{1.0F, 1.0F, 1.0F}, id_color(5));
    // Centred 0.01 higher, this box has its top face at top + 1.01 and is met 0.01 before the
    // voxel.
    auto above_surface = std::make_shared<Box>(scene_hit_to_float({origin[0], top[1] + 1.0 - 0.49, origin[2]}),
                                               Vec3f{1.0F, 1.0F, 1.0F}, id_color(6));
    // A player box 1.8 tall centred 0.5 below the origin, reaching from 0.4 above it to 1.4 below.
    // The origin lies inside, so the entry distance is -0.4.
    auto player = std::make_shared<Box>(scene_hit_to_float(along(origin, down, 0.5)), Vec3f{0.6F, 1.8F, 0.6F}, id_color(7),
                                        false, true);
    // The origin sits at the centre of a box of size 1, so its entry is at -0.5.
    auto plain_around_origin = std::make_shared<Box>(scene_hit_to_float(origin), Vec3f{1.0F, 1.0F, 1.0F}, id_color(8));
    // The owner is 3 tall and centred 1 below the origin, spanning origin + 0.5 to origin - 2.5.
    // Its children of half size 0.2 sit at the origin and 2 below, so the ray starts inside child
    // 11 yet must report child 12, whose top lies 1.8 ahead.
    SceneSetup with_children = with_box(std::make_shared<Box>(scene_hit_to_float(along(origin, down, 1.0)),
                                                              Vec3f{1.0F, 3.0F, 1.0F}, id_color(10)));
    with_children.oriented_boxes = {make_axis_box(origin, {0.2, 0.2, 0.2}, id_color(11)),
                                    make_axis_box(along(origin, down, 2.0), {0.2, 0.2, 0.2}, id_color(12))};
    with_children.boxes[0]->child_oriented_box_count = 2;
    SceneSetup sphere_around_origin;
    sphere_around_origin.spheres.emplace_back(scene_hit_to_float(origin), 0.5F, id_color(13));

    const float voxel = static_cast<float>(surface_t);
    // Each row gives the expected kind, t and id; an id of -1 means a voxel answer, which is
    // checked by block instead.
    const std::vector<Row> rows = {
        {"viewmodel beyond the surface, primary", viewmodel, PRIMARY | HIDE_LOCAL_PLAYER, KIND_VIEWMODEL,
         voxel + 1.7F, 4.0F},
        {"viewmodel is not seen by other rays", viewmodel, 0, KIND_VOXEL, voxel, -1.0F},
        {"entity at the voxel distance loses", with_box(at_surface), 0, KIND_VOXEL, voxel, -1.0F},
        {"entity just nearer wins", with_box(above_surface), 0, KIND_ENTITY, voxel - 0.01F, 6.0F},
        {"local player hidden from primary rays", with_box(player), PRIMARY | HIDE_LOCAL_PLAYER, KIND_VOXEL, voxel,
         -1.0F},
        {"local player seen by other rays from inside", with_box(player), 0, KIND_ENTITY, -0.4F, 7.0F},
        {"inside a childless box: negative entry", with_box(plain_around_origin), 0, KIND_ENTITY, -0.5F, 8.0F},
        {"inside a box with children: the child ahead", with_children, 0, KIND_ENTITY, 1.8F, 12.0F},
        {"a sphere around the origin is not seen", sphere_around_origin, 0, KIND_VOXEL, voxel, -1.0F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        upload(row.scene);
        // Every row adds SKIP_WATER to its own flags.
        const ProbeHit hit = run_one({OP_SCENE_HIT, row.flags | SKIP_WATER, origin, down});
        EXPECT_EQ(hit.kind, row.kind);
        EXPECT_NEAR(hit.t, row.t, 1e-4);
        if (row.id >= 0.0F) {
            EXPECT_EQ(hit.color[0], row.id);
        } else {
            // A voxel answer must name the top block found by solid_surface.
            EXPECT_EQ(hit.block, window_->block(top));
        }
    }
}

TEST_F(SceneHitGlTest, BoundedQueryIgnoresEveryHitAtOrBeyondItsLimit) {
    // A separate probe for bounded queries. It needs the window binding, the uniforms and its own
    // scene upload, since uniforms belong to each probe, and it is destroyed when the test ends.
    testing::ShaderProbe bounded("scene_hit_bounded_probe.comp");
    window_->bind(bounded);
    configure(bounded);
    const std::array<int, 3> top = solid_surface();
    const Vec3d origin{top[0] + 0.5, top[1] + 12.0, top[2] + 0.5};
    const Vec3d down{0.0, -1.0, 0.0};
    const double surface_t = 11.0;
    SceneSetup scene;
    // A sphere of radius 0.5 centred 3 below is met at t = 2.5.
    scene.spheres.emplace_back(scene_hit_to_float(along(origin, down, 3.0)), 0.5F, id_color(1));
    upload(scene, &bounded);
    auto query = [&](double maximum_t) { return ProbeCase{OP_SCENE_HIT, SKIP_WATER, origin, down, maximum_t}; };
    // A limit of exactly 2.5 excludes the hit at 2.5 and gives sky, 2.51 lets it in, and 1e30 puts
    // no practical bound on the ray.
    std::vector<ProbeHit> hits = run({query(2.5), query(2.51), query(1e30)}, &bounded);
    EXPECT_EQ(hits[0].kind, KIND_SKY);
    EXPECT_EQ(hits[1].kind, KIND_ENTITY);
    EXPECT_EQ(hits[1].t, 2.5F);
    EXPECT_EQ(hits[2].kind, KIND_ENTITY);
    // Without the sphere, the top face 11 below is excluded at a limit of 11 and found at 11.01.
    upload(SceneSetup{}, &bounded);
    hits = run({query(surface_t), query(surface_t + 0.01)}, &bounded);
    EXPECT_EQ(hits[0].kind, KIND_SKY);
    EXPECT_EQ(hits[1].kind, KIND_VOXEL);
    EXPECT_EQ(hits[1].t, static_cast<float>(surface_t));
}

TEST_F(SceneHitGlTest, PrimaryRaysTakeTheirTileOrConeList) {
    const Vec3d origin = sky_point();
    const Vec3d down{0.0, -1.0, 0.0};
    SceneSetup scene;
    // Two unit boxes, 2 and 4 below the sky point. Box 0 (id 1) is always nearer, so a result of
    // id 2 proves box 0 was left out of the list.
    scene.boxes = {std::make_shared<Box>(scene_hit_to_float(along(origin, down, 2.0)), Vec3f{1.0F, 1.0F, 1.0F}, id_color(1)),
                   std::make_shared<Box>(scene_hit_to_float(along(origin, down, 4.0)), Vec3f{1.0F, 1.0F, 1.0F}, id_color(2))};
    // 16 cases: the first eight pixels fall in tile column 0, the next eight in column 1.
    std::vector<ProbeCase> cases(16, ProbeCase{OP_SCENE_HIT, PRIMARY | PRIMARY_BOX_LIST | SKIP_WATER, origin, down});
    // Case 9 must be pixel x 9; the tile column arithmetic below depends on it.
    ASSERT_EQ(case_pixel(9)[0], 9);
    // Uploads the setup, sets the same flags on all 16 cases and returns each hit's id, with 0 for
    // any hit that is not an entity.
    auto ids = [&](const SceneSetup& setup, std::uint32_t flags) {
        upload(setup);
        for (ProbeCase& c : cases) {
            c.flags = flags | SKIP_WATER;
        }
        std::vector<int> result;
        for (const ProbeHit& hit : run(cases)) {
            result.push_back(hit.kind == KIND_ENTITY ? static_cast<int>(hit.color[0]) : 0);
        }
        return result;
    };
    const std::vector<int> all_first(16, 1);
    // With no lists uploaded (counts of -1), list rays fall back to all boxes.
    EXPECT_EQ(ids(scene, PRIMARY | PRIMARY_BOX_LIST), all_first);

    SceneSetup cone = scene;
    // A cone list holding only index 1 limits list rays to box 1; primary rays without the list
    // flag ignore it.
    cone.cone_indices = std::vector<std::uint32_t>{1};
    EXPECT_EQ(ids(cone, PRIMARY | PRIMARY_BOX_LIST), std::vector<int>(16, 2));
    EXPECT_EQ(ids(cone, PRIMARY), all_first);
    // An empty cone list leaves list rays with no boxes at all.
    cone.cone_indices = std::vector<std::uint32_t>{};
    EXPECT_EQ(ids(cone, PRIMARY | PRIMARY_BOX_LIST), std::vector<int>(16, 0));

    SceneSetup tiles = cone;
    // Two tiles side by side. With a scale of 1/8, pixels 0 to 7 fall in column 0, whose range is
    // empty, and pixels 8 to 15 in column 1, whose range covers tile index 0, which is box 1. The
    // tiles win over the cone list still present in this copy.
    tiles.tile_ranges = std::vector<TileRange>{{0, 0}, {0, 1}};
    tiles.tile_indices = {1};
    tiles.tile_grid = {2, 1};
    tiles.tile_scale = {1.0F / 8.0F, 1.0F / 8.0F};
    std::vector<int> expected(8, 0);
    expected.insert(expected.end(), 8, 2);
    EXPECT_EQ(ids(tiles, PRIMARY | PRIMARY_BOX_LIST), expected);
    // Rays that are not primary use all boxes even while tiles are uploaded.
    EXPECT_EQ(ids(tiles, 0), all_first);
}

TEST_F(SceneHitGlTest, TransparentTexelsAndEdgeOnSpritesLetTheRayThrough) {
    const Vec3d p = sky_point();
    SceneSetup scene;
    // A sprite facing Z, a block-textured box, and flat backdrops behind the sprite on Z and on X.
    scene.dropped_stacks = build_dropped_stack_bvh(std::vector{
        make_axis_box(p, {0.25, 0.25, 0.02}, id_color(0), OrientedBoxMaterialKind::ITEM_SPRITE, HOLED_ITEM),
        make_axis_box(along(p, {0, 0, -1}, 2.0), {1.0, 1.0, 0.1}, id_color(21)),
        make_axis_box(along(p, {-1, 0, 0}, 2.0), {0.1, 1.0, 1.0}, id_color(22)),
        make_axis_box(along(p, {1, 0, 0}, 6.0), {0.3, 0.3, 0.3}, id_color(0), OrientedBoxMaterialKind::BLOCK,
                      testing::LAMP)});
    // The placed item floats 6 along +Z with an up normal and uses the holed item's layers;
    // nothing supports it, so it has no disk.
    auto item = make_axis_box(along(p, {0, 0, 1}, 6.0), {0.2, 0.2, 0.2}, {0.0F, 1.0F, 0.0F},
                              OrientedBoxMaterialKind::PLACED_ITEM, HOLED_ITEM);
    scene.placed_items = build_placed_item_bvh(std::vector{item});
    upload(scene);
    const Vec3d item_center = along(p, {0, 0, 1}, 6.0);
    const std::vector<ProbeCase> cases = {
        // Sprite face +Z: u = 1 - cell x, so the first texel column is the +X quarter.
        {OP_SCENE_HIT, SKIP_WATER, {p[0] - 0.2, p[1], p[2] + 1.0}, {0.0, 0.0, -1.0}},
        {OP_SCENE_HIT, SKIP_WATER, {p[0] + 0.2, p[1], p[2] + 1.0}, {0.0, 0.0, -1.0}},
        // Edge-on from +X.
        {OP_SCENE_HIT, SKIP_WATER, {p[0] + 1.0, p[1], p[2]}, {-1.0, 0.0, 0.0}},
        // Placed item: top face (u = cell x) and side face +X (u = cell z).
        {OP_SCENE_HIT, SKIP_WATER, {item_center[0] + 0.1, item_center[1] + 1.0, item_center[2]}, {0.0, -1.0, 0.0}},
        {OP_SCENE_HIT, SKIP_WATER, {item_center[0] - 0.15, item_center[1] + 1.0, item_center[2]}, {0.0, -1.0, 0.0}},
        {OP_SCENE_HIT, SKIP_WATER, {item_center[0] + 1.0, item_center[1], item_center[2] + 0.1}, {-1.0, 0.0, 0.0}},
        // The block-textured box: atlas colour, block id and face, emissive from the material row.
        {OP_SCENE_HIT, SKIP_WATER, along(along(p, {1, 0, 0}, 6.0), {0, 1, 0}, 2.0), {0.0, -1.0, 0.0}},
    };
    const std::vector<ProbeHit> hits = run(cases);
    // Case 0 hits the sprite's +Z face at 1 - 0.02 = 0.98 and samples layer 4, the holed item's
    // first layer, on an opaque column.
    EXPECT_EQ(hits[0].kind, KIND_ENTITY);
    EXPECT_EQ(hits[0].face, 4);
    EXPECT_FLOAT_EQ(hits[0].t, 0.98F);
    expect_item_texel(hits[0].color, HOLED_ITEM * 4);
    // Case 1 lands on the transparent column and goes on to backdrop 21. Case 2 meets the sprite
    // edge-on and reaches backdrop 22.
    EXPECT_EQ(hits[1].color[0], 21.0F);
    EXPECT_EQ(hits[2].color[0], 22.0F);
    // The top face is hit at cell x (0.1 + 0.2) / 0.4 = 0.75, an opaque column of layer 6. Case 4,
    // at cell x 0.125, falls in the hole and does not hit the item.
    expect_item_texel(hits[3].color, HOLED_ITEM * 4 + 2);
    EXPECT_EQ(hits[3].face, 2);
    EXPECT_NE(hits[4].kind, KIND_ENTITY);
    // The +X side is hit at cell z 0.75, an opaque column of layer 5, face 0.
    expect_item_texel(hits[5].color, HOLED_ITEM * 4 + 1);
    EXPECT_EQ(hits[5].face, 0);
    // The LAMP box is met on its top face, with block id LAMP, the emissive material and red from
    // ATLAS_TEXEL.
    EXPECT_EQ(hits[6].kind, KIND_ENTITY);
    EXPECT_EQ(hits[6].block, testing::LAMP);
    EXPECT_EQ(hits[6].face, 2);
    EXPECT_EQ(hits[6].material, MATERIAL_EMISSIVE);
    EXPECT_NEAR(hits[6].color[0], ATLAS_TEXEL[0] / 255.0F, 1e-6);
}

// A wall item on the +X side of a block at `support`: its base sits 0.2 above the block's bottom,
// its back against the face.
std::shared_ptr<OrientedBox> wall_item(const std::array<int, 3>& support) {
    // Half extents 0.1, 0.3 and 0.1 about a centre 1.1 in x and 0.5 in y from the support's
    // corner: the base sits at support + 0.2 and the back at support x + 1, flush against the
    // block's +X face.
    return make_oriented_box({support[0] + 1.1, support[1] + 0.5, support[2] + 0.5}, {0.1, 0.3, 0.1},
                             {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}, {1.0F, 0.0F, 0.0F},
                             OrientedBoxMaterialKind::PLACED_ITEM, FIRST_OPAQUE_ITEM);
}

// A floor item standing on the cell below `cell`.
std::shared_ptr<OrientedBox> floor_item(const std::array<int, 3>& cell) {
    // Centred 0.3 above the cell's bottom with half height 0.3, so the item's base rests on the
    // top of the block below.
    return make_axis_box({cell[0] + 0.5, cell[1] + 0.3, cell[2] + 0.5}, {0.1, 0.3, 0.1}, {0.0F, 1.0F, 0.0F},
                         OrientedBoxMaterialKind::PLACED_ITEM, FIRST_OPAQUE_ITEM);
}

TEST_F(SceneHitGlTest, ContactShadowDarkensTheSupportFaceOnly) {
    // A block with three air cells on its +X side, on the row the ray takes.
    std::optional<std::array<int, 3>> side;
    const auto lo = window_->min_voxel();
    const auto hi = window_->max_voxel();
    // Looks for a solid block followed by three air cells along +X; the x bound keeps those cells
    // inside the window.
    for (int x = lo[0] + 1; x + 4 < hi[0] && !side; ++x) {
        for (int z = lo[2] + 1; z + 1 < hi[2] && !side; ++z) {
            for (int y = hi[1] - 2; y > lo[1] && !side; --y) {
                if (is_solid(window_->block({x, y, z})) && window_->block({x + 1, y, z}) == testing::AIR &&
                    window_->block({x + 2, y, z}) == testing::AIR && window_->block({x + 3, y, z}) == testing::AIR) {
                    side = std::array<int, 3>{x, y, z};
                }
            }
        }
    }
    ASSERT_TRUE(side);
    const std::array<int, 3> s = *side;
    // This ray passes 0.1 below and 0.05 beside the disk centre, which the rim calculation puts at
    // (y + 0.2, z + 0.5), about 0.112 away.
    const ProbeCase toward_face{OP_SCENE_HIT, SKIP_WATER, {s[0] + 3.0, s[1] + 0.1, s[2] + 0.55}, {-1.0, 0.0, 0.0}};
    const ProbeCase toward_rim{OP_SCENE_HIT, SKIP_WATER, {s[0] + 3.0, s[1] + 0.2, s[2] + 0.5 + 0.22},
                               {-1.0, 0.0, 0.0}};
    // First without any item, to get the bare colours the shaded ones are compared against.
    const std::vector<ProbeHit> bare = run({toward_face, toward_rim});
    SceneSetup scene;
    scene.placed_items = build_placed_item_bvh(std::vector{wall_item(s)});
    upload(scene);
    const std::vector<ProbeHit> shaded = run({toward_face, toward_rim});
    ASSERT_EQ(bare[0].kind, KIND_VOXEL);
    EXPECT_EQ(shaded[0].kind, KIND_VOXEL);
    EXPECT_EQ(shaded[0].block, window_->block(s));
    EXPECT_EQ(shaded[0].face, 0);
    EXPECT_NEAR(shaded[0].t, 1.9998F, 1e-5);
    EXPECT_EQ(shaded[0].normal, (std::array<float, 3>{1.0F, 0.0F, 0.0F}));
    EXPECT_EQ(shaded[0].material, 0U);
    // Inside 0.82 of the radius the disk is 0.78 opaque; near its rim it fades.
    for (int c = 0; c < 3; ++c) {
        // At 0.112 the face ray is inside 0.82 × 0.24 = 0.197, where the disk is at full 0.78
        // opacity.
        EXPECT_NEAR(shaded[0].color[c], bare[0].color[c] * (1.0F - 0.78F), 2e-3);
    }
    const double rim_distance = std::hypot(0.0, 0.22);
    const double radius = 0.24;
    // Smoothstep fade at the rim: 0.22 gives x = (0.22 - 0.1968) / 0.0432 ≈ 0.537, smoothstep ≈
    // 0.555 and alpha ≈ 0.78 × 0.445 ≈ 0.347, so about 0.653 of the bare colour remains.
    const double x = std::clamp((rim_distance - 0.82 * radius) / (0.18 * radius), 0.0, 1.0);
    const double rim_alpha = 0.78 * (1.0 - x * x * (3.0 - 2.0 * x));
    EXPECT_NEAR(shaded[1].color[0], bare[1].color[0] * (1.0 - rim_alpha), 2e-3);
    // Rays travelling along the attachment normal never see the disk.
    const std::vector<ProbeHit> disk = run({
        {OP_CONTACT_SHADOW, 0, {s[0] + 1.5, s[1] + 0.1, s[2] + 0.5}, {-1.0, 0.0, 0.0}, 10.0},
        {OP_CONTACT_SHADOW, 0, {s[0] + 0.5, s[1] + 0.1, s[2] + 0.5}, {1.0, 0.0, 0.0}, 10.0},
        {OP_CONTACT_SHADOW, 0, {s[0] + 1.5, s[1] + 0.1, s[2] + 0.5}, {-1.0, 0.0, 0.0}, 0.4},
    });
    // The first contact-shadow ray reaches only the voxel face. The second starts inside the block
    // heading +X and reports sky. The third stops at 0.4, before the face, and also reports sky.
    EXPECT_EQ(disk[0].kind, KIND_VOXEL);
    EXPECT_NEAR(disk[0].t, 0.4998F, 1e-6);
    EXPECT_EQ(disk[1].kind, KIND_SKY);
    EXPECT_EQ(disk[2].kind, KIND_SKY);

    // A disk over air or water is not drawn; the item itself still is.
    const std::array<int, 3> top = solid_surface();
    // Four above the surface, so the cell under the item is air.
    const std::array<int, 3> floating{top[0], top[1] + 4, top[2]};
    scene.placed_items = build_placed_item_bvh(std::vector{floor_item(floating)});
    upload(scene);
    const ProbeCase beside_floating{OP_SCENE_HIT, SKIP_WATER, {floating[0] + 0.65, top[1] + 6.0, floating[2] + 0.5},
                                    {0.0, -1.0, 0.0}};
    // The ray passes 0.15 from the item's axis, outside its half width of 0.1, and reaches the
    // surface at exactly t = 5, so no disk was drawn over the air.
    EXPECT_EQ(run_one(beside_floating).t, static_cast<float>(6.0 - 1.0));
    // The first column whose top block is water and has more than four layers of window above it.
    std::optional<std::array<int, 3>> water;
    for (int x = lo[0]; x < hi[0] && !water; ++x) {
        for (int z = lo[2]; z < hi[2] && !water; ++z) {
            const auto y = column_top(x, z);
            if (y && window_->block({x, *y, z}) == testing::WATER && *y + 4 < hi[1]) {
                water = std::array<int, 3>{x, *y, z};
            }
        }
    }
    ASSERT_TRUE(water);
    // Turned off for the water ray; configure turns it back on before the next test.
    probe_->set_int("camera_in_lava", 0);
    const std::array<int, 3> w = *water;
    scene.placed_items = build_placed_item_bvh(std::vector{floor_item({w[0], w[1] + 1, w[2]})});
    upload(scene);
    // Without SKIP_WATER, the ray 0.15 beside the item must stop at the water surface as
    // KIND_WATER, not on a disk.
    const ProbeHit over_water = run_one({OP_SCENE_HIT, 0, {w[0] + 0.65, w[1] + 3.0, w[2] + 0.5}, {0.0, -1.0, 0.0}});
    EXPECT_EQ(over_water.kind, KIND_WATER);
}

TEST_F(SceneHitGlTest, MobBlockLightIsSampledForTheWinnerOnly) {
    const Vec3d p = sky_point();
    const auto hi = window_->max_voxel();
    // Inside the window's top layers so the light lattice is loaded.
    const Vec3d center{p[0] + 0.3, static_cast<double>(window_->loaded_max_occupied_y()) + 2.6, p[2] + 0.2};
    // Keeps the ray's start, 2 above the centre, inside the window.
    ASSERT_LT(center[1] + 2.0, hi[1]);
    const auto mapping = window_->renderer().voxel_ring_mapping();
    const auto size = mapping.fine_gpu_size;
    // A fixed byte per cell that varies with all three coordinates, so neighbouring cells give
    // different light.
    auto packed_light = [](int x, int y, int z) {
        return static_cast<std::uint8_t>((x * 37 + y * 11 + z * 101) & 255);
    };
    std::vector<std::uint8_t> light(static_cast<std::size_t>(size[0]) * size[1] * size[2], 0);
    const auto lo = window_->min_voxel();
    for (int z = lo[2]; z < hi[2]; ++z) {
        for (int y = lo[1]; y < hi[1]; ++y) {
            for (int x = lo[0]; x < hi[0]; ++x) {
                std::array<int, 3> g{};
                const std::array<int, 3> w{x, y, z};
                for (int a = 0; a < 3; ++a) {
                    // Window cell w maps to texel (w - lo + fine_gpu_origin) mod size on each
                    // axis, and the index is flattened with x fastest.
                    g[a] = static_cast<int>((w[a] - lo[a] + mapping.fine_gpu_origin[a]) % size[a]);
                }
                light[static_cast<std::size_t>(g[0] + size[0] * (g[1] + size[1] * g[2]))] = packed_light(x, y, z);
            }
        }
    }
    testing::ProbeTexture light_volume(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                       {static_cast<int>(size[0]), static_cast<int>(size[1]), static_cast<int>(size[2])},
                                       light.data(), 9);
    // Bits 7 to 5 give red over 7, bits 4 to 2 green over 7 and bits 1 to 0 blue over 3; the byte
    // 255 unpacks to (1, 1, 1).
    auto unpack = [](std::uint8_t v) {
        return std::array<double, 3>{((v >> 5) & 7) / 7.0, ((v >> 2) & 7) / 7.0, (v & 3) / 3.0};
    };
    SceneSetup scene;
    // Three boxes of size 0.8, spaced 2 apart along x. Only the first is expected to receive block
    // light: the second, which also sets its first flag, and the plain third come back black.
    scene.boxes = {std::make_shared<Box>(scene_hit_to_float(center), Vec3f{0.8F, 0.8F, 0.8F}, id_color(1), false, false, false,
                                         true),
                   std::make_shared<Box>(scene_hit_to_float(along(center, {1, 0, 0}, 2.0)), Vec3f{0.8F, 0.8F, 0.8F},
                                         id_color(2), true, false, false, true),
                   std::make_shared<Box>(scene_hit_to_float(along(center, {1, 0, 0}, 4.0)), Vec3f{0.8F, 0.8F, 0.8F},
                                         id_color(3))};
    upload(scene);
    // The ray starts 2 above the first box's centre, offset (0.13, -0.21) within its top face, and
    // meets that face at t = 1.6.
    const ProbeCase lit{OP_SCENE_HIT, SKIP_WATER, {center[0] + 0.13, center[1] + 2.0, center[2] - 0.21},
                        {0.0, -1.0, 0.0}};
    const ProbeCase emissive{OP_SCENE_HIT, SKIP_WATER, along(lit.origin, {1, 0, 0}, 2.0), {0.0, -1.0, 0.0}};
    const ProbeCase plain{OP_SCENE_HIT, SKIP_WATER, along(lit.origin, {1, 0, 0}, 4.0), {0.0, -1.0, 0.0}};
    const std::array<float, 3> black{0.0F, 0.0F, 0.0F};

    // Without light in the volume the marker becomes black.
    std::vector<ProbeHit> hits = run({lit, emissive, plain});
    EXPECT_EQ(hits[0].block_light, black);
    // With light enabled in the volume, only the first box is expected to sample it.
    probe_->set_int("block_light_volume_has_light", 1);
    hits = run({lit, emissive, plain});
    EXPECT_EQ(hits[1].block_light, black);
    EXPECT_EQ(hits[2].block_light, black);
    const Vec3d hit = along(lit.origin, lit.dir, hits[0].t);
    // Trilinear sampling: the hit is lifted 0.002 off the top face and shifted half a cell so
    // lattice points sit at cell centres. base is the lower corner, and each of the eight corners
    // is weighted by the product of f or 1 - f on each axis.
    const Vec3d lattice{hit[0] - 0.5, hit[1] + 0.002 - 0.5, hit[2] - 0.5};
    const std::array<int, 3> base{static_cast<int>(std::floor(lattice[0])), static_cast<int>(std::floor(lattice[1])),
                                  static_cast<int>(std::floor(lattice[2]))};
    std::array<double, 3> expected{};
    for (int corner = 0; corner < 8; ++corner) {
        const std::array<int, 3> o{corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
        double weight = 1.0;
        for (int a = 0; a < 3; ++a) {
            const double f = lattice[a] - base[a];
            weight *= o[a] != 0 ? f : 1.0 - f;
        }
        const auto rgb = unpack(packed_light(base[0] + o[0], base[1] + o[1], base[2] + o[2]));
        for (int a = 0; a < 3; ++a) {
            expected[a] += weight * rgb[a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(hits[0].block_light[a], expected[a], 1e-4);
    }
    // With direct lighting off, even the lit box comes back black.
    probe_->set_int("direct_lighting_enabled", 0);
    EXPECT_EQ(run_one(lit).block_light, black);
    // Rebinds the window's resources to the shared probe after this test bound its own light
    // volume.
    window_->bind(*probe_);
}

// --- Shadow rays ----------------------------------------------------------------------------

TEST_F(SceneHitGlTest, PrimitiveShadowEqualsTheReference) {
    std::mt19937 random(5);
    const Vec3d center = sky_point();
    // 64 stacks, about 30% of them sprites, around the sky point.
    const SceneSetup scene = random_scene(random, center, 64, 0.3);
    upload(scene);
    const ReferenceScene reference = scene.reference();
    std::vector<ProbeCase> rays = random_rays(random, center, scene, 1200);
    std::uniform_real_distribution<double> length(0.5, 20.0);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        // The same rays become shadow queries: every third one hides the local player, and lengths
        // run from 0.5 to 20.
        rays[i].op = OP_PRIMITIVE_SHADOW;
        rays[i].flags = (i % 3) == 0 ? HIDE_LOCAL_PLAYER : 0;
        rays[i].max_t = length(random);
    }
    const std::vector<ProbeHit> hits = run(rays);
    int compared = 0;
    int occluded = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const testing::ReferencePrimitiveShadow expected = testing::reference_primitive_shadow(
            reference, rays[i].origin, rays[i].dir, static_cast<float>(rays[i].max_t),
            (rays[i].flags & HIDE_LOCAL_PLAYER) != 0);
        // Rays the reference cannot decide are skipped.
        if (expected.ambiguous) {
            continue;
        }
        ++compared;
        occluded += expected.occluded ? 1 : 0;
        EXPECT_EQ(hits[i].occluded, expected.occluded) << "ray " << i;
    }
    // More than 1000 of the 1200 rays must be compared, and the occluded share must lie between an
    // eighth and four fifths.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(occluded, compared / 8);
    EXPECT_LT(occluded, compared * 4 / 5);
}

TEST_F(SceneHitGlTest, BoxesShadowThroughTheirChildrenAndHeldLightsIgnoreThePlayer) {
    const Vec3d p = sky_point();
    SceneSetup scene;
    // The player's broad box holds one small child at its top; a plain box stands beside it.
    auto player = std::make_shared<Box>(scene_hit_to_float(p), Vec3f{1.0F, 2.0F, 1.0F}, id_color(1), false, true);
    // A local-player box 1 by 2 by 1 at p, with one child of half size 0.2 placed 0.7 up.
    player->child_oriented_box_count = 1;
    scene.oriented_boxes = {make_axis_box(along(p, {0, 1, 0}, 0.7), {0.2, 0.2, 0.2}, id_color(2))};
    scene.boxes = {player, std::make_shared<Box>(scene_hit_to_float(along(p, {1, 0, 0}, 3.0)), Vec3f{1.0F, 1.0F, 1.0F},
                                                 id_color(3))};
    upload(scene);
    const Vec3d up{0.0, 1.0, 0.0};
    auto shadow = [](Vec3d origin, Vec3d dir, std::uint32_t flags) {
        return ProbeCase{OP_PRIMITIVE_SHADOW, flags, origin, dir, 10.0};
    };
    // All rays start 3 below and rise with a length of 10. The second ray, 0.4 off the axis,
    // passes inside the broad box's half width of 0.5 but outside the child's 0.2, and must go
    // through: a box with children casts shadow only through them.
    const std::vector<ProbeHit> hits = run({
        shadow(along(p, {0, -1, 0}, 3.0), up, 0),                                      // through the child
        shadow(along(along(p, {0, -1, 0}, 3.0), {1, 0, 0}, 0.4), up, 0),               // broad bound only
        shadow(along(p, {0, -1, 0}, 3.0), up, HIDE_LOCAL_PLAYER),                      // held light
        shadow(along(along(p, {1, 0, 0}, 3.0), {0, -1, 0}, 3.0), up, HIDE_LOCAL_PLAYER),  // others still count
        shadow(along(along(p, {1, 0, 0}, 3.0), {0, -1, 0}, 3.0), up, 0),
    });
    EXPECT_TRUE(hits[0].occluded);
    EXPECT_FALSE(hits[1].occluded);
    // With the local player hidden, the first ray passes both the box and its child.
    EXPECT_FALSE(hits[2].occluded);
    // The plain box beside it blocks whether the player is hidden or not.
    EXPECT_TRUE(hits[3].occluded);
    EXPECT_TRUE(hits[4].occluded);
}

TEST_F(SceneHitGlTest, SpriteStacksCastNoShadowAndCostNoWalk) {
    const Vec3d p = sky_point();
    std::vector<std::shared_ptr<OrientedBox>> sprites;
    for (int i = 0; i < 8; ++i) {
        sprites.push_back(make_axis_box(along(p, {1, 0, 0}, i), {0.25, 0.25, 0.25}, id_color(i),
                                        OrientedBoxMaterialKind::ITEM_SPRITE, FIRST_OPAQUE_ITEM));
    }
    SceneSetup scene;
    scene.dropped_stacks = build_dropped_stack_bvh(sprites);
    // Sprites alone give zero shadow casters, and the shadow query then visits no node.
    ASSERT_EQ(scene.dropped_stacks->shadow_caster_count(), 0U);
    upload(scene);
    const ProbeCase through_sprite{OP_PRIMITIVE_SHADOW, 0, along(p, {0, -1, 0}, 2.0), {0.0, 1.0, 0.0}, 10.0};
    const ProbeHit sprite_only = run_one(through_sprite);
    EXPECT_FALSE(sprite_only.occluded);
    EXPECT_EQ(sprite_only.node_visits, 0U);

    // One flat stack adds a caster. The walk now runs for the sprite ray too (visits > 0), yet the
    // sprites still do not block.
    sprites.push_back(make_axis_box(along(p, {0, 0, 1}, 3.0), {0.25, 0.25, 0.25}, id_color(9)));
    scene.dropped_stacks = build_dropped_stack_bvh(sprites);
    upload(scene);
    const ProbeCase through_caster{OP_PRIMITIVE_SHADOW, 0, along(along(p, {0, 0, 1}, 3.0), {0, -1, 0}, 2.0),
                                   {0.0, 1.0, 0.0}, 10.0};
    const std::vector<ProbeHit> mixed = run({through_sprite, through_caster});
    EXPECT_FALSE(mixed[0].occluded);
    EXPECT_GT(mixed[0].node_visits, 0U);
    EXPECT_TRUE(mixed[1].occluded);
}

TEST_F(SceneHitGlTest, PrimitivesAboveTheTerrainShadowRisingRays) {
    const Vec3d p = sky_point();
    SceneSetup scene;
    // A sphere of radius 1 centred 20 above, so a rising ray enters it at 19.
    scene.spheres.emplace_back(scene_hit_to_float(along(p, {0, 1, 0}, 20.0)), 1.0F, id_color(1));
    upload(scene);
    const std::vector<ProbeHit> hits = run({
        {OP_PRIMITIVE_SHADOW, 0, p, {0.0, 1.0, 0.0}, 192.0},
        {OP_PRIMITIVE_SHADOW, 0, p, {0.0, 1.0, 0.0}, 18.5},
        {OP_PRIMITIVE_SHADOW, 0, along(p, {0, 1, 0}, 20.0), {0.0, 1.0, 0.0}, 192.0},
    });
    // A length of 192 reaches the sphere. 18.5 ends before 19. A ray starting at the sphere's
    // centre, inside it, is not blocked.
    EXPECT_TRUE(hits[0].occluded);
    EXPECT_FALSE(hits[1].occluded);  // the light is nearer than the sphere
    EXPECT_FALSE(hits[2].occluded);  // from inside the sphere
}


// --- The joined underwater root --------------------------------------------------------------

constexpr int OP_FULL_SHADOW = 1;
// Flag bits for OP_FULL_SHADOW cases; shadow_ray decides which of them to set.
constexpr std::uint32_t SHADOW_DIRECTIONAL = 1;
constexpr std::uint32_t SHADOW_IGNORE_LOCAL_PLAYER = 2;
constexpr std::uint32_t SHADOW_SUPPRESS_WATER_DISTANCE = 4;
// Both shift values are 4; shadow_ray chooses between them, and 0, by the direction.
constexpr std::uint32_t GENERIC_SUN_DISTANCE_SHIFT = 4;
constexpr std::uint32_t SUN_NEGATIVE_Z_SHIFT = 4;

// A shadow ray with the arguments the lighting passes for its direction.
ProbeCase shadow_ray(const Vec3d& origin, const Vec3d& dir, double max_t, bool ignore_local_player = false) {
    // A rising direction with x exactly 0 takes the directional path, with shift 4 when z < 0 and
    // 0 otherwise; every other direction gets the generic shift 4. Falling rays also set
    // SHADOW_SUPPRESS_WATER_DISTANCE. (0, 1, -0.02) normalised is directional with shift 4; (0.01,
    // 1, 0) is generic.
    ProbeCase c{OP_FULL_SHADOW, ignore_local_player ? SHADOW_IGNORE_LOCAL_PLAYER : 0U, origin, dir, max_t};
    // An exact compare: only a direction whose x is truly zero, such as one kept zero by
    // float_exact, takes this path.
    if (dir[0] == 0.0 && dir[1] > 0.0) {
        c.flags |= SHADOW_DIRECTIONAL;
        c.sun_distance_shift = dir[2] < 0.0 ? SUN_NEGATIVE_Z_SHIFT : 0U;
    } else {
        c.sun_distance_shift = GENERIC_SUN_DISTANCE_SHIFT;
    }
    if (dir[1] < 0.0) {
        c.flags |= SHADOW_SUPPRESS_WATER_DISTANCE;
    }
    return c;
}

// Rounds through float so the CPU references see exactly the origin and direction the probe
// receives once run narrows them.
Vec3d float_exact(const Vec3d& v) {
    const Vec3f f = scene_hit_to_float(v);
    return {f[0], f[1], f[2]};
}

// A source cell under air among four more: a ray straight up leaves it through its top plane.
std::optional<std::array<int, 3>> pool_cell(const testing::TraversalWindow& window) {
    const auto lo = window.min_voxel();
    const auto hi = window.max_voxel();
    // A full source water cell (state 8) with air above. Requiring the four horizontal neighbours
    // to match keeps the surface flat around the cell.
    auto open_source = [&](int x, int y, int z) {
        return window.block({x, y, z}) == testing::WATER && window.fluid_state({x, y, z}) == 8 &&
               window.block({x, y + 1, z}) == testing::AIR;
    };
    // The x and z bounds keep every neighbour inside the window, and y stops one short so the cell
    // above can be read.
    for (int y = lo[1]; y < hi[1] - 1; ++y) {
        for (int z = lo[2] + 1; z < hi[2] - 1; ++z) {
            for (int x = lo[0] + 1; x < hi[0] - 1; ++x) {
                if (open_source(x, y, z) && open_source(x - 1, y, z) && open_source(x + 1, y, z) &&
                    open_source(x, y, z - 1) && open_source(x, y, z + 1)) {
                    return std::array<int, 3>{x, y, z};
                }
            }
        }
    }
    return std::nullopt;
}

// Only primary rays of a camera under water take the exit query; its surface bounds the
// primitives like any voxel surface.
TEST_F(SceneHitGlTest, UnderwaterRootGivesPrimaryRaysTheExitSurface) {
    // The root probe, set for a camera under water and not in lava.
    testing::ShaderProbe& root = root_probe();
    root.set_int("camera_underwater", 1);
    root.set_int("camera_in_lava", 0);
    const std::optional<std::array<int, 3>> cell = pool_cell(*window_);
    ASSERT_TRUE(cell);
    // 0.25 above the cell's bottom, in the middle of the cell.
    const Vec3d origin{(*cell)[0] + 0.5, (*cell)[1] + 0.25, (*cell)[2] + 0.5};
    const Vec3d up{0.0, 1.0, 0.0};
    // Kept float-exact so the slanted ray's rise computed below uses the same direction the probe
    // uses.
    const Vec3d slanted = float_exact(hit_ray_direction({0.2, 1.0, 0.1}));
    SceneSetup scene;
    // A sphere of radius 0.5, 3 up, which a ray that passes the surface meets at 2.5.
    scene.spheres.emplace_back(scene_hit_to_float(along(origin, up, 3.0)), 0.5F, id_color(1));
    upload(scene, &root);
    // Primary straight up, primary slanted, secondary straight up, and primary with water skipped.
    const std::vector<ProbeHit> hits = run({{OP_SCENE_HIT, PRIMARY, origin, up},
                                            {OP_SCENE_HIT, PRIMARY, origin, slanted},
                                            {OP_SCENE_HIT, 0, origin, up},
                                            {OP_SCENE_HIT, PRIMARY | SKIP_WATER, origin, up}},
                                           &root);
    // The surface plane lies between the source height 8/9 and the cell top.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hits[i].kind, KIND_WATER);
        EXPECT_EQ(hits[i].block, testing::WATER);
        // The rise is t times the direction's y and must lie between 8/9 - 0.25 ≈ 0.639 and the
        // cell top, 0.75 above the origin.
        const double rise = hits[i].t * (i == 0 ? 1.0 : slanted[1]);
        EXPECT_GT(rise, 8.0 / 9.0 - 0.25 - 1e-5);
        EXPECT_LE(rise, 0.75 + 1e-5);
        // The surface normal must point mostly up.
        EXPECT_GT(hits[i].normal[1], 0.5F);
    }
    // A secondary ray, or one that skips water, passes the surface and finds the sphere.
    for (std::size_t i = 2; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hits[i].kind, KIND_ENTITY);
        EXPECT_NEAR(hits[i].t, 2.5F, 1e-5);
    }
    // A primitive under the surface wins over the exit.
    scene.spheres = {Sphere(scene_hit_to_float(along(origin, up, 0.45)), 0.1F, id_color(2))};
    upload(scene, &root);
    // A sphere of radius 0.1 centred 0.45 up is met at 0.35, below the lowest possible surface
    // rise of 0.639, so it wins over the exit.
    const ProbeHit under = run({{OP_SCENE_HIT, PRIMARY, origin, up}}, &root).front();
    EXPECT_EQ(under.kind, KIND_ENTITY);
    EXPECT_NEAR(under.t, 0.35F, 1e-5);
}

// Voxels answer first; a rising ray above the terrain costs no voxel work and still meets the
// sphere, the box and the hierarchy's caster above it.
TEST_F(SceneHitGlTest, FullShadowAsksThePrimitivesOnlyWhenTheVoxelsLetTheRayThrough) {
    testing::ShaderProbe& root = root_probe();
    // Starting at the sky point puts every rising ray above all terrain. The sphere, the box and
    // the stack each sit 20 up, over p and 5 to either side in x.
    const Vec3d p = sky_point();
    const Vec3d up{0.0, 1.0, 0.0};
    const Vec3d east{1.0, 0.0, 0.0};
    SceneSetup scene;
    scene.spheres.emplace_back(scene_hit_to_float(along(p, up, 20.0)), 1.0F, id_color(1));
    scene.boxes = {std::make_shared<Box>(scene_hit_to_float(along(along(p, east, 5.0), up, 20.0)), Vec3f{2.0F, 2.0F, 2.0F},
                                         id_color(2))};
    const std::vector<std::shared_ptr<OrientedBox>> stack{
        make_axis_box(along(along(p, east, -5.0), up, 20.0), {0.5, 0.5, 0.5}, id_color(3))};
    scene.dropped_stacks = build_dropped_stack_bvh(stack);
    upload(scene, &root);
    // The sun direction rises with a slight -z, taking the directional path with the negative-z
    // shift; tilted has a small x and takes the generic path, as the asserts check.
    const Vec3d sun = float_exact(hit_ray_direction({0.0, 1.0, -0.02}));
    const Vec3d tilted = float_exact(hit_ray_direction({0.01, 1.0, 0.0}));
    struct Row {
        const char* what;
        ProbeCase ray;
        bool occluded;
    };
    const std::vector<Row> rows{
        {"sphere, generic path", shadow_ray(p, tilted, 192.0), true},
        {"sphere, directional path", shadow_ray(p, sun, 192.0), true},
        {"box", shadow_ray(along(p, east, 5.0), up, 192.0), true},
        {"hierarchy caster", shadow_ray(along(p, east, -5.0), up, 192.0), true},
        {"open sky", shadow_ray(along(p, {0.0, 0.0, 1.0}, 5.0), up, 192.0), false},
    };
    ASSERT_EQ(rows[1].ray.flags & SHADOW_DIRECTIONAL, SHADOW_DIRECTIONAL);
    ASSERT_EQ(rows[0].ray.flags & SHADOW_DIRECTIONAL, 0U);
    std::vector<ProbeCase> rays;
    for (const Row& row : rows) {
        rays.push_back(row.ray);
    }
    const std::array<int, 3> top = solid_surface();
    // A falling ray from 3.5 above a solid top, which the terrain must block.
    rays.push_back(shadow_ray({top[0] + 0.5, top[1] + 3.5, top[2] + 0.5}, {0.0, -1.0, 0.0}, 192.0));
    const std::vector<ProbeHit> hits = run(rays, &root);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(hits[i].occluded, rows[i].occluded);
        // No rising row does any coarse voxel work.
        EXPECT_EQ(hits[i].coarse_iterations, 0U);
    }
    // The open-sky row still walked the hierarchy: once the voxels let a ray through, the
    // primitives are asked.
    EXPECT_GT(hits[4].node_visits, 0U);
    const ProbeHit& blocked = hits.back();
    EXPECT_TRUE(blocked.occluded);
    EXPECT_GT(blocked.coarse_iterations, 0U);
    // The ray the terrain blocks did voxel work and visited no node, so the primitives are not
    // asked once the voxels occlude.
    EXPECT_EQ(blocked.node_visits, 0U);
}

TEST_F(SceneHitGlTest, FullShadowOfAHeldLightIgnoresTheLocalPlayerOnly) {
    testing::ShaderProbe& root = root_probe();
    const std::array<int, 3> top = solid_surface();
    // 0.001 above the top face, so the ray starts just above the ground.
    const Vec3d surface{top[0] + 0.5, top[1] + 1.001, top[2] + 0.5};
    const Vec3d up{0.0, 1.0, 0.0};
    SceneSetup scene;
    // The player box, 1.8 tall and centred 1 up, spans 0.1 to 1.9 above the surface; the second
    // box spans 3.2 to 3.8.
    scene.boxes = {std::make_shared<Box>(scene_hit_to_float(along(surface, up, 1.0)), Vec3f{0.6F, 1.8F, 0.6F}, id_color(1),
                                         false, true),
                   std::make_shared<Box>(scene_hit_to_float(along(surface, up, 3.5)), Vec3f{0.6F, 0.6F, 0.6F}, id_color(2))};
    upload(scene, &root);
    // A length of 3 reaches only the player box. Ignoring the player lets the ray through. A
    // length of 5 reaches the second box. A falling ray from 2.5 up that ignores the player still
    // meets the ground.
    const std::vector<ProbeHit> hits = run({shadow_ray(surface, up, 3.0),
                                            shadow_ray(surface, up, 3.0, true),
                                            shadow_ray(surface, up, 5.0, true),
                                            shadow_ray(along(surface, up, 2.5), {0.0, -1.0, 0.0}, 10.0, true)},
                                           &root);
    EXPECT_TRUE(hits[0].occluded);   // the player's box
    EXPECT_FALSE(hits[1].occluded);  // the held light passes it
    EXPECT_TRUE(hits[2].occluded);   // other boxes still count
    EXPECT_TRUE(hits[3].occluded);   // and so does the ground under the player
}

TEST_F(SceneHitGlTest, FullShadowEqualsTheVoxelAndPrimitiveReferencesCombined) {
    testing::ShaderProbe& root = root_probe();
    std::mt19937 random(31);
    const std::array<int, 3> top = solid_surface();
    // Three above a solid top, so with offsets of 7 the scene straddles the terrain and both
    // references have occluders to find.
    const Vec3d center{top[0] + 0.5, top[1] + 3.0, top[2] + 0.5};
    const SceneSetup scene = random_scene(random, center, 64, 0.3);
    upload(scene, &root);
    const ReferenceScene reference = scene.reference();
    std::uniform_real_distribution<double> offset(-10.0, 10.0);
    std::uniform_real_distribution<double> length(0.5, 30.0);
    std::uniform_real_distribution<double> angle(0.05, 3.09);
    std::normal_distribution<double> normal;
    std::vector<ProbeCase> rays;
    // Only origins inside the window and in air or water are kept. They are rounded to float
    // first, so the cell check uses the origin the probe receives.
    while (rays.size() < 400) {
        const Vec3d origin = float_exact({center[0] + offset(random), center[1] + offset(random),
                                          center[2] + offset(random)});
        const std::array<int, 3> voxel{static_cast<int>(std::floor(origin[0])), static_cast<int>(std::floor(origin[1])),
                                       static_cast<int>(std::floor(origin[2]))};
        if (!window_->is_inside(voxel) ||
            (window_->block(voxel) != testing::AIR && window_->block(voxel) != testing::WATER)) {
            continue;
        }
        Vec3d dir = hit_ray_direction({normal(random), normal(random), normal(random)});
        // By ray index mod 4: 1 aims at a box, 2 at a sphere, 0 rises in the YZ plane at an
        // elevation of 0.05 to 3.09 rad (x is 0 and y positive, so the directional path), and 3
        // keeps its random direction.
        if (rays.size() % 4 == 1) {
            const Vec3f target = scene.boxes[random() % scene.boxes.size()]->origin;
            dir = hit_ray_direction({target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]});
        } else if (rays.size() % 4 == 2) {
            const Vec3f target = scene.spheres[random() % scene.spheres.size()].origin;
            dir = hit_ray_direction({target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]});
        } else if (rays.size() % 4 == 0) {
            const double a = angle(random);
            dir = {0.0, std::sin(a), std::cos(a)};
        }
        // Every third ray has length 192 and the rest a random length from 0.5 to 30 rounded to
        // float; every fifth ignores the local player. rays.size() is the index the new ray will
        // get.
        const double max_t = rays.size() % 3 == 0 ? 192.0 : static_cast<float>(length(random));
        rays.push_back(shadow_ray(origin, float_exact(dir), max_t, rays.size() % 5 == 0));
    }
    const std::vector<ProbeHit> hits = run(rays, &root);
    int compared = 0;
    int by_voxels_only = 0;
    int by_primitives_only = 0;
    int open = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const ProbeCase& ray = rays[i];
        const testing::ReferenceShadow voxels =
            testing::reference_shadow_occluded(*window_, ray.origin, ray.dir, ray.max_t, true);
        const testing::ReferencePrimitiveShadow primitives = testing::reference_primitive_shadow(
            reference, ray.origin, ray.dir, ray.max_t, (ray.flags & SHADOW_IGNORE_LOCAL_PLAYER) != 0);
        // A definite occlusion from either reference decides the ray. Rays where neither decides
        // and one of the references is unsure are skipped, because the unsure one might have
        // occluded.
        const bool voxel_decides = voxels.occluded && !voxels.degenerate;
        const bool primitive_decides = primitives.occluded && !primitives.ambiguous;
        if (!voxel_decides && !primitive_decides && (voxels.degenerate || primitives.ambiguous)) {
            continue;
        }
        // Occluded when either reference decides it, and open only when both say open with
        // certainty.
        const bool expected = voxel_decides || primitive_decides;
        ++compared;
        by_voxels_only += voxel_decides && !primitives.occluded ? 1 : 0;
        by_primitives_only += primitive_decides && !voxels.occluded ? 1 : 0;
        open += expected ? 0 : 1;
        EXPECT_EQ(hits[i].occluded, expected)
            << "ray " << i << " (" << ray.origin[0] << ", " << ray.origin[1] << ", " << ray.origin[2] << ") dir ("
            << ray.dir[0] << ", " << ray.dir[1] << ", " << ray.dir[2] << ") max_t " << ray.max_t << " flags "
            << ray.flags << ": voxels " << voxels.occluded << ", primitives " << primitives.occluded;
    }
    // More than 360 of the 400 rays must be compared, and the voxel-only, primitive-only and open
    // groups must each exceed a twentieth, so every branch is exercised.
    EXPECT_GT(compared, 360);
    EXPECT_GT(by_voxels_only, compared / 20);
    EXPECT_GT(by_primitives_only, compared / 20);
    EXPECT_GT(open, compared / 20);
    std::cout << "compared " << compared << ": voxels only " << by_voxels_only << ", primitives only "
              << by_primitives_only << ", open " << open << "\n";
}

}  // namespace
}  // namespace voxmire
