// The compute backend's pending-window upload on a real window: when a whole-texture column-top
// write needs preparation, the budgeted preparation on a manual clock, restarts, the refusals,
// and the column-top textures after completion against the per-slot reduction from the chunks.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::ComputeRendererHarness;
using PendingChunks = std::vector<std::shared_ptr<Chunk>>;

// A few stone columns of seeded heights, so column tops differ from slot to slot.
std::shared_ptr<Chunk> pillar_chunk(const ChunkCoord& coord, std::uint32_t seed) {
    // The generator is seeded per chunk, so each run builds the same pillars. Two of the three
    // pillars may land on the same X/Z column, and then the taller one sets that column's top.
    std::mt19937 random(seed);
    ChunkBytes blocks{};
    for (int pillar = 0; pillar < 3; ++pillar) {
        const auto x = random() % CHUNK_SIZE;
        const auto z = random() % CHUNK_SIZE;
        const auto height = random() % CHUNK_SIZE;
        // The loop runs from y = 0 up to height inclusive, so even a height of 0 leaves one stone
        // block at the bottom of the column.
        for (std::uint32_t y = 0; y <= height; ++y) {
            // Blocks are laid out with X varying fastest, then Y, then Z.
            blocks[x + CHUNK_SIZE * (y + CHUNK_SIZE * z)] = testing::STONE;
        }
    }
    return std::make_shared<Chunk>(coord, blocks);
}

// The chunks entering when a window of horizontal distance r at chunk (0, 0, 0) moves one chunk
// up (vertical) or along +X (horizontal).
PendingChunks pending_entering_chunks(int r, bool vertical, std::uint32_t seed) {
    PendingChunks chunks;
    // A vertical move gives (2r+1)^2 chunks at y = 1, for example 121 when r = 5. A horizontal
    // move gives one strip of 2r+1 chunks at x = r+1, for example 41 when r = 20. The seed goes up
    // by one per chunk, so no two chunks share a pillar layout.
    for (std::int64_t z = -r; z <= r; ++z) {
        if (vertical) {
            for (std::int64_t x = -r; x <= r; ++x) {
                chunks.push_back(pillar_chunk(ChunkCoord{x, 1, z}, seed++));
            }
        } else {
            chunks.push_back(pillar_chunk(ChunkCoord{r + 1, 0, z}, seed++));
        }
    }
    return chunks;
}

// Uploads made between these two calls go to the pending window upload and are not written to the
// column-top textures.
void upload_pending(ComputeRenderer& renderer, const PendingChunks& chunks) {
    renderer.begin_pending_window_upload_batch();
    renderer.upload_chunks(chunks);
    renderer.end_pending_window_upload_batch();
}

// Reads mip level 0 back as signed integers into a width*height vector. Pack alignment 1 makes the
// driver write the rows back to back with no padding.
std::vector<std::int32_t> read_column_top_texture(const ComputeRenderer& renderer, VoxelVolumeTexture kind) {
    const VoxelTexture& texture = renderer.voxel_texture(kind);
    std::vector<std::int32_t> texels(static_cast<std::size_t>(texture.size[0] * texture.size[1]));
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_INT, texels.data());
    return texels;
}

