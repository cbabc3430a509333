#include "world/world_session.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/error_message.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "world/world_save_manager.hpp"
#include "entities/inventory.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;

class WorldSessionTest : public ::testing::Test {
protected:
    void write_metadata(const std::string& text) { std::ofstream(manager_.world_metadata_path()) << text; }
    // A valid world.json with the given members in front of the manager's own.
    void write_world(const std::string& members) {
        write_metadata("{" + members + R"(, "format_version": 2, "world_name": "Alpha", "chunk_size": 16})");
    }

    testing::TempDir dir_;
    WorldSaveManager manager_{"Alpha", CHUNK_SIZE, dir_.path()};
};

TEST_F(WorldSessionTest, NewWorldUsesTheSelectedSeed) {
    const WorldStartupState state = WorldSession::load_or_create(manager_, 99);
    EXPECT_EQ(state.seed, 99);
    EXPECT_EQ(state.player_position, DEFAULT_PLAYER_ORIGIN);
    EXPECT_FALSE(state.player_metadata.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : state.metadata.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"seed", "generator_version", "world_time", "mob_storage_version",
                                              "placed_items", "format_version", "world_name", "chunk_size"}));
    EXPECT_EQ(state.metadata, manager_.load_world_metadata());
}

TEST_F(WorldSessionTest, ExistingWorldKeepsItsSeed) {
    WorldSession::load_or_create(manager_, 7);
    EXPECT_EQ(WorldSession::load_or_create(manager_, 99).seed, 7);
}

TEST_F(WorldSessionTest, OlderFormatIsResetWithAWarning) {
    manager_.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, 1));
    std::ofstream(manager_.mobs_dir() / "0.json") << "{}";
    write_metadata(R"({"seed": 5, "format_version": 1, "world_name": "Alpha", "chunk_size": 16})");
    WorldStartupState state;
    const std::string log = testing::capture_log_output([&] { state = WorldSession::load_or_create(manager_, 99); });
    EXPECT_NE(log.find("Resetting world 'Alpha' from format 1 to 2."), std::string::npos) << log;
    const fs::path backup = manager_.world_dir().string() + ".format1.bak";
    EXPECT_NE(log.find("Moved the world folder " + manager_.world_dir().string() + " to " + backup.string()),
              std::string::npos)
        << log;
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
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), text);
        EXPECT_TRUE(fs::exists(manager_.region_file_path({0, 0, 0})));
    }
    // A world.json whose status cannot be read is not a missing one: no new world over it.
    fs::remove(manager_.world_metadata_path());
    fs::create_symlink("world.json", manager_.world_metadata_path());
    EXPECT_THROW(WorldSession::load_or_create(manager_, 99), SaveLoadError);
    EXPECT_TRUE(fs::is_symlink(manager_.world_metadata_path()));
    fs::remove(manager_.world_metadata_path());
    write_metadata(files[0]);
    try {
        WorldSession::load_or_create(manager_, 99);
    } catch (const UnsupportedWorldFormatError& error) {
        EXPECT_EQ(error.stored_version, 3);
    }
}

TEST_F(WorldSessionTest, MissingMetadataWithSavedChunksIsANewWorldKeepingThem) {
    manager_.save_chunk_snapshot(testing::patterned_snapshot({0, 0, 0}, 1));
    const WorldStartupState state = WorldSession::load_or_create(manager_, 42);
    EXPECT_EQ(state.seed, 42);
    EXPECT_EQ(state.metadata["mob_storage_version"], 1);
    EXPECT_EQ(manager_.load_chunk_snapshot({0, 0, 0}), testing::patterned_snapshot({0, 0, 0}, 1));
}

TEST_F(WorldSessionTest, SeedAndPlayerPosition) {
    struct Case {
        std::string members;
        std::int64_t seed;
        std::array<double, 3> position;
        bool has_player;
    };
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
    write_world(R"("world_time": 1.0)");
    try {
        WorldSession::load_or_create(manager_, 99);
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "World metadata is missing required field 'seed'.");
    }
    write_world(R"("seed": null)");
    EXPECT_THROW(WorldSession::load_or_create(manager_, 99), ArgumentError);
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

}  // namespace
}  // namespace voxmire
