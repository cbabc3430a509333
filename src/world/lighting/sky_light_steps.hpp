// A resumable sequence of steps, written as a coroutine: the body yields `SkyLightStep{}` after
// each chunk-sized operation, so one caller can run it to its end at once and another can
// spread it over several frames without keeping any half-applied work visible.
//
// Used only on the thread that created it. A sequence is driven by `advance` until it returns
// true; `take_result` then hands over what the body returned.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace voxmire {

// Marks the end of one step.
struct SkyLightStep {};

namespace sky_light_steps_detail {

template <class T>
struct ResultSlot {
    std::optional<T> result;
    void return_value(T value) { result = std::move(value); }
};

template <>
struct ResultSlot<void> {
    void return_void() {}
};

}  // namespace sky_light_steps_detail

template <class T>
class StepSequence {
public:
    struct promise_type : sky_light_steps_detail::ResultSlot<T> {
        std::exception_ptr error;

        StepSequence get_return_object() { return StepSequence(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(SkyLightStep) noexcept { return {}; }
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    StepSequence(StepSequence&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    StepSequence& operator=(StepSequence&& other) noexcept {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    StepSequence(const StepSequence&) = delete;
    StepSequence& operator=(const StepSequence&) = delete;
    ~StepSequence() { destroy(); }

    // Runs the next step; true once the body has returned (then without running anything).
    // An exception of the body is rethrown here, and again by every later call.
    bool advance() {
        if (!handle_.done()) {
            handle_.resume();
        }
        if (handle_.promise().error) {
            std::rethrow_exception(handle_.promise().error);
        }
        return handle_.done();
    }

    // The body's return value; only after `advance` returned true, and only once.
    T take_result()
        requires(!std::is_void_v<T>)
    {
        return std::move(*handle_.promise().result);
    }

    // Runs every remaining step.
    void run_to_end() {
        while (!advance()) {
        }
    }

private:
    explicit StepSequence(Handle handle) : handle_(handle) {}
    void destroy() {
        if (handle_) {
            handle_.destroy();
        }
    }

    Handle handle_;
};

}  // namespace voxmire
