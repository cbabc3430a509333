/*
 * Tests the helpers that write a file through a temporary sibling and then move it over the
 * target, and that read files back. The temporary is named from the target, the process id and a
 * ".tmp" ending, and most tests check afterwards that no ".tmp" entry is left behind. Injected
 * hooks stand in for the move and for the wait between attempts, so a test can refuse moves and
 * record each delay. Other tests plant links, fifos, sockets and folders under temporary names to
 * check that neither writing nor leftover removal reaches through them. The last group checks
 * capped save-file reads: they refuse anything but a regular file, or any file over its cap, with
 * a message naming the path and the reason.
 */
#include "core/atomic_file.hpp"

#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

// Counts only the direct entries of folder whose extension is ".tmp", without recursing, so a
// finished or failed write must leave none of its temporaries here.
std::size_t temporary_files_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().extension() == ".tmp" ? 1 : 0;
    }
    return count;
}

// Refuses the first `refusals` moves with a permission error, then moves for real.
struct RefusingHooks {
    // refusals is how many moves fail; attempts counts every call, including the real move that
    // follows the refusals.
    int refusals;
    int attempts = 0;
    // Seconds of each delay the writer asked for, in order; the recorded delays are never slept.
    std::vector<double> waits;

    // The lambdas capture this, so the returned hooks must not outlive the struct; the real rename
    // is copied from the default hooks so that the move really happens once the refusals run out.
    AtomicReplaceHooks hooks() {
        auto real = default_atomic_replace_hooks();
        return AtomicReplaceHooks{
            [this, real](const fs::path& from, const fs::path& to) {
                ++attempts;
                // With refusals 5, calls 1 to 5 fail and call 6 renames.
                if (attempts <= refusals) {
                    return std::make_error_code(std::errc::permission_denied);
                }
                return real.rename(from, to);
            },
            [this](std::chrono::duration<double> delay) { waits.push_back(delay.count()); },
        };
    }
};

// An ASSERT in a void helper returns only from the helper, and the calling test goes on.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

// Binds a Unix socket at path only to leave a socket entry in the folder; the entry stays after
// the descriptor is closed.
void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path was zero-filled and the copy writes no terminator, so the path must be strictly
    // shorter than sun_path for the zero after it to remain.
    ASSERT_LT(path.native().size(), sizeof(address.sun_path)) << path;
    path.native().copy(address.sun_path, path.native().size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(fd);
}

// Plants ordinary content through the atomic writer itself.
void write_text(const fs::path& path, const std::string& text) { write_file_atomically(path, text); }

}  // namespace

TEST(AtomicFileTest, TemporaryNameHoldsProcessAndThread) {
    // A pure path computation: "/saves/w" need not exist.
    const fs::path name = temporary_save_path("/saves/w/world.json");
    const std::string text = name.filename().string();
    EXPECT_EQ(name.parent_path(), "/saves/w");
    // The name must be the target's file name, a dot, this process's pid and a dot; the rest only
    // has to end in ".tmp".
    EXPECT_TRUE(text.starts_with("world.json." + std::to_string(getpid()) + "."));
    EXPECT_TRUE(text.ends_with(".tmp"));
}

TEST(AtomicFileTest, WritesAndReplaces) {
    testing::TempDir dir;
    const auto target = dir / "world.json";
    write_file_atomically(target, "first");
    // The 12-byte literal holds a NUL, which checks that the content is written and read byte for
    // byte rather than cut at the NUL.
    write_file_atomically(target, std::string("second\0bytes", 12));
    EXPECT_EQ(read_file_bytes(target), std::string("second\0bytes", 12));
    EXPECT_EQ(temporary_files_in(dir.path()), 0u);
}

