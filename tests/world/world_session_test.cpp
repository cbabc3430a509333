/*
 * Exercises how a world save is opened: WorldSession::load_or_create, which loads or starts a
 * world through a WorldSaveManager, and WorldSession::check_can_open, which vets a saves folder
 * with only its path, name and chunk size. The fixture tests write world.json text directly, so
 * each case controls the exact bytes on disk, including older, newer, damaged or oversized
 * records. Refusals are checked by their exact messages. The folder contents are compared before
 * and after, which proves that a refused world is left as it was. The open-check tests build a
 * real world first and then plant odd entries, read-only folders, stray names or pending commit
 * lists in it.
 */
#include "world/world_session.hpp"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "utils/errors.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/error_message.hpp"
#include "support/folder_entries.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_thread.hpp"
#include "core/atomic_file.hpp"
#include "world/placed_item.hpp"
#include "world/save_files.hpp"
#include "world/world_metadata.hpp"
#include "world/world_save_manager.hpp"
#include "entities/inventory.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;

// Each test gets a fresh temporary folder. dir_ is declared before manager_, so it is built first;
// the manager's constructor needs dir_.path().
class WorldSessionTest : public ::testing::Test {
protected:
    // Writes the text byte for byte, bypassing the manager's own writer, so tests can store old,
    // malformed or non-JSON content.
    void write_metadata(const std::string& text) { std::ofstream(manager_.world_metadata_path()) << text; }
    // A valid world.json with the given members in front of the manager's own.
    void write_world(const std::string& members) {
        // The members must be non-empty, because the text starts with them followed by a comma;
        // for example, "seed": 3 becomes {"seed": 3, "format_version": 2, ...}.
        write_metadata("{" + members + R"(, "format_version": 2, "world_name": "Alpha", "chunk_size": 16})");
    }

    testing::TempDir dir_;
    // The name Alpha matches the world_name that write_world stores; a record naming another world
    // is refused below.
    WorldSaveManager manager_{"Alpha", CHUNK_SIZE, dir_.path()};
};

TEST_F(WorldSessionTest, NewWorldUsesTheSelectedSeed) {
    // No world.json exists yet, so this creates a world with the selected seed and no player
    // record.
    const WorldStartupState state = WorldSession::load_or_create(manager_, 99);
    EXPECT_EQ(state.seed, 99);
    EXPECT_EQ(state.player_position, DEFAULT_PLAYER_ORIGIN);
    EXPECT_FALSE(state.player_metadata.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : state.metadata.items()) {
        keys.push_back(key);
    }
    // Json is an ordered_json, so this pins the member order of a new record, with the manager's
    // identity members last.
    EXPECT_EQ(keys, (std::vector<std::string>{"seed", "generator_version", "world_time", "mob_storage_version",
                                              "placed_items", "format_version", "world_name", "chunk_size"}));
    // What the call returns equals what is now on disk, so creating the world also wrote
    // world.json.
    EXPECT_EQ(state.metadata, manager_.load_world_metadata());
}

TEST_F(WorldSessionTest, ExistingWorldKeepsItsSeed) {
    WorldSession::load_or_create(manager_, 7);
    // The second call's seed 99 is ignored: a stored seed always wins over the selected one.
    EXPECT_EQ(WorldSession::load_or_create(manager_, 99).seed, 7);
}

TEST_F(WorldSessionTest, OlderFormatIsResetWithAWarning) {
    manager_.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, 1));
    std::ofstream(manager_.mobs_dir() / "0.json") << "{}";
    // Format 1 is older than the supported 2, with a chunk and a mob file already saved under it.
    write_metadata(R"({"seed": 5, "format_version": 1, "world_name": "Alpha", "chunk_size": 16})");
    WorldStartupState state;
    // The state is assigned inside the lambda so that the warning logged during loading can be
    // captured.
    const std::string log = testing::capture_log_output([&] { state = WorldSession::load_or_create(manager_, 99); });
    EXPECT_NE(log.find("Resetting world 'Alpha' from format 1 to 2."), std::string::npos) << log;
    // The backup is a sibling of the world folder whose suffix carries the old format number.
    const fs::path backup = manager_.world_dir().string() + ".format1.bak";
    EXPECT_NE(log.find("Moved the world folder " + manager_.world_dir().string() + " to " + backup.string()),
              std::string::npos)
        << log;
    // The reset world is new, so it takes the selected seed 99 rather than the stored 5.
    EXPECT_EQ(state.seed, 99);
    EXPECT_TRUE(fs::is_empty(manager_.regions_dir()));
    EXPECT_TRUE(fs::is_empty(manager_.mobs_dir()));
    // The old world is kept whole beside the new one.
    EXPECT_TRUE(fs::exists(backup / "regions" / "0_0_0.npz"));
    EXPECT_TRUE(fs::exists(backup / "mobs" / "0.json"));
    std::ifstream old_metadata(backup / "world.json");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(old_metadata), {}).find(R"("seed": 5)"), std::string::npos);
}

