/*
 * Tests for the scene upload packers. One group checks that pack_compute_scene_payload_if_dirty
 * repacks a category only when the scene object, that category's revision or its item count
 * differs from what the SceneUploadSlots recorded last time. When nothing differs, it hands back
 * the previous shared byte buffer. Other tests pin down the storage-buffer layout (records back to
 * back), the order and wording of capacity errors, the texture path's transposed row bands, and
 * the tile table that keeps its full capacity before the indices.
 */
#include "core/rendering/scene_uploads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_render_scene.hpp"
#include "core/rendering/placed_item_bvh.hpp"
#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::error_message_of;
using testing::FakeRenderScene;

// Reads the raw upload bytes back as floats so they can be compared with the records from
// get_data.
std::vector<float> scene_uploads_as_floats(const SharedBytes& bytes) {
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), bytes.size());
    return floats;
}

std::vector<std::uint32_t> as_words(const SharedBytes& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / sizeof(std::uint32_t));
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// The six dirty bits in one value, so each step can check them with a single EXPECT_EQ; the field
// order matches dirty_flags and operator<<.
struct DirtyFlags {
    bool sphere, box, oriented_box, light, placed_item_bvh, dropped_stack_bvh;
    bool operator==(const DirtyFlags&) const = default;
};

DirtyFlags dirty_flags(const RenderScenePayload& payload) {
    return {payload.sphere_dirty,        payload.box_dirty,
            payload.oriented_box_dirty,  payload.light_dirty,
            payload.placed_item_bvh_dirty, payload.dropped_stack_bvh_dirty};
}

// Prints the flags as six 0/1 digits, so a failure message shows which category disagreed.
std::ostream& operator<<(std::ostream& out, const DirtyFlags& f) {
    return out << f.sphere << f.box << f.oriented_box << f.light << f.placed_item_bvh << f.dropped_stack_bvh;
}

TEST(SceneUploadsTest, SlotsRepackOnlyWhenIdentityRevisionOrCountChange) {
    FakeRenderScene first;
    first.spheres_list.emplace_back(Vec3f{1, 2, 3}, 0.5f, Vec3f{1, 1, 1});
    first.box_list.push_back(std::make_shared<Box>(Vec3f{0, 0, 0}, Vec3f{1, 1, 1}, Vec3f{1, 0, 0}));
    first.light_list.emplace_back(Vec3f{0, 5, 0}, Vec3f{1, 1, 1}, 8.0f);
    first.oriented_box_list.push_back(std::make_shared<OrientedBox>(Vec3f{0, 1, 0}, Vec3f{0.5f, 0.5f, 0.5f}));
    first.placed_items = build_placed_item_bvh(
        std::vector{std::make_shared<OrientedBox>(Vec3f{3, 0, 0}, Vec3f{0.1f, 0.1f, 0.1f})});
    // The copy has the same contents and revisions, but its serial differs; the slots record the
    // serial as source_id, so switching scenes alone marks everything dirty.
    FakeRenderScene second = first;
    second.serial = first.serial + 1;

    // The slots and the previous payload persist across all steps, so each step's expected flags
    // depend on what the earlier steps left behind.
    SceneUploadSlots slots;
    RenderScenePayload last;
    struct Step {
        std::string name;
        std::function<void()> change;
        const FakeRenderScene* scene;
        DirtyFlags dirty;
    };
    // The steps run in order. For example, "one box more" changes the box count from 1 to 2 with
    // no revision change and dirties only boxes. "Spheres dropped to none" changes the count from
    // 1 to 0 and dirties spheres, and the following step with zero spheres stays clean.
    const std::vector<Step> steps = {
        {"first frame packs every category", [] {}, &first, {true, true, true, true, true, true}},
        {"same revisions and counts", [] {}, &first, {false, false, false, false, false, false}},
        {"another scene object with equal revisions", [] {}, &second, {true, true, true, true, true, true}},
        {"one box more under the same revision",
         [&] { second.box_list.push_back(std::make_shared<Box>(Vec3f{2, 0, 0}, Vec3f{1, 1, 1}, Vec3f{0, 1, 0})); },
         &second, {false, true, false, false, false, false}},
        {"a new light revision", [&] { ++second.lights_rev; }, &second, {false, false, false, true, false, false}},
        {"spheres dropped to none", [&] { second.spheres_list.clear(); }, &second,
         {true, false, false, false, false, false}},
        {"still none", [] {}, &second, {false, false, false, false, false, false}},
        {"a refitted dropped-stack hierarchy", [&] { ++second.dropped_stacks_rev; }, &second,
         {false, false, false, false, false, true}},
    };
    for (const Step& step : steps) {
        // The change is applied before packing, so it belongs to this step's frame.
        step.change();
        const RenderScenePayload payload = pack_compute_scene_payload_if_dirty(*step.scene, slots);
        EXPECT_EQ(dirty_flags(payload), step.dirty) << step.name;
        // A clean category must return the very buffer from the previous payload, not an equal
        // copy.
        if (!payload.box_dirty) {
            EXPECT_TRUE(payload.box_bytes.is_same_object(last.box_bytes)) << step.name << ": reused, not copied";
        }
        // The byte size always tracks the current count, whether the buffer was repacked or
        // reused.
        EXPECT_EQ(payload.box_bytes.size(), step.scene->box_list.size() * BOX_BYTE_SIZE) << step.name;
        EXPECT_EQ(slots.box.count, step.scene->box_list.size()) << step.name;
        EXPECT_EQ(slots.box.source_id, step.scene->serial) << step.name;
        last = payload;
    }
    // The last step left spheres cleared, so their bytes are empty; the BVH pointer and the
    // oriented box list are passed through by identity rather than packed.
    EXPECT_TRUE(last.sphere_bytes.empty());
    EXPECT_EQ(last.placed_item_bvh, second.placed_items);
    EXPECT_EQ(last.oriented_boxes.data(), second.oriented_box_list.data());
}

