#include "core/folder_lock.hpp"

#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

// The lock file is taken as the entry it is: a link is never followed (the open would create
// the file it names) and a FIFO is refused without waiting for a writer.
TEST(FolderLockTest, OnlyARegularLockFileIsTaken) {
    testing::TempDir dir;
    testing::TempDir elsewhere;
    fs::create_symlink(elsewhere / "created", dir / "dangling.lock");
    fs::create_symlink(dir / "taken.lock", dir / "linked.lock");
    ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0644), 0);
    const auto taken = FolderLock::try_acquire(dir / "taken.lock");
    ASSERT_NE(taken, nullptr);
    for (const char* name : {"dangling.lock", "linked.lock", "fifo.lock"}) {
        EXPECT_THROW(FolderLock::try_acquire(dir / name), std::system_error) << name;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.lock"));
}

}  // namespace
}  // namespace voxmire
