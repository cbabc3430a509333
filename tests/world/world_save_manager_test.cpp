/*
 * Exercises WorldSaveManager, which owns one world folder under a saves root: world.json, a
 * regions folder of region files named by region coordinates, a mobs folder of pages, an optional
 * save_commit.json list of pending moves, and a session lock. Opening checks each entry's kind,
 * removes leftover temporaries, and finishes or sets aside a pending list before anything is read.
 * Every write goes through AtomicReplaceHooks (rename, wait, sync_file, sync_folder), which tests
 * replace to refuse moves, delete staged files or record the order of syncs and moves.
 * commit_chunk_snapshots stages region files and world.json, places the list, then moves; a commit
 * that fails midway is finished by the next opening or the next commit. Region reads go through a
 * per-manager cache that also remembers absent regions.
 */
#include "world/world_save_manager.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/folder_entries.hpp"
#include "support/log_capture.hpp"
#include "support/placed_items_metadata.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_thread.hpp"
#include "core/process/worker_process.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/placed_item.hpp"
#include "world/save_files.hpp"
#include "world/world_session.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;
using testing::patterned_snapshot;
using testing::uniform_snapshot;

// Reads the whole file as bytes, so golden JSON text and binary region files compare the same way.
std::string world_save_manager_file_text(const fs::path& path) { return read_file_bytes(path); }

// Truncates the file and writes in binary, so tests can plant exact bytes, broken JSON or an
// invalid UTF-8 byte without newline translation.
void world_save_manager_write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Counts the entries directly in folder, not below it, whose names end with suffix. Used to show
// that no ".tmp" or ".corrupt" entry is left behind.
std::size_t files_ending_in(const fs::path& folder, const std::string& suffix) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().ends_with(suffix) ? 1 : 0;
    }
    return count;
}

// Returns the message of the exception nested inside error by std::throw_with_nested, or an empty
// string when error carries none. Tests can then check the cause apart from the outer message.
std::string cause_of(const std::exception& error) {
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return cause.what();
    }
    return {};
}

// dir_ is declared before manager_, so the temporary saves folder exists when the manager is
// built. Members are destroyed in reverse order, so the folder also outlives the manager.
class WorldSaveManagerTest : public ::testing::Test {
protected:
    // Dereferences what region_file_read_count returns, with no check. The count starts at 0 for a
    // fresh manager and again after reset_world.
    std::int64_t read_count() const { return *manager_.region_file_read_count(); }

    testing::TempDir dir_;
    WorldSaveManager manager_{"Alpha World", CHUNK_SIZE, dir_.path()};
};

// --- folder and world.json ---

TEST_F(WorldSaveManagerTest, ConstructionCreatesTheFolders) {
    // The world folder is the saves root joined with the world name. Construction alone creates
    // regions and mobs but writes no world.json.
    EXPECT_EQ(manager_.world_dir(), dir_.path() / "Alpha World");
    EXPECT_TRUE(fs::is_directory(manager_.regions_dir()));
    EXPECT_TRUE(fs::is_directory(manager_.mobs_dir()));
    EXPECT_FALSE(manager_.world_metadata_exists());
    // Surrounding spaces are trimmed from the name before it is used.
    EXPECT_EQ(WorldSaveManager("  Alpha World ", CHUNK_SIZE, dir_.path()).world_name(), "Alpha World");
}

TEST_F(WorldSaveManagerTest, ConstructionErrors) {
    // The chunk size is checked before the name: "../escape" with size 0 reports the chunk size,
    // so the order of the checks shows in the message.
    try {
        WorldSaveManager("../escape", 0, dir_.path());
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "chunk_size must be greater than zero.");
    }
    // A name that climbs out of the saves folder is refused, and so is an empty name.
    EXPECT_THROW(WorldSaveManager("../escape", CHUNK_SIZE, dir_.path()), ArgumentError);
    EXPECT_THROW(WorldSaveManager("", CHUNK_SIZE, dir_.path()), ArgumentError);
}

TEST_F(WorldSaveManagerTest, NewWorldMetadataGoldenBytes) {
    // The caller's members come first in their own order, then the manager appends format_version,
    // world_name and chunk_size. Indentation is two spaces, 0.0 stays a float, and the file ends
    // in a newline.
    manager_.save_world_metadata(Json{{"seed", 7},
                                      {"generator_version", 1},
                                      {"world_time", 0.0},
                                      {"mob_storage_version", 1},
                                      {"placed_items", Json::array()}});
    EXPECT_EQ(world_save_manager_file_text(manager_.world_metadata_path()),
              "{\n"
              "  \"seed\": 7,\n"
              "  \"generator_version\": 1,\n"
              "  \"world_time\": 0.0,\n"
              "  \"mob_storage_version\": 1,\n"
              "  \"placed_items\": [],\n"
              "  \"format_version\": 2,\n"
              "  \"world_name\": \"Alpha World\",\n"
              "  \"chunk_size\": 16\n"
              "}\n");
    // The write goes through a temporary file, which is gone once the move is made.
    EXPECT_EQ(files_ending_in(manager_.world_dir(), ".tmp"), 0u);
}

TEST_F(WorldSaveManagerTest, JsonRuleAndMemberOrder) {
    // A mapping that holds the manager's members keeps its own order.
    const Json metadata = Json::parse(R"({"chunk_size": 16, "seed": 1, "format_version": 2,
        "world_name": "Alpha World", "world_time": 12.5, "player": {"position": [1.0, 25, -0.5], "name": "Zoë"},
        "tiny": 1e-05, "large": 1e15, "huge": 1e16, "whole": 3.0, "unknown": {}})");
    manager_.save_world_metadata(metadata);
    EXPECT_EQ(world_save_manager_file_text(manager_.world_metadata_path()),
              "{\n"
              "  \"chunk_size\": 16,\n"
              "  \"seed\": 1,\n"
              "  \"format_version\": 2,\n"
              "  \"world_name\": \"Alpha World\",\n"
              "  \"world_time\": 12.5,\n"
              "  \"player\": {\n"
              "    \"position\": [\n"
              "      1.0,\n"
              "      25,\n"
              "      -0.5\n"
              "    ],\n"
              "    \"name\": \"Zo\\u00eb\"\n"
              "  },\n"
              "  \"tiny\": 1e-05,\n"
              "  \"large\": 1000000000000000.0,\n"
              "  \"huge\": 1e+16,\n"
              "  \"whole\": 3.0,\n"
              "  \"unknown\": {}\n"
              "}\n");
    // Loading returns an ordered_json equal to what was saved, member order included. The
    // manager's own members were already present, so they were not appended again.
    EXPECT_EQ(manager_.load_world_metadata(), metadata);
}

TEST_F(WorldSaveManagerTest, SaveRefusesBadMetadataAndWritesNothing) {
    // A later save with a different world_name is refused, because the stored name must be the
    // manager's.
    manager_.save_world_metadata(Json{{"seed", 1}});
    const std::string before = world_save_manager_file_text(manager_.world_metadata_path());
    EXPECT_THROW(manager_.save_world_metadata(Json{{"seed", 2}, {"world_name", "Other"}}), SaveLoadError);
    // NaN cannot be written as JSON; writing null instead would silently drop the world time.
    try {
        // JSON cannot hold NaN. The error names the file, and its cause gives the JSON pointer
        // "/world_time" of the offending value.
        manager_.save_world_metadata(Json{{"world_time", std::nan("")}});
        FAIL();
    } catch (const SaveLoadError& error) {
        EXPECT_EQ(error.what(), "Could not write JSON file: " + manager_.world_metadata_path().string());
        EXPECT_EQ(cause_of(error), "JSON value at '/world_time' is not a finite number.");
    }
    // A refused save leaves the earlier file byte for byte and no temporary behind.
    EXPECT_EQ(world_save_manager_file_text(manager_.world_metadata_path()), before);
    EXPECT_EQ(files_ending_in(manager_.world_dir(), ".tmp"), 0u);
}

TEST_F(WorldSaveManagerTest, LoadValidation) {
    const std::string path = manager_.world_metadata_path().string();
    const std::string tail = R"(, "world_name": "Alpha World", "chunk_size": 16})";
    // Each text must be refused with its exact message. Floats, booleans and strings are not
    // integers. An absent name is shown as None and a number name bare. A boolean mob storage
    // version is shown as True, and invalid UTF-8 counts as invalid JSON.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"format_version": 2.0)" + tail, "World metadata field 'format_version' must be an integer."},
        {R"({"format_version": true)" + tail, "World metadata field 'format_version' must be an integer."},
        {R"({"format_version": "2")" + tail, "World metadata field 'format_version' must be an integer."},
        {R"({"world_name": "Alpha World", "chunk_size": 16})",
         "World metadata field 'format_version' must be an integer."},
        {R"({"format_version": 2, "world_name": "Beta", "chunk_size": 16})",
         "World metadata name mismatch: expected='Alpha World', stored='Beta'."},
        {R"({"format_version": 2, "world_name": 5, "chunk_size": 16})",
         "World metadata name mismatch: expected='Alpha World', stored=5."},
        {R"({"format_version": 2, "chunk_size": 16})",
         "World metadata name mismatch: expected='Alpha World', stored=None."},
        {R"({"format_version": 2, "world_name": "Alpha World", "chunk_size": 16.0})",
         "World metadata field 'chunk_size' must be an integer."},
        {R"({"format_version": 2, "world_name": "Alpha World", "chunk_size": 32})",
         "World metadata chunk size mismatch: expected=16, stored=32."},
        {R"({"format_version": 2, "mob_storage_version": 2)" + tail, "Unsupported mob storage version: 2."},
        {R"({"format_version": 2, "mob_storage_version": true)" + tail, "Unsupported mob storage version: True."},
        {R"([1, 2])", "World metadata must be a JSON object."},
        {R"({"format_version": )", "World metadata is not valid JSON: " + path},
        {"{\"format_version\": 2, \"x\": \"\xff\"}", "World metadata is not valid JSON: " + path},
    };
    // UnsupportedWorldFormatError is caught first, so a case that raised the version error fails
    // the test instead of matching the general SaveLoadError handler.
    for (const auto& [text, message] : cases) {
        world_save_manager_write_text(manager_.world_metadata_path(), text);
        try {
            manager_.load_world_metadata();
            ADD_FAILURE() << text;
        } catch (const UnsupportedWorldFormatError&) {
            ADD_FAILURE() << text;
        } catch (const SaveLoadError& error) {
            EXPECT_EQ(error.what(), message) << text;
        }
    }
    // A null mob_storage_version is accepted and kept as null.
    world_save_manager_write_text(manager_.world_metadata_path(), R"({"format_version": 2, "mob_storage_version": null)" + tail);
    EXPECT_TRUE(manager_.load_world_metadata()["mob_storage_version"].is_null());
    // An older file keeps what the scene reads from it: inline mobs and the weather time.
    const std::string legacy = R"({"seed": 1, "world_time": 5.0, "weather_time": 7.5, "mobs": [{"kind": "pig"}])";
    world_save_manager_write_text(manager_.world_metadata_path(), legacy + R"(, "format_version": 2)" + tail);
    // Members the manager does not know, such as inline mobs and weather_time, come back
    // unchanged.
    EXPECT_EQ(manager_.load_world_metadata(), Json::parse(legacy + R"(, "format_version": 2)" + tail));
}

