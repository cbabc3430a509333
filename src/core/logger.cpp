/*
 * A process-wide logger that queues records under a mutex and writes them on its own writer thread
 * to an appended file, and to a console stream when one is given. log stamps and enqueues each
 * record and counts it; the writer pops, formats, writes, flushes and counts what it wrote, so
 * flush can wait for the written count to reach the queued count. shutdown queues an end marker
 * and joins the writer; a second call returns at once. log_to_channel writes to stderr when no
 * logger exists yet.
 */
#include "core/logger.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

// The atomic lets instance and existing read the logger without locking; the mutex only serialises
// the first creation.
std::mutex g_creation_mutex;
std::atomic<Logger*> g_instance{nullptr};

constexpr std::string_view BANNER_RULE = "========================================";

// The reentrant variants fill a caller-owned tm instead of a shared static one.
std::tm local_time(std::time_t seconds) {
    std::tm result{};
#if defined(_WIN32)
    localtime_s(&result, &seconds);
#else
    localtime_r(&seconds, &result);
#endif
    return result;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
    }
    // Reached only for a value outside the listed enumerators.
    return "INFO";
}

std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level, std::string_view message) {
    const std::tm parts = local_time(std::chrono::system_clock::to_time_t(time));
    char stamp[32];
    // The stamp takes 19 characters plus the terminator, within the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    return fmt::format("[{}] [{}] {}", stamp, log_level_name(level), message);
}

// The file is opened before the writer starts, since the writer writes to file_; the banner lines
// go through log, so a level that filters Info drops them.
Logger::Logger(const fs::path& file, LogLevel level, std::FILE* console) : level_(level), console_(console) {
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
#if defined(_WIN32)
    file_ = _wfopen(file.c_str(), L"a");
#else
    file_ = std::fopen(file.c_str(), "a");
#endif
    if (file_ == nullptr) {
        throw std::system_error(errno, std::generic_category(), "Could not open log file " + file.string());
    }
    writer_ = std::thread([this] { run_writer(); });
    info(std::string(BANNER_RULE));
    info("Voxmire Logger initialized");
    info(std::string(BANNER_RULE));
}

// shutdown drains the queue and joins the writer before the file is closed, so no write can race
// the fclose.
Logger::~Logger() {
    shutdown();
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

Logger& Logger::instance(std::optional<fs::path> filename, LogLevel level) {
    // Checked again under the lock so two racing first callers create one logger; filename and
    // level matter only to the call that creates it.
    if (Logger* existing_logger = g_instance.load(std::memory_order_acquire)) {
        return *existing_logger;
    }
    std::lock_guard lock(g_creation_mutex);
    if (Logger* existing_logger = g_instance.load(std::memory_order_acquire)) {
        return *existing_logger;
    }
    const fs::path path = filename ? *filename : user_log_dir() / "game.log";
    // Never destroyed: threads may log during static destruction. The queue is drained at exit.
    auto* created = new Logger(path, level);
    g_instance.store(created, std::memory_order_release);
    // Only the creating call reaches this point, so the exit handler is registered once.
    std::atexit([] {
        if (Logger* logger = g_instance.load(std::memory_order_acquire)) {
            logger->shutdown();
        }
    });
    return *created;
}

Logger* Logger::existing() noexcept { return g_instance.load(std::memory_order_acquire); }

void Logger::log(LogLevel level, std::string message) {
    // Records below the logger's level are dropped before being stamped or queued.
    if (static_cast<int>(level) < static_cast<int>(level_)) {
        return;
    }
    // The time is taken when the call is made, not when the writer gets to it.
    Record record{std::chrono::system_clock::now(), level, std::move(message)};
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
        ++queued_count_;
    }
    ready_.notify_one();
}

void Logger::flush() {
    std::unique_lock lock(mutex_);
    if (stopped_) {
        return;
    }
    // The target is the count at call time, so records logged later do not extend the wait: with
    // 10 queued and 7 written, flush waits until 10 are written.
    const std::uint64_t target = queued_count_;
    written_.wait(lock, [this, target] { return written_count_ >= target || stopped_; });
}

void Logger::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        // Queued behind every earlier record, so the writer writes all of those before it stops.
        queue_.push_back(Record{{}, LogLevel::Info, {}, true});
    }
    ready_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void Logger::run_writer() {
    for (;;) {
        Record record;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !queue_.empty(); });
            record = std::move(queue_.front());
            // Only the pop is done under the lock; the write happens after it is released, so
            // callers of log never wait on file I/O.
            queue_.pop_front();
        }
        if (record.end_marker) {
            // Wakes any flush waiting, which then sees stopped_ set.
            written_.notify_all();
            return;
        }
        write_record(record);
        {
            std::lock_guard lock(mutex_);
            // Counted after the write and flush, so flush returns only once the record is in the
            // file.
            ++written_count_;
        }
        written_.notify_all();
    }
}

void Logger::write_record(const Record& record) {
    const std::string line = format_log_line(record.time, record.level, record.message) + "\n";
    // A failed write loses this record only; the writer goes on.
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    if (console_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), console_);
        std::fflush(console_);
    }
}

// Unlike the log_* helpers, this never creates the logger.
void log_to_channel(LogLevel level, std::string message) {
    if (Logger* logger = Logger::existing()) {
        logger->log(level, std::move(message));
        return;
    }
    // Without a logger, Warning and above go to stderr unformatted; lower levels are lost.
    if (static_cast<int>(level) >= static_cast<int>(LogLevel::Warning)) {
        message += '\n';
        std::fwrite(message.data(), 1, message.size(), stderr);
    }
}

// Each helper creates the logger on first use, with the default file under user_log_dir.
void log_debug(std::string message) { Logger::instance().debug(std::move(message)); }
void log_info(std::string message) { Logger::instance().info(std::move(message)); }
void log_warning(std::string message) { Logger::instance().warning(std::move(message)); }
void log_error(std::string message) { Logger::instance().error(std::move(message)); }

}  // namespace voxmire
