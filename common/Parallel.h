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
#include <functional>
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

// Threads kept for the passes, so a pass wakes them instead of creating and
// ending threads (which costs more than many passes' work). One pass at a
// time: a pass started inside another, or beside it on another thread, gets
// threads of its own.
class TWorkerPool {
public:
    using TJob = std::function<void(int)>;

    static TWorkerPool& Instance() {
        // Never destroyed: a pass may run while the program's statics end.
        static TWorkerPool* pool = new TWorkerPool;
        return *pool;
    }

    // Runs Job(w) for w = 1 .. Helpers on the pool's threads; returns how
    // many run (0 when the pool is in use). Wait must follow.
    int Start(int helpers, const TJob& job) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_busy) return 0;
        while (m_started < helpers) {
            try {
                const int index = m_started + 1;
                std::thread([this, index] { Loop(index); }).detach();
                m_started = index;
            } catch (...) {
                break;
            }
        }
        m_wanted = std::min(helpers, m_started);
        if (m_wanted == 0) return 0;
        m_busy = true;
        m_job = &job;
        m_running = m_wanted;
        ++m_generation;
        m_wake.notify_all();
        return m_wanted;
    }

    void Wait() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_idle.wait(hold, [this] { return m_running == 0; });
        m_job = nullptr;
        m_busy = false;
    }

private:
    void Loop(int index) {
        std::unique_lock<std::mutex> hold(m_lock);
        uint64_t seen = m_generation;
        // A thread joins the pass it was started for: that pass cannot end without it.
        if (m_busy && index <= m_wanted) --seen;
        for (;;) {
            m_wake.wait(hold, [&] { return m_generation != seen; });
            seen = m_generation;
            if (index > m_wanted) continue;
            const TJob* job = m_job;
            hold.unlock();
            try {
                (*job)(index);
            } catch (...) {
            }
            hold.lock();
            if (--m_running == 0) m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    int m_started = 0; // threads 1 .. m_started run Loop
    const TJob* m_job = nullptr;
    uint64_t m_generation = 0;
    int m_wanted = 0;
    int m_running = 0;
    bool m_busy = false;
};

// Run(w) for w = 1 .. Workers - 1 on the pool's threads, or on threads of
// their own when the pool is in use; a thread the system refuses leaves its
// share to the others. Join (or the destructor) waits for all of them.
class THelpers {
public:
    template <class Run>
    THelpers(int workers, Run& run) : m_job([&run](int w) { run(w); }) {
        const int helpers = std::max(0, workers - 1);
        if (helpers == 0) return;
        m_pooled = TWorkerPool::Instance().Start(helpers, m_job) > 0;
        if (m_pooled) return;
        m_threads.reserve(size_t(helpers));
        for (int w = 1; w <= helpers; ++w) {
            try {
                m_threads.emplace_back([this, w] { m_job(w); });
            } catch (...) {
                break;
            }
        }
    }
    ~THelpers() { Join(); }
    THelpers(const THelpers&) = delete;
    THelpers& operator=(const THelpers&) = delete;

    void Join() {
        if (m_pooled) {
            TWorkerPool::Instance().Wait();
            m_pooled = false;
        }
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
    }

private:
    TWorkerPool::TJob m_job;
    bool m_pooled = false;
    std::vector<std::thread> m_threads;
};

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
    detail::THelpers helpers(workers, run);
    run(0);
    helpers.Join();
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
    detail::THelpers helpers(workers, run);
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
    helpers.Join();
    if (failure.Error) std::rethrow_exception(failure.Error);
    return consumed;
}

} // namespace o4
