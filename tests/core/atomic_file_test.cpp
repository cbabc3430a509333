#include "core/atomic_file.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

std::size_t temporary_files_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().extension() == ".tmp" ? 1 : 0;
    }
    return count;
}

// Refuses the first `refusals` moves with a permission error, then moves for real.
struct RefusingHooks {
    int refusals;
    int attempts = 0;
    std::vector<double> waits;

    AtomicReplaceHooks hooks() {
        auto real = default_atomic_replace_hooks();
        return AtomicReplaceHooks{
            [this, real](const fs::path& from, const fs::path& to) {
                ++attempts;
                if (attempts <= refusals) {
                    return std::make_error_code(std::errc::permission_denied);
                }
                return real.rename(from, to);
            },
            [this](std::chrono::duration<double> delay) { waits.push_back(delay.count()); },
        };
    }
};

}  // namespace

TEST(AtomicFileTest, TemporaryNameHoldsProcessAndThread) {
    const fs::path name = temporary_save_path("/saves/w/world.json");
    const std::string text = name.filename().string();
    EXPECT_EQ(name.parent_path(), "/saves/w");
    EXPECT_TRUE(text.starts_with("world.json." + std::to_string(getpid()) + "."));
    EXPECT_TRUE(text.ends_with(".tmp"));
}

TEST(AtomicFileTest, WritesAndReplaces) {
    testing::TempDir dir;
    const auto target = dir / "world.json";
    write_file_atomically(target, "first");
    write_file_atomically(target, std::string("second\0bytes", 12));
    EXPECT_EQ(read_file_bytes(target), std::string("second\0bytes", 12));
    EXPECT_EQ(temporary_files_in(dir.path()), 0u);
}

TEST(AtomicFileTest, RetriesRefusedMoves) {
    testing::TempDir dir;
    const auto target = dir / "world.json";
    write_file_atomically(target, "old");

    RefusingHooks five{5, 0, {}};
    write_file_atomically(target, "new", five.hooks());
    EXPECT_EQ(read_file_bytes(target), "new");
    EXPECT_EQ(five.attempts, 6);
    EXPECT_EQ(five.waits, (std::vector<double>{0.025 * 1, 0.025 * 2, 0.025 * 3, 0.025 * 4, 0.025 * 5}));

    RefusingHooks six{6, 0, {}};
    EXPECT_THROW(write_file_atomically(target, "lost", six.hooks()), std::system_error);
    EXPECT_EQ(six.attempts, 6);
    EXPECT_EQ(read_file_bytes(target), "new");
    EXPECT_EQ(temporary_files_in(dir.path()), 0u);
}

TEST(AtomicFileTest, OtherMoveErrorsAreNotRetried) {
    testing::TempDir dir;
    const auto target = dir / "world.json";
    write_file_atomically(target, "old");
    int attempts = 0;
    AtomicReplaceHooks hooks{
        [&](const fs::path&, const fs::path&) {
            ++attempts;
            return std::make_error_code(std::errc::no_space_on_device);
        },
        [](std::chrono::duration<double>) {},
    };
    EXPECT_THROW(write_file_atomically(target, "new", hooks), std::system_error);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(read_file_bytes(target), "old");
    EXPECT_EQ(temporary_files_in(dir.path()), 0u);
}

TEST(AtomicFileTest, UnwritableFolderFails) {
    testing::TempDir dir;
    EXPECT_THROW(write_file_atomically(dir / "missing" / "world.json", "x"), std::system_error);
    EXPECT_THROW(read_file_bytes(dir / "missing.json"), std::system_error);
    // A folder opens like a file and reads as nothing; that is a failed read, not empty content.
    EXPECT_THROW(read_file_bytes(dir.path()), std::system_error);
}

TEST(AtomicFileTest, ReadsReportTheRealCauseAndReuseTheBuffer) {
    testing::TempDir dir;
    write_file_atomically(dir / "file", "content");
    struct Case {
        fs::path path;
        std::errc cause;
    };
    const std::vector<Case> cases{
        {dir / "missing.json", std::errc::no_such_file_or_directory},
        {dir / "file" / "below", std::errc::not_a_directory},
        {dir.path(), std::errc::is_a_directory},
    };
    for (const auto& [path, cause] : cases) {
        try {
            read_file_bytes(path);
            ADD_FAILURE() << path;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(cause)) << path << ": " << error.what();
        }
    }
    std::string buffer(1 << 16, 'x');
    const char* storage = buffer.data();
    read_file_bytes_into(dir / "file", buffer);
    EXPECT_EQ(buffer, "content");
    EXPECT_EQ(buffer.data(), storage);
}

TEST(AtomicFileTest, SyncingAFolderNeedsAFolder) {
    testing::TempDir dir;
    EXPECT_NO_THROW(sync_folder_entries(dir.path()));
    EXPECT_THROW(sync_folder_entries(dir / "missing"), std::system_error);
}

}  // namespace voxmire