TEST_F(WorldSessionTest, NewerFormatAndBadFilesStopWithTheFolderUntouched) {
    manager_.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, 1));
    // The cases are a newer version, a version written as the float 2.0, a world_name that differs
    // from the manager's, and text that is not JSON.
    const std::vector<std::string> files{
        R"({"seed": 5, "format_version": 3, "world_name": "Alpha", "chunk_size": 16})",
        R"({"seed": 5, "format_version": 2.0, "world_name": "Alpha", "chunk_size": 16})",
        R"({"seed": 5, "format_version": 2, "world_name": "Beta", "chunk_size": 16})",
        R"(not json)",
    };
    for (const std::string& text : files) {
        write_metadata(text);
        EXPECT_THROW(WorldSession::load_or_create(manager_, 99), SaveLoadError) << text;
        std::ifstream stream(manager_.world_metadata_path());
        // Each refusal must leave world.json byte for byte as written, and the saved region in
        // place.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), text);
        EXPECT_TRUE(fs::exists(manager_.region_file_path({0, 0, 0})));
    }
    // A world.json whose status cannot be read is not a missing one: no new world over it.
    fs::remove(manager_.world_metadata_path());
    // The link points at its own name, so resolving it loops and its status cannot be read.
    fs::create_symlink("world.json", manager_.world_metadata_path());
    EXPECT_THROW(WorldSession::load_or_create(manager_, 99), SaveLoadError);
    // The link itself is still there: no new world.json replaced it.
    EXPECT_TRUE(fs::is_symlink(manager_.world_metadata_path()));
    fs::remove(manager_.world_metadata_path());
    write_metadata(files[0]);
    // The stored version is checked only when this error type arrives; the throw itself was
    // already required above for the same text.
    try {
        WorldSession::load_or_create(manager_, 99);
    } catch (const UnsupportedWorldFormatError& error) {
        EXPECT_EQ(error.stored_version, 3);
    }
}

TEST_F(WorldSessionTest, MissingMetadataWithSavedChunksIsANewWorldKeepingThem) {
    manager_.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, 1));
    // A region without a world.json counts as a new world: it takes seed 42 and gets the current
    // mob storage version.
    const WorldStartupState state = WorldSession::load_or_create(manager_, 42);
    EXPECT_EQ(state.seed, 42);
    EXPECT_EQ(state.metadata["mob_storage_version"], 1);
    // The orphaned chunk survives creation unchanged.
    EXPECT_EQ(manager_.load_chunk_snapshot({0, 0, 0}), testing::patterned_snapshot({0, 0, 0}, 1));
}

TEST_F(WorldSessionTest, SeedAndPlayerPosition) {
    struct Case {
        std::string members;
        std::int64_t seed;
        std::array<double, 3> position;
        bool has_player;
    };
    // A fractional seed is truncated toward zero: 42.9 gives 42 and -42.9 gives -42, not -43. A
    // position of the wrong length falls back to the default origin but still keeps the player
    // record. A player that is not an object is dropped, and extra members such as yaw are
    // tolerated.
    const std::vector<Case> cases{
        {R"("seed": 42.9)", 42, DEFAULT_PLAYER_ORIGIN, false},
        {R"("seed": -42.9)", -42, DEFAULT_PLAYER_ORIGIN, false},
        {R"("seed": 3, "player": {"position": [1, 2]})", 3, DEFAULT_PLAYER_ORIGIN, true},
        {R"("seed": 3, "player": [1, 2, 3])", 3, DEFAULT_PLAYER_ORIGIN, false},
        {R"("seed": 3, "player": {"position": [3, 70, -2], "yaw": 10})", 3, {3.0, 70.0, -2.0}, true},
    };
    for (const Case& c : cases) {
        write_world(c.members);
        const WorldStartupState state = WorldSession::load_or_create(manager_, 99);
        EXPECT_EQ(state.seed, c.seed) << c.members;
        EXPECT_EQ(state.player_position, c.position) << c.members;
        EXPECT_EQ(state.player_metadata.has_value(), c.has_player) << c.members;
    }
    // A record without a seed is an ArgumentError with this exact message, not a fallback to the
    // selected seed.
    write_world(R"("world_time": 1.0)");
    try {
        WorldSession::load_or_create(manager_, 99);
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "World metadata is missing required field 'seed'.");
    }
    write_world(R"("seed": null)");
    EXPECT_THROW(WorldSession::load_or_create(manager_, 99), ArgumentError);
    // A non-number inside the position is refused, unlike a short list, which only falls back.
    write_world(R"("seed": 1, "player": {"position": [1, "x", 3]})");
    EXPECT_THROW(WorldSession::load_or_create(manager_, 99), ArgumentError);
}

