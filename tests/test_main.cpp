// The test runner's entry: like the game's, it hands worker processes to the worker machinery
// first, so tests can start real workers of this executable. Everything a test writes to the
// user data folder (the process log among it) goes to a temporary folder, never the user's.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/memory_reuse.hpp"
#include "core/process/worker_entry.hpp"
#include "support/temp_dir.hpp"
#include "support/test_worker_kinds.hpp"

int main(int argc, char** argv) {
    voxmire::keep_freed_memory_for_reuse();
    const auto worker_kinds = voxmire::testing::test_worker_kinds();
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, worker_kinds)) {
        return *worker_status;
    }
    const voxmire::testing::TempDir user_data;
    setenv("XDG_DATA_HOME", user_data.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
