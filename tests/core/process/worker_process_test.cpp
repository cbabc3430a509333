#include "core/process/worker_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/paths.hpp"
#include "core/process/worker_channel.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using namespace std::chrono_literals;

Message echo_job(const Bytes& body) { return MessageWriter().write_bytes(body).to_message(message_type::JOB); }

Message sleep_job(std::uint32_t milliseconds) {
    return MessageWriter().write(milliseconds).to_message(message_type::JOB);
}

// No process with this id exists any more: it was ended and reaped.
bool process_is_gone(long long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

TEST(WorkerProcessTest, EchoesALargeBinaryMessage) {
    Bytes body(5 * 1024 * 1024 + 3);
    std::mt19937 random(7);
    for (auto& byte : body) {
        byte = static_cast<std::uint8_t>(random());
    }
    WorkerProcess worker("test-echo");
    EXPECT_FALSE(worker.poll().has_value());
    worker.send(echo_job(body));
    const Message reply = worker.receive();
    EXPECT_EQ(reply.type, message_type::RESULT);
    EXPECT_TRUE(reply.payload == body);
    EXPECT_TRUE(worker.is_alive());

    worker.close_input();
    ASSERT_TRUE(worker.wait(30s));
    EXPECT_EQ(worker.exit_code(), 0);
}

TEST(WorkerProcessTest, KilledMidJobSurfacesOnPollAndSendSurvivesTheBrokenPipe) {
    WorkerProcess worker("test-sleep");
    worker.send(sleep_job(60'000));
    ASSERT_EQ(::kill(static_cast<pid_t>(worker.pid()), SIGKILL), 0);
    std::optional<std::string> error;
    while (!error) {
        try {
            EXPECT_FALSE(worker.poll().has_value());
            std::this_thread::sleep_for(5ms);
        } catch (const WorkerProcessError& caught) {
            error = caught.what();
        }
    }
    EXPECT_NE(error->find("exit code -9"), std::string::npos) << *error;
    EXPECT_THROW(worker.poll(), WorkerProcessError);
    // Writing to the dead worker's pipe must not raise SIGPIPE in this process.
    EXPECT_THROW(worker.send(echo_job(Bytes(1 << 20))), WorkerProcessError);
}

TEST(WorkerProcessTest, TerminateEndsABusyWorker) {
    WorkerProcess worker("test-sleep");
    worker.send(sleep_job(60'000));
    worker.terminate();
    EXPECT_FALSE(worker.is_alive());
    EXPECT_EQ(worker.exit_code(), -SIGTERM);
    EXPECT_TRUE(process_is_gone(worker.pid()));
}

TEST(WorkerProcessTest, DestroyingTheOwnerLeavesNoChild) {
    long long busy_pid = 0;
    long long idle_pid = 0;
    {
        WorkerProcess busy("test-sleep");
        WorkerProcess idle("test-echo");
        busy.send(sleep_job(60'000));
        busy_pid = busy.pid();
        idle_pid = idle.pid();
    }
    EXPECT_TRUE(process_is_gone(busy_pid));
    EXPECT_TRUE(process_is_gone(idle_pid));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

#if defined(__linux__)
TEST(WorkerProcessTest, WorkerEndsWhenTheThreadThatStartedItEnds) {
    std::unique_ptr<WorkerProcess> worker;
    std::thread([&] {
        worker = std::make_unique<WorkerProcess>("test-echo");
        // A reply shows the worker has asked to die with this thread.
        worker->send(echo_job(Bytes{1}));
        worker->receive();
    }).join();
    ASSERT_TRUE(worker->wait(30s));
    EXPECT_EQ(worker->exit_code(), -SIGKILL);
}
#endif

TEST(WorkerProcessTest, UnknownKindEndsWithUsageStatus) {
    WorkerProcess worker("no-such-kind");
    EXPECT_THROW(worker.receive(), WorkerProcessError);
    EXPECT_EQ(worker.exit_code(), 2);
}

TEST(WorkerProcessTest, StartingByHandWithoutAChannelFails) {
    // argv as a user might type it: no channel descriptors were handed over.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "exec " + exe + " --voxmire-worker-process test-echo " +
                                std::to_string(::getpid()) + " 3<&- 4<&- 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(WorkerProcessTest, WorkerModeCreatesNoSettingsLogOrWindow) {
    testing::TempDir home;
    const auto settings = runtime_settings_path();
    const bool settings_existed = std::filesystem::exists(settings);
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> saved_display = display ? std::optional<std::string>(display) : std::nullopt;
    const std::optional<std::string> saved_home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    // The worker inherits this environment; no other thread of this test runs meanwhile.
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::unsetenv("DISPLAY");
    std::optional<int> exit_code;
    {
        WorkerProcess worker("test-echo");
        worker.send(echo_job(Bytes{1, 2, 3}));
        EXPECT_EQ(worker.receive().payload, (Bytes{1, 2, 3}));
        worker.close_input();
        ASSERT_TRUE(worker.wait(30s));
        exit_code = worker.exit_code();
    }
    if (saved_home) {
        ::setenv("HOME", saved_home->c_str(), 1);
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    if (saved_display) {
        ::setenv("DISPLAY", saved_display->c_str(), 1);
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    EXPECT_EQ(std::filesystem::exists(settings), settings_existed);
}

TEST(WorkerChannelTest, ParentVanishingMidMessageIsAnErrorAndACleanEndIsNot) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    detail::NativePipe write_end(fds[1]);
    WorkerChannel channel{detail::NativePipe(fds[0]), detail::NativePipe()};
    const Bytes frame = encode_frame(Message{message_type::JOB, Bytes(100, 9)});
    ASSERT_TRUE(write_end.write_all(frame));
    ASSERT_TRUE(write_end.write_all(std::span(frame.data(), 20)));
    write_end.close();
    EXPECT_EQ(channel.receive()->payload, Bytes(100, 9));
    EXPECT_THROW(channel.receive(), WorkerProcessError);

    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    WorkerChannel ended{detail::NativePipe(fds[0]), detail::NativePipe()};
    EXPECT_FALSE(ended.receive().has_value());
}

}  // namespace
}  // namespace voxmire