// Copying or dumping a parsed value recurses once per level: a deep file is refused as it is
// parsed, as any malformed file is, with the depth in the cause.
TEST_F(WorldSaveManagerTest, WorldMetadataNestedDeeperThanTheLimitIsNotValidJson) {
    const std::string path = manager_.world_metadata_path().string();
    // Wraps depth nested arrays in "player". With the root and "player", the document nests depth
    // + 2 levels.
    const auto with_player = [](std::size_t depth) {
        return R"({"format_version": 2, "world_name": "Alpha World", "chunk_size": 16, "player": {"notes": )" +
               std::string(depth, '[') + std::string(depth, ']') + "}}";
    };
    // The root and "player" take two levels.
    for (const std::size_t depth : {std::size_t{50000}, std::size_t(JSON_MAX_NESTING_DEPTH - 1)}) {
        // Worked: depth JSON_MAX_NESTING_DEPTH - 1 nests one level past the limit and is refused,
        // as depth 50000 is, while the text is parsed.
        SCOPED_TRACE(depth);
        world_save_manager_write_text(manager_.world_metadata_path(), with_player(depth));
        // The manager's load and the free read_world_metadata with the manager's validator must
        // both refuse the file in the same way.
        for (const auto& load : {std::function<Json()>([&] { return manager_.load_world_metadata(); }),
                                 std::function<Json()>([&] {
                                     return read_world_metadata(manager_.world_metadata_path(),
                                                                manager_.metadata_validator());
                                 })}) {
            try {
                load();
                ADD_FAILURE() << "loaded";
            } catch (const SaveLoadError& error) {
                EXPECT_STREQ(error.what(), ("World metadata is not valid JSON: " + path).c_str());
                // The cause must begin with the depth message, so find must return position 0.
                EXPECT_EQ(cause_of(error).find(fmt::format("arrays and objects nest deeper than {} levels",
                                                           JSON_MAX_NESTING_DEPTH)),
                          0u)
                    << cause_of(error);
            }
        }
    }
    // Depth JSON_MAX_NESTING_DEPTH - 2 reaches exactly the limit and loads.
    world_save_manager_write_text(manager_.world_metadata_path(), with_player(JSON_MAX_NESTING_DEPTH - 2));
    EXPECT_EQ(manager_.load_world_metadata(), Json::parse(with_player(JSON_MAX_NESTING_DEPTH - 2)));
}

// Metadata for "Alpha World" with the given number of placed item rows, built by the support
// helper.
Json metadata_with_placed_items(std::size_t rows) { return testing::metadata_with_placed_items(rows, "Alpha World"); }

// The largest row count whose world.json, as the game writes it, still fits the cap.
std::size_t placed_items_at_the_cap() { return testing::placed_items_at_the_cap("Alpha World"); }

// The longest commit list the game writes: the chunk saver's largest batch, each chunk in its own
// region at the far end of the 64-bit range, and world.json. Written under the reader's cap and
// read back as a usable list with every move, before its moves are made.
TEST(WorldSaveManagerCommitListTest, TheLongestListTheGameWritesIsUsableUnderTheCap) {
#if defined(__SANITIZE_THREAD__)
    // The commit holds a lock per region, 1,024 here; the sanitizer follows at most 64 held by one
    // thread and stops the process. The other builds run it.
    GTEST_SKIP() << "ThreadSanitizer follows at most 64 locks held by one thread";
#endif
    // Each chunk lands in its own region, so the list holds one move per chunk plus world.json.
    testing::TempDir dir;
    std::optional<PendingSaveCommit> pending;
    std::uintmax_t list_size = 0;
    AtomicReplaceHooks hooks = default_atomic_replace_hooks();
    // Folder and file syncs are skipped, since only the list's size and content matter here.
    hooks.sync_folder = [](const fs::path&) {};
    hooks.sync_file = [](const fs::path&, const std::function<void()>&) {};
    const fs::path world_dir = dir.path() / "Alpha World";
    // Wraps the real move. Right after the list reaches save_commit.json, and only that first
    // time, its size and parsed content are taken, before any region is moved.
    hooks.rename = [&, move = hooks.rename](const fs::path& from, const fs::path& to) {
        const std::error_code error = move(from, to);
        if (!pending && to.filename() == SAVE_COMMIT_FILE_NAME) {
            list_size = fs::file_size(to);
            pending = read_pending_save_commit(world_dir);
        }
        return error;
    };
    WorldSaveManager manager("Alpha World", CHUNK_SIZE, dir.path(), hooks);
    std::vector<ChunkSnapshot> snapshots;
    // Chunks start at the lowest 64-bit coordinate and step REGION_CHUNKS_PER_AXIS along X, so
    // each chunk sits in its own region and every region name has the longest coordinate text.
    // Index 0 is at min, index 1 at min + REGION_CHUNKS_PER_AXIS.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t index = 0; index < SAVE_BATCH_MAX_REQUESTS; ++index) {
        snapshots.push_back(testing::patterned_snapshot(
            {lowest + static_cast<std::int64_t>(index) * REGION_CHUNKS_PER_AXIS, lowest, lowest}, 3));
    }
    manager.commit_chunk_snapshots(snapshots, metadata_with_placed_items(1));
    ASSERT_TRUE(pending);
    EXPECT_LE(list_size, SAVE_COMMIT_MAX_BYTES);
    // Reports the list's size in the test's output record.
    RecordProperty("longest_list_bytes", std::to_string(list_size));
    EXPECT_EQ(pending->invalid_reason, std::nullopt);
    // One move per region plus one move for world.json.
    EXPECT_EQ(pending->moves.size(), SAVE_BATCH_MAX_REQUESTS + 1);
}

// The game never writes a world.json its reader refuses, and a world.json that loads can be
// saved again: the reader judges a file by the size the game writes it at. Only more placed
// items than a world holds fill the cap, so the world's opening refuses such a file.
TEST_F(WorldSaveManagerTest, WorldMetadataIsNeverWrittenLargerThanItsReaderTakes) {
    // at_cap rows fit and one more row does not. The refusal quotes the size of save_json_text,
    // the form the game writes.
    const std::size_t at_cap = placed_items_at_the_cap();
    const Json largest = metadata_with_placed_items(at_cap);
    const Json too_large = metadata_with_placed_items(at_cap + 1);
    const std::string path = manager_.world_metadata_path().string();
    const std::string size_refusal = fmt::format("{} would be {} bytes as the game writes it, larger than {} bytes", path,
                                                 save_json_text(too_large).size(), WORLD_METADATA_MAX_BYTES);

    // Near the cap: saved, loaded, saved again and loaded again.
    manager_.save_world_metadata(largest);
    EXPECT_EQ(manager_.load_world_metadata(), largest);
    // Saving a loaded value again must fit as well, since load and save judge the same written
    // size.
    manager_.save_world_metadata(manager_.load_world_metadata());
    EXPECT_EQ(manager_.load_world_metadata(), largest);
    const std::string saved = world_save_manager_file_text(manager_.world_metadata_path());

    // One row more: both ways of saving refuse before writing anything.
    const std::vector<std::pair<const char*, std::function<void()>>> saves{
        {"save_world_metadata", [&] { manager_.save_world_metadata(too_large); }},
        {"commit_chunk_snapshots",
         [&] { manager_.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 3)}, too_large); }},
    };
    // Both save paths are tried with one row too many.
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        try {
            save();
            ADD_FAILURE() << "saved";
        } catch (const SaveLoadError& error) {
            EXPECT_STREQ(error.what(), ("Could not write JSON file: " + path).c_str());
            EXPECT_EQ(cause_of(error), size_refusal);
        }
        // Compared whole: a diff of two texts of megabytes would take minutes to print.
        EXPECT_TRUE(world_save_manager_file_text(manager_.world_metadata_path()) == saved);
        // The commit's region 0 is not written either, because the size check comes before any
        // region is staged.
        EXPECT_FALSE(fs::exists(manager_.region_file_path({0, 0, 0})));
        EXPECT_EQ(files_ending_in(manager_.world_dir(), ".tmp") + files_ending_in(manager_.regions_dir(), ".tmp"), 0u);
    }

    // The same rows written compactly fit the cap, but would not once saved again: refused on reading.
    const std::string compact = too_large.dump();
    // The compact text fits the cap, but the reader judges the size of the text the game would
    // write, so the file is refused on reading.
    ASSERT_LE(compact.size(), WORLD_METADATA_MAX_BYTES);
    world_save_manager_write_text(manager_.world_metadata_path(), compact);
    try {
        manager_.load_world_metadata();
        ADD_FAILURE() << "loaded";
    } catch (const SaveLoadError& error) {
        EXPECT_STREQ(error.what(), ("Could not read world metadata: " + path).c_str());
        EXPECT_EQ(cause_of(error), size_refusal);
    }
    // The largest value written compactly still loads, since its written form fits the cap.
    world_save_manager_write_text(manager_.world_metadata_path(), largest.dump());
    EXPECT_EQ(manager_.load_world_metadata(), largest);
    // Opening a session refuses it anyway, because at_cap is more placed items than
    // WORLD_PLACED_ITEMS_MAX.
    try {
        WorldSession::load_or_create(manager_, 5);
        ADD_FAILURE() << "opened";
    } catch (const SaveLoadError& error) {
        EXPECT_EQ(std::string(error.what()),
                  fmt::format("World metadata holds {} placed items, more than the {} a world can hold.", at_cap,
                              WORLD_PLACED_ITEMS_MAX));
    }
}

TEST_F(WorldSaveManagerTest, UnsupportedVersionsAndMissingFile) {
    // A missing world.json is a SaveLoadError that names the path.
    try {
        manager_.load_world_metadata();
        FAIL();
    } catch (const SaveLoadError& error) {
        EXPECT_EQ(error.what(), "World metadata file does not exist: " + manager_.world_metadata_path().string());
    }
    // Versions below and above 2 are both refused. The error carries the stored version and the
    // expected one.
    for (const int version : {1, 3}) {
        world_save_manager_write_text(manager_.world_metadata_path(),
                   R"({"format_version": )" + std::to_string(version) + R"(, "world_name": "Alpha World"})");
        try {
            manager_.load_world_metadata();
            FAIL();
        } catch (const UnsupportedWorldFormatError& error) {
            EXPECT_EQ(error.stored_version, version);
            EXPECT_EQ(error.expected_version, 2);
            EXPECT_EQ(error.what(), "Unsupported world format version " + std::to_string(version) + "; expected 2.");
        }
    }
}

TEST_F(WorldSaveManagerTest, ResetMovesTheOldWorldAsideWhole) {
    // Builds a world with metadata, a region, a mob page and a leftover temporary.
    manager_.save_world_metadata(Json{{"seed", 1}});
    manager_.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, 1));
    world_save_manager_write_text(manager_.mobs_dir() / "0.json", "{}");
    world_save_manager_write_text(manager_.world_dir() / "world.json.1.2.tmp", "partial");
    const std::string metadata = world_save_manager_file_text(manager_.world_metadata_path());
    const std::string region = world_save_manager_file_text(manager_.region_file_path({0, 0, 0}));
    fs::path backup;
    // reset_world moves the whole folder to "<world>.format1.bak", with the argument in the
    // suffix. It logs the move and returns the backup path.
    const std::string log = testing::capture_log_output([&] { backup = manager_.reset_world(1); });
    EXPECT_EQ(backup, fs::path(manager_.world_dir().string() + ".format1.bak"));
    EXPECT_NE(log.find("Moved the world folder " + manager_.world_dir().string() + " to " + backup.string()),
              std::string::npos)
        << log;
    EXPECT_EQ(world_save_manager_file_text(backup / "world.json"), metadata);
    EXPECT_EQ(world_save_manager_file_text(backup / "regions" / "0_0_0.npz"), region);
    EXPECT_EQ(world_save_manager_file_text(backup / "mobs" / "0.json"), "{}");

    // The world folder is rebuilt empty, with no temporaries, and the read counter is back at
    // zero.
    EXPECT_FALSE(manager_.world_metadata_exists());
    EXPECT_TRUE(fs::is_empty(manager_.regions_dir()));
    EXPECT_TRUE(fs::is_empty(manager_.mobs_dir()));
    EXPECT_EQ(files_ending_in(manager_.world_dir(), ".tmp"), 0u);
    EXPECT_EQ(read_count(), 0);
    // The cache went with the files.
    EXPECT_FALSE(manager_.load_chunk_snapshot({0, 0, 0}).has_value());
    // A taken backup name is never overwritten.
    EXPECT_EQ(manager_.reset_world(1), fs::path(backup.string() + ".1"));
    // With ".format1.bak" taken, the next backup got ".1" appended and the earlier backup is still
    // whole.
    EXPECT_TRUE(fs::exists(backup / "world.json"));

    // With the world folder gone there is nothing to move, and the reset fails naming the folder.
    fs::remove_all(manager_.world_dir());
    try {
        manager_.reset_world(1);
        FAIL();
    } catch (const SaveLoadError& error) {
        EXPECT_EQ(error.what(), "Could not reset world save: " + manager_.world_dir().string());
    }
}

