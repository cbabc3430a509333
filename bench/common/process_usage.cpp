/*
 * Reads CPU time, minor page faults and voluntary context switches. For this process it uses
 * clock_gettime and getrusage. For another process it reads /proc: CPU time and switches are
 * summed over each thread folder under task, and faults come from the process-wide stat file.
 * Callers subtract two readings with ProcessUsage's operator-.
 */
#include "common/process_usage.hpp"

#if defined(__linux__)
#include <sys/resource.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace voxmire::bench {

#if defined(__linux__)

namespace {

// Nanoseconds on the CPU, from the scheduler's own clock: finer than the tick counts of stat.
double thread_cpu_seconds(const std::filesystem::path& task) {
    // The first field of schedstat is the nanoseconds spent on the CPU; a missing file leaves it
    // at 0.
    std::ifstream schedstat(task / "schedstat");
    long long on_cpu_ns = 0;
    schedstat >> on_cpu_ns;
    return static_cast<double>(on_cpu_ns) * 1e-9;
}

// Field 10 of stat, counted after the command name, which may hold spaces.
std::int64_t process_minor_faults(const std::filesystem::path& process) {
    std::ifstream stat_file(process / "stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The last ')' ends the name even when the name itself contains ')' or spaces; the two
    // characters ") " are skipped.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    // Discards fields 3 to 9, leaving field 10 (minflt) as the next one read.
    for (int index = 3; index < 10 && fields >> field; ++index) {
    }
    std::int64_t faults = 0;
    fields >> faults;
    return faults;
}

std::int64_t voluntary_switches(const std::filesystem::path& task) {
    std::ifstream status(task / "status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        // A prefix test. "nonvoluntary_ctxt_switches:" does not start with the key, so it is never
        // matched.
        if (line.rfind(key, 0) == 0) {
            return std::stoll(line.substr(key.size()));
        }
    }
    return 0;
}

}  // namespace

ProcessUsage own_process_usage() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9, usage.ru_minflt,
            usage.ru_nvcsw};
}

ProcessUsage process_usage(long long pid) {
    const std::filesystem::path process = std::filesystem::path("/proc") / std::to_string(pid);
    ProcessUsage usage;
    std::error_code error;
    // The error_code form makes a process that has gone yield no threads instead of throwing.
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        usage.cpu_seconds += thread_cpu_seconds(task.path());
        usage.voluntary_switches += voluntary_switches(task.path());
    }
    usage.minor_faults = process_minor_faults(process);
    return usage;
}

#else

ProcessUsage own_process_usage() { return {}; }
ProcessUsage process_usage(long long) { return {}; }

#endif

}  // namespace voxmire::bench
