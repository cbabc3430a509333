/*
 * Tests for SlotArena, which hands out fixed-size slots from blocks of BLOCK_BYTES, and for
 * SlotArenaAllocator and SlotArenaPrefault built on it. The tests check that the slot size is
 * rounded and aligned and that slots never overlap. They also check that freed slots are reused
 * newest first before a new block opens, and that an allocator-made object keeps the arena's
 * memory mapped until that object goes. Further tests cover heap fallback for objects too big for
 * a slot, blocks mapped ahead by a prefault, distinct slots under concurrent threads, and
 * sanitizer poisoning of idle slots.
 */
#include "core/slot_arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "utils/errors.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace voxmire {
namespace {

constexpr std::size_t SLOT_BYTES = 9000;  // about a chunk; rounds up to 9024

// Integer division gives the whole slots one block holds; a tail shorter than a slot does not
// count.
std::size_t slots_per_block(const SlotArena& arena) { return SlotArena::BLOCK_BYTES / arena.slot_bytes(); }

TEST(SlotArenaTest, SlotsAreRoundedAlignedAndApart) {
    // The test expects a size of zero and a size one byte past BLOCK_BYTES to throw.
    EXPECT_THROW(SlotArena(0), ArgumentError);
    EXPECT_THROW(SlotArena(SlotArena::BLOCK_BYTES + 1), ArgumentError);
    SlotArena arena(SLOT_BYTES);
    ASSERT_EQ(arena.slot_bytes(), 9024u);
    std::vector<std::byte*> slots;
    for (int i = 0; i < 200; ++i) {
        auto* slot = static_cast<std::byte*>(arena.allocate());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % SlotArena::SLOT_ALIGNMENT, 0u);
        // Each slot is filled with the low byte of its index, and 200 stays below 256, so every
        // slot holds a different value and any overlap would show up as a foreign byte below.
        std::memset(slot, i, arena.slot_bytes());
        slots.push_back(slot);
    }
    // Every byte of every slot is its own: no write reached another slot.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The cast keeps the low 8 bits, the same byte that memset wrote.
        const auto expected = static_cast<std::byte>(i);
        EXPECT_TRUE(std::all_of(slots[i], slots[i] + arena.slot_bytes(), [&](std::byte b) { return b == expected; }))
            << "slot " << i;
    }
    EXPECT_EQ(arena.slots_in_use(), 200u);
    for (std::byte* slot : slots) {
        arena.deallocate(slot);
    }
    EXPECT_EQ(arena.slots_in_use(), 0u);
}

TEST(SlotArenaTest, FreedSlotsAreReusedNewestFirstBeforeAnotherBlock) {
    SlotArena arena(SLOT_BYTES);
    const std::size_t per_block = slots_per_block(arena);
    std::vector<void*> slots;
    for (std::size_t i = 0; i < per_block; ++i) {
        slots.push_back(arena.allocate());
    }
    EXPECT_EQ(arena.block_count(), 1u);
    // Slot 7 is freed after slot 3, and the next two allocations return 7 and then 3, so freed
    // slots come back in stack order.
    arena.deallocate(slots[3]);
    arena.deallocate(slots[7]);
    EXPECT_EQ(arena.allocate(), slots[7]);
    EXPECT_EQ(arena.allocate(), slots[3]);
    EXPECT_EQ(arena.block_count(), 1u);
    // The block is full now: the next slot opens a second one.
    void* next = arena.allocate();
    // Only after both freed slots were taken again does an allocation open a second block.
    EXPECT_EQ(arena.block_count(), 2u);
    // The new slot is none of the first block's addresses.
    EXPECT_EQ(std::count(slots.begin(), slots.end(), next), 0);
    arena.deallocate(next);
    for (void* slot : slots) {
        arena.deallocate(slot);
    }
}

#if defined(__linux__)
// mincore answers ENOMEM for a range that is not mapped.
bool is_mapped(const void* address) {
    // mincore needs a page-aligned start, so the address is masked down to its page; the mask
    // works because page sizes are powers of two.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    unsigned char resident = 0;
    // Only ENOMEM counts as unmapped; success or any other error counts as mapped.
    return ::mincore(start, page, &resident) == 0 || errno != ENOMEM;
}

TEST(SlotArenaTest, BlocksGoBackWhenTheLastHolderLetsGo) {
    auto arena = std::make_shared<SlotArena>(SLOT_BYTES);
    struct Payload {
        std::array<std::uint8_t, 4096> bytes{};
    };
    // allocate_shared puts the control block and Payload together in one arena slot; the Payload's
    // 4096 bytes plus the control block fit within a slot of 9024.
    std::shared_ptr<Payload> kept =
        std::allocate_shared<Payload>(SlotArenaAllocator<Payload>(arena), Payload{});
    kept->bytes.fill(7);
    const void* address = kept.get();
    ASSERT_EQ(arena->slots_in_use(), 1u);
    // The object holds the arena: its memory stays while it lives, after the owner let go.
    arena.reset();
    EXPECT_TRUE(is_mapped(address));
    EXPECT_EQ(kept->bytes[4095], 7);
    kept.reset();
    // Releasing the last object releases the last hold on the arena, and the page that held it
    // must no longer be mapped.
    EXPECT_FALSE(is_mapped(address));
}
#endif