// A process that has ended: its id names no running process (until the system reuses it).
long long ended_process_id() {
    // Forks a child that leaves at once through _Exit, which skips exit handlers and test teardown
    // in the child. waitpid reaps it, so its id no longer names a running process.
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(WorldSaveManagerOpenTest, OpeningRemovesEveryLeftoverOfItsWorldAndNothingElse) {
    testing::TempDir dir;
    const fs::path world = dir.path() / "World";
    const fs::path other_world = dir.path() / "Other";
    // An ended child, this process and its parent all appear among the removed names, so the pid
    // in a leftover's name does not decide whether it is removed.
    const std::string dead = std::to_string(ended_process_id());
    // In a pid namespace a killed run had the very pid this run has.
    const std::string own = std::to_string(::getpid());
    const std::string live = std::to_string(::getppid());
    // Exactly the temporaries of the files the game writes in each folder.
    const std::vector<std::string> removed{"world.json." + dead + ".7.tmp",
                                           "save_commit.json." + own + ".3.tmp",
                                           "regions/0_0_0.npz." + dead + ".8.tmp",
                                           "regions/-12_3_-4.npz." + own + ".1.tmp",
                                           "mobs/3.json." + dead + ".9.tmp",
                                           "mobs/0.json." + live + ".2.tmp"};
    // Each kept name breaks the leftover pattern in some way: it is not a file the game writes in
    // that folder, has a non-numeric part, puts world.json inside regions, or has a suffix after
    // the written name. Others have a leading zero or plus sign, the wrong number of coordinates,
    // a negative page, or text after ".tmp".
    const std::vector<std::string> kept{"notes.tmp",
                                        "regions/a." + dead + ".x.tmp",
                                        "mobs/" + dead + ".1.tmp",
                                        "regions/0_0_0.npz",
                                        "thesis.2024.12.tmp",
                                        "session.lock." + own + ".1.tmp",
                                        "regions/world.json." + own + ".1.tmp",
                                        "regions/0_0_0.npz.corrupt." + own + ".1.tmp",
                                        "regions/01_0_0.npz." + own + ".1.tmp",
                                        "regions/+1_0_0.npz." + own + ".1.tmp",
                                        "regions/0_0.npz." + own + ".1.tmp",
                                        "regions/0_0_0_0.npz." + own + ".1.tmp",
                                        "mobs/-1.json." + own + ".1.tmp",
                                        "mobs/07.json." + own + ".1.tmp",
                                        "mobs/3.json.bak." + own + ".1.tmp",
                                        "world.json.1." + own + ".tmp.old"};
    // A leftover of another world lies outside this world's folder and stays.
    const fs::path other_leftover = other_world / ("world.json." + live + ".3.tmp");
    fs::create_directories(world / "regions");
    fs::create_directories(world / "mobs");
    fs::create_directories(other_world);
    for (const auto& names : {removed, kept}) {
        for (const auto& name : names) {
            world_save_manager_write_text(world / name, "partial");
        }
    }
    world_save_manager_write_text(other_leftover, "partial");
    // Judged as the entries they are: a link and a folder of an own name go too.
    const std::vector<std::string> removed_entries{"regions/2_0_0.npz." + own + ".1.tmp", "mobs/5.json." + own + ".1.tmp"};
    // A link and a folder that carry leftover names are removed as entries. The link is not
    // followed, so the other world it points at survives.
    fs::create_symlink(other_world, world / removed_entries[0]);
    fs::create_directories(world / removed_entries[1] / "inner");
    WorldSaveManager manager("World", CHUNK_SIZE, dir.path());
    for (const auto& names : {removed, removed_entries}) {
        for (const auto& name : names) {
            // symlink_status checks the entry itself, so a removed link is not mistaken for its
            // surviving target.
            EXPECT_FALSE(fs::exists(fs::symlink_status(world / name))) << name;
        }
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(world / name)) << name;
    }
    EXPECT_TRUE(fs::exists(other_leftover));

    // A second manager of this process shares the lock and leaves its writers' files alone.
    const fs::path in_progress = world / ("world.json." + own + ".5.tmp");
    // Written after the first opening, with this process's pid. A second manager in the same
    // process must leave it in place.
    world_save_manager_write_text(in_progress, "partial");
    WorldSaveManager again("World", CHUNK_SIZE, dir.path());
    EXPECT_TRUE(fs::exists(in_progress));
}

// What a second game process says when it opens the world.
std::string open_in_another_process(const fs::path& save_root, const std::string& world_name) {
    // Starts a worker running the "test-open-world" job with the saves root and the world name.
    // Returns the string it replies: a refusal message or "opened".
    WorkerProcess other("test-open-world");
    other.send(MessageWriter().write_string(save_root.string()).write_string(world_name).to_message(message_type::JOB));
    const Message reply = other.receive();
    MessageReader reader(reply.payload);
    return reader.read_string();
}

TEST(WorldSaveManagerOpenTest, ASecondGameIsRefusedTheWorldAndWritesNothing) {
    testing::TempDir dir;
    std::string refusal;
    // A leftover named with an ended pid, which an opening that is let in would remove.
    const fs::path leftover = dir.path() / "World" / ("world.json." + std::to_string(ended_process_id()) + ".1.tmp");
    {
        WorldSaveManager first("World", CHUNK_SIZE, dir.path());
        first.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, 1));
        world_save_manager_write_text(leftover, "partial");
        // The other process is refused while first is open, and the leftover stays, so the refusal
        // comes before any cleanup.
        refusal = open_in_another_process(dir.path(), "World");
        // Nothing was written by the refused game, and the first one goes on saving.
        EXPECT_TRUE(fs::exists(leftover));
        first.save_chunk_snapshot(patterned_snapshot({1, 0, 0}, 2));
        EXPECT_EQ(first.load_chunk_snapshot({1, 0, 0}), patterned_snapshot({1, 0, 0}, 2));
        // The same game may open its own world again.
        EXPECT_EQ(WorldSaveManager("World", CHUNK_SIZE, dir.path()).load_chunk_snapshot({0, 0, 0}),
                  patterned_snapshot({0, 0, 0}, 1));
    }
    EXPECT_EQ(refusal, "The world folder " + (dir.path() / "World").string() +
                           " is in use by another running game; close it first.");
    // Once first is closed, the other process opens the world and its opening removes the
    // leftover.
    EXPECT_EQ(open_in_another_process(dir.path(), "World"), "opened");
    EXPECT_FALSE(fs::exists(leftover));
}

// How a world folder from elsewhere may fake one of its own entries.
enum class FakeEntry { LinkToOtherWorld, LinkOutside, DanglingLink, File, Folder, Fifo };

// Replaces whatever is at path with the given kind of entry. A link to the other world points at
// its entry of the same name when that exists, and at its world.json otherwise. A dangling link
// points at a name in outside that is never created.
void make_fake_entry(const fs::path& path, FakeEntry kind, const fs::path& other_world, const fs::path& outside) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    switch (kind) {
    case FakeEntry::LinkToOtherWorld:
        fs::create_symlink(fs::exists(other_world / path.filename()) ? other_world / path.filename()
                                                                     : other_world / "world.json",
                           path);
        break;
    case FakeEntry::LinkOutside:
        fs::create_symlink(outside, path);
        break;
    case FakeEntry::DanglingLink:
        fs::create_symlink(outside / "created", path);
        break;
    case FakeEntry::File:
        world_save_manager_write_text(path, "{}");
        break;
    case FakeEntry::Folder:
        fs::create_directory(path);
        break;
    case FakeEntry::Fifo:
        // ASSERT_EQ in a void helper returns only from this function, and the caller's test goes
        // on.
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    }
}

// The world's own parts are judged as the entries they are: a link is never followed, so that
// opening a world cannot remove, rename or create files of another world or outside the saves.
TEST(WorldSaveManagerOpenTest, EntriesThatAreNotWhatTheyClaimAreRefusedWithNothingChanged) {
    testing::TempDir saves;
    testing::TempDir outside;
    const fs::path world = saves / "World";
    const fs::path other = saves / "Other";
    {
        // The other world gets real regions and a real world.json, so links into it reach real
        // files.
        WorldSaveManager other_manager("Other", CHUNK_SIZE, saves.path());
        other_manager.commit_chunk_snapshots(
            std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)}, Json{{"seed", 1}});
    }
    // What an opening through a link would remove as a leftover, or move aside as corrupt.
    world_save_manager_write_text(other / "regions" / "0_0_0.npz.1.2.tmp", "another game's in-flight file");
    world_save_manager_write_text(other / "mobs" / "3.json.1.2.tmp", "another game's in-flight file");
    // The outside folder gets a leftover-shaped name and a region-shaped name, which an opening
    // through a link could remove or move aside.
    world_save_manager_write_text(outside / "thesis.2024.12.tmp", "the player's own");
    world_save_manager_write_text(outside / "0_0_0.npz", "the player's own");
    struct Case {
        const char* entry;
        FakeEntry kind;
    };
    std::vector<Case> cases;
    // regions and mobs are folders, so they are faked as links, a plain file or a FIFO. The three
    // files below are faked as links, a folder or a FIFO.
    for (const char* folder : {"regions", "mobs"}) {
        for (const FakeEntry kind : {FakeEntry::LinkToOtherWorld, FakeEntry::LinkOutside, FakeEntry::DanglingLink,
                                     FakeEntry::File, FakeEntry::Fifo}) {
            cases.push_back({folder, kind});
        }
    }
    for (const char* file : {"world.json", "save_commit.json", "session.lock"}) {
        for (const FakeEntry kind :
             {FakeEntry::LinkToOtherWorld, FakeEntry::DanglingLink, FakeEntry::Folder, FakeEntry::Fifo}) {
            cases.push_back({file, kind});
        }
    }
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.entry) + " kind " + std::to_string(static_cast<int>(row.kind)));
        // Each row starts from a fresh world with a saved world.json, and that manager is closed
        // before the entry is faked.
        fs::remove_all(world);
        {
            WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
            manager.save_world_metadata(Json{{"seed", 2}});
        }
        make_fake_entry(world / row.entry, row.kind, other, outside.path());
        const auto saves_before = testing::folder_entries(saves.path());
        const auto outside_before = testing::folder_entries(outside.path());
        const std::string folder_message = "must be a plain folder, not a link or another kind of entry: ";
        const std::string file_message = "must be a regular file, not a link, a folder or another kind of entry: ";
        // The expected message depends on whether the entry should be a folder or a regular file.
        const bool folder = std::string_view(row.entry) == "regions" || std::string_view(row.entry) == "mobs";
        try {
            WorldSaveManager("World", CHUNK_SIZE, saves.path());
            ADD_FAILURE() << "opened";
        } catch (const SaveLoadError& error) {
            EXPECT_EQ(error.what(), "World folder entry '" + std::string(row.entry) + "' " +
                                        (folder ? folder_message : file_message) + (world / row.entry).string());
        }
        // The opening is refused with nothing changed, in the saves folder and outside alike.
        EXPECT_EQ(testing::folder_entries(saves.path()), saves_before);
        EXPECT_EQ(testing::folder_entries(outside.path()), outside_before);
    }
    // The world folder's own entry the same way: no world is opened or created through it.
    fs::remove_all(world);
    fs::create_directory(outside / "kept elsewhere");
    const std::vector<std::pair<const char*, std::function<void()>>> world_entries{
        {"link to a folder outside", [&] { fs::create_directory_symlink(outside / "kept elsewhere", world); }},
        {"link to another world", [&] { fs::create_directory_symlink(other, world); }},
        {"dangling link", [&] { fs::create_directory_symlink(outside / "created", world); }},
        {"file", [&] { make_fake_entry(world, FakeEntry::File, other, outside.path()); }},
        {"fifo", [&] { make_fake_entry(world, FakeEntry::Fifo, other, outside.path()); }},
    };
    for (const auto& [name, make_world_entry] : world_entries) {
        SCOPED_TRACE(name);
        // fs::remove takes away the link or file itself, never a link's target.
        fs::remove(world);
        make_world_entry();
        const auto saves_before = testing::folder_entries(saves.path());
        const auto outside_before = testing::folder_entries(outside.path());
        try {
            WorldSaveManager("World", CHUNK_SIZE, saves.path());
            ADD_FAILURE() << "opened";
        } catch (const SaveLoadError& error) {
            // The world folder entry has its own message, which names no entry inside it.
            EXPECT_EQ(error.what(), "World folder " + world.string() +
                                        " must be a plain folder, not a link or another kind of entry.");
        }
        EXPECT_EQ(testing::folder_entries(saves.path()), saves_before);
        EXPECT_EQ(testing::folder_entries(outside.path()), outside_before);
    }
    // The saves folder is the player's setting: one that is a link still opens its worlds.
    fs::remove(world);
    // A saves root reached through a link still opens and saves, because only the world's own
    // entries are judged.
    fs::create_directory_symlink(saves.path(), outside / "saves elsewhere");
    {
        WorldSaveManager manager("World", CHUNK_SIZE, outside / "saves elsewhere");
        manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 3), patterned_snapshot({4, 0, 0}, 4)},
                                       Json{{"seed", 2}});
    }
    WorldSaveManager reopened("World", CHUNK_SIZE, outside / "saves elsewhere");
    EXPECT_EQ(reopened.load_chunk_snapshot({4, 0, 0}), patterned_snapshot({4, 0, 0}, 4));
    // symlink_status shows that regions is a real folder, not a link, inside the world reached
    // through the linked root.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(world / "regions")));
}

