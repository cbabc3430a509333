/*
 * Tests the Logger and its line formatting. A logger writes a three-line banner when it is built,
 * then queued records go to the file and, when one is given, to a console FILE*. The tests check
 * line format, per-thread order, that shutdown stops further writing, that destruction, flush and
 * process exit each write every queued record, and that an unopenable path throws. The helpers
 * split file text into lines and strip the timestamp and level prefix.
 */
#include "core/logger.hpp"

#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

// std::getline drops each newline and still returns a last line that has none. Empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// For "[2026-01-02 03:04:05] [INFO] x", the first "] " is at index 20. The search from 22 finds
// the second one at 27, so the message starts at 29 and is "x".
std::string message_of(const std::string& line) {
    // "[YYYY-MM-DD HH:MM:SS] [LEVEL] message"
    const auto second_bracket = line.find("] ", line.find("] ") + 2);
    return line.substr(second_bracket + 2);
}

}  // namespace

TEST(LoggerTest, LineFormat) {
    // The fields go through mktime as local time, with tm_isdst -1 letting mktime choose DST. The
    // expected stamp repeats these fields, so format_log_line must print local time.
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 2;
    parts.tm_hour = 3;
    parts.tm_min = 4;
    parts.tm_sec = 5;
    parts.tm_isdst = -1;
    const auto time = std::chrono::system_clock::from_time_t(std::mktime(&parts));
    // "%" and "{x}" come out unchanged, so the message is never used as a format string.
    EXPECT_EQ(format_log_line(time, LogLevel::Warning, "50% {x}"), "[2026-01-02 03:04:05] [WARNING] 50% {x}");
    EXPECT_EQ(log_level_name(LogLevel::Debug), "DEBUG");
    EXPECT_EQ(log_level_name(LogLevel::Error), "ERROR");
}

TEST(LoggerTest, BannerPerRunOrderAndShutdown) {
    testing::TempDir dir;
    const auto file = dir / "logs" / "game.log";
    // One temporary console stream is shared by both runs and read back at the end.
    std::FILE* console = std::tmpfile();
    // Two loggers are opened in turn on the same path. The file must be appended to, not
    // truncated, because both runs' lines are expected.
    for (int run = 0; run < 2; ++run) {
        Logger logger(file, LogLevel::Debug, console);
        logger.info("run " + std::to_string(run));
        logger.debug("100% {done}");
        std::thread worker([&] {
            for (int i = 0; i < 50; ++i) {
                logger.warning("worker " + std::to_string(i));
            }
        });
        for (int i = 0; i < 50; ++i) {
            logger.error("main " + std::to_string(i));
        }
        worker.join();
        logger.shutdown();
        // This record comes after shutdown, and the check at 289 requires that it never reaches
        // the file.
        logger.info("after shutdown");
    }
    const auto lines = lines_of(read_file_bytes(file));
    // Each run writes 3 banner lines, 1 info, 1 debug and 50 + 50 thread lines, which is 105
    // lines, so two runs give 210.
    ASSERT_EQ(lines.size(), 2u * (3 + 2 + 100));
    const std::regex format(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[(DEBUG|INFO|WARNING|ERROR)\] .*$)");
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, format)) << line;
        EXPECT_NE(message_of(line), "after shutdown");
    }
    for (std::size_t run = 0; run < 2; ++run) {
        const std::size_t start = run * 105;
        EXPECT_EQ(message_of(lines[start]), std::string(40, '='));
        EXPECT_EQ(message_of(lines[start + 1]), "Voxmire Logger initialized");
        EXPECT_EQ(message_of(lines[start + 2]), std::string(40, '='));
        EXPECT_EQ(message_of(lines[start + 3]), "run " + std::to_string(run));
        EXPECT_EQ(lines[start + 4].substr(22), "[DEBUG] 100% {done}");
        // Each thread's records keep their order.
        int next_worker = 0;
        int next_main = 0;
        // The worker and main records may interleave in any way, so only each thread's own order
        // is checked.
        for (std::size_t i = start + 5; i < start + 105; ++i) {
            const std::string message = message_of(lines[i]);
            if (message.starts_with("worker ")) {
                EXPECT_EQ(message, "worker " + std::to_string(next_worker++));
            } else {
                EXPECT_EQ(message, "main " + std::to_string(next_main++));
            }
        }
    }

    // The console got the same lines.
    std::rewind(console);
    std::string console_text;
    char buffer[4096];
    // Reads the whole console stream in chunks until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, console)) > 0;) {
        console_text.append(buffer, n);
    }
    std::fclose(console);
    // The console must receive exactly the file's lines, in the same order.
    EXPECT_EQ(lines_of(console_text), lines);
}

