// CPU time, minor page faults and waits of a process, read from the kernel's own accounting, so
// a benchmark can report figures that do not depend on how busy the machine is: the CPU time a
// process spent, not the wall time it took. Linux only; elsewhere every figure reads as zero.
#pragma once

#include <cstdint>

namespace voxmire::bench {

struct ProcessUsage {
    double cpu_seconds = 0.0;  // all of its threads, user and system
    std::int64_t minor_faults = 0;
    // How often it gave up the CPU to wait (for a pipe, a lock, a sleep).
    std::int64_t voluntary_switches = 0;

    ProcessUsage operator-(const ProcessUsage& earlier) const {
        return {cpu_seconds - earlier.cpu_seconds, minor_faults - earlier.minor_faults,
                voluntary_switches - earlier.voluntary_switches};
    }
    ProcessUsage operator+(const ProcessUsage& other) const {
        return {cpu_seconds + other.cpu_seconds, minor_faults + other.minor_faults,
                voluntary_switches + other.voluntary_switches};
    }
};

// This process.
ProcessUsage own_process_usage();
// Another process of this user (a worker), single-threaded or not; zeros when it is gone.
ProcessUsage process_usage(long long pid);

}  // namespace voxmire::bench