TEST(SlotArenaTest, AnObjectLargerThanASlotComesFromTheHeap) {
    auto arena = std::make_shared<SlotArena>(64);
    auto small = std::allocate_shared<std::array<std::uint8_t, 16>>(
        SlotArenaAllocator<std::array<std::uint8_t, 16>>(arena));
    EXPECT_EQ(arena->slots_in_use(), 1u);
    // The 4096-byte array does not fit a 64-byte slot, so it takes no slot and the count stays at
    // 1.
    auto large = std::allocate_shared<std::array<std::uint8_t, 4096>>(
        SlotArenaAllocator<std::array<std::uint8_t, 4096>>(arena));
    EXPECT_EQ(arena->slots_in_use(), 1u);
    large->fill(1);
    small.reset();
    // Only the small array held a slot, so freeing it brings the count to zero while the large
    // array still lives.
    EXPECT_EQ(arena->slots_in_use(), 0u);
}

// Blocks mapped ahead for a prefault serve the slots that follow, in order, and what is written
// to slots while the prefault runs stays as written.
TEST(SlotArenaTest, APrefaultMapsAheadAndKeepsWhatIsWritten) {
    SlotArena arena(SLOT_BYTES);
    // One block's worth of slots plus 10 cannot fit in one block, so serving them all needs a
    // second block.
    const std::size_t count = slots_per_block(arena) + 10;
    std::vector<std::byte*> slots;
    {
        const SlotArenaPrefault prefault(arena, count);
        // Both blocks exist before any allocate call, so the prefault maps them ahead rather than
        // on demand.
        EXPECT_EQ(arena.block_count(), 2u);
        for (std::size_t i = 0; i < count; ++i) {
            slots.push_back(static_cast<std::byte*>(arena.allocate()));
            // i % 251 + 1 runs from 1 to 251: it is never zero, so an untouched zeroed page cannot
            // pass the check, and it fits in one byte.
            std::memset(slots.back(), static_cast<int>(i % 251) + 1, arena.slot_bytes());
        }
    }
    EXPECT_EQ(arena.block_count(), 2u);
    for (std::size_t i = 0; i < count; ++i) {
        const auto expected = static_cast<std::byte>(i % 251 + 1);
        ASSERT_TRUE(std::all_of(slots[i], slots[i] + arena.slot_bytes(), [&](std::byte b) { return b == expected; }))
            << "slot " << i;
    }
    for (std::byte* slot : slots) {
        arena.deallocate(slot);
    }
    // Freed slots need no prefault and no block.
    const SlotArenaPrefault again(arena, count);
    // All count slots are free again, so the second prefault has room and opens no third block.
    EXPECT_EQ(arena.block_count(), 2u);
}

TEST(SlotArenaTest, ThreadsTakeAndReturnSlotsAtOnce) {
    SlotArena arena(SLOT_BYTES);
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 300;
    std::array<std::vector<void*>, THREADS> kept;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                auto* slot = static_cast<std::uint8_t*>(arena.allocate());
                // The owning thread's id is written at both ends of the slot; if two threads
                // shared a slot, one mark would be overwritten or the address would appear twice
                // in the set.
                slot[0] = static_cast<std::uint8_t>(t);
                slot[arena.slot_bytes() - 1] = static_cast<std::uint8_t>(t);
                // Rounds 0, 3, …, 297 return the slot at once, which is 100 of 300, so each thread
                // keeps 200 while frees interleave with other threads' allocations.
                if (round % 3 == 0) {
                    arena.deallocate(slot);
                } else {
                    kept[static_cast<std::size_t>(t)].push_back(slot);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<void*> distinct;
    for (int t = 0; t < THREADS; ++t) {
        for (void* slot : kept[static_cast<std::size_t>(t)]) {
            EXPECT_TRUE(distinct.insert(slot).second);
            const auto* bytes = static_cast<const std::uint8_t*>(slot);
            EXPECT_EQ(bytes[0], t);
            EXPECT_EQ(bytes[arena.slot_bytes() - 1], t);
        }
    }
    // 4 threads keeping 200 each gives 800 distinct slots, and the in-use count must match it, so
    // every concurrent free was counted.
    EXPECT_EQ(arena.slots_in_use(), distinct.size());
    for (void* slot : distinct) {
        arena.deallocate(slot);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Slots not in use stay out of bounds for the sanitizer, as freed heap memory would be.
TEST(SlotArenaTest, SlotsNotInUseArePoisoned) {
    SlotArena arena(SLOT_BYTES);
    auto* slot = static_cast<std::byte*>(arena.allocate());
    // A slot in use is fully unpoisoned, while the byte just past it is poisoned, so an overrun is
    // reported; after deallocate, the slot's own first byte reads as poisoned.
    EXPECT_EQ(__asan_region_is_poisoned(slot, arena.slot_bytes()), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(slot + arena.slot_bytes()));
    arena.deallocate(slot);
    EXPECT_TRUE(__asan_address_is_poisoned(slot));
}
#endif

}  // namespace
}  // namespace voxmire
