/*
 * Tests BlockingQueue and BlockingPriorityQueue: the order of puts and pops, a pop bounded by a
 * deadline, and what close changes. It also tests the count of unfinished items, which task_done
 * lowers and wait_until_done waits on.
 */
#include "utils/blocking_queue.hpp"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace voxmire {
namespace {

TEST(BlockingQueueTest, FifoAndPriorityOrder) {
    BlockingQueue<int> fifo;
    BlockingPriorityQueue<int> priority;
    for (const int value : {3, 1, 2}) {
        fifo.put(value);
        priority.put(value);
    }
    EXPECT_EQ(fifo.size(), 3u);
    for (const int expected : {3, 1, 2}) {
        EXPECT_EQ(fifo.try_pop(), expected);
    }
    for (const int expected : {1, 2, 3}) {
        // By default the priority queue pops the smallest value first.
        EXPECT_EQ(priority.try_pop(), expected);
    }
    EXPECT_EQ(fifo.try_pop(), std::nullopt);
    // std::greater<> turns the order round, so the largest string comes out first.
    BlockingPriorityQueue<std::string, std::greater<>> reversed;
    reversed.put("a");
    reversed.put("c");
    EXPECT_EQ(reversed.pop(), "c");
}

TEST(BlockingQueueTest, TimedPopAndClose) {
    BlockingQueue<int> queue;
    const auto start = std::chrono::steady_clock::now();
    // An empty queue waits until the deadline and then yields nullopt.
    EXPECT_EQ(queue.pop_until(start + std::chrono::milliseconds(5)), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    queue.put(1);
    queue.close();
    EXPECT_EQ(queue.pop(), 1);  // queued items outlive the close
    // After close, pop on an empty queue returns nullopt instead of waiting, and put throws
    // StateError.
    EXPECT_EQ(queue.pop(), std::nullopt);
    EXPECT_THROW(queue.put(2), StateError);
}

TEST(BlockingQueueTest, WaitUntilDoneCountsUnfinishedItems) {
    BlockingQueue<int> queue;
    // Returns at once when no item is unfinished.
    queue.wait_until_done();  // nothing was ever put
    std::atomic<int> handled{0};
    std::thread consumer([&] {
        // The loop ends when pop returns nullopt after close. Each item needs its own task_done
        // before wait_until_done can return.
        while (auto item = queue.pop()) {
            handled += *item;
            queue.task_done();
        }
    });
    for (int i = 1; i <= 100; ++i) {
        queue.put(i);
    }
    queue.wait_until_done();
    // 1 + 2 + ... + 100 = 5050.
    EXPECT_EQ(handled.load(), 5050);
    EXPECT_EQ(queue.unfinished(), 0u);
    queue.close();
    consumer.join();
    // With no unfinished items left, one more task_done throws.
    EXPECT_THROW(queue.task_done(), StateError);
}

}  // namespace
}  // namespace voxmire
