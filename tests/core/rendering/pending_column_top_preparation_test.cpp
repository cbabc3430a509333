/*
 * Checks the stepwise preparation of the coarse and sky column-top textures from two slot tables.
 * A record is started from a revision and the slot summaries, then advanced under a deadline
 * callback. The early steps move next_slot_x on by groups of up to four X slots, and then the
 * coarse and the sky arrays are each handed over once as a byte payload. Storage can be allocated
 * up front, passed to a start and taken back by release at any stage, and the tests check that the
 * same buffers travel through without being copied.
 */
#include "core/rendering/pending_column_top_preparation.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <span>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

// Ten X slots, so the last group holds two; coarse tiles of 4, sky tiles of 16.
struct PreparationSlots {
    // Slot counts per axis: 10 × 2 × 3 gives 60 slots per table, and only axes 0 and 2 become
    // texture dimensions, so the coarse texture is 10 × 4 by 3 × 4 texels.
    std::array<std::int64_t, 3> slots{10, 2, 3};
    ColumnTopSlotTable coarse;
    ColumnTopSlotTable sky;

    PreparationSlots() {
        // A fixed seed makes both tables, and so the texels the tests expect, the same on every
        // run.
        std::mt19937 random(5);
        const auto fill = [&](ColumnTopSlotTable& table, int tile) {
            const auto count = static_cast<std::size_t>(slots[0] * slots[1] * slots[2]);
            table.assign(count);
            std::vector<std::int32_t> tops(static_cast<std::size_t>(tile * tile));
            for (std::size_t slot = 0; slot < count; ++slot) {
                // About one slot in four is left unset, so the reduction also meets slots that
                // have no tops.
                if (random() % 4 == 0) {
                    continue;
                }
                for (auto& top : tops) {
                    // Heights run from 0 to 63 for every column of the tile: 16 per coarse slot
                    // and 256 per sky slot.
                    top = static_cast<std::int32_t>(random() % 64);
                }
                table.set(slot, tops);
            }
        };
        fill(coarse, 4);
        fill(sky, 16);
    }
    // Each view ties a table to the slot counts and its tile width, and the tests pass this same
    // pair to every call.
    ColumnTopSlotSummaries summaries() const { return {coarse.view(slots, 4), sky.view(slots, 16)}; }
};

// The whole texture reduced at once, as bytes in texture order.
std::vector<std::byte> texture_bytes(const ColumnTopSlotTiles& tiles) {
    // Reduces the full range, 0 to the slot count along axis 0 by 0 to the slot count along axis
    // 2, in one call. The stepwise result must match this byte for byte.
    const auto texels = reduce_column_top_slots(tiles, {0, 0, tiles.slots_per_axis[0], tiles.slots_per_axis[2]});
    const auto bytes = std::as_bytes(std::span(texels));
    return {bytes.begin(), bytes.end()};
}

// Views the payload's int32 values as raw bytes so that they compare directly with texture_bytes.
std::vector<std::byte> payload_bytes(const std::vector<std::int32_t>& payload) {
    const auto bytes = std::as_bytes(std::span(payload));
    return {bytes.begin(), bytes.end()};
}

TEST(PendingColumnTopPreparation, StepsReduceGroupsOfFourXSlotsThenSerialiseEachTextureOnce) {
    const PreparationSlots slots;
    const ColumnTopSlotSummaries summaries = slots.summaries();
    PendingColumnTopPreparation preparation = start_pending_column_top_preparation(7, summaries);
    EXPECT_EQ(preparation.slot_revision, 7);
    EXPECT_EQ(preparation.next_slot_x, 0);
    // 10 slots × 4 by 3 slots × 4 for the coarse texture; the sky texture uses tiles of 16.
    EXPECT_EQ(preparation.column_top_y.size(), 40U * 12U);
    EXPECT_EQ(preparation.sky_column_top_y.size(), 160U * 48U);
    EXPECT_FALSE(preparation.complete());

    // A deadline that has always passed: one step per call, progress kept between calls.
    int readings = 0;
    const auto passed = [&] {
        ++readings;
        return true;
    };
    // Groups of four X slots end at 4 and 8, and the third holds the remaining two and ends at 10.
    // Calls 3 and 4 then only hand over the coarse bytes and the sky bytes in turn.
    const std::vector<std::int64_t> next_slots{4, 8, 10, 10, 10};
    for (std::size_t call = 0; call < next_slots.size(); ++call) {
        const bool done = advance_pending_column_top_preparation(preparation, summaries, passed);
        EXPECT_EQ(done, call == next_slots.size() - 1) << call;
        EXPECT_EQ(preparation.next_slot_x, next_slots[call]) << call;
        EXPECT_EQ(preparation.column_top_y_bytes.has_value(), call >= 3) << call;
        EXPECT_EQ(preparation.sky_column_top_y_bytes.has_value(), call >= 4) << call;
    }
    EXPECT_EQ(readings, 4);
    EXPECT_TRUE(preparation.complete());
    EXPECT_EQ(payload_bytes(*preparation.column_top_y_bytes), texture_bytes(summaries.coarse));
    EXPECT_EQ(payload_bytes(*preparation.sky_column_top_y_bytes), texture_bytes(summaries.sky));

    // A complete record is not worked again.
    EXPECT_TRUE(advance_pending_column_top_preparation(preparation, summaries, passed));
    // The call on a complete record did not read the deadline again.
    EXPECT_EQ(readings, 4);
}

