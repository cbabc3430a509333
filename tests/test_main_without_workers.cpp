// The test runner's entry for builds whose suites start no worker process: their library holds
// only what those suites reach, so the worker machinery is not there to dispatch to. Everything a
// test writes to the user data folder goes to a temporary folder, never the user's.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/memory_reuse.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
    voxmire::keep_freed_memory_for_reuse();
    const voxmire::testing::TempDir user_data;
    setenv("XDG_DATA_HOME", user_data.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