// Both column-top textures as a full upload would write them: per X/Z slot, the maximum over
// the chunks resident there of each chunk's own column tops.
std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>> expected_column_tops(const ComputeRenderer& renderer,
                                                                                     const PendingChunks& chunks) {
    const VoxelWindowLayout& layout = renderer.voxel_window_layout();
    const auto& slots = layout.gpu_chunk_slots_per_axis;
    const int tile = layout.column_top_chunk_size;
    const int sky_tile = layout.sky_column_top_chunk_size;
    // Every texel starts at EMPTY_COLUMN_TOP_Y, so an X/Z slot with no chunk keeps the empty
    // value, and a max with any real top replaces it.
    std::vector<std::int32_t> coarse(static_cast<std::size_t>(slots[0] * tile * slots[2] * tile), EMPTY_COLUMN_TOP_Y);
    std::vector<std::int32_t> sky(static_cast<std::size_t>(slots[0] * sky_tile * slots[2] * sky_tile),
                                  EMPTY_COLUMN_TOP_Y);
    // Writes one chunk's t x t tile at texel origin (sx*t, sz*t) in a texture that is width texels
    // wide. Because it takes the max, chunks at different heights in the same X/Z slot combine.
    // For example, with t = 4 and sz = 1, local row z = 2 lands on texture row 6.
    const auto merge = [](std::vector<std::int32_t>& texels, std::int64_t width, std::int64_t sx, std::int64_t sz,
                          int t, const std::int32_t* tops) {
        for (int z = 0; z < t; ++z) {
            for (int x = 0; x < t; ++x) {
                auto& texel = texels[static_cast<std::size_t>((sz * t + z) * width + sx * t + x)];
                texel = std::max(texel, tops[x + t * z]);
            }
        }
    };
    for (const auto& chunk : chunks) {
        // Only the X and Z slot indices are used below, so chunks stacked in Y all fold into the
        // same tile.
        const Int3 slot = gpu_chunk_slot(Int3{chunk->coord().x, chunk->coord().y, chunk->coord().z}, slots);
        const auto coarse_tops = build_chunk_coarse_column_top_y_from_coarse_mask(
            build_coarse_voxel_mask(chunk->blocks(), layout.coarse_scale), chunk->coord().y, layout.column_top_scale);
        const ChunkColumnTops sky_tops = build_chunk_column_top_y(chunk->blocks(), chunk->coord().y);
        merge(coarse, slots[0] * tile, slot[0], slot[2], tile, coarse_tops.data());
        merge(sky, slots[0] * sky_tile, slot[0], slot[2], sky_tile, sky_tops.data());
    }
    return {coarse, sky};
}

struct PendingMoveCase {
    int render_distance;
    bool vertical;
    bool preparation_required;
};