TEST(SceneUploadsTest, StorageBufferBytesAreTheRecordsBackToBack) {
    FakeRenderScene scene;
    scene.box_list.push_back(std::make_shared<Box>(Vec3f{0, 0, 0}, Vec3f{2, 4, 6}, Vec3f{1, 0, 0}));
    // A Cube goes in the box list and is packed through its get_data record, just like a Box.
    scene.box_list.push_back(std::make_shared<Cube>(Vec3f{1, 1, 1}, 2.0f, Vec3f{0, 0, 1}));
    scene.oriented_box_list.push_back(std::make_shared<OrientedBox>(Vec3f{1, 2, 3}, Vec3f{0.5f, 0.25f, 0.125f}));
    scene.viewmodel_boxes = 1;
    SceneUploadSlots slots;
    PrimaryBoxPayload primary;
    // The primary indices are packed as 32-bit words; the payload must carry this exact buffer
    // object.
    primary.index_bytes = pack_primary_box_indices_as_ssbo_bytes(std::vector<std::uint32_t>{1, 0});
    primary.num_indices = 2;
    const RenderScenePayload payload = pack_compute_scene_payload_if_dirty(scene, slots, primary);

    std::vector<float> expected_boxes;
    for (const auto& box : scene.box_list) {
        const auto record = box->get_data();
        expected_boxes.insert(expected_boxes.end(), record.begin(), record.end());
    }
    EXPECT_EQ(scene_uploads_as_floats(payload.box_bytes), expected_boxes);
    const auto record = scene.oriented_box_list[0]->get_data();
    EXPECT_EQ(scene_uploads_as_floats(payload.oriented_box_bytes), std::vector<float>(record.begin(), record.end()));
    EXPECT_EQ(payload.num_viewmodel_oriented_boxes, 1u);
    // The compute path sets no texture width.
    EXPECT_EQ(payload.box_texture_width, 0u);
    EXPECT_TRUE(payload.primary_boxes.index_bytes.is_same_object(primary.index_bytes));
    EXPECT_EQ(as_words(payload.primary_boxes.index_bytes), (std::vector<std::uint32_t>{1, 0}));
    // No tile table was supplied, so the tile index count is expected to read -1.
    EXPECT_EQ(payload.primary_boxes.tiles.num_indices, -1);
}

