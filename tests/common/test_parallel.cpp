// The parallel loops on the kept worker threads: every item once, passes
// inside passes and beside them, failures, ordered consumption.
#include "common/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace o4;

namespace {

// Runs a pass of Count items on Workers and checks each ran once on a worker in range.
void ExpectEveryItemOnce(int64_t count, int workers) {
    std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
    std::atomic<int> badWorker{0};
    ParallelFor(count, workers, [&](int64_t i, int worker) {
        if (worker < 0 || worker >= workers) ++badWorker;
        ++hits[size_t(i)];
    });
    EXPECT_EQ(badWorker.load(), 0);
    for (int64_t i = 0; i < count; ++i) ASSERT_EQ(hits[size_t(i)].load(), 1) << i << " of " << count;
}

} // namespace

TEST(Parallel, EveryItemOnceOverManyPasses) {
    // The same threads serve pass after pass, with more or fewer workers than before.
    for (int pass = 0; pass < 200; ++pass) ExpectEveryItemOnce(1 + pass * 7 % 301, 1 + pass % 9);
    ExpectEveryItemOnce(0, 4);
}

TEST(Parallel, PassesInsideAndBesidePasses) {
    std::atomic<int64_t> sum{0};
    ParallelFor(16, 4, [&](int64_t i, int) {
        ParallelFor(100, 3, [&](int64_t j, int) { sum += i * 100 + j; });
    });
    EXPECT_EQ(sum.load(), 1599 * 1600 / 2);

    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int pass = 0; pass < 50; ++pass) {
                std::atomic<int> n{0};
                ParallelFor(64, 4, [&](int64_t, int) { ++n; });
                if (n.load() != 64) ++failures;
            }
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Parallel, FirstFailureRaisedAndThreadsStayUsable) {
    EXPECT_THROW(ParallelFor(1000, 6,
                             [](int64_t i, int) {
                                 if (i == 500) throw std::runtime_error("item 500");
                             }),
                 std::runtime_error);
    ExpectEveryItemOnce(1000, 6);
}

TEST(Parallel, OrderedConsumesInOrderAndStops) {
    std::vector<int64_t> computed(500, -1), consumed;
    const int64_t n = ParallelOrdered(
        500, 5, [&](int64_t i, int) { computed[size_t(i)] = i * i; },
        [&](int64_t i) {
            consumed.push_back(computed[size_t(i)]);
            return i < 299;
        });
    EXPECT_EQ(n, 300);
    ASSERT_EQ(consumed.size(), 300u);
    for (int64_t i = 0; i < 300; ++i) EXPECT_EQ(consumed[size_t(i)], i * i);
    ExpectEveryItemOnce(300, 5);
}
