// The one log of the process: records go to "game.log" in the user's log folder and to
// standard error, written by one background writer thread in the order they were logged, so a
// log call never waits for the disk.
//
// Logger::instance() creates the process-wide logger on first use (later calls ignore their
// arguments); shutdown() is called once at the very end of the game and drains the queue.
// When the program exits without shutdown(), the queue is drained at exit all the same.
// Records logged after shutdown() are queued and never written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace voxmire {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

std::string_view log_level_name(LogLevel level);

// "[YYYY-MM-DD HH:MM:SS] [LEVEL] message" in local time, without the line break.
std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level, std::string_view message);

class Logger {
public:
    // The process-wide logger, created by the first call: the file is `filename` or
    // user_log_dir()/"game.log". Fails (and creates nothing) when the folder or file cannot be
    // made; the next call tries again.
    static Logger& instance(std::optional<std::filesystem::path> filename = std::nullopt,
                            LogLevel level = LogLevel::Debug);
    // The process-wide logger when it exists, else nullptr. Never creates it.
    static Logger* existing() noexcept;

    // A logger of its own, writing to `file` (appended) and to `console`; for the singleton and
    // for tests. Writes the three-line banner.
    explicit Logger(const std::filesystem::path& file, LogLevel level = LogLevel::Debug, std::FILE* console = stderr);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    // Drains and joins when shutdown() was not called.
    ~Logger();

    void debug(std::string message) { log(LogLevel::Debug, std::move(message)); }
    void info(std::string message) { log(LogLevel::Info, std::move(message)); }
    void warning(std::string message) { log(LogLevel::Warning, std::move(message)); }
    void error(std::string message) { log(LogLevel::Error, std::move(message)); }
    // Any thread; formats nothing but the time and returns after queueing.
    void log(LogLevel level, std::string message);

    // Waits until every record queued before the call has been written. Returns at once after
    // shutdown().
    void flush();

    // Writes every record queued so far, then ends the writer thread. Idempotent.
    void shutdown();

private:
    struct Record {
        std::chrono::system_clock::time_point time;
        LogLevel level;
        std::string message;
        bool end_marker = false;
    };

    void run_writer();
    void write_record(const Record& record);

    LogLevel level_;
    std::FILE* file_ = nullptr;
    std::FILE* console_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable written_;
    std::deque<Record> queue_;
    std::uint64_t queued_count_ = 0;
    std::uint64_t written_count_ = 0;
    bool stopped_ = false;
    std::thread writer_;
};

// The channel "Voxmire" by name, for modules that do not hold the logger: through the logger's
// queue once it exists; in a process without a logger (a worker process) WARNING and above go
// to standard error as the bare message and the rest is dropped.
void log_to_channel(LogLevel level, std::string message);

// Shorthands through Logger::instance().
void log_debug(std::string message);
void log_info(std::string message);
void log_warning(std::string message);
void log_error(std::string message);

}  // namespace voxmire