TEST(WorldSaveManagerOpenTest, SavesSyncTheirFolderAfterTheLastFile) {
    testing::TempDir dir;
    std::vector<fs::path> synced;
    std::vector<bool> files_were_there;
    // Filled in after construction, because the hook is handed to the constructor. The hook reads
    // region paths through it when a folder is synced.
    WorldSaveManager* manager = nullptr;
    auto hooks = default_atomic_replace_hooks();
    hooks.sync_folder = [&](const fs::path& folder) {
        synced.push_back(folder);
        // Records whether both region files are in place at the moment of the sync.
        files_were_there.push_back(fs::exists(manager->region_file_path({0, 0, 0})) &&
                                   fs::exists(manager->region_file_path({1, 0, 0})));
        // Still does the real folder sync after recording.
        sync_folder_entries(folder);
    };
    WorldSaveManager opened("World", CHUNK_SIZE, dir.path(), hooks);
    manager = &opened;
    opened.save_world_metadata(Json{{"seed", 1}});
    // One world.json save syncs the world folder once.
    EXPECT_EQ(synced, std::vector<fs::path>{opened.world_dir()});
    synced.clear();
    files_were_there.clear();
    const std::vector<ChunkSnapshot> batch{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)};
    // Chunks 0 and 4 lie in regions 0_0_0 and 1_0_0. The batch syncs regions once, after both
    // files are written.
    opened.save_region_chunk_snapshots(batch);
    EXPECT_EQ(synced, std::vector<fs::path>{opened.regions_dir()});
    EXPECT_EQ(files_were_there, std::vector<bool>{true});
}

// Chunks and world.json in one commit: a process that dies after the list of moves is saved is
// finished by the next opening; one that dies before leaves the old files only.
TEST(WorldSaveManagerCommitTest, AnInterruptedCommitEndsWhollyDoneOrWhollyUndone) {
    testing::TempDir dir;
    const fs::path world = dir.path() / "World";
    // Counts leftover temporaries in the world folder and in its regions.
    const auto tmp_files = [&] { return files_ending_in(world, ".tmp") + files_ending_in(world / "regions", ".tmp"); };
    {
        WorldSaveManager manager("World", CHUNK_SIZE, dir.path());
        manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)},
                                       Json{{"seed", 3}});
        EXPECT_EQ(manager.load_chunk_snapshot({4, 0, 0}), patterned_snapshot({4, 0, 0}, 2));
        EXPECT_EQ(manager.load_world_metadata().at("world_name"), "World");
        EXPECT_FALSE(fs::exists(world / SAVE_COMMIT_FILE_NAME));
        EXPECT_EQ(tmp_files(), 0u);
    }
    // Builds hooks whose move fails with an I/O error for every target that fails picks, and moves
    // normally otherwise.
    const auto failing_moves = [](std::function<bool(const fs::path& to)> fails) {
        auto hooks = default_atomic_replace_hooks();
        hooks.rename = [fails, real = hooks.rename](const fs::path& from, const fs::path& to) {
            return fails(to) ? std::make_error_code(std::errc::io_error) : real(from, to);
        };
        return hooks;
    };
    const std::vector commit{patterned_snapshot({0, 0, 0}, 5), patterned_snapshot({4, 0, 0}, 6)};
    {
        // Dies before its list: nothing of it is seen, its temporary files go.
        WorldSaveManager manager("World", CHUNK_SIZE, dir.path(),
                                 failing_moves([](const fs::path& to) { return to.filename() == SAVE_COMMIT_FILE_NAME; }));
        // The list's own move fails, so no region or world.json move has happened. Chunks and seed
        // are the old ones, and the staged files are removed.
        EXPECT_THROW(manager.commit_chunk_snapshots(commit, Json{{"seed", 4}}), SaveLoadError);
        EXPECT_EQ(manager.load_chunk_snapshot({0, 0, 0}), patterned_snapshot({0, 0, 0}, 1));
        EXPECT_EQ(manager.load_world_metadata().at("seed"), 3);
        EXPECT_EQ(tmp_files(), 0u);
    }
    {
        // Dies after the first move: the first region is new, the rest old.
        int moves = 0;
        // moves counts every move except the list's. The first region move succeeds and the second
        // one fails.
        WorldSaveManager manager("World", CHUNK_SIZE, dir.path(), failing_moves([&](const fs::path& to) {
                                     return to.filename() != SAVE_COMMIT_FILE_NAME && ++moves > 1;
                                 }));
        EXPECT_THROW(manager.commit_chunk_snapshots(commit, Json{{"seed", 4}}), SaveLoadError);
        // world.json is moved last, so it still holds seed 3, and the list stays for the next
        // opening.
        EXPECT_EQ(manager.load_world_metadata().at("seed"), 3);
        EXPECT_TRUE(fs::exists(world / SAVE_COMMIT_FILE_NAME));
    }
    std::optional<WorldSaveManager> reopened;
    // The opening finishes the list: both regions and world.json are new, and the list and
    // temporaries are gone.
    reopened.emplace("World", CHUNK_SIZE, dir.path());
    EXPECT_EQ(reopened->load_chunk_snapshot({0, 0, 0}), patterned_snapshot({0, 0, 0}, 5));
    EXPECT_EQ(reopened->load_chunk_snapshot({4, 0, 0}), patterned_snapshot({4, 0, 0}, 6));
    EXPECT_EQ(reopened->load_world_metadata().at("seed"), 4);
    EXPECT_FALSE(fs::exists(world / SAVE_COMMIT_FILE_NAME));
    EXPECT_EQ(tmp_files(), 0u);
}

// Durable in order: each staged file synced, then the folders holding them, and only then the
// list that makes them the save; the moves wait for the list's own folder sync.
TEST(WorldSaveManagerCommitTest, TheListIsPlacedOnlyAfterTheStagedFilesAndTheirFoldersAreSynced) {
    testing::TempDir dir;
    std::vector<std::string> events;
    auto hooks = default_atomic_replace_hooks();
    // sync_file receives the real sync as a callback. Calling it first means each recorded event
    // marks a finished sync.
    hooks.sync_file = [&](const fs::path& file, const std::function<void()>& sync) {
        sync();
        events.push_back("sync " + file.filename().string());
    };
    hooks.sync_folder = [&](const fs::path& folder) {
        sync_folder_entries(folder);
        events.push_back("sync folder " + folder.filename().string());
    };
    hooks.rename = [&, real = hooks.rename](const fs::path& from, const fs::path& to) {
        events.push_back("move to " + to.filename().string());
        return real(from, to);
    };
    WorldSaveManager manager("World", CHUNK_SIZE, dir.path(), hooks);
    events.clear();
    manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)},
                                   Json{{"seed", 3}});
    // staged(name) gives the expected event for the temporary of name; only the file name is
    // recorded.
    const auto staged = [](const std::string& name) { return "sync " + temporary_save_path(name).string(); };
    // Expected order: the three staged files are synced, then the regions and world folders. Next
    // the list is staged, synced and moved, and its folder synced. Then come the three moves and a
    // last sync of each folder.
    EXPECT_EQ(events, (std::vector<std::string>{staged("0_0_0.npz"), staged("1_0_0.npz"), staged("world.json"),
                                                "sync folder regions", "sync folder World",
                                                staged("save_commit.json"), "move to save_commit.json",
                                                "sync folder World", "move to 0_0_0.npz", "move to 1_0_0.npz",
                                                "move to world.json", "sync folder regions", "sync folder World"}));
}

// Nobody else may touch a live commit's staged files: one that is gone fails the commit. Seen
// before the first move, the commit is dropped and the old save stays whole; after a move, the
// list stays for the next opening.
TEST(WorldSaveManagerCommitTest, AStagedFileLostAfterTheListFailsTheCommitAndNeverSplitsASaveThatWasWhole) {
    struct Case {
        std::string lost;  // relative to the world folder
        // The move after which it is lost; empty: lost right after its own sync.
        std::string lost_after_move_to;
        bool first_region_moved;
        // A commit of world.json alone moves its one file without a list.
        bool with_chunks = true;
    };
    // The rows are: a region or world.json lost after the list is placed but before any move, a
    // region lost after region 0 moved, and world.json alone lost right after its own sync.
    const std::vector<Case> cases{
        {"regions/1_0_0.npz", "save_commit.json", false},
        {"world.json", "save_commit.json", false},
        {"regions/1_0_0.npz", "0_0_0.npz", true},
        {"world.json", "", false, false},
    };
    for (const auto& [lost_target, lost_after_move_to, first_region_moved, with_chunks] : cases) {
        SCOPED_TRACE(lost_target + (lost_after_move_to.empty() ? " lost after its sync"
                                                               : " lost after the move to " + lost_after_move_to));
        testing::TempDir dir;
        const fs::path world = dir.path() / "World";
        // A first commit gives known old contents for world.json and both regions.
        WorldSaveManager("World", CHUNK_SIZE, dir.path())
            .commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)},
                                    Json{{"seed", 3}});
        const std::vector<std::string> files{"world.json", "regions/0_0_0.npz", "regions/1_0_0.npz"};
        std::vector<std::string> before;
        for (const auto& file : files) {
            before.push_back(world_save_manager_file_text(world / file));
        }
        // The staged temporary of the lost target, which a hook removes at the chosen moment.
        const fs::path lost = temporary_save_path(world / lost_target);
        auto hooks = default_atomic_replace_hooks();
        // Removes the staged file right after the move to lost_after_move_to.
        hooks.rename = [&, real = hooks.rename](const fs::path& from, const fs::path& to) {
            const std::error_code error = real(from, to);
            if (to.filename() == lost_after_move_to) {
                fs::remove(lost);
            }
            return error;
        };
        hooks.sync_file = [&](const fs::path& file, const std::function<void()>& sync) {
            sync();
            // With no move named, removes the file right after its own sync.
            if (lost_after_move_to.empty() && file == lost) {
                fs::remove(lost);
            }
        };
        const std::vector<ChunkSnapshot> chunks =
            with_chunks ? std::vector{patterned_snapshot({0, 0, 0}, 5), patterned_snapshot({4, 0, 0}, 6)}
                        : std::vector<ChunkSnapshot>{};
        {
            WorldSaveManager manager("World", CHUNK_SIZE, dir.path(), hooks);
            try {
                manager.commit_chunk_snapshots(chunks, Json{{"seed", 4}});
                ADD_FAILURE() << "no error";
            } catch (const SaveLoadError& error) {
                const std::string kind =
                    lost_target == "world.json" ? "Could not write JSON file: " : "Could not write region file: ";
                // The outer error names the target. Its cause is a no_such_file_or_directory
                // system_error that names the temporary.
                EXPECT_EQ(error.what(), kind + (world / lost_target).string());
                try {
                    std::rethrow_if_nested(error);
                    ADD_FAILURE() << "no cause";
                } catch (const std::system_error& cause) {
                    EXPECT_EQ(cause.code(), std::errc::no_such_file_or_directory);
                    EXPECT_TRUE(std::string(cause.what()).starts_with("Staged file is missing: " + lost.string()))
                        << cause.what();
                }
            }
            // Lost before any move, the commit is dropped whole; once a move is made, the list
            // stays so that the next opening finishes what is left of it.
            EXPECT_EQ(fs::exists(world / SAVE_COMMIT_FILE_NAME), first_region_moved);
            for (std::size_t i = 0; i < files.size(); ++i) {
                const bool moved = first_region_moved && files[i] == "regions/0_0_0.npz";
                // Only region 0 changes, and only when its move happened before the loss.
                EXPECT_EQ(world_save_manager_file_text(world / files[i]) != before[i], moved) << files[i];
            }
        }
        // Any later opening ends with no list and no temporaries. When no move was made, every
        // file keeps its old content.
        WorldSaveManager reopened("World", CHUNK_SIZE, dir.path());
        EXPECT_FALSE(fs::exists(world / SAVE_COMMIT_FILE_NAME));
        EXPECT_EQ(files_ending_in(world, ".tmp") + files_ending_in(world / "regions", ".tmp"), 0u);
        if (!first_region_moved) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(world_save_manager_file_text(world / files[i]), before[i]) << files[i];
            }
        }
    }
}

