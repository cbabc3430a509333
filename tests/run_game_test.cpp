// The game's executable as a new user starts it: a packaged copy with a fresh home folder and an
// environment of the test's choosing, so start-up failures are seen as the user sees them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/packaged_game.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

constexpr auto START_UP_TIME_LIMIT = std::chrono::seconds(10);

void run_game_write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    testing::GameExit exit;
    std::string standard_error;
};

// The packaged game with nothing but HOME and PATH, run until it ends within the start-up limit.
RunResult run_bare_game(testing::PackagedGame& game) {
    if (!game.start()) {
        return {};
    }
    const testing::GameExit exit = game.wait(START_UP_TIME_LIMIT);
    return {exit, game.standard_error_text()};
}

TEST(RunGameTest, UnusableLogFolderEndsWithStatus1AndTheErrorOnStandardError) {
    struct Case {
        const char* name;
        std::function<void(const testing::PackagedGame&)> break_logs;
        bool with_settings_file;
    };
    const fs::path logs = fs::path("voxmire") / "logs";
    std::vector<Case> cases = {
        {"logs is a file", [](const testing::PackagedGame& game) { run_game_write_text(game.data_dir() / "logs", "not a folder"); },
         true},
        // Without a settings file the store's first log line meets the broken folder.
        {"logs is a file, no settings file",
         [](const testing::PackagedGame& game) { run_game_write_text(game.data_dir() / "logs", "not a folder"); }, false},
        {"the data folder's parent is a file",
         [](const testing::PackagedGame& game) { run_game_write_text(game.home() / ".local" / "share", "not a folder"); }, false},
    };
    // Permissions do not stop the superuser.
    if (geteuid() != 0) {
        cases.push_back({"logs is read-only",
                         [](const testing::PackagedGame& game) {
                             fs::create_directories(game.data_dir() / "logs");
                             fs::permissions(game.data_dir() / "logs", fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PackagedGame game(testing::GameSurroundings::BARE);
        if (c.with_settings_file) {
            run_game_write_text(game.settings_path(), "{}");
        }
        c.break_logs(game);
        const RunResult result = run_bare_game(game);
        ASSERT_TRUE(result.exit.finished) << result.standard_error;
        EXPECT_FALSE(result.exit.signalled) << result.standard_error;
        EXPECT_EQ(result.exit.status, 1);
        // One line, the failure as describe_exception gives it, naming the log folder.
        EXPECT_TRUE(result.standard_error.starts_with("RuntimeError(")) << result.standard_error;
        EXPECT_NE(result.standard_error.find(logs.string()), std::string::npos) << result.standard_error;
        EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << result.standard_error;
    }
}

TEST(RunGameTest, UnconvertibleSettingsValueNamesTheFileAndLeavesItUntouched) {
    const struct {
        std::string settings;
        std::string message;
    } cases[] = {
        {"{\"graphics\": {\"fxaa_enabled\": 1}}", "Expected boolean value for graphics.fxaa_enabled"},
        // A seed beyond 64 bits is read first by the title screen, after loading.
        {"{\"world\": {\"seed\": 18446744073709551616}}", "Expected whole number value for world.seed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        testing::PackagedGame game(testing::GameSurroundings::BARE);
        run_game_write_text(game.settings_path(), c.settings);
        const RunResult result = run_bare_game(game);
        ASSERT_TRUE(result.exit.finished) << result.standard_error;
        EXPECT_FALSE(result.exit.signalled);
        EXPECT_EQ(result.exit.status, 1);
        EXPECT_EQ(result.standard_error, "ArgumentError(\"Could not load settings file '" +
                                             game.settings_path().string() + "': " + c.message + "\")\n");
        EXPECT_EQ(testing::file_text(game.settings_path()), c.settings);
    }
}

TEST(RunGameTest, NoDisplayEndsWithStatus1InsteadOfRunningWithoutAWindow) {
    testing::PackagedGame game(testing::GameSurroundings::BARE);
    const RunResult result = run_bare_game(game);
    ASSERT_TRUE(result.exit.finished) << "still running after " << START_UP_TIME_LIMIT.count() << " s";
    EXPECT_FALSE(result.exit.signalled);
    EXPECT_EQ(result.exit.status, 1);
    EXPECT_NE(result.standard_error.find("[ERROR] RuntimeError(\"No display available: "), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace voxmire
