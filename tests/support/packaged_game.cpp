/*
 * Runs the built game end to end, as a packaged copy in a temporary folder started in a fresh
 * process with an environment built from scratch. The constructor lays out the folder, start()
 * spawns the process, and running() reaps it and caches its exit in exit_. wait, wait_for_log and
 * wait_for_screenshot all poll through running(), so they notice a game that has ended.
 * DisplayPlayer finds the game's X window by process id and drives it by spawning xdotool for each
 * action, with no shell in between. The destructor kills a game that is still running.
 */
#include "support/packaged_game.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/paths.hpp"

// The test process's own environment, handed to the xdotool processes unchanged.
extern char** environ;

namespace fs = std::filesystem;

namespace voxmire::testing {
namespace {

// Shared poll interval of wait, wait_for_log and wait_for_screenshot, so a wait overshoots its
// condition by at most about 100 ms plus one check.
constexpr auto PACKAGED_GAME_POLL = std::chrono::milliseconds(100);

// Whether the game logged that it finished writing the screenshot of this name.
bool screenshot_logged(const std::string& log, const std::string& file_name) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Requiring "/" before the name means that a log line for "xvoxmire_1.png" does not count
        // as "voxmire_1.png".
        if (line.find("Screenshot saved: ") != std::string::npos && line.ends_with("/" + file_name)) {
            return true;
        }
    }
    return false;
}

