/*
 * Checks that a chunk load failure prefixes its message with the coordinate, keeps the coordinate
 * and the original exception for rethrowing, and is described by its type name and message.
 */
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

TEST(ChunkLoadFailureTest, NamesTheCoordinateAndKeepsTheErrorWhole) {
    const ChunkLoadFailure failure({4, -1, 7}, std::make_exception_ptr(SaveLoadError("region unreadable")));
    EXPECT_STREQ(failure.what(), "Failed to load chunk (4, -1, 7): region unreadable");
    EXPECT_EQ(failure.coord, (ChunkCoord{4, -1, 7}));
    EXPECT_THROW(std::rethrow_exception(failure.error), SaveLoadError);
    EXPECT_EQ(describe_exception(failure), "ChunkLoadFailure('Failed to load chunk (4, -1, 7): region unreadable')");
}

}  // namespace
}  // namespace voxmire