// Damaged files are refused as the world's load error when world.json is read, naming what is
// wrong, before a renderer, scene or player exists; the file stays as it was.
TEST_F(WorldSessionTest, DamagedValuesAreRefusedWhenTheFileIsRead) {
    struct Case {
        std::string members;
        std::string message;
    };
    // Each message names the field and repeats the bad value. Time is capped at 1e12 seconds, and
    // each coordinate must lie within ±1e7, so -10000000.5 is just outside.
    const std::vector<Case> cases{
        {R"("seed": 1, "world_time": 1e300, "placed_items": [])",
         "World metadata field 'world_time' must be a number of at most 1000000000000.0 seconds: 1e+300."},
        {R"("seed": 1, "world_time": 0.0, "weather_time": "soon", "placed_items": [])",
         "World metadata field 'weather_time' must be a number of at most 1000000000000.0 seconds: 'soon'."},
        {R"("seed": 1, "player": {"position": [1e300, 25.0, 5.0]})",
         "World metadata field 'player.position' must hold numbers from -10000000.0 to 10000000.0: "
         "[1e+300,25.0,5.0]."},
        {R"("seed": 1, "player": {"position": [0.0, -10000000.5, 5.0]})",
         "World metadata field 'player.position' must hold numbers from -10000000.0 to 10000000.0: "
         "[0.0,-10000000.5,5.0]."},
        {R"("seed": 1, "player": {"inventory": {"hotbar": [{"content": null, "count": 0}, {"content": "torch"}]}})",
         "World metadata player inventory row hotbar[1] is invalid: {\"content\":\"torch\"} "
         "(LookupError(\"inventory row has no 'count'.\"))."},
    };
    for (const Case& c : cases) {
        write_world(c.members);
        const std::string text = [&] {
            std::ifstream stream(manager_.world_metadata_path());
            return std::string(std::istreambuf_iterator<char>(stream), {});
        }();
        EXPECT_EQ(testing::error_message_of<SaveLoadError>([&] {
                      // The callback receives the player object. Here it restores an inventory
                      // whose second hotbar row lacks count, and that failure comes back as a
                      // SaveLoadError naming the row.
                      WorldSession::load_or_create(manager_, 99, [](const nlohmann::ordered_json& player) {
                          PlayerInventory().restore_from_metadata(player.at("inventory"));
                      });
                  }),
                  c.message);
        std::ifstream stream(manager_.world_metadata_path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), text) << c.members;
    }
    // The bounds themselves are playable values.
    write_world(R"("seed": 1, "world_time": 1e12, "placed_items": [], "player": {"position": [-1e7, 1e7, 0]})");
    EXPECT_EQ(WorldSession::load_or_create(manager_, 99).player_position, (std::array<double, 3>{-1e7, 1e7, 0.0}));
}