// The pointers point into the strings' own buffers, so `items` must outlive the result and stay
// unchanged until the spawn. The trailing nullptr ends the list, as exec-style argv and envp
// require.
std::vector<char*> packaged_game_argv(std::vector<std::string>& items) {
    std::vector<char*> pointers;
    for (std::string& item : items) {
        pointers.push_back(item.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs a program found on PATH with the test's environment and returns its standard output,
// or nothing when it could not run or failed. No shell sits between, so no argument is parsed.
std::optional<std::string> packaged_game_command_output(std::vector<std::string> arguments) {
    std::array<int, 2> pipe_ends{};
    if (pipe(pipe_ends.data()) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    // The child's standard error goes to /dev/null, so tool messages do not clutter the test
    // output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = packaged_game_argv(arguments);
    pid_t pid = -1;
    const int spawn_error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the write end. Otherwise read() below would never see end of
    // file, because a writer would still be open.
    close(pipe_ends[1]);
    std::string output;
    if (spawn_error == 0) {
        std::array<char, 256> buffer{};
        ssize_t count = 0;
        // Reads until end of file, which comes when the child and every copy of the write end are
        // closed, or until an error.
        while ((count = read(pipe_ends[0], buffer.data(), buffer.size())) > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    close(pipe_ends[0]);
    if (spawn_error != 0) {
        return std::nullopt;
    }
    int status = 0;
    // Reaps the child. Only a normal exit with status 0 counts as success. A nonzero status or
    // death by a signal gives nullopt, even if some output was read.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::optional(output) : std::nullopt;
}

// The words of a command line written with single blanks.
std::vector<std::string> packaged_game_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

std::string file_text(const fs::path& path) {
    // Binary mode keeps the bytes unchanged, so the text's size matches byte offsets in the file,
    // such as wait_for_log's `from`.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

PackagedGame::PackagedGame(GameSurroundings surroundings) : surroundings_(surroundings) {
    const fs::path built = executable_path().parent_path().parent_path() / "voxmire";
    const fs::path resources = folder_.path() / "app" / "resources";
    fs::create_directories(resources / "config");
    std::error_code link_error;
    // A hard link avoids copying the executable. When linking fails, for example across
    // filesystems, it is copied instead, and copy_file throws if that fails too.
    fs::create_hard_link(built, executable(), link_error);
    if (link_error) {
        fs::copy_file(built, executable());
    }
    const fs::path source = resource_root();
    // The resources are symbolic links into the source tree, so nothing large is copied.
    fs::create_directory_symlink(source / "assets", resources / "assets");
    fs::create_directory_symlink(source / "packaging", resources / "packaging");
    fs::create_symlink(source / "VERSION", resources / "VERSION");
    fs::create_symlink(source / "config" / "settings.json.example", resources / "config" / "settings.json.example");
    fs::create_directories(home());
    if (surroundings_ == GameSurroundings::DESKTOP) {
        // For DESKTOP only, the folder above data_dir is created. start() passes it as
        // XDG_DATA_HOME.
        fs::create_directories(data_dir().parent_path());
    }
}

PackagedGame::~PackagedGame() {
    if (running()) {
        // The kill is followed by waitpid, so the child is reaped and no zombie is left behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool PackagedGame::start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    // The environment starts empty apart from HOME and a fixed PATH. Only the variables listed
    // below are copied from the test's own environment, and only for DESKTOP.
    std::vector<std::string> variables = {"HOME=" + home().string(), "PATH=/usr/bin:/bin"};
    if (surroundings_ == GameSurroundings::DESKTOP) {
        // A test plays no sound.
        variables.push_back("XDG_DATA_HOME=" + data_dir().parent_path().string());
        variables.push_back("SDL_AUDIODRIVER=dummy");
        for (const char* name :
             {"DISPLAY", "XAUTHORITY", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "GALLIVM_PERF",
              "MESA_SHADER_CACHE_DIR"}) {
            if (const char* value = std::getenv(name)) {
                variables.push_back(std::string(name) + "=" + value);
            }
        }
    }
    // Caller entries come last, after the defaults built above.
    variables.insert(variables.end(), environment.begin(), environment.end());
    // argv[0] is the full path because posix_spawn, unlike posix_spawnp, does not search PATH.
    std::vector<std::string> command = {executable().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());

    const std::string output_path = standard_output_path().string();
    const std::string error_path = standard_error_path().string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both files are truncated on each start, so a second start of the same game replaces the
    // earlier output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = packaged_game_argv(command);
    std::vector<char*> envp = packaged_game_argv(variables);
    const int spawn_error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Clears the previous run's exit, so running() polls the new process.
    exit_.reset();
    if (spawn_error != 0) {
        // With pid_ at -1, running() and the destructor treat the game as never started.
        pid_ = -1;
        ADD_FAILURE() << "could not start " << command[0] << ": " << spawn_error;
        return false;
    }
    return true;
}

// Once the process is reaped, its exit is kept in exit_ and later calls answer from it without
// calling waitpid. A reaped process id cannot be waited for again.
bool PackagedGame::running() {
    if (pid_ < 0 || exit_) {
        return false;
    }
    int raw_status = 0;
    if (waitpid(pid_, &raw_status, WNOHANG) == 0) {
        return true;
    }
    // A signal death records signalled true and status -1. A normal exit records its exit code.
    exit_ = GameExit{true, WIFSIGNALED(raw_status),
                     WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1};
    return false;
}

GameExit PackagedGame::wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // On time-out the game is killed and reaped. exit_ becomes the default GameExit, with
            // finished false, so a caller can tell a time-out from a real exit.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exit_ = GameExit{};
            break;
        }
        std::this_thread::sleep_for(PACKAGED_GAME_POLL);
    }
    // value_or also covers a game that was never started, giving the same unfinished GameExit.
    return exit_.value_or(GameExit{});
}

std::string PackagedGame::log_text() const { return file_text(log_path()); }

bool PackagedGame::wait_for_log(const std::string& text, std::chrono::seconds limit, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Whether the game is alive is sampled before the log is read. Text written just before
        // the game ended is still found by this last read, and false comes only after a read that
        // missed it.
        const bool alive = running();
        const std::string log = log_text();
        // `from` lets a caller pass the log size taken before an action, so only text written
        // after that offset matches.
        if (log.size() > from && log.find(text, from) != std::string::npos) {
            return true;
        }
        if (!alive) {
            return false;
        }
        std::this_thread::sleep_for(PACKAGED_GAME_POLL);
    }
    return false;
}

std::vector<fs::path> PackagedGame::screenshots() const {
    std::vector<fs::path> found;
    std::error_code missing;
    // The error_code form makes a missing folder yield an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(screenshots_dir(), missing)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("voxmire_") && name.ends_with(".png")) {
            found.push_back(entry.path());
        }
    }
    // Sorted by path, so back() is the name that sorts last.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<fs::path> PackagedGame::wait_for_screenshot(std::size_t count, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool alive = running();
        const std::vector<fs::path> found = screenshots();
        // The file appears when the game starts writing it; the game logs its name once the
        // write is done, and a copy taken before then would be cut off.
        if (found.size() > count && screenshot_logged(log_text(), found.back().filename().string())) {
            return found.back();
        }
        if (!alive) {
            break;
        }
        std::this_thread::sleep_for(PACKAGED_GAME_POLL);
    }
    return std::nullopt;
}

std::optional<DisplayPlayer> DisplayPlayer::find_window(pid_t pid, const std::string& title,
                                                        std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Gives up at the deadline or as soon as waitpid reports that the process is no longer
    // running.
    while (std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
        const std::optional<std::string> found = packaged_game_command_output(
            {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + title + "$"});
        // The window library opens and closes short-lived windows of the same title while it
        // starts; the one to drive is still there a moment later.
        if (found && !found->empty()) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const std::string window = found->substr(0, found->find('\n'));
            const std::optional<std::string> again = packaged_game_command_output(
                {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + title + "$"});
            if (again && again->substr(0, again->find('\n')) == window) {
                return DisplayPlayer(window);
            }
            // Goes straight to the next search, since this pass has already slept a second.
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

ui::Rect DisplayPlayer::geometry() const {
    const std::optional<std::string> shell =
        packaged_game_command_output({"xdotool", "getwindowgeometry", "--shell", window_});
    ui::Rect rect;
    if (!shell) {
        ADD_FAILURE() << "no geometry of window " << window_;
        // On failure the test is marked failed and an all-zero rect is returned, so a click_at
        // then aims at screen coordinates unchanged.
        return rect;
    }
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") {
            rect.x = value;
        } else if (name == "Y") {
            rect.y = value;
        } else if (name == "WIDTH") {
            rect.width = value;
        } else if (name == "HEIGHT") {
            rect.height = value;
        }
    }
    return rect;
}

void DisplayPlayer::xdotool(const std::string& arguments) const {
    std::vector<std::string> command = {"xdotool"};
    for (std::string& word : packaged_game_words(arguments)) {
        command.push_back(std::move(word));
    }
    // EXPECT rather than ASSERT, so a failed xdotool call marks the test failed but the test goes
    // on.
    EXPECT_TRUE(packaged_game_command_output(command).has_value()) << "xdotool " << arguments;
}

// --sync makes xdotool return only once the window has the focus, so following keys reach it.
void DisplayPlayer::focus() const { xdotool("windowfocus --sync " + window_); }
void DisplayPlayer::key(const std::string& name, int repeat) const {
    // 20 ms between repeats.
    xdotool("key --repeat " + std::to_string(repeat) + " --delay 20 " + name);
}
void DisplayPlayer::key_down(const std::string& name) const { xdotool("keydown " + name); }
void DisplayPlayer::key_up(const std::string& name) const { xdotool("keyup " + name); }

void DisplayPlayer::type(const std::string& text) const {
    // The command is built directly rather than through xdotool(), so text with blanks stays one
    // argument. Keys are typed 60 ms apart.
    std::vector<std::string> command = {"xdotool", "type", "--delay", "60", text};
    EXPECT_TRUE(packaged_game_command_output(command).has_value()) << "xdotool type " << text;
}

void DisplayPlayer::click_at(ui::Point window_point, int button) const {
    const ui::Rect place = geometry();
    // Window coordinates become screen coordinates by adding the window's place. A window at (100,
    // 50) and a point (20, 30) give "mousemove --sync 120 80". --sync waits until the pointer is
    // there before the click.
    xdotool("mousemove --sync " + std::to_string(place.x + window_point.x) + " " +
            std::to_string(place.y + window_point.y));
    click(button);
}

void DisplayPlayer::click(int button) const { xdotool("click " + std::to_string(button)); }

void DisplayPlayer::button_down(int button) const { xdotool("mousedown " + std::to_string(button)); }
void DisplayPlayer::button_up(int button) const { xdotool("mouseup " + std::to_string(button)); }

void DisplayPlayer::move_pointer_by(int dx, int dy) const {
    // "--" so a negative amount is not read as an option.
    xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy));
}

}  // namespace voxmire::testing
