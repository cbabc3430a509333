/*
 * Checks that cells map to chunks by flooring, so negative cells fall into lower chunks with local
 * offsets in 0..15. Also checks that chunk_index runs x fastest, then y, then z, and that
 * coordinates order by x first.
 */
#include "world/chunk_coord.hpp"

#include <gtest/gtest.h>

namespace voxmire {

TEST(ChunkCoordTest, NegativeCellsFallIntoLowerChunks) {
    EXPECT_EQ(chunk_of_cell({-1, 0, 16}), (ChunkCoord{-1, 0, 1}));
    EXPECT_EQ(local_of_cell({-1, 0, 16}), (std::array<int, 3>{15, 0, 0}));
    EXPECT_EQ(chunk_of_cell({-16, -17, 15}), (ChunkCoord{-1, -2, 0}));
    EXPECT_EQ(local_of_cell({-16, -17, 15}), (std::array<int, 3>{0, 15, 15}));
    EXPECT_EQ(chunk_index(1, 0, 0), 1u);
    EXPECT_EQ(chunk_index(0, 1, 0), 16u);
    EXPECT_EQ(chunk_index(0, 0, 1), 256u);
    EXPECT_LT((ChunkCoord{0, 5, 5}), (ChunkCoord{1, 0, 0}));
}

}  // namespace voxmire
