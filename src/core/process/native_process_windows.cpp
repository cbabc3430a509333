#if defined(_WIN32)
#include "core/process/native_process.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Without these, windows.h defines min and max as macros and std::min no longer compiles.
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fmt/format.h>

#include "core/process/message.hpp"
#include "core/process/worker_entry.hpp"

namespace voxmire::detail {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

[[noreturn]] void throw_last_error(const std::string& what) {
    throw WorkerProcessError(fmt::format("{}: Windows error {}", what, static_cast<unsigned long>(GetLastError())));
}

// An owned HANDLE for the spawning steps; the channel ends move into NativePipe.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }

private:
    HANDLE handle_ = nullptr;
};

std::wstring running_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw_last_error("Could not find the running executable");
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged.
std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(character);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The worker dies with the last handle of this job object, which only the parent holds: when
// the parent ends in any way, the system ends the worker.
OwnedHandle make_kill_on_close_job() {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) {
        throw_last_error("Could not create the worker process job");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        throw_last_error("Could not configure the worker process job");
    }
    return job;
}

// Creates a pipe whose worker end (the read end when `child_reads`) is inheritable and whose
// parent end is not.
void make_pipe(OwnedHandle& read_end, OwnedHandle& write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) {
        throw_last_error("Could not create a worker process pipe");
    }
    HANDLE parent_end = child_reads ? write_end.get() : read_end.get();
    SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

void NativePipe::close() {
    if (handle_ != INVALID) {
        CloseHandle(as_handle(handle_));
        handle_ = INVALID;
    }
}

namespace {

// Writes every byte, calling `when_full` each time a PIPE_NOWAIT end took nothing; a blocking
// end never does.
template <typename WhenFull>
bool write_every_byte(HANDLE handle, NativePipe::WriteParts parts, WhenFull&& when_full) {
    for (const auto bytes : parts) {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle, bytes.data() + offset, wanted, &written, nullptr)) {
                return false;
            }
            offset += written;
            if (written == 0) {
                when_full();
            }
        }
    }
    return true;
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

bool NativePipe::write_all(WriteParts parts) {
    return write_every_byte(as_handle(handle_), parts, pause_briefly);
}

// The parent's request end is in PIPE_NOWAIT mode: a write takes what fits and returns, so the
// replies can be drained while the pipe is full. Anonymous pipes offer no way to wait for both
// ends at once, hence the short pauses when neither moved.
bool NativePipe::write_all_while_reading(WriteParts parts, NativePipe& incoming,
                                         const std::function<void(std::span<const std::uint8_t>)>& on_incoming) {
    PipeDrain drain(incoming, on_incoming);
    return write_every_byte(as_handle(handle_), parts, [&] {
        if (!drain.drain()) {
            pause_briefly();
        }
    });
}