TEST(SceneUploadsTest, CapacitiesFailBeforeAnythingLaterIsPacked) {
    FakeRenderScene scene;
    for (int i = 0; i < 1024; ++i) {
        scene.box_list.push_back(std::make_shared<Box>(Vec3f{float(i), 0, 0}, Vec3f{1, 1, 1}, Vec3f{1, 1, 1}));
    }
    scene.light_list.emplace_back(Vec3f{0, 0, 0}, Vec3f{1, 1, 1});
    SceneUploadSlots slots;
    // Exactly 1024 boxes is at capacity and still packs.
    EXPECT_EQ(pack_compute_scene_payload_if_dirty(scene, slots).box_bytes.size(), 1024 * BOX_BYTE_SIZE);

    // A 1025th box goes over the limit; bumping the sphere and light revisions makes those
    // categories dirty, so the error's position in the packing order becomes visible.
    scene.box_list.push_back(scene.box_list.front());
    ++scene.spheres_rev;
    ++scene.lights_rev;
    // Fresh slots mean no category is cached, so every category would be packed.
    SceneUploadSlots fresh;
    EXPECT_EQ(error_message_of<ArgumentError>([&] { pack_compute_scene_payload_if_dirty(scene, fresh); }),
              "Too many boxes for compute renderer: count=1025, capacity=1024");
    // Spheres were packed before the box check threw, but lights come after it, so the light
    // revision is never recorded.
    EXPECT_EQ(fresh.sphere.revision, scene.spheres_rev) << "packed before the failure";
    EXPECT_FALSE(fresh.light.revision.has_value()) << "after the failure";
    // The texture path enforces the same box capacity, with its own message.
    EXPECT_EQ(error_message_of<ArgumentError>([&] { pack_texture_scene_payload(scene, fresh); }),
              "Too many boxes for macOS renderer: count=1025, capacity=1024");

    // Each packer has its own limit: 1024 primary indices, 576 tiles and 8192 tile indices.
    // pack_items_as_ssbo_bytes takes its capacity as an argument, so a capacity of 0 with one
    // light fails.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { pack_primary_box_indices_as_ssbo_bytes(std::vector<std::uint32_t>(1025)); },
         "Too many primary box indices for compute renderer: count=1025, capacity=1024"},
        {[] { pack_primary_box_tiles_as_ssbo_bytes(std::vector<TileRange>(577), {}); },
         "Too many primary box tiles for compute renderer: count=577, capacity=576"},
        {[] { pack_primary_box_tiles_as_ssbo_bytes({}, std::vector<std::uint32_t>(8193)); },
         "Too many primary box tile indices for compute renderer: count=8193, capacity=8192"},
        {[&] { pack_items_as_ssbo_bytes(scene.light_list, 0, "lights"); },
         "Too many lights for compute renderer: count=1, capacity=0"},
    };
    for (const auto& [call, message] : cases) {
        EXPECT_EQ(error_message_of<ArgumentError>(call), message);
    }
}