TEST(ComputeRendererPendingWindowGlTest, WholeTextureWritesNeedPreparationOnlyPastTheThreshold) {
    // R = 5 vertical collects 121 X-Z slots, R = 6 vertical 169 of 196, R = 20 horizontal 41,
    // R = 20 vertical 1681 of 1764.
    for (const PendingMoveCase& c : {PendingMoveCase{5, true, false}, PendingMoveCase{6, true, true},
                                     PendingMoveCase{20, false, false}, PendingMoveCase{20, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "R=" << c.render_distance << " vertical=" << c.vertical);
        // Each case builds a fresh harness, so the cases share no renderer state.
        ComputeRendererHarness harness(c.render_distance, 0);
        ComputeRenderer& renderer = *harness.renderer;
        // Places the window corner at -r on X and Z, so the window spans the 2r+1 chunks from -r
        // to r on each axis.
        harness.set_window({-c.render_distance, 0, -c.render_distance});
        upload_pending(renderer, pending_entering_chunks(c.render_distance, c.vertical, 5));
        // Three views of one answer: preparation is required exactly when the upload is not
        // already prepared. prepare(0.0) reports that it is complete only when nothing needed
        // doing.
        EXPECT_EQ(renderer.pending_window_upload().preparation_required(), c.preparation_required);
        EXPECT_EQ(renderer.pending_window_upload_is_prepared(), !c.preparation_required);
        EXPECT_EQ(renderer.prepare_pending_window_upload(0.0), !c.preparation_required);
        if (!c.preparation_required) {
            EXPECT_FALSE(renderer.pending_window_upload().preparation().has_value());
            continue;
        }
        // prepare(0.0) creates the record and reduces nothing.
        ASSERT_TRUE(renderer.pending_window_upload().preparation().has_value());
        // A fresh record starts at X slot 0. Its slot_revision is taken from the volume's current
        // column-top slot revision, and no serialised bytes exist yet.
        EXPECT_EQ(renderer.pending_window_upload().preparation()->next_slot_x, 0);
        EXPECT_EQ(renderer.pending_window_upload().preparation()->slot_revision, renderer.voxel_volume().column_top_slot_revision());
        EXPECT_FALSE(renderer.pending_window_upload().preparation()->column_top_y_bytes.has_value());
        if (c.render_distance == 20) {
            // One reading sets the deadline and every step reads again: a budget of 2.5 readings
            // ends after the third group of four X slots, and the next call carries on from there.
            harness.clock_step_seconds = 0.001;
            // Works in groups of four X slots, and the 0.001 clock step makes each reading advance
            // the clock. Three groups fit in 2.5 readings, which brings next_slot_x to 12.
            EXPECT_FALSE(renderer.prepare_pending_window_upload(2.5));
            EXPECT_EQ(renderer.pending_window_upload().preparation()->next_slot_x, 12);
            EXPECT_FALSE(renderer.prepare_pending_window_upload(2.5));
            EXPECT_EQ(renderer.pending_window_upload().preparation()->next_slot_x, 24);
            // Five groups remain (the last of two slots); then one serialisation per call.
            EXPECT_FALSE(renderer.prepare_pending_window_upload(4.5));
            EXPECT_EQ(renderer.pending_window_upload().preparation()->next_slot_x, 42);
            EXPECT_FALSE(renderer.pending_window_upload().preparation()->column_top_y_bytes.has_value());
            // Even a budget of 0.5 reading completes one serialisation step. Only the coarse bytes
            // appear; the sky bytes wait for the next call.
            EXPECT_FALSE(renderer.prepare_pending_window_upload(0.5));
            EXPECT_TRUE(renderer.pending_window_upload().preparation()->column_top_y_bytes.has_value());
            EXPECT_FALSE(renderer.pending_window_upload().preparation()->sky_column_top_y_bytes.has_value());
            EXPECT_FALSE(renderer.pending_window_upload_is_prepared());
            // With the clock stopped, the budget never runs out, so the final prepare(1.0) below
            // always finishes whatever work is left.
            harness.clock_step_seconds = 0.0;
        }
        EXPECT_TRUE(renderer.prepare_pending_window_upload(1.0));
        EXPECT_TRUE(renderer.pending_window_upload_is_prepared());
    }
}

TEST(ComputeRendererPendingWindowGlTest, ARenderUpdateRestartsThePreparationAndCompletionPublishesTheFullReduction) {
    ComputeRendererHarness harness(6, 0);
    ComputeRenderer& renderer = *harness.renderer;
    // R = 6 gives 14 X slots per axis, of which the window covers 13.
    harness.set_window({-6, 0, -6});
    // The committed window first, written at once.
    PendingChunks resident;
    for (std::int64_t z = -6; z <= 6; ++z) {
        for (std::int64_t x = -6; x <= 6; ++x) {
            // The seed 1000 + 13z + x is distinct for every (x, z) in -6..6, so every resident
            // chunk gets its own pillars.
            resident.push_back(pillar_chunk(ChunkCoord{x, 0, z}, static_cast<std::uint32_t>(1000 + 13 * z + x)));
        }
    }
    // An ordinary chunk batch, unlike the pending one, writes the textures as soon as the batch
    // ends.
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(resident);
    renderer.end_chunk_upload_batch();
    const auto before_coarse = read_column_top_texture(renderer, VoxelVolumeTexture::COLUMN_TOP_Y);
    const auto before_sky = read_column_top_texture(renderer, VoxelVolumeTexture::SKY_COLUMN_TOP_Y);
    EXPECT_EQ(std::make_pair(before_coarse, before_sky), expected_column_tops(renderer, resident));

    // Nested pending batches keep deferral on until the outermost end; nothing visible changes.
    const PendingChunks entering = pending_entering_chunks(6, true, 77);
    renderer.begin_pending_window_upload_batch();
    renderer.begin_pending_window_upload_batch();
    // The first 100 of the 169 entering chunks go in inside the inner batch. The other 69 go in
    // after the inner batch ends but still inside the outer one, so they must stay deferred too.
    renderer.upload_chunks(std::span(entering).first(100));
    renderer.end_pending_window_upload_batch();
    renderer.upload_chunks(std::span(entering).subspan(100));
    renderer.end_pending_window_upload_batch();
    EXPECT_EQ(renderer.pending_window_upload().batch_depth(), 0);
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::COLUMN_TOP_Y), before_coarse);
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::SKY_COLUMN_TOP_Y), before_sky);
    ASSERT_TRUE(renderer.pending_window_upload().preparation_required());

    // A budget of 1000 with the clock stopped lets the whole preparation finish in one call.
    EXPECT_TRUE(renderer.prepare_pending_window_upload(1000.0));
    // Keeps the address of the finished sky payload, to compare with the buffer used after the
    // restart.
    const std::int32_t* sky_memory = renderer.pending_window_upload().preparation()->sky_column_top_y_bytes->data();
    // A render update of a committed chunk between preparation and completion.
    PendingChunks all = resident;
    // Same coordinate, new seed: the replacement chunk has different pillars, so the committed
    // tops really change.
    all.front() = pillar_chunk(resident.front()->coord(), 5);
    // This is a direct upload outside any batch, and it invalidates the finished preparation.
    EXPECT_TRUE(renderer.upload_chunk(*all.front()));
    EXPECT_FALSE(renderer.pending_window_upload_is_prepared());
    harness.clock_step_seconds = 0.001;
    // One group of four X slots fits in 0.5 reading, and the restart refreshes slot_revision to
    // the volume's new revision.
    EXPECT_FALSE(renderer.prepare_pending_window_upload(0.5));
    EXPECT_EQ(renderer.pending_window_upload().preparation()->next_slot_x, 4);
    EXPECT_EQ(renderer.pending_window_upload().preparation()->slot_revision, renderer.voxel_volume().column_top_slot_revision());
    // The restart works in the stale payload's memory; completion below shows every texel rewritten.
    EXPECT_EQ(renderer.pending_window_upload().preparation()->sky_column_top_y.data(), sky_memory);

    // Completion without a finished preparation refuses and changes nothing.
    harness.set_window({-6, 1, -6});
    // Clears the harness's recorded calls, so rebuilds() counts only from this point.
    harness.clear_calls();
    const auto refused_coarse = read_column_top_texture(renderer, VoxelVolumeTexture::COLUMN_TOP_Y);
    EXPECT_EQ(testing::error_message_of<StateError>([&] { renderer.complete_pending_window_upload(); }),
              "Pending column-top summaries are not prepared.");
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::COLUMN_TOP_Y), refused_coarse);
    EXPECT_TRUE(renderer.pending_window_upload().preparation_required());
    // The refusal leaves the coarse distance field dirty and starts no rebuild.
    EXPECT_TRUE(renderer.coarse_distance_field().dirty());
    EXPECT_EQ(harness.rebuilds(), 0U);

    harness.clock_step_seconds = 0.0;
    EXPECT_TRUE(renderer.prepare_pending_window_upload(1.0));
    renderer.complete_pending_window_upload();
    // A successful completion drops the record and clears the need for preparation, and it starts
    // exactly one rebuild.
    EXPECT_FALSE(renderer.pending_window_upload().preparation().has_value());
    EXPECT_FALSE(renderer.pending_window_upload().preparation_required());
    EXPECT_EQ(harness.rebuilds(), 1U);
    // The expected tops combine the updated resident chunk with the entering chunks. The y = 0 and
    // y = 1 chunks share X/Z slots, so their tops merge by max.
    all.insert(all.end(), entering.begin(), entering.end());
    const auto [coarse, sky] = expected_column_tops(renderer, all);
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::COLUMN_TOP_Y), coarse);
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::SKY_COLUMN_TOP_Y), sky);
    // Checks that none of the GL calls above raised an error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ComputeRendererPendingWindowGlTest, BelowTheThresholdCompletionWritesTheCollectedSlotsAsStrips) {
    ComputeRendererHarness harness(2, 0);
    ComputeRenderer& renderer = *harness.renderer;
    harness.set_window({-2, 0, -2});
    // R = 2 horizontal gives only 5 entering chunks at x = 3, which is below the threshold, so no
    // preparation is needed.
    const PendingChunks entering = pending_entering_chunks(2, false, 31);
    upload_pending(renderer, entering);
    // The pending upload has not touched the sky texture, which still holds only the empty value.
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::SKY_COLUMN_TOP_Y),
              expected_column_tops(renderer, {}).second);
    // With no preparation required, prepare(0.0) already reports that it is complete.
    EXPECT_TRUE(renderer.prepare_pending_window_upload(0.0));
    // Moves the window one chunk along +X, matching the horizontal move that brings the x = 3
    // strip in.
    harness.set_window({-1, 0, -2});
    renderer.complete_pending_window_upload();
    const auto [coarse, sky] = expected_column_tops(renderer, entering);
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::COLUMN_TOP_Y), coarse);
    EXPECT_EQ(read_column_top_texture(renderer, VoxelVolumeTexture::SKY_COLUMN_TOP_Y), sky);
    EXPECT_EQ(harness.rebuilds(), 1U);
}

}  // namespace
}  // namespace voxmire
