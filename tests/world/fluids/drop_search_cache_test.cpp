#include "world/fluids/drop_search_cache.hpp"

#include <map>
#include <random>
#include <utility>

#include <gtest/gtest.h>

namespace voxmire {
namespace {

// Random inserts, erases, finds and clears checked against a std::map after every operation.
void check_against_map(std::size_t max_entries, int reach, int insert_share) {
    DropSearchCache cache(max_entries);
    std::map<std::pair<int, WorldCell>, std::uint8_t> expected;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-reach, reach);
    std::uniform_int_distribution<int> action(0, 99);
    for (int i = 0; i < 200000; ++i) {
        const auto liquid = static_cast<std::uint8_t>(4 + random() % 2);
        const WorldCell cell{coordinate(random), coordinate(random), coordinate(random)};
        const auto key = std::make_pair(int{liquid}, cell);
        const int roll = action(random);
        if (roll < insert_share) {
            if (!expected.contains(key)) {
                if (expected.size() >= max_entries) {
                    expected.clear();
                }
                const auto flags = static_cast<std::uint8_t>(4 + random() % 4);
                cache.insert(liquid, cell, flags);
                expected[key] = flags;
            }
        } else if (roll < 95) {
            cache.erase(liquid, cell);
            expected.erase(key);
        } else if (roll == 99) {
            cache.clear();
            expected.clear();
        }
        const auto found = expected.find(key);
        ASSERT_EQ(cache.find(liquid, cell), found == expected.end() ? 0 : found->second) << "step " << i;
        ASSERT_EQ(cache.size(), expected.size()) << "step " << i;
    }
    for (const auto& [key, flags] : expected) {
        EXPECT_EQ(cache.find(static_cast<std::uint8_t>(key.first), key.second), flags);
    }
}

// A small cache over few keys makes probe runs wrap around the table end and deletions shift
// entries back; a larger one over many keys makes the table grow.
TEST(DropSearchCacheTest, BehavesLikeAMapThatEmptiesWhenFull) {
    struct Case {
        std::size_t max_entries;
        int reach;
        int insert_share;  // of 100
    };
    for (const Case& c : {Case{12, 1, 45}, Case{2000, 9, 70}}) {
        SCOPED_TRACE(c.max_entries);
        check_against_map(c.max_entries, c.reach, c.insert_share);
    }
}

}  // namespace
}  // namespace voxmire