// A record is judged by what its saves would write: more placed items than play can place, or a
// record that keeps its mobs inside and would outgrow the cap once the opening moves them to their
// pages, is refused where the file is read, with the file unchanged; the largest of each opens.
TEST_F(WorldSessionTest, ARecordASaveCouldNotWriteAgainIsRefusedWhenTheFileIsRead) {
    // Builds the given number of torch rows at distinct cells (index, 64, 7), so no two items
    // share a cell.
    const auto torches = [](std::size_t rows) {
        Json items = Json::array();
        for (std::size_t index = 0; index < rows; ++index) {
            items.push_back({{"item", "torch"}, {"cell", {static_cast<std::int64_t>(index), 64, 7}},
                             {"attached_face", {0, 1, 0}}});
        }
        return items;
    };
    const auto world = [](Json members) {
        // update appends the identity members after the given ones, as in a saved file.
        members.update(Json{{"format_version", 2}, {"world_name", "Alpha"}, {"chunk_size", 16}});
        return members;
    };
    // A record keeping its mobs inside, its padding sized so that its own text takes `size` bytes.
    const auto inline_mobs_record = [&](bool with_mobs, std::size_t size) {
        Json record = world({{"seed", 1}, {"world_time", 2.0}, {"placed_items", Json::array()}, {"padding", ""}});
        if (with_mobs) {
            record["mobs"] = Json::array();
        }
        // The padding length is measured from the text with empty padding, and each 'x' adds one
        // byte. For a 120-byte base and a size of 200, the padding holds 80 x's. The size must be
        // at least the base length.
        record["padding"] = std::string(size - save_json_text(record).size(), 'x');
        return record;
    };
    // The storage version the rewrite adds.
    const std::size_t rewrite_growth = std::string(",\n  \"mob_storage_version\": 1").size();
    struct Case {
        const char* name;
        Json record;
        std::string refusal;
    };
    // For 5 under the cap, the rewrite adds 28, giving cap+23, which is refused. Dropping a
    // 14-byte mobs list and adding 28 gives cap+14, also refused. Starting at cap-28 ends exactly
    // at the cap, which opens, so the size limit is inclusive.
    const std::vector<Case> cases{
        {"one item over the limit",
         world({{"seed", 1}, {"world_time", 2.0}, {"mob_storage_version", 1},
                {"placed_items", torches(WORLD_PLACED_ITEMS_MAX + 1)}}),
         fmt::format("World metadata holds {} placed items, more than the {} a world can hold.",
                     WORLD_PLACED_ITEMS_MAX + 1, WORLD_PLACED_ITEMS_MAX)},
        {"the limit", world({{"seed", 1}, {"world_time", 2.0}, {"mob_storage_version", 1},
                             {"placed_items", torches(WORLD_PLACED_ITEMS_MAX)}}),
         ""},
        {"mobs inside, 5 bytes under the cap", inline_mobs_record(false, WORLD_METADATA_MAX_BYTES - 5),
         fmt::format("World metadata would be {} bytes once its mobs move to their pages, larger than {} bytes.",
                     WORLD_METADATA_MAX_BYTES - 5 + rewrite_growth, WORLD_METADATA_MAX_BYTES)},
        {"a mobs list inside, at the cap", inline_mobs_record(true, WORLD_METADATA_MAX_BYTES),
         fmt::format("World metadata would be {} bytes once its mobs move to their pages, larger than {} bytes.",
                     WORLD_METADATA_MAX_BYTES - std::string(",\n  \"mobs\": []").size() + rewrite_growth,
                     WORLD_METADATA_MAX_BYTES)},
        {"mobs inside, the rewrite at the cap", inline_mobs_record(false, WORLD_METADATA_MAX_BYTES - rewrite_growth), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = save_json_text(c.record);
        // The stored text itself fits the cap, so any refusal comes from the rewrite or the item
        // count, not the raw size.
        ASSERT_LE(text.size(), WORLD_METADATA_MAX_BYTES);
        write_metadata(text);
        const auto load = [&] { return WorldSession::load_or_create(manager_, 99); };
        // The open check reads the same record without a manager, and both paths must refuse with
        // the same message.
        const auto check = [&] { WorldSession::check_can_open(dir_.path(), "Alpha", CHUNK_SIZE); };
        if (c.refusal.empty()) {
            EXPECT_NO_THROW(check());
            EXPECT_TRUE(load().metadata == c.record);
            continue;
        }
        EXPECT_EQ(testing::error_message_of<SaveLoadError>(check), c.refusal);
        EXPECT_EQ(testing::error_message_of<SaveLoadError>(load), c.refusal);
        std::ifstream stream(manager_.world_metadata_path());
        // A refused record leaves world.json unchanged.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(stream), {}) == text);
    }
}

// The menu's open check reads nothing an entry could stall or redirect: each odd entry is
// refused at once, by name, with nothing changed inside or outside the world.
TEST(WorldSessionOpenCheckTest, OddEntriesAreRefusedAtOnceWithNothingChanged) {
    testing::TempDir saves;
    testing::TempDir outside;
    const fs::path world = saves / "World";
    {
        WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
        // The inner scope ends the manager's life before the checks run on the finished world.
        WorldSession::load_or_create(manager, 5);
    }
    // Opening a FIFO for reading blocks until a writer appears, which is how an entry could stall
    // the check. The ASSERT only returns from the lambda.
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
    const struct {
        const char* entry;
        std::function<void(const fs::path&)> make;
        const char* rule;
    } cases[] = {
        {"regions", [&](const fs::path& path) { fs::create_directory_symlink(outside.path(), path); },
         "must be a plain folder, not a link or another kind of entry"},
        {"mobs", fifo, "must be a plain folder, not a link or another kind of entry"},
        {"world.json", fifo, "must be a regular file, not a link, a folder or another kind of entry"},
        {"save_commit.json", fifo, "must be a regular file, not a link, a folder or another kind of entry"},
        {"save_commit.json", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "must be a regular file, not a link, a folder or another kind of entry"},
        {"session.lock", [&](const fs::path& path) { fs::create_symlink(outside / "created", path); },
         "must be a regular file, not a link, a folder or another kind of entry"},
        {"session.lock", fifo, "must be a regular file, not a link, a folder or another kind of entry"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.entry);
        const fs::path path = world / row.entry;
        const fs::path kept = world / "kept";
        const bool present = fs::exists(path);
        if (present) {
            // Any real entry of that name is moved aside, so the odd entry can take its name, and
            // it is put back after the case.
            fs::rename(path, kept);
        }
        row.make(path);
        const auto world_before = testing::folder_entries(world);
        EXPECT_EQ(testing::error_message_of<SaveLoadError>(
                      [&] { WorldSession::check_can_open(saves.path(), "World", CHUNK_SIZE); }),
                  "World folder entry '" + std::string(row.entry) + "' " + row.rule + ": " + path.string());
        EXPECT_EQ(testing::folder_entries(world), world_before);
        // Nothing was created through a link that leads out of the world.
        EXPECT_TRUE(fs::is_empty(outside.path()));
        fs::remove(path);
        if (present) {
            fs::rename(kept, path);
        }
    }
    // With every entry restored, the same world passes the check.
    EXPECT_NO_THROW(WorldSession::check_can_open(saves.path(), "World", CHUNK_SIZE));
}

// A world copied from read-only media would open and then fail every save: the check creates
// and removes a file of the game's own naming in each folder a save writes into, refuses the
// first that takes none, naming it, and leaves nothing behind either way.
TEST(WorldSessionOpenCheckTest, AFolderTheGameCannotWriteIsRefusedAndNothingIsLeft) {
    testing::TempDir saves;
    const fs::path world = saves / "World";
    {
        WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
        WorldSession::load_or_create(manager, 5);
    }
    testing::give_to_unprivileged_user(world);
    const struct {
        const char* name;
        const char* world_name;
        fs::path read_only;
        fs::path saves;
    } cases[] = {
        {"world folder", "World", world, saves.path()},
        {"regions", "World", world / "regions", saves.path()},
        {"mobs", "World", world / "mobs", saves.path()},
        {"a world not there yet: its saves folder", "New", saves.path(), saves.path()},
        {"a saves folder not there yet: the folder that would hold it", "New", saves.path(), saves / "a" / "b"},
        {"everything writable", "World", fs::path(), saves.path()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The old permissions are kept here and restored after the check; none is only a
        // placeholder for the writable case.
        const fs::perms perms = row.read_only.empty() ? fs::perms::none : fs::status(row.read_only).permissions();
        if (!row.read_only.empty()) {
            // Write bits are removed for every class, while read and execute stay, so the folder
            // can still be listed and entered.
            fs::permissions(row.read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
        const auto before = testing::folder_entries(saves.path());
        std::optional<std::string> refusal;
        std::string skipped;
        // The check runs on its own thread inside the unprivileged scope, and the thread is joined
        // before the permissions are restored.
        std::thread([&] {
            const testing::UnprivilegedThreadScope unprivileged;
            if (!unprivileged.active()) {
                skipped = unprivileged.why_not();
                return;
            }
            try {
                WorldSession::check_can_open(row.saves, row.world_name, CHUNK_SIZE);
            } catch (const SaveLoadError& error) {
                refusal = error.what();
            }
        }).join();
        // Permissions are restored before any skip, so the temporary folder can still be cleaned
        // up.
        if (!row.read_only.empty()) {
            fs::permissions(row.read_only, perms);
        }
        if (!skipped.empty()) {
            GTEST_SKIP() << skipped;
        }
        if (row.read_only.empty()) {
            EXPECT_EQ(refusal, std::nullopt);
        } else {
            EXPECT_EQ(refusal.value_or("<passed>"),
                      "The world folder " + row.read_only.string() + " cannot be written: Permission denied");
        }
        // Pass or refuse, the check leaves no file behind anywhere under the saves folder.
        EXPECT_EQ(testing::folder_entries(saves.path()), before);
    }
}

// An entry that bears the name of the check's own file is not the check's to remove: it stays,
// and the folder's rights answer instead.
TEST(WorldSessionOpenCheckTest, AnEntryNamedLikeTheChecksFileIsLeftAsItIs) {
    testing::TempDir saves;
    {
        WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
        WorldSession::load_or_create(manager, 5);
    }
    // The check would use this temporary name inside regions. A folder with a child now holds that
    // name, so the check cannot simply remove it.
    const fs::path taken = temporary_save_path(saves / "World" / "regions" / "0_0_0.npz");
    fs::create_directories(taken / "inside");
    const auto before = testing::folder_entries(saves.path());
    // The check still passes, judging the writable folder instead, and the planted folder stays.
    EXPECT_NO_THROW(WorldSession::check_can_open(saves.path(), "World", CHUNK_SIZE));
    EXPECT_EQ(testing::folder_entries(saves.path()), before);
}

// The check judges the world.json the opening would load: that of a pending commit list the
// opening would finish, else world.json, so that a refused launch moves no file.
TEST(WorldSessionOpenCheckTest, APendingCommitIsJudgedByTheWorldItWouldLeave) {
    const std::string newer = R"({"seed": 5, "format_version": 3, "world_name": "World", "chunk_size": 16})";
    const std::string valid = R"({"seed": 6, "format_version": 2, "world_name": "World", "chunk_size": 16})";
    // Each list moves a staged region and world.json.1.2.tmp onto their final names.
    const auto list = [](const std::string& region_row) {
        return R"({"moves": [{"from": ")" + region_row + R"(.1.2.tmp", "to": ")" + region_row +
               R"("}, {"from": "world.json.1.2.tmp", "to": "world.json"}]})";
    };
    const struct {
        const char* name;
        std::string world_json;
        std::optional<std::string> staged;
        std::string list;
        bool staged_region_is_folder;
        std::string refusal;
    } cases[] = {
        {"staged newer format", valid, newer, list("regions/0_0_0.npz"), false,
         "Unsupported world format version 3; expected 2."},
        {"staged damaged", valid, "{", list("regions/0_0_0.npz"), false, "World metadata is not valid JSON: {staged}"},
        {"staged valid over a damaged world.json", "{", valid, list("regions/0_0_0.npz"), false, ""},
        {"already moved", valid, std::nullopt, list("regions/0_0_0.npz"), false, ""},
        {"already moved over a newer world.json", newer, std::nullopt, list("regions/0_0_0.npz"), false,
         "Unsupported world format version 3; expected 2."},
        {"invalid list: a backslash", valid, newer, list("regions\\\\0_0_0.npz"), false, ""},
        {"invalid list: a temporary folder", valid, newer, list("regions/0_0_0.npz"), true, ""},
        {"invalid list over a newer world.json", newer, valid, list("regions\\\\0_0_0.npz"), false,
         "Unsupported world format version 3; expected 2."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        testing::TempDir saves;
        const fs::path world = saves / "World";
        fs::create_directories(world / "regions");
        const fs::path staged = world / "world.json.1.2.tmp";
        std::ofstream(world / "world.json") << row.world_json;
        if (row.staged) {
            std::ofstream(staged) << *row.staged;
        }
        if (row.staged_region_is_folder) {
            fs::create_directory(world / "regions" / "0_0_0.npz.1.2.tmp");
        }
        std::ofstream(world / SAVE_COMMIT_FILE_NAME) << row.list;
        const auto before = testing::folder_entries(saves.path());
        std::string refusal;
        try {
            WorldSession::check_can_open(saves.path(), "World", CHUNK_SIZE);
        } catch (const SaveLoadError& error) {
            refusal = error.what();
        }
        std::string expected = row.refusal;
        // The placeholder's 8 characters are replaced with the staged file's full path.
        if (const auto at = expected.find("{staged}"); at != std::string::npos) {
            expected.replace(at, 8, staged.string());
        }
        EXPECT_EQ(refusal, expected);
        // The check moves nothing, whether it passes or refuses.
        EXPECT_EQ(testing::folder_entries(saves.path()), before);
        if (refusal.empty()) {
            // What the check let pass opens.
            testing::capture_log_output([&] {
                WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
                EXPECT_NO_THROW(WorldSession::load_or_create(manager, 9));
            });
        }
    }
}

}  // namespace
}  // namespace voxmire