TEST(LoggerTest, DestructionDrainsWithoutShutdown) {
    testing::TempDir dir;
    const auto file = dir / "game.log";
    {
        // A null console means file output only. The Info level drops the debug record, so 1000
        // records plus the 3-line banner give 1003 lines.
        Logger logger(file, LogLevel::Info, nullptr);
        for (int i = 0; i < 1000; ++i) {
            logger.info("line " + std::to_string(i));
        }
        logger.debug("below the level");
    }
    const auto lines = lines_of(read_file_bytes(file));
    ASSERT_EQ(lines.size(), 1003u);
    EXPECT_EQ(message_of(lines.back()), "line 999");
}

TEST(LoggerTest, FlushWaitsForEveryQueuedRecord) {
    testing::TempDir dir;
    const auto file = dir / "game.log";
    Logger logger(file, LogLevel::Debug, nullptr);
    for (int i = 0; i < 500; ++i) {
        logger.info("line " + std::to_string(i));
    }
    // flush must block until all 500 records and the banner are on disk. The flush after shutdown
    // must still return.
    logger.flush();
    const auto lines = lines_of(read_file_bytes(file));
    ASSERT_EQ(lines.size(), 503u);
    EXPECT_EQ(message_of(lines.back()), "line 499");
    logger.shutdown();
    logger.flush();
}

// The process-wide logger drains its queue when the program exits without shutdown(). The
// exit happens in a fresh process of this executable, which inherits the file to write.
TEST(LoggerDeathTest, ExitWithoutShutdownStillWritesEveryQueuedRecord) {
    // The threadsafe style re-runs this test in a child process. The child finds the variable set
    // by the parent and writes to the parent's file instead of making its own directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* file_variable = "VOXMIRE_TEST_EXIT_LOG_FILE";
    std::optional<testing::TempDir> dir;
    std::filesystem::path file;
    if (const char* inherited = std::getenv(file_variable)) {
        file = inherited;
    } else {
        dir.emplace();
        file = *dir / "game.log";
        setenv(file_variable, file.c_str(), 1);
    }
    // The child queues 2000 records on the process-wide logger and calls std::exit without
    // shutdown. The parent then expects all 2000 plus the banner.
    EXPECT_EXIT(
        {
            Logger& logger = Logger::instance(file);
            for (int i = 0; i < 2000; ++i) {
                logger.info("line " + std::to_string(i));
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Unset again so the variable does not reach later tests.
    unsetenv(file_variable);
    const auto lines = lines_of(read_file_bytes(file));
    ASSERT_EQ(lines.size(), 2003u);
    EXPECT_EQ(message_of(lines.back()), "line 1999");
}

TEST(LoggerTest, UnopenableFileFails) {
    testing::TempDir dir;
    // A regular file sits where the parent folder must be created, so opening the log below it
    // fails and the constructor has to throw.
    std::FILE* blocker = std::fopen((dir / "not_a_folder").c_str(), "w");
    std::fclose(blocker);
    EXPECT_ANY_THROW(Logger(dir / "not_a_folder" / "game.log"));
}

}  // namespace voxmire