// A commit that fails after moving region 0 leaves its other moves to the same manager's next
// commit, which makes them first: region 0's staged file, already moved, counts as moved, and
// the merge of another chunk of region 1 (and the reads after it) take region 1 as the finished
// move left it, not as the failed commit found it. A read between the two commits (the loader
// threads') sees the disk as it is and must not leave that view behind either.
TEST(WorldSaveManagerCommitTest, TheNextCommitAfterAFailedOneKeepsEveryEditOfBoth) {
    for (const bool read_between : {false, true}) {
        SCOPED_TRACE(read_between ? "read between the commits" : "nothing read between");
        testing::TempDir dir;
        bool refuse_region_1 = false;
        auto hooks = default_atomic_replace_hooks();
        // Refuses one move to region 1, then clears the flag so the next commit's moves go
        // through.
        hooks.rename = [&, real = hooks.rename](const fs::path& from, const fs::path& to) {
            if (refuse_region_1 && to.filename() == "1_0_0.npz") {
                refuse_region_1 = false;
                return std::make_error_code(std::errc::io_error);
            }
            return real(from, to);
        };
        WorldSaveManager manager("World", CHUNK_SIZE, dir.path(), hooks);
        // Chunk 0 is in region 0, chunks 4 and 5 share region 1, and region 2 has no file.
        manager.commit_chunk_snapshots(
            std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2), patterned_snapshot({5, 0, 0}, 3)},
            Json{{"seed", 3}});
        // This manager now remembers that region 2 is absent.
        EXPECT_FALSE(manager.load_chunk_snapshot({8, 0, 0})) << "region 2 is known to be missing";

        refuse_region_1 = true;
        // Region 0 is moved, then region 1's move fails. Region 2 and world.json are still staged,
        // and the list stays.
        EXPECT_THROW(manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 5),
                                                                patterned_snapshot({4, 0, 0}, 6),
                                                                patterned_snapshot({8, 0, 0}, 7)},
                                                    Json{{"seed", 4}}),
                     SaveLoadError);
        if (read_between) {
            // The disk between the two commits: region 0 moved, regions 1 and 2 not yet.
            EXPECT_EQ(manager.load_chunk_snapshot({0, 0, 0}), patterned_snapshot({0, 0, 0}, 5));
            // Region 1 still holds generation 2 of chunk 4, and region 2 is still missing.
            EXPECT_EQ(manager.load_chunk_snapshot({4, 0, 0}), patterned_snapshot({4, 0, 0}, 2));
            EXPECT_FALSE(manager.load_chunk_snapshot({8, 0, 0}));
        }
        // The failed list is finished first. Chunk 5 is then merged into region 1 as that
        // finishing left it, so chunk 4's generation 6 survives the merge.
        EXPECT_NO_THROW(manager.commit_chunk_snapshots(std::vector{patterned_snapshot({5, 0, 0}, 8)}, Json{{"seed", 5}}))
            << "region 0's staged file, moved by the failed commit, counts as moved";

        // The newest of every chunk: 5, 6 and 7 from the failed commit, and 8 from the last one.
        const std::vector<ChunkSnapshot> newest{patterned_snapshot({0, 0, 0}, 5), patterned_snapshot({4, 0, 0}, 6),
                                                patterned_snapshot({5, 0, 0}, 8), patterned_snapshot({8, 0, 0}, 7)};
        // A second manager reads the disk with no cache, to compare with what the committing
        // manager serves.
        WorldSaveManager reader("World", CHUNK_SIZE, dir.path());
        for (const ChunkSnapshot& chunk : newest) {
            EXPECT_EQ(manager.load_chunk_snapshot(chunk.coord), chunk) << "the committing manager";
            EXPECT_EQ(reader.load_chunk_snapshot(chunk.coord), chunk) << "the disk";
        }
        EXPECT_EQ(reader.load_world_metadata().at("seed"), 5);
        EXPECT_FALSE(fs::exists(manager.world_dir() / SAVE_COMMIT_FILE_NAME));
    }
}

// The next commit's finishing of a failed one can fail too, after it moved a region: a read
// between the two commits cached that region as it was before the move, and the manager must
// not keep serving it (a reload would bring back the older chunk, and the next commit's merge
// would save that older chunk over the newer one).
TEST(WorldSaveManagerCommitTest, AFinishingThatFailsAfterMovingARegionLeavesNoStaleRegionCached) {
    testing::TempDir dir;
    std::string refused;
    auto hooks = default_atomic_replace_hooks();
    // Refuses one move to the named target, then clears the name.
    hooks.rename = [&, real = hooks.rename](const fs::path& from, const fs::path& to) {
        if (!refused.empty() && to.filename() == refused) {
            refused.clear();
            return std::make_error_code(std::errc::io_error);
        }
        return real(from, to);
    };
    WorldSaveManager manager("World", CHUNK_SIZE, dir.path(), hooks);
    manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2),
                                               patterned_snapshot({5, 0, 0}, 3)},
                                   Json{{"seed", 3}});

    // Region 0 moved, region 1 and world.json left for the next commit to finish.
    refused = "1_0_0.npz";
    // Region 0 is moved, and region 1 and world.json are left staged.
    EXPECT_THROW(manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 5), patterned_snapshot({4, 0, 0}, 6)},
                                                Json{{"seed", 4}}),
                 SaveLoadError);
    // A loader's read between: region 1 as the disk holds it now, before its move.
    ASSERT_EQ(manager.load_chunk_snapshot({4, 0, 0}), patterned_snapshot({4, 0, 0}, 2));

    // The finishing moves region 1, then fails on world.json: the commit fails before its own work.
    refused = "world.json";
    // This commit first finishes the old list: region 1 moves and world.json is refused, so the
    // commit fails before staging its own chunk.
    EXPECT_THROW(manager.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 7)}, Json{{"seed", 5}}),
                 SaveLoadError);
    // The region read before the move is not served again. The load gives the moved region's
    // generation 6.
    EXPECT_EQ(manager.load_chunk_snapshot({4, 0, 0}), patterned_snapshot({4, 0, 0}, 6)) << "a reload serves the moved region";

    // An edit of region 1's other chunk merges into the moved region, keeping its newer chunk.
    EXPECT_NO_THROW(manager.commit_chunk_snapshots(std::vector{patterned_snapshot({5, 0, 0}, 8)}, Json{{"seed", 6}}));
    // Disk and manager agree on every chunk's newest generation and on seed 6.
    WorldSaveManager reader("World", CHUNK_SIZE, dir.path());
    for (const ChunkSnapshot& chunk : {patterned_snapshot({0, 0, 0}, 5), patterned_snapshot({4, 0, 0}, 6),
                                       patterned_snapshot({5, 0, 0}, 8)}) {
        EXPECT_EQ(manager.load_chunk_snapshot(chunk.coord), chunk) << "the committing manager";
        EXPECT_EQ(reader.load_chunk_snapshot(chunk.coord), chunk) << "the disk";
    }
    EXPECT_EQ(reader.load_world_metadata().at("seed"), 6);
    EXPECT_FALSE(fs::exists(manager.world_dir() / SAVE_COMMIT_FILE_NAME));
}

// A list names only world.json and the region files the game writes, each from its own
// temporary name; any other row (a NUL byte, a backslash, another spelling of a region) makes
// the whole list untrusted.
TEST(WorldSaveManagerCommitTest, AListNamingOtherFilesIsMovedAsideUnused) {
    testing::TempDir dir;
    const fs::path world = dir.path() / "World";
    const fs::path list_path = world / SAVE_COMMIT_FILE_NAME;
    fs::create_directories(world / "regions");
    // One row of a list: where a staged file is, and where it is moved to.
    const auto row = [](const std::string& from, const std::string& to) {
        return Json{{"from", from}, {"to", to}};
    };
    // A NUL byte inside a region name.
    const std::string nul_in_name = std::string("regions/0_0") + '\0' + "_0.npz";
    // Each row is refused for its own reason. Reasons include climbing out of the world, a
    // non-numeric or negative number part, a double ".tmp", a file the game does not write, a NUL
    // byte, backslashes, a leading zero or plus sign, a region moved to world.json, a subfolder, a
    // "./" prefix, a second row for world.json, a missing "to" and a non-string "from".
    const std::vector<Json> rows{
        row("../outside.1.2.tmp", "../outside"),
        row("regions/0_0_0.npz.1.x.tmp", "regions/0_0_0.npz"),
        row("regions/0_0_0.npz.-1.2.tmp", "regions/0_0_0.npz"),
        row("regions/0_0_0.npz.1.2.tmp.tmp", "regions/0_0_0.npz"),
        row("session.lock.1.2.tmp", "session.lock"),
        row(nul_in_name + ".1.2.tmp", nul_in_name),
        row(std::string("world.json.1.2.tmp\0", 19), "world.json"),
        row("regions/..\\..\\outside.npz.1.2.tmp", "regions/..\\..\\outside.npz"),
        row("regions\\0_0_0.npz.1.2.tmp", "regions\\0_0_0.npz"),
        row("..\\outside.1.2.tmp", "..\\outside"),
        row("regions/00_0_0.npz.1.2.tmp", "regions/00_0_0.npz"),
        row("regions/+1_0_0.npz.1.2.tmp", "regions/+1_0_0.npz"),
        row("regions/0_0_0.npz.1.2.tmp", "world.json"),
        row("regions/sub/0_0_0.npz.1.2.tmp", "regions/sub/0_0_0.npz"),
        row("./world.json.1.2.tmp", "./world.json"),
        // A commit writes each file once: a second row for a target is no commit's.
        row("world.json.1.3.tmp", "world.json"),
        Json{{"from", "world.json.1.2.tmp"}},
        Json{{"from", 1}, {"to", "world.json"}},
    };
    // Whole lists: "moves" as an object, an array root, text that is not JSON, and two temporaries
    // for one region.
    std::vector<std::string> lists{
        R"({"moves": {}})", R"([])", "not json",
        Json{{"moves", {row("regions/0_0_0.npz.1.2.tmp", "regions/0_0_0.npz"),
                        row("regions/0_0_0.npz.1.3.tmp", "regions/0_0_0.npz"), row("world.json.1.2.tmp", "world.json")}}}
            .dump()};
    // Every bad row follows a good world.json row, so the usable row before it is not moved
    // either.
    for (const Json& bad : rows) {
        // A bad row after a good one: no move of the list is made.
        lists.push_back(Json{{"moves", {row("world.json.1.2.tmp", "world.json"), bad}}}.dump());
    }
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        // Clears the list set aside earlier, so each case is moved to the base ".invalid" name.
        fs::remove(world / "save_commit.json.invalid");
        world_save_manager_write_text(list_path, list);
        world_save_manager_write_text(world / "world.json", "old");
        world_save_manager_write_text(world / "world.json.1.2.tmp", "new");
        // A temporary-shaped file outside the world, which the first bad row would move.
        world_save_manager_write_text(dir.path() / "outside.1.2.tmp", "x");
        const std::string log = testing::capture_log_output([&] { WorldSaveManager("World", CHUNK_SIZE, dir.path()); });
        const std::string warning = "Save commit list " + list_path.string() + " is invalid (";
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_NE(log.find("); moved it to " + list_path.string() + ".invalid."), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(list_path));
        // The list is kept byte for byte under ".invalid", world.json keeps "old", and nothing
        // appears outside the world.
        EXPECT_EQ(world_save_manager_file_text(world / "save_commit.json.invalid"), list);
        EXPECT_EQ(world_save_manager_file_text(world / "world.json"), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "outside"));
        EXPECT_EQ(world_save_manager_file_text(dir.path() / "outside.1.2.tmp"), "x");
    }
    // A list set aside earlier is kept: the next one takes the next free name, whatever entry
    // holds the names before it.
    fs::create_symlink(dir.path() / "outside.1.2.tmp", world / "save_commit.json.invalid.1");
    world_save_manager_write_text(list_path, "another bad list");
    const std::string log = testing::capture_log_output([&] { WorldSaveManager("World", CHUNK_SIZE, dir.path()); });
    // ".invalid" and ".invalid.1" are taken, the latter by a link that is neither followed nor
    // replaced, so the new list goes to ".invalid.2".
    EXPECT_NE(log.find("moved it to " + list_path.string() + ".invalid.2."), std::string::npos) << log;
    EXPECT_EQ(world_save_manager_file_text(world / "save_commit.json.invalid"), lists.back());
    EXPECT_EQ(fs::read_symlink(world / "save_commit.json.invalid.1"), dir.path() / "outside.1.2.tmp");
    EXPECT_EQ(world_save_manager_file_text(world / "save_commit.json.invalid.2"), "another bad list");
    EXPECT_EQ(world_save_manager_file_text(dir.path() / "outside.1.2.tmp"), "x");
    // The same rows as the game writes them are finished.
    world_save_manager_write_text(world / "regions" / "-1_0_12.npz.1.2.tmp", "region");
    // Rows of the same shape, written as the game writes them and with negative region
    // coordinates, are finished.
    world_save_manager_write_text(world / "world.json.1.2.tmp", "new");
    world_save_manager_write_text(list_path, Json{{"moves", {row("regions/-1_0_12.npz.1.2.tmp", "regions/-1_0_12.npz"),
                                                             row("world.json.1.2.tmp", "world.json")}}}
                                                 .dump());
    testing::capture_log_output([&] { WorldSaveManager("World", CHUNK_SIZE, dir.path()); });
    EXPECT_EQ(world_save_manager_file_text(world / "world.json"), "new");
    EXPECT_EQ(world_save_manager_file_text(world / "regions" / "-1_0_12.npz"), "region");
    EXPECT_FALSE(fs::exists(list_path));
}

