#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/memory_reuse.hpp"

namespace voxmire {
namespace {

TEST(MemoryReuseTest, TheRelaunchAddsTheHugePageTunableOnlyWhereItIsWantedAndMissing) {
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
    for (const Case& c : cases) {
        EXPECT_EQ(tunables_for_large_pages(c.current, c.mode), c.expected)
            << (c.current != nullptr ? c.current : "(unset)") << " / " << c.mode;
    }
}

}  // namespace
}  // namespace voxmire
