/*
 * Tests two pieces. tunables_for_large_pages decides, from the current GLIBC_TUNABLES value and
 * the text of the kernel's huge-page mode, what value a relaunch should set, or that no relaunch
 * is needed. HeapRoomPrefault is checked on Linux with glibc by asking mincore whether the pages
 * of later malloc results are already resident.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/memory_reuse.hpp"

namespace voxmire {
namespace {

TEST(MemoryReuseTest, TheRelaunchAddsTheHugePageTunableOnlyWhereItIsWantedAndMissing) {
    // The kernel marks the active mode in brackets; here it is madvise.
    constexpr const char* MADVISE = "always [madvise] never\n";
    struct Case {
        const char* current;
        const char* mode;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, MADVISE, "glibc.malloc.hugetlb=1"},
        {"", MADVISE, "glibc.malloc.hugetlb=1"},
        // The user's own tunables stay, ours goes after them.
        {"glibc.malloc.arena_max=2", MADVISE, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // Already named, by the user or by the relaunch itself: no second relaunch.
        {"glibc.malloc.hugetlb=1", MADVISE, std::nullopt},
        {"glibc.malloc.hugetlb=0:glibc.malloc.arena_max=2", MADVISE, std::nullopt},
        // Huge pages for everything already, or for nothing.
        {nullptr, "[always] madvise never\n", std::nullopt},
        {nullptr, "always madvise [never]\n", std::nullopt},
        // No such kernel file.
        {nullptr, "", std::nullopt},
    };
    // nullopt means no relaunch: either the tunable is already named or the mode is not madvise.
    for (const Case& c : cases) {
        EXPECT_EQ(tunables_for_large_pages(c.current, c.mode), c.expected)
            << (c.current != nullptr ? c.current : "(unset)") << " / " << c.mode;
    }
}

#if defined(__linux__)
// Whether every page of [data, data + bytes) is in memory, without touching it.
bool pages_in(const void* data, std::size_t bytes) {
    // A 4096-byte page is assumed. The start is rounded down to a page boundary because mincore
    // needs an aligned address.
    const std::uintptr_t page = 4096;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    // The page count is rounded up. For data at 0x1800 with 0x1000 bytes, start is 0x1000 and end
    // is 0x2800, which gives 2 pages.
    std::vector<unsigned char> residency((end - start + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(start), end - start, residency.data()) != 0) {
        return false;
    }
    // The low bit of each mincore byte marks the page as resident.
    return std::ranges::all_of(residency, [](unsigned char flags) { return (flags & 1u) != 0; });
}
#endif

TEST(MemoryReuseTest, AReleasedHeapRoomServesTheThreadsNextAllocationsWithTheirPagesIn) {
#if !defined(__GLIBC__) || !defined(__linux__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the room is glibc's own heap";
#else
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    // A 32 MiB room is released twice, and the second release must do no harm. The 24 pieces of 1
    // MiB fit inside the room, and each must come back with its pages already in memory.
    HeapRoomPrefault room(std::size_t{32} << 20);
    room.release();
    room.release();
    std::vector<void*> pieces;
    for (int i = 0; i < 24; ++i) {
        pieces.push_back(std::malloc(PIECE));
        EXPECT_TRUE(pages_in(pieces.back(), PIECE)) << "piece " << i;
    }
    for (void* piece : pieces) {
        std::free(piece);
    }
#endif
}

}  // namespace
}  // namespace voxmire