// Of two rows for one file, finishing would keep the last while the launch check judged the
// first: such a list is invalid for the check as for the opening, which then change nothing.
TEST(WorldSaveManagerCommitTest, AListNamingAFileTwiceIsInvalidForTheCheckAndTheOpening) {
    testing::TempDir dir;
    const fs::path world = dir.path() / "World";
    fs::create_directories(world / "regions");
    world_save_manager_write_text(world / "world.json", "old");
    world_save_manager_write_text(world / "world.json.1.2.tmp", "staged first");
    world_save_manager_write_text(world / "world.json.1.3.tmp", "staged second");
    world_save_manager_write_text(world / SAVE_COMMIT_FILE_NAME,
                                  R"({"moves": [{"from": "world.json.1.2.tmp", "to": "world.json"}, )"
                                  R"({"from": "world.json.1.3.tmp", "to": "world.json"}]})");
    // read_pending_save_commit reports the list as present, gives the reason and keeps no moves.
    const PendingSaveCommit pending = read_pending_save_commit(world);
    EXPECT_TRUE(pending.present);
    EXPECT_EQ(pending.invalid_reason.value_or("<usable>"),
              "Save commit moves two files to " + (world / "world.json").string());
    EXPECT_TRUE(pending.moves.empty());
    // The opening will leave world.json where it is and will not take either staged copy.
    EXPECT_EQ(world_metadata_path_after_opening(world), world / "world.json");
    const std::string log = testing::capture_log_output([&] { WorldSaveManager("World", CHUNK_SIZE, dir.path()); });
    EXPECT_NE(log.find("(Save commit moves two files to " + (world / "world.json").string() + ")"), std::string::npos)
        << log;
    // Neither staged copy replaced world.json, and the list was set aside.
    EXPECT_EQ(world_save_manager_file_text(world / "world.json"), "old");
    EXPECT_TRUE(fs::exists(world / "save_commit.json.invalid"));
}

// A list nested deeper than the game writes is refused as it is parsed: moved aside unused with
// the depth named, while the same list at the limit is finished.
TEST(WorldSaveManagerCommitTest, AListNestedTooDeepIsMovedAsideUnused) {
    testing::TempDir dir;
    const fs::path world = dir.path() / "World";
    const fs::path list_path = world / SAVE_COMMIT_FILE_NAME;
    fs::create_directories(world / "regions");
    // The root, "moves" and a row take three levels.
    const auto list_with_note = [](std::size_t depth) {
        // The note adds depth arrays inside a row. With the root, "moves" and the row, the list
        // nests depth + 3 levels.
        return R"({"moves": [{"from": "world.json.1.2.tmp", "to": "world.json", "note": )" +
               std::string(depth, '[') + std::string(depth, ']') + "}]}";
    };
    // Depth 50000 and depth JSON_MAX_NESTING_DEPTH - 2 both exceed the limit, the latter by one
    // level, and are refused while parsing.
    for (const std::size_t depth : {std::size_t{50000}, std::size_t(JSON_MAX_NESTING_DEPTH - 2)}) {
        SCOPED_TRACE(depth);
        world_save_manager_write_text(list_path, list_with_note(depth));
        world_save_manager_write_text(world / "world.json", "old");
        world_save_manager_write_text(world / "world.json.1.2.tmp", "new");
        const std::string log = testing::capture_log_output([&] { WorldSaveManager("World", CHUNK_SIZE, dir.path()); });
        EXPECT_NE(log.find(fmt::format("Save commit list {} is invalid (arrays and objects nest deeper than {} levels",
                                       list_path.string(), JSON_MAX_NESTING_DEPTH)),
                  std::string::npos)
            << log;
        EXPECT_EQ(world_save_manager_file_text(world / "save_commit.json.invalid"), list_with_note(depth));
        EXPECT_EQ(world_save_manager_file_text(world / "world.json"), "old");
        // Cleared so the next case again gets the base name.
        fs::remove(world / "save_commit.json.invalid");
    }
    // Depth JSON_MAX_NESTING_DEPTH - 3 nests exactly to the limit, so the list is usable and its
    // move is made.
    world_save_manager_write_text(list_path, list_with_note(JSON_MAX_NESTING_DEPTH - 3));
    world_save_manager_write_text(world / "world.json.1.2.tmp", "new");
    testing::capture_log_output([&] { WorldSaveManager("World", CHUNK_SIZE, dir.path()); });
    EXPECT_EQ(world_save_manager_file_text(world / "world.json"), "new");
    EXPECT_FALSE(fs::exists(list_path));
}

// A list the game cannot finish (a temporary that is a folder, a link or a FIFO, a folder at a
// target) is moved aside with no move made, so the world opens, and saves, instead of failing
// at every launch.
TEST(WorldSaveManagerCommitTest, AListTheGameCannotFinishIsMovedAsideAndTheWorldOpens) {
    testing::TempDir saves;
    testing::TempDir outside;
    const fs::path world = saves / "World";
    const fs::path list_path = world / SAVE_COMMIT_FILE_NAME;
    const fs::path staged_region = world / "regions" / "0_0_0.npz.1.2.tmp";
    world_save_manager_write_text(outside / "notes", "the player's own");
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"temporary is a folder", [&] { fs::create_directory(staged_region); }},
        {"temporary is a link", [&] { fs::create_symlink(outside / "notes", staged_region); }},
        {"temporary is a FIFO", [&] { ASSERT_EQ(::mkfifo(staged_region.c_str(), 0644), 0); }},
        {"target is a folder",
         [&] {
             world_save_manager_write_text(staged_region, "region");
             fs::remove(world / "regions" / "0_0_0.npz");
             fs::create_directory(world / "regions" / "0_0_0.npz");
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case starts from a fresh world committed with regions 0 and 1 and seed 3.
        fs::remove_all(world);
        {
            WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
            manager.commit_chunk_snapshots(
                std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)}, Json{{"seed", 3}});
        }
        const std::string world_json = world_save_manager_file_text(world / "world.json");
        // A list that would move a staged region and a staged world.json; row.make spoils one of
        // its entries.
        world_save_manager_write_text(world / "world.json.1.2.tmp", "staged");
        row.make();
        const Json rows{{{"from", "regions/0_0_0.npz.1.2.tmp"}, {"to", "regions/0_0_0.npz"}},
                        {{"from", "world.json.1.2.tmp"}, {"to", "world.json"}}};
        world_save_manager_write_text(list_path, Json{{"moves", rows}}.dump());
        std::optional<WorldSaveManager> opened;
        const std::string log = testing::capture_log_output([&] { opened.emplace("World", CHUNK_SIZE, saves.path()); });
        EXPECT_NE(log.find("Save commit list " + list_path.string() + " is invalid ("), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(world / "save_commit.json.invalid"));
        // No move was made: world.json is unchanged, and the file a link points at is untouched.
        EXPECT_EQ(world_save_manager_file_text(world / "world.json"), world_json);
        EXPECT_EQ(world_save_manager_file_text(outside / "notes"), "the player's own");
        EXPECT_EQ(opened->load_world_metadata().at("seed"), 3);
        // The opened world still commits new chunks into regions 1 and 2 with a new seed.
        opened->commit_chunk_snapshots(std::vector{patterned_snapshot({4, 0, 0}, 5), patterned_snapshot({8, 0, 0}, 6)},
                                       Json{{"seed", 4}});
        EXPECT_EQ(opened->load_chunk_snapshot({8, 0, 0}), patterned_snapshot({8, 0, 0}, 6));
        EXPECT_EQ(opened->load_world_metadata().at("seed"), 4);
    }
}

// Every file goes through the same temporary file and refused-move retries.
TEST(WorldSaveManagerRetryTest, RefusedMovesAreRetriedFiveTimes) {
    for (const bool region : {false, true}) {
        for (const int refusals : {5, 6}) {
            testing::TempDir dir;
            int attempts = 0;
            int refused = 0;
            double waited = 0.0;
            const auto real = default_atomic_replace_hooks();
            // Only rename and the wait are given. rename refuses the first refusals attempts with
            // permission_denied and then moves. The wait adds up the delays asked for instead of
            // sleeping.
            AtomicReplaceHooks hooks{[&](const fs::path& from, const fs::path& to) {
                                         ++attempts;
                                         if (refused < refusals) {
                                             ++refused;
                                             return std::make_error_code(std::errc::permission_denied);
                                         }
                                         return real.rename(from, to);
                                     },
                                     [&](std::chrono::duration<double> delay) { waited += delay.count(); }};
            WorldSaveManager manager("World", CHUNK_SIZE, dir.path(), hooks);
            const auto write = [&](int seed) {
                if (region) {
                    manager.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, seed));
                } else {
                    manager.save_world_metadata(Json{{"seed", seed}});
                }
            };
            const fs::path target = region ? manager.region_file_path({0, 0, 0}) : manager.world_metadata_path();
            // Setting refused to refusals lets the first write go through with no refusal.
            refused = refusals;  // the first write goes through
            write(1);
            const std::string before = world_save_manager_file_text(target);
            attempts = 0;
            refused = 0;
            waited = 0.0;
            if (refusals == 5) {
                // With five refusals, the sixth attempt moves, after five waits that sum to 0.375
                // seconds.
                write(2);
                EXPECT_EQ(attempts, 6);
                EXPECT_NEAR(waited, 0.375, 1e-9);
                EXPECT_NE(world_save_manager_file_text(target), before);
            } else {
                try {
                    // Six refusals use up the first attempt and all five retries. The error names
                    // the target, the old content stays and the temporary is removed.
                    write(2);
                    ADD_FAILURE() << "no error";
                } catch (const SaveLoadError& error) {
                    const std::string kind = region ? "Could not write region file: " : "Could not write JSON file: ";
                    EXPECT_EQ(error.what(), kind + target.string());
                    EXPECT_FALSE(cause_of(error).empty());
                }
                EXPECT_EQ(attempts, 6);
                EXPECT_EQ(world_save_manager_file_text(target), before);
                EXPECT_EQ(files_ending_in(target.parent_path(), ".tmp"), 0u);
            }
        }
    }
}