TEST(AtomicFileTest, RetriesRefusedMoves) {
    testing::TempDir dir;
    const auto target = dir / "world.json";
    write_file_atomically(target, "old");

    // Five refusals, then the sixth attempt moves; the waits grow by 25 ms per failed attempt:
    // 0.025, 0.05, 0.075, 0.1 and 0.125 s.
    RefusingHooks five{5, 0, {}};
    write_file_atomically(target, "new", five.hooks());
    EXPECT_EQ(read_file_bytes(target), "new");
    EXPECT_EQ(five.attempts, 6);
    EXPECT_EQ(five.waits, (std::vector<double>{0.025 * 1, 0.025 * 2, 0.025 * 3, 0.025 * 4, 0.025 * 5}));

    // Six refusals use up all six attempts: the write throws, the target keeps "new", and the
    // temporary is still removed.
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
    // The parent folder is missing, so the write fails before any move.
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
    // Each path must throw, and its error code must be the cause the system gave for that path.
    for (const auto& [path, cause] : cases) {
        try {
            read_file_bytes(path);
            ADD_FAILURE() << path;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(cause)) << path << ": " << error.what();
        }
    }
    // A 64 KiB buffer already full of 'x': the read must replace its content entirely and keep its
    // storage.
    std::string buffer(1 << 16, 'x');
    const char* storage = buffer.data();
    read_file_bytes_into(dir / "file", buffer);
    EXPECT_EQ(buffer, "content");
    // The same data pointer shows that the buffer was not reallocated, since its capacity already
    // held the content.
    EXPECT_EQ(buffer.data(), storage);
}

// A world from elsewhere may carry any entry under the very name this process will write to
// (in a pid namespace the pid repeats across runs): the write goes to a new file of its own.
TEST(AtomicFileTest, AnEntryWithTheTemporarysNameIsReplacedNeverWrittenThrough) {
    testing::TempDir dir;
    const fs::path outside = dir / "outside";
    const fs::path world = dir / "world";
    const fs::path target = world / "world.json";
    // The temporary name is computed before planting, so each case puts its entry exactly where
    // this process's writer will create its temporary.
    const fs::path temporary = temporary_save_path(target);
    struct Case {
        std::string name;
        std::function<void()> plant;
    };
    // Following the dangling link would create outside/planted; writing through either link to the
    // sentinel, or through the hard link that shares its content, would change the sentinel.
    const std::vector<Case> cases{
        {"dangling link", [&] { fs::create_symlink(outside / "planted", temporary); }},
        {"link to a file", [&] { fs::create_symlink(outside / "sentinel", temporary); }},
        {"hard link", [&] { fs::create_hard_link(outside / "sentinel", temporary); }},
        {"link to a folder", [&] { fs::create_directory_symlink(outside, temporary); }},
        {"fifo", [&] { make_fifo(temporary); }},
        {"empty folder", [&] { fs::create_directory(temporary); }},
    };
    // Both folders are rebuilt for each case so that no case sees another's leftovers.
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        fs::create_directories(world);
        fs::create_directories(outside);
        write_text(outside / "sentinel", "sentinel");
        plant();
        write_file_atomically(target, "content");
        EXPECT_EQ(read_file_bytes(target), "content");
        // symlink_status does not follow links, so a link left at the target would fail this
        // check.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "planted")));
        EXPECT_EQ(read_file_bytes(outside / "sentinel"), "sentinel");
        // outside must still hold only the sentinel: nothing was created through a link.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        fs::remove_all(world);
        fs::remove_all(outside);
    }

    // A folder with content cannot be removed: the write fails and leaves it as it was.
    fs::create_directories(world);
    // A folder with content sits at the temporary name: the write throws file_exists, and both the
    // target and the folder's file keep their content.
    write_text(target, "old");
    fs::create_directories(temporary);
    write_text(temporary / "inner", "inner");
    try {
        write_file_atomically(target, "new");
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists) << error.what();
    }
    EXPECT_EQ(read_file_bytes(target), "old");
    EXPECT_EQ(read_file_bytes(temporary / "inner"), "inner");
}

