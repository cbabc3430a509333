// The built game as a user installs and plays it, for end-to-end tests: a packaged copy in a
// temporary folder with its own home and data folders, started as a fresh process, and a player
// at the X display who types, clicks and moves the mouse through the X test extension (xdotool),
// so the input reaches the game exactly as a user's does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "ui/drawing/surface.hpp"

namespace voxmire::testing {

// A file's whole text; empty when it does not exist (yet).
std::string file_text(const std::filesystem::path& path);

struct GameExit {
    bool finished = false;
    bool signalled = false;
    int status = -1;
};

// What a started game finds around it besides HOME and PATH.
enum class GameSurroundings {
    // The test's X display and Mesa settings, the dummy sound driver, and XDG_DATA_HOME in the
    // temporary folder.
    DESKTOP,
    // Nothing else: no display, and the user data in the default folder under HOME.
    BARE,
};

// The game executable beside a "resources" folder of links to the source tree's resources, so
// it runs packaged: its user data and its screenshots lie in the temporary folder, and nothing
// is written into the source tree.
class PackagedGame {
public:
    explicit PackagedGame(GameSurroundings surroundings = GameSurroundings::DESKTOP);
    PackagedGame(const PackagedGame&) = delete;
    PackagedGame& operator=(const PackagedGame&) = delete;
    // Kills a game still running.
    ~PackagedGame();

    std::filesystem::path executable() const { return folder_.path() / "app" / "voxmire"; }
    std::filesystem::path home() const { return folder_.path() / "home"; }
    std::filesystem::path data_dir() const {
        return surroundings_ == GameSurroundings::DESKTOP ? folder_.path() / "data" / "voxmire"
                                                          : home() / ".local" / "share" / "voxmire";
    }
    std::filesystem::path settings_path() const { return data_dir() / "config" / "settings.json"; }
    std::filesystem::path log_path() const { return data_dir() / "logs" / "game.log"; }
    std::filesystem::path world_dir(const std::string& name) const { return data_dir() / "saves" / name; }
    std::filesystem::path screenshots_dir() const { return folder_.path() / "app" / "screenshots"; }
    std::filesystem::path standard_output_path() const { return folder_.path() / "stdout.txt"; }
    std::filesystem::path standard_error_path() const { return folder_.path() / "stderr.txt"; }

    // Starts the game with the arguments in its surroundings and the given environment entries;
    // standard output and error go to files. False when it could not be started.
    bool start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {});
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the game to end, killing it after `limit`.
    GameExit wait(std::chrono::seconds limit);

    // Waits until game.log holds `text` after byte `from`; false when the game ended first or
    // the time ran out.
    bool wait_for_log(const std::string& text, std::chrono::seconds limit, std::size_t from = 0);
    std::string log_text() const;
    std::string standard_error_text() const { return file_text(standard_error_path()); }
    // The screenshots written so far, oldest first (their names hold the time).
    std::vector<std::filesystem::path> screenshots() const;
    // Waits until there are more than `count` screenshots and the game has logged the newest as
    // written, and returns it.
    std::optional<std::filesystem::path> wait_for_screenshot(std::size_t count, std::chrono::seconds limit);

private:
    GameSurroundings surroundings_;
    TempDir folder_;
    pid_t pid_ = -1;
    std::optional<GameExit> exit_;
};

// A window of the game on the X display, found by its process id (other tests may show windows
// of the same title), and a player at it. Keys and clicks go through the X test extension to
// whichever window has the focus, as a user's do; only focusing names the window.
class DisplayPlayer {
public:
    // Waits for a visible window of the process with the title; absent when none came in time
    // or the process ended.
    static std::optional<DisplayPlayer> find_window(pid_t pid, const std::string& title, std::chrono::seconds limit);

    const std::string& window() const { return window_; }
    // The window's place on the screen and its size.
    ui::Rect geometry() const;

    // Gives the window the keyboard focus.
    void focus() const;
    // Presses and releases a key by its X name ("F12", "Escape", "5"), `repeat` times.
    void key(const std::string& name, int repeat = 1) const;
    void key_down(const std::string& name) const;
    void key_up(const std::string& name) const;
    // Types the text key by key.
    void type(const std::string& text) const;
    // Moves the pointer to a point of the window and presses and releases a button there.
    void click_at(ui::Point window_point, int button = 1) const;
    // Presses and releases a button wherever the pointer is.
    void click(int button) const;
    // Presses or releases a button wherever the pointer is; a game that looks at the buttons once
    // a frame sees it held in the frames between.
    void button_down(int button) const;
    void button_up(int button) const;
    // Moves the pointer by a relative amount, as a mouse does.
    void move_pointer_by(int dx, int dy) const;

private:
    explicit DisplayPlayer(std::string window) : window_(std::move(window)) {}
    void xdotool(const std::string& arguments) const;

    std::string window_;
};

}  // namespace voxmire::testing
