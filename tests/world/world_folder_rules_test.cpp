#include "world/world_folder_rules.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/folder_entries.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_thread.hpp"
#include "utils/errors.hpp"
#include "world/region_file.hpp"
#include "world/world_save_manager.hpp"
#include "world/world_session.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

void write_rules_test_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A world as a game that ended in the middle of a commit leaves it, with what its next opening
// changes: a usable list staging region (1, 0, 0) and world.json, a leftover in "mobs" and a
// page the load refuses (set aside as damaged).
void make_world_left_mid_commit(const fs::path& saves) {
    {
        WorldSaveManager manager("World", CHUNK_SIZE, saves);
        WorldSession::load_or_create(manager, 5);
        manager.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, 1));
    }
    const fs::path world = saves / "World";
    const RegionChunks staged{
        {{REGION_CHUNKS_PER_AXIS, 0, 0},
         std::make_shared<const ChunkSnapshot>(testing::patterned_snapshot({REGION_CHUNKS_PER_AXIS, 0, 0}, 2))}};
    write_rules_test_file(world / "regions" / "1_0_0.npz.4242.17.tmp", encode_region_file({1, 0, 0}, staged));
    write_rules_test_file(world / "world.json.4242.17.tmp", read_file_bytes(world / "world.json"));
    write_rules_test_file(world / SAVE_COMMIT_FILE_NAME,
                          R"({"moves": [{"from": "regions/1_0_0.npz.4242.17.tmp", "to": "regions/1_0_0.npz"}, )"
                          R"({"from": "world.json.4242.17.tmp", "to": "world.json"}]})");
    write_rules_test_file(world / "mobs" / "0.json", R"({"format_version": 1, "page_id": 0, "mobs": []})");
    write_rules_test_file(world / "mobs" / "1.json", "not a page");
    write_rules_test_file(world / "mobs" / "1.json.4242.17.tmp", "a leftover");
}

constexpr fs::perms WRITE_AND_SEARCH_ONLY = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                            fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;

struct UnreadableCase {
    const char* entry;
    fs::perms perms;
    // The refusal with "{}" for the world folder; empty when the world opens.
    std::string refusal;
};

std::string with_world(std::string text, const fs::path& world) {
    const auto at = text.find("{}");
    return at == std::string::npos ? text : text.replace(at, 2, world.string());
}

// What an ordinary user's launch check and opening answer: the refusal, or nothing when it opens.
struct Answers {
    std::optional<std::string> check;
    std::optional<std::string> opening;
    std::string skipped;
};

Answers answers_as_an_ordinary_user(const fs::path& saves) {
    Answers answers;
    std::thread([&] {
        const testing::UnprivilegedThreadScope unprivileged;
        if (!unprivileged.active()) {
            answers.skipped = unprivileged.why_not();
            return;
        }
        try {
            WorldSession::check_can_open(saves, "World", CHUNK_SIZE);
        } catch (const SaveLoadError& error) {
            answers.check = error.what();
        }
        try {
            const WorldSaveManager manager("World", CHUNK_SIZE, saves);
        } catch (const SaveLoadError& error) {
            answers.opening = error.what();
        }
    }).join();
    return answers;
}

// What the opening or the session would read and cannot is refused by the launch check and by
// the opening alike, before the opening finishes the pending commit, removes leftovers or sets a
// page aside; files the game never reads are not judged.
TEST(WorldFolderRulesTest, WhatCannotBeReadIsRefusedBeforeTheOpeningChangesAnything) {
    const std::vector<UnreadableCase> cases{
        {"regions/0_0_0.npz", fs::perms::none, "The world file {}/regions/0_0_0.npz cannot be read: Permission denied"},
        {"mobs/0.json", fs::perms::none, "The world file {}/mobs/0.json cannot be read: Permission denied"},
        {"mobs", WRITE_AND_SEARCH_ONLY, "The world folder {}/mobs cannot be read: Permission denied"},
        {"regions", WRITE_AND_SEARCH_ONLY, "The world folder {}/regions cannot be read: Permission denied"},
        {"", WRITE_AND_SEARCH_ONLY, "The world folder {} cannot be read: Permission denied"},
        // Not set aside as invalid: it may hold the newest save half moved.
        {"save_commit.json", fs::perms::none, "The world file {}/save_commit.json cannot be read: Permission denied"},
        {"regions/1_0_0.npz.4242.17.tmp", fs::perms::none,
         "The world file {}/regions/1_0_0.npz.4242.17.tmp cannot be read: Permission denied"},
        // Names the game does not read.
        {"regions/notes.txt", fs::perms::none, ""},
        {"mobs/00.json", fs::perms::none, ""},
    };
    for (const UnreadableCase& row : cases) {
        SCOPED_TRACE(row.entry);
        testing::TempDir saves;
        const fs::path world = saves / "World";
        make_world_left_mid_commit(saves.path());
        const fs::path entry = std::string_view(row.entry).empty() ? world : world / row.entry;
        if (!fs::exists(entry)) {
            write_rules_test_file(entry, "the player's own");
        }
        testing::give_to_unprivileged_user(world);
        fs::permissions(entry, row.perms);
        const auto before = testing::folder_entries(saves.path());
        const Answers answers = answers_as_an_ordinary_user(saves.path());
        if (!answers.skipped.empty()) {
            GTEST_SKIP() << "Cannot run as an ordinary user: " << answers.skipped;
        }
        if (row.refusal.empty()) {
            EXPECT_EQ(answers.check, std::nullopt);
            EXPECT_EQ(answers.opening, std::nullopt);
            EXPECT_FALSE(fs::exists(world / SAVE_COMMIT_FILE_NAME));
            continue;
        }
        EXPECT_EQ(answers.check.value_or("<passed>"), with_world(row.refusal, world));
        EXPECT_EQ(answers.opening.value_or("<opened>"), with_world(row.refusal, world));
        EXPECT_EQ(testing::folder_entries(saves.path()), before);
    }
}

}  // namespace
}  // namespace voxmire