// Anonymous pipes know no waiting with a time-out, so a bounded read looks with PeekNamedPipe
// and sleeps briefly between looks; an unbounded one blocks in ReadFile.
ReadOutcome NativePipe::read_some(std::span<std::uint8_t> buffer, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    for (;;) {
        if (timeout_ms >= 0) {
            DWORD available = 0;
            if (!PeekNamedPipe(as_handle(handle_), nullptr, 0, nullptr, &available, nullptr)) {
                return {ReadStatus::EndOfFile, 0};
            }
            if (available == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    return {ReadStatus::TimedOut, 0};
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            wanted = std::min(wanted, available);
        }
        DWORD count = 0;
        if (!ReadFile(as_handle(handle_), buffer.data(), wanted, &count, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) {
                return {ReadStatus::EndOfFile, 0};
            }
            throw_last_error("Could not read a worker process message");
        }
        if (count == 0) {
            return {ReadStatus::EndOfFile, 0};
        }
        return {ReadStatus::Data, count};
    }
}

SpawnedWorker spawn_worker_process(std::string_view kind_name, WorkerPriority priority) {
    OwnedHandle request_read;
    OwnedHandle request_write;
    OwnedHandle response_read;
    OwnedHandle response_write;
    make_pipe(request_read, request_write, true);
    make_pipe(response_read, response_write, false);
    OwnedHandle child_error;
    const HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), error_output, GetCurrentProcess(), child_error.out(), 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    }

    // Only the worker's own pipe ends are inherited, so a worker started at the same time on
    // another thread cannot keep this worker's channel open.
    std::vector<HANDLE> inherited{request_read.get(), response_write.get()};
    if (child_error.get() != nullptr) {
        inherited.push_back(child_error.get());
    }
    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<std::uint8_t> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        throw_last_error("Could not prepare the worker process start");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = request_read.get();
    startup.StartupInfo.hStdOutput = response_write.get();
    startup.StartupInfo.hStdError = child_error.get();
    startup.lpAttributeList = attributes;

    const std::wstring executable = running_executable();
    std::wstring command_line = quote_argument(executable);
    for (const auto& argument : {widen(WORKER_PROCESS_ARGUMENT), widen(kind_name),
                                 std::to_wstring(GetCurrentProcessId())}) {
        command_line += L" " + quote_argument(argument);
    }

    OwnedHandle job = make_kill_on_close_job();
    PROCESS_INFORMATION started{};
    // Created suspended, so a background worker runs below the game from its first instruction.
    const DWORD priority_class =
        priority == WorkerPriority::BACKGROUND ? BELOW_NORMAL_PRIORITY_CLASS : static_cast<DWORD>(0);
    // A group of its own: a console Ctrl-C goes to the game, whose shutdown save still needs
    // its workers.
    const BOOL created = CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW |
                                            CREATE_NEW_PROCESS_GROUP | priority_class,
                                        nullptr, nullptr, &startup.StartupInfo, &started);
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        throw_last_error(fmt::format("Could not start worker process '{}'", kind_name));
    }
    OwnedHandle process(started.hProcess);
    OwnedHandle thread(started.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        TerminateProcess(process.get(), 1);
        throw_last_error("Could not bind the worker process to its parent");
    }
    ResumeThread(thread.get());
    DWORD no_wait = PIPE_NOWAIT;
    SetNamedPipeHandleState(request_write.get(), &no_wait, nullptr, nullptr);

    SpawnedWorker worker;
    worker.id = static_cast<long long>(started.dwProcessId);
    worker.process_handle = as_value(process.release());
    worker.job_handle = as_value(job.release());
    worker.requests = NativePipe(as_value(request_write.release()));
    worker.responses = NativePipe(as_value(response_read.release()));
    return worker;
}

std::optional<int> try_reap_worker(const SpawnedWorker& worker) {
    if (WaitForSingleObject(as_handle(worker.process_handle), 0) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD exit_code = 0;
    GetExitCodeProcess(as_handle(worker.process_handle), &exit_code);
    return static_cast<int>(exit_code);
}

// Windows has no request to end: like a kill, as other process libraries do, so that a pool
// that stops does not wait for its running jobs to finish.
void request_worker_termination(const SpawnedWorker& worker) { kill_worker(worker); }

void kill_worker(const SpawnedWorker& worker) { TerminateProcess(as_handle(worker.process_handle), 1); }

void release_worker_handles(SpawnedWorker& worker) {
    for (std::intptr_t* handle : {&worker.process_handle, &worker.job_handle}) {
        if (*handle != NativePipe::INVALID) {
            CloseHandle(as_handle(*handle));
            *handle = NativePipe::INVALID;
        }
    }
}

// The parent's job object already ends this worker with its parent. The channel arrives as
// the standard input and output handles; the C streams are pointed at NUL so that stray output
// cannot corrupt it.
WorkerSideChannel adopt_worker_channel(long long) {
    HANDLE requests = nullptr;
    HANDLE responses = nullptr;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, GetStdHandle(STD_INPUT_HANDLE), self, &requests, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
        !DuplicateHandle(self, GetStdHandle(STD_OUTPUT_HANDLE), self, &responses, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        throw WorkerProcessError("This worker process was not started by its parent: its channel is missing.");
    }
    std::FILE* ignored = nullptr;
    freopen_s(&ignored, "NUL", "r", stdin);
    freopen_s(&ignored, "NUL", "w", stdout);
    return WorkerSideChannel{NativePipe(as_value(requests)), NativePipe(as_value(responses))};
}

}  // namespace voxmire::detail
#endif
