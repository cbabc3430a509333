// The test runner's entry: like the game's, it hands worker processes to the worker machinery
// first, so tests can start real workers of this executable.
#include <gtest/gtest.h>

#include "core/process/worker_entry.hpp"
#include "support/test_worker_kinds.hpp"

int main(int argc, char** argv) {
    const auto worker_kinds = voxmire::testing::test_worker_kinds();
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, worker_kinds)) {
        return *worker_status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