TEST(PendingColumnTopPreparation, ReusedStorageIsHandedOverWithoutCopiesAndItsStaleTexelsAreOverwritten) {
    const PreparationSlots slots;
    const ColumnTopSlotSummaries summaries = slots.summaries();
    PendingColumnTopStorage storage = allocate_pending_column_top_storage(summaries);
    EXPECT_EQ(storage.column_top_y.size(), 40U * 12U);
    EXPECT_EQ(storage.sky_column_top_y.size(), 160U * 48U);
    // A previous publication's texels: every one must be overwritten, never merged.
    std::fill(storage.column_top_y.begin(), storage.column_top_y.end(), 999);
    std::fill(storage.sky_column_top_y.begin(), storage.sky_column_top_y.end(), 999);
    // The addresses are kept to prove that the buffers move into the record and on into the
    // payloads rather than being copied.
    const std::int32_t* coarse_memory = storage.column_top_y.data();
    const std::int32_t* sky_memory = storage.sky_column_top_y.data();

    PendingColumnTopPreparation preparation = start_pending_column_top_preparation(1, summaries, std::move(storage));
    EXPECT_EQ(preparation.column_top_y.data(), coarse_memory);
    EXPECT_EQ(preparation.sky_column_top_y.data(), sky_memory);
    // A deadline that never passes lets a single call run every step through to completion.
    EXPECT_TRUE(advance_pending_column_top_preparation(preparation, summaries, [] { return false; }));
    EXPECT_EQ(preparation.column_top_y_bytes->data(), coarse_memory);
    EXPECT_EQ(preparation.sky_column_top_y_bytes->data(), sky_memory);
    // The coarse array was moved into its payload, which leaves the array itself empty.
    EXPECT_TRUE(preparation.column_top_y.empty());
    EXPECT_EQ(payload_bytes(*preparation.column_top_y_bytes), texture_bytes(summaries.coarse));
    EXPECT_EQ(payload_bytes(*preparation.sky_column_top_y_bytes), texture_bytes(summaries.sky));

    // Released at any stage, the same memory goes to the next preparation.
    storage = release_pending_column_top_storage(std::move(preparation));
    EXPECT_EQ(storage.column_top_y.data(), coarse_memory);
    EXPECT_EQ(storage.sky_column_top_y.data(), sky_memory);
    preparation = start_pending_column_top_preparation(2, summaries, std::move(storage));
    // Starting again clears the payloads of the previous preparation.
    EXPECT_FALSE(preparation.column_top_y_bytes.has_value());
    // Three groups and the coarse hand-over: one payload handed over, the other still an array.
    for (int step = 0; step < 4; ++step) {
        EXPECT_FALSE(advance_pending_column_top_preparation(preparation, summaries, [] { return true; }));
    }
    ASSERT_TRUE(preparation.column_top_y_bytes.has_value());
    ASSERT_FALSE(preparation.sky_column_top_y_bytes.has_value());
    // Releasing part way recovers the coarse buffer from its payload and the sky buffer from the
    // array that is still being filled.
    storage = release_pending_column_top_storage(std::move(preparation));
    EXPECT_EQ(storage.column_top_y.data(), coarse_memory);
    EXPECT_EQ(storage.sky_column_top_y.data(), sky_memory);
}

}  // namespace
}  // namespace voxmire
