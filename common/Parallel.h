#pragma once
// Independent work spread over the machine's cores. Items are handed out one
// by one to the calling thread and up to Workers - 1 helper threads; every
// item is computed by exactly one thread from inputs no other item writes,
// so the results equal those of one thread.
//
// Header only and free of Qt: the gridding library, which links nothing of
// the program, uses the same loops.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace o4 {

// The machine's cores, capped by the environment variable O4_THREADS when it
// holds a positive number.
inline int EnvironmentWorkerCount() {
    int count = int(std::max(1u, std::thread::hardware_concurrency()));
    if (const char* cap = std::getenv("O4_THREADS")) {
        char* end = nullptr;
        const long v = std::strtol(cap, &end, 10);
        if (end != cap && v > 0) count = int(std::min<long>(count, v));
    }
    return count;
}

// The count the program's parallel loops use: EnvironmentWorkerCount, or the
// value of SetWorkerCount when one is set (Parallel.cpp).
int WorkerCount();
// Tests and benchmarks: 0 restores the default.
void SetWorkerCount(int workers);

namespace detail {

// The first failure of a pass; later ones are dropped.
struct TFailure {
    std::mutex Lock;
    std::exception_ptr Error;
    std::atomic<bool> Halt{false};
    void Catch() {
        std::lock_guard<std::mutex> hold(Lock);
        if (!Error) Error = std::current_exception();
        Halt.store(true);
    }
};

// Starts Run(w) for w = 1 .. Workers - 1 on threads of their own; a thread
// the system refuses leaves its share to the others.
template <class Run>
std::vector<std::thread> StartHelpers(int workers, Run& run) {
    std::vector<std::thread> pool;
    pool.reserve(size_t(std::max(0, workers - 1)));
    for (int w = 1; w < workers; ++w) {
        try {
            pool.emplace_back([&run, w] { run(w); });
        } catch (...) {
            break;
        }
    }
    return pool;
}

inline void Join(std::vector<std::thread>& pool) {
    for (std::thread& t : pool) t.join();
}

} // namespace detail

// Calls Body(i, worker) for i = 0 .. Count - 1, worker being 0 .. Workers - 1
// (0 is the calling thread), so that Body can keep scratch space per worker.
// An exception thrown by Body stops the pass (items not yet started are
// left) and is raised again on the calling thread once every thread ended.
template <class Body>
void ParallelFor(int64_t count, int workers, Body&& body) {
    if (count <= 0) return;
    workers = int(std::clamp<int64_t>(workers, 1, count));
    if (workers == 1) {
        for (int64_t i = 0; i < count; ++i) body(i, 0);
        return;
    }
    std::atomic<int64_t> next{0};
    detail::TFailure failure;
    auto run = [&](int worker) {
        while (!failure.Halt.load(std::memory_order_relaxed)) {
            const int64_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                body(i, worker);
            } catch (...) {
                failure.Catch();
            }
        }
    };
    std::vector<std::thread> pool = detail::StartHelpers(workers, run);
    run(0);
    detail::Join(pool);
    if (failure.Error) std::rethrow_exception(failure.Error);
}

// Calls Compute(i, worker) for every item as ParallelFor does, and
// Consume(i) on the calling thread for i = 0, 1, ... in order, each as soon
// as its item is computed. Consume returning false ends the pass: later
// items are not consumed and those not yet started are left. Returns the
// number of items consumed. Exceptions of either are raised again on the
// calling thread once every thread ended.
template <class Compute, class Consume>
int64_t ParallelOrdered(int64_t count, int workers, Compute&& compute, Consume&& consume) {
    if (count <= 0) return 0;
    workers = int(std::clamp<int64_t>(workers, 1, count));
    if (workers == 1) {
        for (int64_t i = 0; i < count; ++i) {
            compute(i, 0);
            if (!consume(i)) return i + 1;
        }
        return count;
    }
    std::atomic<int64_t> next{0};
    detail::TFailure failure;
    std::mutex lock;
    std::condition_variable ready;
    std::vector<char> done(size_t(count), 0);
    // Claims and computes one item; false when none is left or the pass ended.
    auto one = [&](int worker) {
        if (failure.Halt.load(std::memory_order_relaxed)) return false;
        const int64_t i = next.fetch_add(1);
        if (i >= count) return false;
        try {
            compute(i, worker);
        } catch (...) {
            failure.Catch();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            done[size_t(i)] = 1;
        }
        ready.notify_one();
        return true;
    };
    auto run = [&](int worker) {
        while (one(worker)) {
        }
    };
    std::vector<std::thread> pool = detail::StartHelpers(workers, run);
    int64_t consumed = 0;
    try {
        for (; consumed < count; ++consumed) {
            // The calling thread computes too while its next item is not ready.
            bool have = false;
            for (;;) {
                std::unique_lock<std::mutex> hold(lock);
                if (done[size_t(consumed)]) {
                    have = true;
                    break;
                }
                if (failure.Halt.load()) break;
                if (next.load() >= count) {
                    // Claimed by another thread, which marks it done even when it fails.
                    ready.wait(hold, [&] { return done[size_t(consumed)] != 0 || failure.Halt.load(); });
                    continue;
                }
                hold.unlock();
                one(0);
            }
            if (!have || failure.Halt.load()) break;
            if (!consume(consumed)) {
                ++consumed;
                break;
            }
        }
    } catch (...) {
        failure.Catch();
    }
    failure.Halt.store(true);
    detail::Join(pool);
    if (failure.Error) std::rethrow_exception(failure.Error);
    return consumed;
}

} // namespace o4