TEST(SceneUploadsTest, TexturePathTransposesRecordsIntoRowBands) {
    FakeRenderScene scene;
    for (int i = 0; i < 3; ++i) {
        // Sphere i has centre (i, 10+i, 20+i), radius 0.5+i and colour (0.1i, 0, 1). The flag set
        // only for i == 1 shows up as the fourth float of that sphere's colour texel.
        scene.spheres_list.emplace_back(Vec3f{float(i), 10.0f + i, 20.0f + i}, 0.5f + i, Vec3f{0.1f * i, 0, 1}, i == 1);
    }
    const OrientedBoxList items = {std::make_shared<OrientedBox>(Vec3f{0, 0, 0}, Vec3f{0.1f, 0.1f, 0.1f}),
                                   std::make_shared<OrientedBox>(Vec3f{4, 0, 0}, Vec3f{0.1f, 0.1f, 0.1f}),
                                   std::make_shared<OrientedBox>(Vec3f{5, 0, 0}, Vec3f{0.1f, 0.1f, 0.1f})};
    scene.placed_items = build_placed_item_bvh(items);
    SceneUploadSlots slots;
    const RenderScenePayload payload = pack_texture_scene_payload(scene, slots);

    // Two rows of three texels: every centre-and-radius group, then every colour group.
    EXPECT_EQ(payload.sphere_bytes.size(), 96u);
    // The width is one column per sphere, and 96 bytes = 2 rows × 3 texels × 4 floats × 4 bytes.
    EXPECT_EQ(payload.sphere_texture_width, 3u);
    EXPECT_EQ(scene_uploads_as_floats(payload.sphere_bytes),
              (std::vector<float>{0, 10, 20, 0.5f, 1, 11, 21, 1.5f, 2, 12, 22, 2.5f,  //
                                  0, 0, 1, 0, 0.1f, 0, 1, 1, 0.2f, 0, 1, 0}));

    // Three boxes and five nodes: storage bytes are the packed array, the texture an 8 x 5 block.
    const OrientedBoxBvh& bvh = *scene.placed_items;
    const SharedBytes ssbo = pack_placed_item_bvh_as_ssbo_bytes(bvh);
    // 448 bytes = 112 floats = 3 boxes × 24 + 5 nodes × 8, matching packed_data.
    EXPECT_EQ(ssbo.size(), 448u);
    EXPECT_EQ(scene_uploads_as_floats(ssbo), std::vector<float>(bvh.packed_data().begin(), bvh.packed_data().end()));
    // The width is 5 because the block has as many columns as the larger of the box count (3) and
    // the node count (5).
    EXPECT_EQ(payload.placed_item_bvh_texture_width, 5u);
    const std::vector<float> block = scene_uploads_as_floats(payload.placed_item_bvh_bytes);
    ASSERT_EQ(block.size(), 8u * 5u * 4u);
    // Texel (row, column) is the 4 floats starting at (row × 5 + column) × 4.
    const auto texel = [&](std::size_t row, std::size_t column) {
        return std::vector<float>(block.begin() + (row * 5 + column) * 4, block.begin() + (row * 5 + column) * 4 + 4);
    };
    // Rows 0–5 hold each box's 24 floats, 4 per row, down its column; columns 3 and 4 have no box
    // and must be zero.
    for (std::size_t row = 0; row < 6; ++row) {
        for (std::size_t column = 0; column < 5; ++column) {
            const auto expected = column < 3 ? std::vector<float>(bvh.box_data().begin() + column * 24 + row * 4,
                                                                  bvh.box_data().begin() + column * 24 + row * 4 + 4)
                                             : std::vector<float>(4, 0.0f);
            EXPECT_EQ(texel(row, column), expected) << row << ", " << column;
        }
    }
    // Rows 6 and 7 hold the first and second halves of each node's 8 floats.
    for (std::size_t column = 0; column < 5; ++column) {
        const auto node = bvh.node_data().subspan(column * 8, 8);
        EXPECT_EQ(texel(6, column), std::vector<float>(node.begin(), node.begin() + 4));
        EXPECT_EQ(texel(7, column), std::vector<float>(node.begin() + 4, node.end()));
    }
    // An empty hierarchy yields no texture bytes at all.
    EXPECT_TRUE(pack_placed_item_bvh_as_float_texture_bytes(*empty_placed_item_bvh()).empty());
}

TEST(SceneUploadsTest, TileTablesKeepTheirFullLengthBeforeTheIndices) {
    std::vector<TileRange> ranges;
    std::vector<std::uint32_t> indices;
    // 16 × 9 = 144 tiles, of which the first 40 get one index each and the rest get none.
    for (std::uint32_t tile = 0; tile < 16 * 9; ++tile) {
        const std::uint32_t count = tile < 40 ? 1 : 0;
        ranges.push_back({static_cast<std::uint32_t>(indices.size()), count});
        if (count) {
            indices.push_back(tile % 7);
        }
    }
    const SharedBytes bytes = pack_primary_box_tiles_as_ssbo_bytes(ranges, indices);
    // 4608 bytes is the table at its full 576-tile capacity (576 × 2 words × 4 bytes), and 160
    // bytes is the 40 indices that follow it.
    EXPECT_EQ(bytes.size(), 4608u + 160u);
    const std::vector<std::uint32_t> words = as_words(bytes);
    // Tile 39 starts at index 39 with count 1. Tile 40 starts at 40, because all 40 indices
    // precede it, with count 0.
    EXPECT_EQ((std::vector<std::uint32_t>(words.begin() + 2 * 39, words.begin() + 2 * 41)),
              (std::vector<std::uint32_t>{39, 1, 40, 0}));
    // The unused table entries after the 144 real tiles, up to word 1152, must be zero.
    EXPECT_TRUE(std::all_of(words.begin() + 2 * 144, words.begin() + 1152, [](std::uint32_t w) { return w == 0; }));
    // The indices begin at word 1152, right after the full-length table.
    EXPECT_EQ((std::vector<std::uint32_t>(words.begin() + 1152, words.end())), indices);
    // An empty index list packs to empty bytes.
    EXPECT_TRUE(pack_primary_box_indices_as_ssbo_bytes({}).empty());
}

}  // namespace
}  // namespace voxmire
