/*
 * Tests that spawn worker child processes by kind name, exchange framed JOB and RESULT messages
 * with them over pipes, and check their lifecycle: replies, exit codes, errors raised as
 * WorkerProcessError, reaping, inherited descriptors and environment. The helpers build JOB
 * messages and test whether a process id is gone. ScopedEnvironment changes variables that a
 * worker started in its scope inherits. The last test drives WorkerChannel directly on a raw pipe,
 * with no child process.
 */
#include "core/process/worker_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/paths.hpp"
#include "core/process/worker_channel.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using namespace std::chrono_literals;

// The body is written as one byte field; the test-echo worker answers with a RESULT whose payload
// equals it, as the tests below assert.
Message echo_job(const Bytes& body) { return MessageWriter().write_bytes(body).to_message(message_type::JOB); }

// The payload is a single uint32 of milliseconds; 60'000 keeps a test-sleep worker busy for longer
// than any test here runs.
Message sleep_job(std::uint32_t milliseconds) {
    return MessageWriter().write(milliseconds).to_message(message_type::JOB);
}

// No process with this id exists any more: it was ended and reaped.
bool worker_process_is_gone(long long pid) {
    // Signal 0 sends nothing and only checks existence. A zombie still exists, so ESRCH also shows
    // the child was reaped.
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

TEST(WorkerProcessTest, EchoesALargeBinaryMessage) {
    // The extra 3 bytes keep the length off a power of two. Seed 7 makes the data the same on
    // every run.
    Bytes body(5 * 1024 * 1024 + 3);
    std::mt19937 random(7);
    for (auto& byte : body) {
        byte = static_cast<std::uint8_t>(random());
    }
    WorkerProcess worker("test-echo");
    // Before any job is sent, poll has no reply to report and throws nothing while the worker
    // lives.
    EXPECT_FALSE(worker.poll().has_value());
    worker.send(echo_job(body));
    const Message reply = worker.receive();
    EXPECT_EQ(reply.type, message_type::RESULT);
    EXPECT_TRUE(reply.payload == body);
    EXPECT_TRUE(worker.is_alive());

    // After its input closes, the worker ends with status 0 within the 30 second bound of wait.
    worker.close_input();
    ASSERT_TRUE(worker.wait(30s));
    EXPECT_EQ(worker.exit_code(), 0);
}

TEST(WorkerProcessTest, LargeRequestsSentAheadOfLargeRepliesDoNotDeadlock) {
    // Both pipes fill: the worker is stuck writing the first reply while the second request is
    // written. A watchdog kills the worker rather than letting the test hang.
    const Bytes first(4 * 1024 * 1024, 1);
    const Bytes second(4 * 1024 * 1024 + 1, 2);
    WorkerProcess worker("test-echo");
    // The exchange runs on its own thread so that the main thread can still kill the worker on a
    // timeout. Both sends come before either receive.
    auto exchange = std::async(std::launch::async, [&] {
        worker.send(echo_job(first));
        worker.send(echo_job(second));
        Message first_reply = worker.receive();
        return std::pair(std::move(first_reply), worker.receive());
    });
    // If the exchange times out, the worker is killed so the blocked pipe calls can end; get()
    // then returns or rethrows what the exchange thread ended with.
    if (exchange.wait_for(120s) != std::future_status::ready) {
        worker.kill();
        ADD_FAILURE() << "the parent and the worker blocked each other";
    }
    const auto [first_reply, second_reply] = exchange.get();
    EXPECT_TRUE(first_reply.payload == first);
    EXPECT_TRUE(second_reply.payload == second);
}

TEST(WorkerProcessTest, AWorkerStartedFromAThreadThatHasEndedStillServesJobs) {
    std::unique_ptr<WorkerProcess> worker;
    std::thread([&] { worker = std::make_unique<WorkerProcess>("test-echo"); }).join();
    // A parent-death signal tied to the ended thread would arrive within this pause.
    std::this_thread::sleep_for(200ms);
    // Three rounds with distinct one-byte payloads show that the worker still serves jobs after
    // the thread that created it has ended.
    for (std::uint8_t round = 0; round < 3; ++round) {
        worker->send(echo_job(Bytes{round}));
        EXPECT_TRUE(worker->receive().payload == Bytes{round});
    }
    EXPECT_TRUE(worker->is_alive());
}

TEST(WorkerProcessTest, KilledMidJobSurfacesOnPollAndSendSurvivesTheBrokenPipe) {
    WorkerProcess worker("test-sleep");
    worker.send(sleep_job(60'000));
    // SIGKILL goes straight to the child, bypassing WorkerProcess, so the death has to be
    // discovered by polling.
    ASSERT_EQ(::kill(static_cast<pid_t>(worker.pid()), SIGKILL), 0);
    std::optional<std::string> error;
    // Until the death is noticed, poll returns nothing; the loop ends at the first
    // WorkerProcessError.
    while (!error) {
        try {
            EXPECT_FALSE(worker.poll().has_value());
            std::this_thread::sleep_for(5ms);
        } catch (const WorkerProcessError& caught) {
            error = caught.what();
        }
    }
    // A death by signal is reported as the negated signal number, so SIGKILL gives -9.
    EXPECT_NE(error->find("exit code -9"), std::string::npos) << *error;
    // The error is raised again on a later poll rather than only once.
    EXPECT_THROW(worker.poll(), WorkerProcessError);
    // Writing to the dead worker's pipe must not raise SIGPIPE in this process.
    EXPECT_THROW(worker.send(echo_job(Bytes(1 << 20))), WorkerProcessError);
}

TEST(WorkerProcessTest, WorkerDyingInTheMiddleOfAReplyIsAnErrorNotAHang) {
    // The test-half-reply worker exits partway through its reply frame; receive must throw rather
    // than block or return a truncated message.
    WorkerProcess worker("test-half-reply");
    worker.send(echo_job(Bytes{1}));
    try {
        worker.receive();
        ADD_FAILURE() << "half a reply was taken for a whole one";
    } catch (const WorkerProcessError& error) {
        EXPECT_NE(std::string(error.what()).find("ended in the middle of a message"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(worker.poll(), WorkerProcessError);
}

TEST(WorkerProcessTest, TerminateEndsABusyWorker) {
    WorkerProcess worker("test-sleep");
    worker.send(sleep_job(60'000));
    // terminate returns only after the child is reaped: straight after it, is_alive is false and
    // the pid is gone.
    worker.terminate();
    EXPECT_FALSE(worker.is_alive());
    EXPECT_EQ(worker.exit_code(), -SIGTERM);
    EXPECT_TRUE(worker_process_is_gone(worker.pid()));
}

// Leaving this scope destroys both owners. One worker is busy with a long job and one is idle, and
// neither may survive.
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
    EXPECT_TRUE(worker_process_is_gone(busy_pid));
    EXPECT_TRUE(worker_process_is_gone(idle_pid));
    // With WNOHANG, waitpid(-1) returns -1 only when this process has no children left at all,
    // zombies included. It returns 0 if a child were still running.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}


#if defined(__linux__)
// The bound of 4 allows descriptors 0 to 2 plus the channel at 3 and 4, and 3 must be among them.
TEST(WorkerProcessTest, OnlyTheStandardStreamsAndTheChannelReachTheWorker) {
    // A descriptor that other code opened without close-on-exec, as libraries do.
    int stray[2];
    ASSERT_EQ(::pipe(stray), 0);
    const detail::NativePipe stray_read(stray[0]);
    const detail::NativePipe stray_write(stray[1]);
    WorkerProcess worker("test-open-fds");
    // An empty JOB asks test-open-fds to reply with an int32 array of the descriptors it has open.
    worker.send(MessageWriter().to_message(message_type::JOB));
    const Message reply = worker.receive();
    ASSERT_EQ(reply.type, message_type::RESULT);
    MessageReader reader(reply.payload);
    const auto fds = reader.read_array<std::int32_t>();
    EXPECT_NE(std::ranges::find(fds, 3), fds.end());
    for (const std::int32_t fd : fds) {
        EXPECT_LE(fd, 4) << "descriptor " << fd << " leaked into the worker";
    }
}
#endif

TEST(WorkerProcessTest, UnknownKindEndsWithUsageStatus) {
    // An unknown kind makes the worker exit with status 2 without replying. After receive throws,
    // exit_code already holds that status.
    WorkerProcess worker("no-such-kind");
    EXPECT_THROW(worker.receive(), WorkerProcessError);
    EXPECT_EQ(worker.exit_code(), 2);
}

TEST(WorkerProcessTest, StartingByHandWithoutAChannelFails) {
    // argv as a user might type it: no channel descriptors were handed over.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // exec makes the shell's status the worker's own. 3<&- and 4<&- close the channel descriptors,
    // stderr is discarded, and the worker must exit with 1.
    const std::string command = "exec " + exe + " --voxmire-worker-process test-echo " +
                                std::to_string(::getpid()) + " 3<&- 4<&- 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Sets environment variables for one test and puts the old values back. Workers inherit this
// environment; no other thread of the test runs while it changes.
class ScopedEnvironment {
public:
    // The old value is saved before it is overwritten. Setting the same name twice saves two
    // entries, the first of them holding the value from before the scope.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }
    // Restoring in reverse applies the earliest saved value of a name last, so a name set twice
    // ends with its value from before the scope.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first, it->second);
        }
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // The name paired with its earlier value; nullopt means the variable was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(WorkerProcessTest, WorkerModeCreatesNoSettingsLogOrWindow) {
    testing::TempDir home;
    // The settings path is taken before the environment changes, so it names the real location and
    // not one under the temporary home.
    const auto settings = runtime_settings_path();
    const bool settings_existed = std::filesystem::exists(settings);
    {
        ScopedEnvironment environment;
        // HOME and both XDG roots point into an empty temporary directory, and the display
        // variables are removed, so any file or window the worker made would show.
        environment.set("HOME", home.path().string());
        environment.set("XDG_DATA_HOME", (home / "data").string());
        environment.set("XDG_CONFIG_HOME", (home / "config").string());
        environment.set("DISPLAY", std::nullopt);
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        WorkerProcess worker("test-echo");
        worker.send(echo_job(Bytes{1, 2, 3}));
        EXPECT_EQ(worker.receive().payload, (Bytes{1, 2, 3}));
        worker.close_input();
        ASSERT_TRUE(worker.wait(30s));
        EXPECT_EQ(worker.exit_code(), 0);
    }
    // An empty home proves the worker wrote nothing under any of the redirected roots.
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
    // One whole frame is written, then only its first 20 bytes, and then the writer closes. The
    // first receive yields the whole message and the second meets the cut-off frame.
    ASSERT_TRUE(write_end.write_all(std::span(frame.data(), 20)));
    write_end.close();
    EXPECT_EQ(channel.receive()->payload, Bytes(100, 9));
    EXPECT_THROW(channel.receive(), WorkerProcessError);

    // A pipe closed before any byte arrives is a clean end: receive returns nullopt instead of
    // throwing.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    WorkerChannel ended{detail::NativePipe(fds[0]), detail::NativePipe()};
    EXPECT_FALSE(ended.receive().has_value());
}

}  // namespace
}  // namespace voxmire