// --- region files ---

TEST_F(WorldSaveManagerTest, SaveAndLoadMergeRegions) {
    // Two snapshots of one coordinate in a batch: the later wins.
    const std::vector<ChunkSnapshot> first{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({-1, 0, 0}, 2),
                                           patterned_snapshot({0, 0, 0}, 3)};
    // Chunk (0, 0, 0) appears twice in one batch and the later snapshot (pattern 3) is kept. Chunk
    // (-1, 0, 0) lands in another region.
    manager_.save_region_chunk_snapshots(first);
    manager_.save_chunk_snapshot(patterned_snapshot({3, 3, 3}, 4));
    EXPECT_TRUE(manager_.has_region_files());

    WorldSaveManager fresh("Alpha World", CHUNK_SIZE, dir_.path());
    // The request has a duplicate and a missing coordinate. The result holds each found chunk once
    // and leaves out (1, 1, 1).
    const std::vector<ChunkCoord> coords{{0, 0, 0}, {3, 3, 3}, {-1, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    const auto loaded = fresh.load_chunk_snapshots(coords);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded.at({0, 0, 0}), patterned_snapshot({0, 0, 0}, 3));
    EXPECT_EQ(loaded.at({3, 3, 3}), patterned_snapshot({3, 3, 3}, 4));
    EXPECT_EQ(loaded.at({-1, 0, 0}), patterned_snapshot({-1, 0, 0}, 2));
    // Region 0 holds (0, 0, 0) and (3, 3, 3), so it has two chunks.
    EXPECT_EQ(fresh.load_region_chunk_snapshots({0, 0, 0}).size(), 2u);
    EXPECT_TRUE(fresh.chunk_snapshot_exists({3, 3, 3}));
    EXPECT_FALSE(fresh.chunk_snapshot_exists({2, 3, 3}));
}

TEST_F(WorldSaveManagerTest, HasRegionFilesIgnoresTemporaryFiles) {
    EXPECT_FALSE(manager_.has_region_files());
    // A temporary that carries a region's name is not a region file.
    world_save_manager_write_text(manager_.regions_dir() / "0_0_0.npz.4242.7731.tmp", "partial");
    EXPECT_FALSE(manager_.has_region_files());
}

TEST_F(WorldSaveManagerTest, CacheAndReadCounter) {
    std::vector<ChunkSnapshot> region;
    // Eight chunks of region 0: X 0 to 3 at Y 0 and Y 1.
    for (std::int64_t i = 0; i < 8; ++i) {
        region.push_back(patterned_snapshot({i % 4, i / 4, 0}, static_cast<int>(i)));
    }
    manager_.save_region_chunk_snapshots(region);
    WorldSaveManager reader("Alpha World", CHUNK_SIZE, dir_.path());
    const auto reads = [&] { return *reader.region_file_read_count(); };

    const std::vector<ChunkCoord> five{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}};
    // Reading these five twice opens the file each time, which makes two reads.
    reader.load_chunk_snapshots(five);
    reader.load_chunk_snapshots(five);
    EXPECT_EQ(reads(), 2) << "a read of 5 coordinates does not fill the cache";
    // A whole-region read, done twice, also opens the file each time.
    reader.load_region_chunk_snapshots({0, 0, 0});
    reader.load_region_chunk_snapshots({0, 0, 0});
    EXPECT_EQ(reads(), 4) << "a whole-region read does not fill the cache";

    const std::vector<ChunkCoord> four{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // This read of four fills the cache. It costs one more read, and the five are then served with
    // no read, including (0, 1, 0), which these four did not name.
    reader.load_chunk_snapshots(four);
    EXPECT_EQ(reads(), 5);
    // Served from the cache: every chunk of the region, not only the four that filled it.
    EXPECT_EQ(reader.load_chunk_snapshots(five).at({0, 1, 0}), patterned_snapshot({0, 1, 0}, 4));
    EXPECT_EQ(reads(), 5);

    // A save merges against the cache without reading, and a load after it opens nothing.
    reader.save_chunk_snapshot(patterned_snapshot({1, 1, 1}, 99));
    // The save merged into the cached region without a read, and the load after it is served from
    // the cache.
    EXPECT_EQ(reads(), 5);
    EXPECT_EQ(reader.load_chunk_snapshot({1, 1, 1}), patterned_snapshot({1, 1, 1}, 99));
    EXPECT_EQ(reads(), 5);
    // The existence check is still made: a deleted file is noticed.
    fs::remove(reader.region_file_path({0, 0, 0}));
    // Removing the file makes the cached chunk unavailable, because the file's existence is still
    // checked.
    EXPECT_FALSE(reader.load_chunk_snapshot({1, 1, 1}).has_value());
}

TEST_F(WorldSaveManagerTest, MissingRegionIsProbedOnce) {
    std::vector<ChunkSnapshotLoadTiming> timings;
    const auto record = [&](const ChunkSnapshotLoadTiming& timing) { timings.push_back(timing); };
    // The first probe finds region 2 missing.
    EXPECT_FALSE(manager_.load_chunk_snapshot({9, 9, 9}, record).has_value());
    // Another writer creates the file; this manager does not look again.
    WorldSaveManager other("Alpha World", CHUNK_SIZE, dir_.path());
    // Another manager creates the file, but this one reports it missing without looking. The
    // second timing is all zero and no region file was read.
    other.save_chunk_snapshot(patterned_snapshot({9, 9, 9}, 1));
    EXPECT_FALSE(manager_.load_chunk_snapshot({9, 9, 9}, record).has_value());
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[1], ChunkSnapshotLoadTiming{});
    EXPECT_EQ(read_count(), 0);
    // Its own save of that region forgets the region's absence.
    manager_.save_chunk_snapshot(patterned_snapshot({8, 9, 9}, 2));
    // Chunk 8 shares region 2 with chunk 9. The save drops the remembered absence and merges with
    // the file the other manager wrote, so chunk 9 is found.
    EXPECT_EQ(manager_.load_chunk_snapshot({9, 9, 9}), patterned_snapshot({9, 9, 9}, 1));
}

TEST_F(WorldSaveManagerTest, TimingRecordsPerRegionRead) {
    manager_.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, 1));
    WorldSaveManager reader("Alpha World", CHUNK_SIZE, dir_.path());
    std::vector<ChunkSnapshotLoadTiming> timings;
    const std::vector<ChunkCoord> coords{{0, 0, 0}, {4, 0, 0}};
    // One timing per region read. Region 0 is opened and copied; region 1 has no file, so only its
    // check takes time.
    reader.load_chunk_snapshots(coords, [&](const ChunkSnapshotLoadTiming& t) { timings.push_back(t); });
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_GT(timings[0].npz_open_seconds, 0.0);
    EXPECT_GT(timings[0].copy_seconds, 0.0);
    EXPECT_GT(timings[1].file_check_seconds, 0.0);
    EXPECT_EQ(timings[1].npz_open_seconds, 0.0);
}

// A region file that fails validation is moved aside before a save writes over it, so the
// chunks it still holds are not lost without a trace.
TEST_F(WorldSaveManagerTest, InvalidRegionIsMovedAsideBeforeSaving) {
    manager_.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, 1));
    const fs::path path = manager_.region_file_path({0, 0, 0});
    std::string damaged = world_save_manager_file_text(path);
    // Cuts off the last 10 bytes, so the file fails validation.
    damaged.resize(damaged.size() - 10);
    world_save_manager_write_text(path, damaged);

    WorldSaveManager writer("Alpha World", CHUNK_SIZE, dir_.path());
    // The save logs both paths and moves the damaged file to ".corrupt" before writing the new
    // region.
    const std::string log =
        testing::capture_log_output([&] { writer.save_chunk_snapshot(patterned_snapshot({1, 0, 0}, 2)); });
    EXPECT_EQ(world_save_manager_file_text(path.string() + ".corrupt"), damaged);
    EXPECT_NE(log.find(path.string()), std::string::npos) << log;
    EXPECT_NE(log.find(path.string() + ".corrupt"), std::string::npos) << log;
    // The new region holds only (1, 0, 0); chunk (0, 0, 0) survives only in the ".corrupt" file.
    EXPECT_EQ(WorldSaveManager("Alpha World", CHUNK_SIZE, dir_.path()).load_region_chunk_snapshots({0, 0, 0}).size(),
              1u);

    // A second damaged file does not replace the first one set aside.
    world_save_manager_write_text(path, "garbage");
    // With ".corrupt" taken, the next damaged file goes to ".corrupt.1".
    testing::capture_log_output([&] {
        WorldSaveManager("Alpha World", CHUNK_SIZE, dir_.path()).save_chunk_snapshot(patterned_snapshot({2, 0, 0}, 3));
    });
    EXPECT_EQ(world_save_manager_file_text(path.string() + ".corrupt"), damaged);
    EXPECT_EQ(world_save_manager_file_text(path.string() + ".corrupt.1"), "garbage");

    // An entry whose status cannot be read (a link to itself) is not a free name either.
    fs::create_symlink(path.filename().string() + ".corrupt.2", path.string() + ".corrupt.2");
    // A link to itself takes ".corrupt.2", so the next damaged file goes to ".corrupt.3".
    world_save_manager_write_text(path, "more garbage");
    testing::capture_log_output([&] {
        WorldSaveManager("Alpha World", CHUNK_SIZE, dir_.path()).save_chunk_snapshot(patterned_snapshot({3, 0, 0}, 4));
    });
    EXPECT_TRUE(fs::is_symlink(path.string() + ".corrupt.2"));
    EXPECT_EQ(world_save_manager_file_text(path.string() + ".corrupt.3"), "more garbage");
}

// A region file that cannot be read at all may be fine a moment later: the save fails and
// the file stays where it is.
TEST_F(WorldSaveManagerTest, AnEmptyRegionFileIsALoadFailureAndIsMovedAside) {
    const fs::path path = manager_.region_file_path({0, 0, 0});
    world_save_manager_write_text(path, "");
    try {
        // An empty region file is a load failure with a cause of its own.
        manager_.load_region_chunk_snapshots({0, 0, 0});
        FAIL();
    } catch (const SaveLoadError& error) {
        EXPECT_EQ(error.what(), "Could not load region file: " + path.string());
        EXPECT_EQ(cause_of(error), "the file is empty");
    }
    // A save over it moves it to ".corrupt" and then writes the region.
    testing::capture_log_output([&] { manager_.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, 1)); });
    EXPECT_TRUE(fs::exists(path.string() + ".corrupt"));
    EXPECT_EQ(manager_.load_chunk_snapshot({0, 0, 0}), patterned_snapshot({0, 0, 0}, 1));
}

