// The game's executable as a new user starts it: a packaged copy with a fresh home folder and an
// environment of the test's choosing, so start-up failures are seen as the user sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.hpp"
#include "utils/constants.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

constexpr auto START_UP_TIME_LIMIT = std::chrono::seconds(10);

std::string run_game_read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void run_game_write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    bool finished = false;
    bool signalled = false;
    int status = -1;
    std::string standard_error;
};

// A packaged install in a temporary folder (the executable with its "resources" beside it) and a
// home folder of its own; the user data folder is then home/.local/share/voxmire.
class InstalledGame {
public:
    InstalledGame() {
        const fs::path built = executable_path().parent_path().parent_path() / "voxmire";
        const fs::path resources = folder_ / "app" / "resources";
        fs::create_directories(resources / "config");
        std::error_code link_error;
        fs::create_hard_link(built, executable(), link_error);
        if (link_error) {
            fs::copy_file(built, executable());
        }
        fs::create_directory_symlink(resource_root() / "assets", resources / "assets");
        fs::create_directory_symlink(resource_root() / "packaging", resources / "packaging");
        fs::copy_file(resource_root() / "config" / "settings.json.example", resources / "config" / "settings.json.example");
        fs::create_directories(home());
    }

    fs::path executable() const { return folder_ / "app" / "voxmire"; }
    fs::path home() const { return folder_ / "home"; }
    fs::path data_dir() const { return home() / ".local" / "share" / "voxmire"; }
    fs::path settings_path() const { return data_dir() / "config" / "settings.json"; }

    // Starts the game with only HOME and PATH set (no display unless `extra` gives one); -1 when
    // it could not be started.
    pid_t start(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> environment = {"HOME=" + home().string(), "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = executable().string();
        char* argv[] = {program.data(), nullptr};

        const std::string standard_error_path = error_path().string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, standard_error_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int spawn_error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawn_error != 0) {
            ADD_FAILURE() << "could not start " << program << ": " << spawn_error;
            return -1;
        }
        return pid;
    }

    // Waits for a started game to end, killing it after `limit`.
    RunResult wait(pid_t pid, std::chrono::seconds limit) const {
        RunResult result;
        if (pid < 0) {
            return result;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int raw_status = 0;
        while (waitpid(pid, &raw_status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw_status, 0);
                result.standard_error = run_game_read_text(error_path());
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result.finished = true;
        result.signalled = WIFSIGNALED(raw_status);
        result.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
        result.standard_error = run_game_read_text(error_path());
        return result;
    }

    // Starts the game and waits for it to end within the start-up limit.
    RunResult run(const std::vector<std::string>& extra = {}) const { return wait(start(extra), START_UP_TIME_LIMIT); }

    fs::path error_path() const { return folder_ / "stderr.txt"; }

private:

    testing::TempDir folder_;
};

TEST(RunGameTest, UnusableLogFolderEndsWithStatus1AndTheErrorOnStandardError) {
    struct Case {
        const char* name;
        std::function<void(const InstalledGame&)> break_logs;
        bool with_settings_file;
    };
    const fs::path logs = fs::path("voxmire") / "logs";
    std::vector<Case> cases = {
        {"logs is a file", [](const InstalledGame& game) { run_game_write_text(game.data_dir() / "logs", "not a folder"); },
         true},
        // Without a settings file the store's first log line meets the broken folder.
        {"logs is a file, no settings file",
         [](const InstalledGame& game) { run_game_write_text(game.data_dir() / "logs", "not a folder"); }, false},
        {"the data folder's parent is a file",
         [](const InstalledGame& game) { run_game_write_text(game.home() / ".local" / "share", "not a folder"); }, false},
    };
    // Permissions do not stop the superuser.
    if (geteuid() != 0) {
        cases.push_back({"logs is read-only",
                         [](const InstalledGame& game) {
                             fs::create_directories(game.data_dir() / "logs");
                             fs::permissions(game.data_dir() / "logs", fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstalledGame game;
        if (c.with_settings_file) {
            run_game_write_text(game.settings_path(), "{}");
        }
        c.break_logs(game);
        const RunResult result = game.run();
        ASSERT_TRUE(result.finished) << result.standard_error;
        EXPECT_FALSE(result.signalled) << result.standard_error;
        EXPECT_EQ(result.status, 1);
        // One line, the failure as describe_exception gives it, naming the log folder.
        EXPECT_TRUE(result.standard_error.starts_with("RuntimeError(")) << result.standard_error;
        EXPECT_NE(result.standard_error.find(logs.string()), std::string::npos) << result.standard_error;
        EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << result.standard_error;
    }
}

TEST(RunGameTest, UnconvertibleSettingsValueNamesTheFileAndLeavesItUntouched) {
    const InstalledGame game;
    const std::string settings = "{\"graphics\": {\"fxaa_enabled\": 1}}";
    run_game_write_text(game.settings_path(), settings);
    const RunResult result = game.run();
    ASSERT_TRUE(result.finished) << result.standard_error;
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_error, "ArgumentError(\"Could not load settings file '" + game.settings_path().string() +
                                         "': Expected boolean value for graphics.fxaa_enabled\")\n");
    EXPECT_EQ(run_game_read_text(game.settings_path()), settings);
}

TEST(RunGameTest, NoDisplayEndsWithStatus1InsteadOfRunningWithoutAWindow) {
    const InstalledGame game;
    const RunResult result = game.run();
    ASSERT_TRUE(result.finished) << "still running after " << START_UP_TIME_LIMIT.count() << " s";
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.standard_error.find("[ERROR] RuntimeError(\"No display available: "), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace voxmire
