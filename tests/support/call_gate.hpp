// Controls a fake store's calls from a test: a call can be held at its start until released,
// the test can wait until a number of calls have started, and the next calls can be told to
// fail. Lets tests line up work behind a blocked background thread without timing guesses.
#pragma once

#include <condition_variable>
#include <mutex>

namespace voxmire::testing {

class CallGate {
public:
    // At the start of every call, on the calling thread: counts the call, waits while held,
    // and returns whether this call is to fail (decided when it starts).
    bool enter() {
        std::unique_lock lock(mutex_);
        ++entered_;
        const bool fail = failures_ > 0;
        failures_ -= fail ? 1 : 0;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        return fail;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until `count` calls have started in all.
    void wait_entered(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    void fail_next_calls(int count) {
        std::lock_guard lock(mutex_);
        failures_ = count;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int entered_ = 0;
    int failures_ = 0;
};

}  // namespace voxmire::testing