// Every read of the world's files ends at once, whatever the file is, and names what was wrong
// below the read's own message.
TEST_F(WorldSaveManagerTest, ReadsTakeOnlyRegularFilesWithinTheirKindsCap) {
    enum class Make { Fifo, LinkToDevZero, OverCap };
    const fs::path world_json = manager_.world_metadata_path();
    const fs::path region = manager_.region_file_path({0, 0, 0});
    const fs::path page = manager_.mob_state_page_path(0);
    const std::function<void()> load_world = [&] { manager_.load_world_metadata(); };
    const std::function<void()> load_region = [&] { manager_.load_region_chunk_snapshots({0, 0, 0}); };
    const std::function<void()> load_mobs = [&] { manager_.load_mob_state_metadata(); };
    const struct {
        fs::path path;
        Make make;
        std::uint64_t cap;
        // A reference to one of the named functions above, which outlive this table.
        const std::function<void()>& load;
        std::string message;
    } cases[] = {
        {world_json, Make::Fifo, 0, load_world, "Could not read world metadata: "},
        {world_json, Make::LinkToDevZero, 0, load_world, "Could not read world metadata: "},
        {world_json, Make::OverCap, WORLD_METADATA_MAX_BYTES, load_world, "Could not read world metadata: "},
        {region, Make::Fifo, 0, load_region, "Could not load region file: "},
        {region, Make::LinkToDevZero, 0, load_region, "Could not load region file: "},
        {region, Make::OverCap, REGION_FILE_MAX_BYTES, load_region, "Could not load region file: "},
        {page, Make::Fifo, 0, load_mobs, "Could not read mob page: "},
        {page, Make::LinkToDevZero, 0, load_mobs, "Could not read mob page: "},
        {page, Make::OverCap, MOB_PAGE_MAX_BYTES, load_mobs, "Could not read mob page: "},
    };
    // Each row plants a FIFO, a link to /dev/zero, or a sparse file one byte over its kind's cap.
    // Every read must fail at once, without blocking or reading.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path.string() + " as " + std::to_string(static_cast<int>(row.make)));
        std::error_code ignored;
        fs::remove(row.path, ignored);
        switch (row.make) {
        case Make::Fifo:
            ASSERT_EQ(::mkfifo(row.path.c_str(), 0644), 0);
            break;
        case Make::LinkToDevZero:
            fs::create_symlink("/dev/zero", row.path);
            break;
        case Make::OverCap:
            // Sparse: refused by its size before anything is read or allocated.
            world_save_manager_write_text(row.path, "");
            fs::resize_file(row.path, row.cap + 1);
            break;
        }
        try {
            row.load();
            ADD_FAILURE() << "loaded";
        } catch (const SaveLoadError& error) {
            EXPECT_EQ(error.what(), row.message + row.path.string());
            // Files over the cap are refused by their size, with the cap in the cause. FIFOs and
            // links are refused as not regular files.
            EXPECT_EQ(cause_of(error), row.make == Make::OverCap
                                           ? fmt::format("{} is larger than {} bytes", row.path.string(), row.cap)
                                           : row.path.string() + " is not a regular file");
        }
        // Removes the entry so the next row starts clean.
        fs::remove(row.path);
    }
}

// A region entry no read takes stays so for good: it is damaged like an invalid file, moved
// aside as the entry itself (a link's target, a FIFO's writer and a folder's content untouched)
// at the first save of its region, and that save and every later one succeed, also in a commit
// with another region.
TEST_F(WorldSaveManagerTest, RegionEntriesNoReadTakesAreMovedAsideAndEverySaveSucceeds) {
    testing::TempDir outside;
    world_save_manager_write_text(outside / "notes", "the player's own");
    const fs::path path = manager_.region_file_path({0, 0, 0});
    // A FIFO at the region's path.
    const auto fifo = [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
    const struct {
        const char* name;
        std::function<void()> make;
        std::string kind;
    } cases[] = {
        {"link to a file", [&] { fs::create_symlink(outside / "notes", path); }, "link to " + (outside / "notes").string()},
        {"dangling link", [&] { fs::create_symlink(outside / "absent", path); }, "link to " + (outside / "absent").string()},
        {"link to itself", [&] { fs::create_symlink(path.filename(), path); }, "link to " + path.filename().string()},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, "link to /dev/zero"},
        {"FIFO", fifo, "other"},
        {"folder",
         [&] {
             fs::create_directory(path);
             world_save_manager_write_text(path / "chunk", "kept");
         },
         "folder"},
        {"file over the cap",
         [&] {
             world_save_manager_write_text(path, "");
             fs::resize_file(path, REGION_FILE_MAX_BYTES + 1);
         },
         "file of " + std::to_string(REGION_FILE_MAX_BYTES + 1) + " bytes"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears regions so each row plants a single entry.
        for (const auto& entry : fs::directory_iterator(manager_.regions_dir())) {
            fs::remove_all(entry.path());
        }
        // An earlier entry set aside keeps its name.
        world_save_manager_write_text(path.string() + ".corrupt", "set aside before");
        row.make();
        const auto outside_before = testing::folder_entries(outside.path());
        WorldSaveManager opened("Alpha World", CHUNK_SIZE, dir_.path());
        // No read takes the entry, so its chunk is simply absent.
        EXPECT_EQ(opened.load_chunk_snapshot({0, 0, 0}), std::nullopt);
        const std::string log = testing::capture_log_output([&] {
            // The commit moves the entry aside at its region's first save and commits both regions
            // together.
            opened.commit_chunk_snapshots(std::vector{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2)},
                                          Json{{"seed", 3}});
        });
        // The log gives the load error with the path and its cause, and names ".corrupt.1" as the
        // destination because ".corrupt" is taken.
        EXPECT_NE(log.find("Region file " + path.string() + " could not be loaded (Could not load region file: " +
                           path.string() + ": " + path.string()),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("moved it to " + path.string() + ".corrupt.1 before saving over it."), std::string::npos) << log;
        EXPECT_EQ(world_save_manager_file_text(path.string() + ".corrupt"), "set aside before");
        // The entry set aside keeps its kind, so a link stays a link and a folder keeps its
        // content.
        const auto aside = testing::folder_entries(manager_.regions_dir()).at(path.filename().string() + ".corrupt.1");
        EXPECT_TRUE(aside.starts_with(row.kind)) << aside;
        EXPECT_EQ(testing::folder_entries(outside.path()), outside_before);
        // A second commit over the same regions succeeds too.
        opened.commit_chunk_snapshots(std::vector{patterned_snapshot({1, 0, 0}, 4), patterned_snapshot({5, 0, 0}, 5)},
                                      Json{{"seed", 4}});
        WorldSaveManager reopened("Alpha World", CHUNK_SIZE, dir_.path());
        for (const ChunkSnapshot& saved : {patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2),
                                           patterned_snapshot({1, 0, 0}, 4), patterned_snapshot({5, 0, 0}, 5)}) {
            EXPECT_EQ(reopened.load_chunk_snapshot(saved.coord), saved);
        }
    }
}

// A regular region file that cannot be read (here: no read permission for an ordinary user)
// may be fine a moment later: the save fails and the file stays where it is.
TEST(WorldSaveManagerReadErrorTest, UnreadableRegionFailsTheSave) {
    testing::TempDir dir;
    WorldSaveManager manager("Alpha World", CHUNK_SIZE, dir.path());
    manager.save_chunk_snapshot(patterned_snapshot({0, 0, 0}, 1));
    const fs::path path = manager.region_file_path({0, 0, 0});
    const std::string saved = world_save_manager_file_text(path);
    // Only the read is refused: a move aside would succeed.
    testing::give_to_unprivileged_user(manager.world_dir());
    // The world is handed to the unprivileged user, who could move the file aside, while the file
    // itself gets no permissions at all.
    fs::permissions(path, fs::perms::none);
    WorldSaveManager reader("Alpha World", CHUNK_SIZE, dir.path());
    std::string failure;
    std::string cause;
    // Runs the save on a thread with reduced credentials; when those cannot be set up, the test is
    // skipped.
    std::thread([&] {
        const testing::UnprivilegedThreadScope unprivileged;
        if (!unprivileged.active()) {
            failure = "skip: " + unprivileged.why_not();
            return;
        }
        try {
            reader.save_chunk_snapshot(patterned_snapshot({1, 0, 0}, 2));
            failure = "saved";
        } catch (const SaveLoadError& error) {
            failure = error.what();
            cause = cause_of(error);
        }
    }).join();
    if (failure.starts_with("skip: ")) {
        GTEST_SKIP() << failure;
    }
    // The failure is the load error, with an open "Permission denied" cause, and nothing was set
    // aside.
    EXPECT_EQ(failure, "Could not load region file: " + path.string());
    EXPECT_EQ(cause, "Could not open " + path.string() + ": Permission denied");
    // Read permission is restored so the file can be compared.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(world_save_manager_file_text(path) == saved) << "the file changed";
    EXPECT_EQ(files_ending_in(manager.regions_dir(), ".corrupt"), 0u);
}

// A failure stops the batch at its region; earlier regions stay written.
TEST(WorldSaveManagerWriteErrorTest, FailedRegionStopsTheBatch) {
    testing::TempDir dir;
    AtomicReplaceHooks hooks = default_atomic_replace_hooks();
    const auto rename = hooks.rename;
    // Refuses every move to region 1.
    hooks.rename = [rename](const fs::path& from, const fs::path& to) {
        return to.filename() == "1_0_0.npz" ? std::make_error_code(std::errc::io_error) : rename(from, to);
    };
    WorldSaveManager manager("Alpha World", CHUNK_SIZE, dir.path(), hooks);
    const std::vector<ChunkSnapshot> batch{patterned_snapshot({0, 0, 0}, 1), patterned_snapshot({4, 0, 0}, 2),
                                           patterned_snapshot({8, 0, 0}, 3)};
    // Regions are written in order: region 0 is in place, region 1 failed, and region 2 was never
    // tried.
    EXPECT_THROW(manager.save_region_chunk_snapshots(batch), SaveLoadError);
    EXPECT_TRUE(fs::exists(manager.region_file_path({0, 0, 0})));
    EXPECT_FALSE(fs::exists(manager.region_file_path({1, 0, 0})));
    EXPECT_FALSE(fs::exists(manager.region_file_path({2, 0, 0})));
}

// Readers of one region, through the writer's manager (cache) and another manager (files),
// see the old or the new content of each save, never a mixture, and never go back in time.
TEST_F(WorldSaveManagerTest, ConcurrentReadersSeeOldOrNewContent) {
    const std::vector<ChunkCoord> coords{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}};
    // Saves every coordinate of region 0 with all blocks equal to generation.
    const auto save_generation = [&](std::uint8_t generation) {
        std::vector<ChunkSnapshot> snapshots;
        for (const ChunkCoord& coord : coords) {
            snapshots.push_back(uniform_snapshot(coord, generation));
        }
        manager_.save_region_chunk_snapshots(snapshots);
    };
    save_generation(1);
    WorldSaveManager other("Alpha World", CHUNK_SIZE, dir_.path());
    constexpr std::uint8_t LAST = 40;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // Each reader loads its first count coordinates in a loop. Every chunk must be present and
    // uniform, with fluid state equal to blocks, and the generation must never drop below the
    // newest one already seen.
    const auto reader = [&](WorldSaveManager* manager, std::size_t count) {
        std::uint8_t newest = 1;
        while (!done.load()) {
            const auto loaded = manager->load_chunk_snapshots(std::span(coords).first(count));
            if (loaded.size() != count) {
                ++failures;
                continue;
            }
            // Every chunk of one load must share the first chunk's generation; a mixture would
            // show a save seen half done.
            const std::uint8_t generation = loaded.begin()->second.blocks[0];
            for (const auto& [coord, snapshot] : loaded) {
                const bool uniform = std::all_of(snapshot.blocks.begin(), snapshot.blocks.end(),
                                                 [&](std::uint8_t b) { return b == generation; });
                if (!uniform || snapshot.fluid_state != snapshot.blocks || generation < newest) {
                    ++failures;
                }
            }
            newest = generation;
        }
    };
    std::vector<std::thread> readers;
    // Two readers use the writer's manager, one with four coordinates (which fills its cache) and
    // one with a single coordinate. Two more use another manager that reads the files.
    readers.emplace_back(reader, &manager_, 4);
    readers.emplace_back(reader, &manager_, 1);
    readers.emplace_back(reader, &other, 5);
    readers.emplace_back(reader, &other, 5);
    // The writer saves generations 2 to 40 while the readers run.
    for (std::uint8_t generation = 2; generation <= LAST; ++generation) {
        save_generation(generation);
    }
    done = true;
    for (auto& thread : readers) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // After the last save, the other manager sees generation 40.
    EXPECT_EQ(other.load_chunk_snapshot({0, 1, 0})->blocks[0], LAST);
}

}  // namespace
}  // namespace voxmire