// Only the writers' own temporaries go, judged as the entries they are, never through a link.
TEST(AtomicFileTest, LeftoverRemovalTakesEveryKindOfEntryOfAnOwnName) {
    testing::TempDir dir;
    const fs::path folder = dir / "folder";
    const fs::path outside = dir / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    write_text(outside / "sentinel", "sentinel");
    // Own temporaries are named like temporary_save_path's output: the target name, then two
    // dot-separated numbers, then ".tmp".
    const auto own = [&](const std::string& kind) { return folder / ("own-" + kind + ".12.34.tmp"); };
    struct Case {
        std::string kind;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Case> cases{
        {"file", [](const fs::path& path) { write_text(path, "partial"); }},
        {"dangling-link", [&](const fs::path& path) { fs::create_symlink(outside / "absent", path); }},
        {"file-link", [&](const fs::path& path) { fs::create_symlink(outside / "sentinel", path); }},
        {"folder-link", [&](const fs::path& path) { fs::create_directory_symlink(outside, path); }},
        {"fifo", [](const fs::path& path) { make_fifo(path); }},
        {"socket", [](const fs::path& path) { make_socket(path); }},
        {"folder",
         [&](const fs::path& path) {
             fs::create_directories(path / "inner");
             write_text(path / "inner" / "file", "partial");
             // The planted folder contains links pointing outside; removal must delete the links
             // themselves and leave what they point to.
             fs::create_directory_symlink(outside, path / "inner" / "outside");
             fs::create_symlink(outside / "sentinel", path / "sentinel");
         }},
    };
    std::set<fs::path> expected;
    for (const auto& [kind, plant] : cases) {
        plant(own(kind));
        expected.insert(own(kind));
    }
    // Each of these must survive: "other" fails the predicate, "own-file" has no suffix, ".12.tmp"
    // has one number, ".12.x.tmp" has a non-numeric part, and ".tmp.bak" does not end in ".tmp".
    const std::vector<std::string> kept{"other.12.34.tmp", "own-file", "own-file.12.tmp", "own-file.12.x.tmp",
                                        "own-file.12.34.tmp.bak"};
    for (const auto& name : kept) {
        write_text(folder / name, "player's");
    }
    // The predicate is given the target name a temporary belongs to; here it accepts every name
    // starting with "own-".
    const auto removed = remove_temporary_files(folder, [](std::string_view target) { return target.starts_with("own-"); });
    // The removed paths are compared as a set, since the order of directory iteration is
    // unspecified.
    EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()), expected);
    for (const auto& path : expected) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(read_file_bytes(folder / name), "player's") << name;
    }
    EXPECT_EQ(read_file_bytes(outside / "sentinel"), "sentinel");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// A save folder's file may be anything its maker chose: each refusal ends at once (a FIFO with
// no writer would block an ordinary open for ever, /dev/zero never ends) and says why.
TEST(AtomicFileTest, SaveFileReadsTakeOnlyRegularFilesWithinTheirCap) {
    testing::TempDir dir;
    // Ten bytes, so the caps 9 and 0 are exceeded and a cap of 10 is not.
    write_file_atomically(dir / "ten", "0123456789");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    // Even a link to a regular file is refused: the read judges the entry itself and does not
    // follow the link.
    fs::create_symlink(dir / "ten", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_directory(dir / "folder");
    // Each row gives the entry, the cap, and the text that must follow the path in the refusal's
    // message.
    const struct {
        std::string name;
        std::uint64_t cap;
        std::string refusal;
    } cases[] = {
        {"fifo", 100, "is not a regular file"},
        {"zero", 100, "is not a regular file"},
        {"link", 100, "is not a regular file"},
        {"dangling", 100, "is not a regular file"},
        {"folder", 100, "is not a regular file"},
        {"ten", 9, "is larger than 9 bytes"},
        {"ten", 0, "is larger than 0 bytes"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = dir / row.name;
        try {
            read_save_file_bytes(path, row.cap);
            ADD_FAILURE() << "read";
        } catch (const RefusedFileError& error) {
            EXPECT_EQ(std::string(error.what()), path.string() + " " + row.refusal);
        }
    }
    EXPECT_EQ(read_save_file_bytes(dir / "ten", 10), "0123456789");
    // A file with more content than its size said when opened (here one the kernel makes up) stops
    // one byte past the cap.
    try {
        // A cap of 100 is below what /proc/self/status yields.
        read_save_file_bytes("/proc/self/status", 100);
        ADD_FAILURE() << "read";
    } catch (const RefusedFileError& error) {
        EXPECT_STREQ(error.what(), "/proc/self/status is larger than 100 bytes");
    }
    // A file far over its cap is refused before its storage exists.
    fs::resize_file(dir / "ten", std::uint64_t{1} << 32);
    // The file is now 4 GiB against a 1 MiB cap.
    std::string buffer = "kept";
    EXPECT_THROW(read_save_file_bytes_into(dir / "ten", 1 << 20, buffer), RefusedFileError);
    // A capacity below 1 MiB shows that no buffer of the cap's size was reserved.
    EXPECT_LT(buffer.capacity(), std::size_t{1} << 20);
    try {
        // A missing file is a system_error carrying the system's cause, not a RefusedFileError.
        read_save_file_bytes(dir / "missing", 100);
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

TEST(AtomicFileTest, SyncingAFolderNeedsAFolder) {
    testing::TempDir dir;
    // Syncing works on an existing folder and throws for a missing one.
    EXPECT_NO_THROW(sync_folder_entries(dir.path()));
    EXPECT_THROW(sync_folder_entries(dir / "missing"), std::system_error);
}

}  // namespace voxmire
