// Thread-safe queues between worker threads and their owners: a FIFO and a priority queue
// with the same operations. Both count unfinished items (each put adds one, each
// task_done() removes one) so that a producer can wait until everything it queued has been
// handled, and both can be closed so that a consumer thread ends once the queue is drained.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "utils/errors.hpp"

namespace voxmire {

namespace detail {

// First in, first out.
template <typename T>
class FifoStorage {
public:
    void push(T item) { items_.push_back(std::move(item)); }
    T pop() {
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

private:
    std::deque<T> items_;
};

// The item that `Compare` orders first comes out first (Compare(a, b) is true when a comes
// out before b); equal items come out in any order.
template <typename T, typename Compare>
class HeapStorage {
public:
    void push(T item) {
        items_.push_back(std::move(item));
        std::push_heap(items_.begin(), items_.end(), later_);
    }
    T pop() {
        std::pop_heap(items_.begin(), items_.end(), later_);
        T item = std::move(items_.back());
        items_.pop_back();
        return item;
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

private:
    // std heaps keep the greatest element in front; "greatest" here is the earliest.
    struct Later {
        Compare earlier;
        bool operator()(const T& a, const T& b) const { return earlier(b, a); }
    };
    std::vector<T> items_;
    Later later_{};
};

}  // namespace detail

template <typename T, typename Storage>
class BasicBlockingQueue {
public:
    using Clock = std::chrono::steady_clock;

    BasicBlockingQueue() = default;
    BasicBlockingQueue(const BasicBlockingQueue&) = delete;
    BasicBlockingQueue& operator=(const BasicBlockingQueue&) = delete;

    // Any thread. A put after close() is a StateError: nobody would take the item.
    void put(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                throw StateError("Cannot put an item on a closed queue.");
            }
            storage_.push(std::move(item));
            ++unfinished_;
        }
        available_.notify_one();
    }

    // Waits for an item; nothing once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !storage_.empty() || closed_; });
        return take(lock);
    }

    // Waits for an item until the deadline; nothing when none came (or closed and empty).
    std::optional<T> pop_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        available_.wait_until(lock, deadline, [&] { return !storage_.empty() || closed_; });
        return take(lock);
    }

    // An item when one is there now.
    std::optional<T> try_pop() {
        std::unique_lock lock(mutex_);
        return take(lock);
    }

    // Called by the consumer once per item taken, after handling it.
    void task_done() {
        std::lock_guard lock(mutex_);
        if (unfinished_ == 0) {
            throw StateError("task_done() called more times than there were items.");
        }
        if (--unfinished_ == 0) {
            all_done_.notify_all();
        }
    }

    // Waits until every item ever put has been marked done.
    void wait_until_done() {
        std::unique_lock lock(mutex_);
        all_done_.wait(lock, [&] { return unfinished_ == 0; });
    }

    // Wakes every waiting consumer; items already queued can still be taken.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        available_.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return storage_.size();
    }
    std::size_t unfinished() const {
        std::lock_guard lock(mutex_);
        return unfinished_;
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (storage_.empty()) {
            return std::nullopt;
        }
        return storage_.pop();
    }

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::condition_variable all_done_;
    Storage storage_;
    std::size_t unfinished_ = 0;
    bool closed_ = false;
};

template <typename T>
using BlockingQueue = BasicBlockingQueue<T, detail::FifoStorage<T>>;

template <typename T, typename Compare = std::less<T>>
using BlockingPriorityQueue = BasicBlockingQueue<T, detail::HeapStorage<T, Compare>>;

}  // namespace voxmire
