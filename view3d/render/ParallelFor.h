#pragma once
// Runs Body(i) for i = 0 .. Count - 1 on up to Threads threads (0: every
// core), in contiguous chunks. Body must not depend on the order of calls;
// results written per index are then identical to one thread. The first
// exception raised by a body is raised again here after all threads end.
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace o4 {

inline int DefaultThreadCount() { return int(std::max(1u, std::thread::hardware_concurrency())); }

template <typename TBody>
void ParallelFor(int Count, int Threads, const TBody& Body) {
    if (Count <= 0) return;
    const int n = std::min(Count, Threads > 0 ? Threads : DefaultThreadCount());
    if (n <= 1) {
        for (int i = 0; i < Count; ++i) Body(i);
        return;
    }
    std::exception_ptr failure;
    std::mutex lock;
    std::vector<std::thread> workers;
    workers.reserve(size_t(n));
    for (int t = 0; t < n; ++t) {
        const int begin = int(int64_t(Count) * t / n), end = int(int64_t(Count) * (t + 1) / n);
        workers.emplace_back([&, begin, end] {
            try {
                for (int i = begin; i < end; ++i) Body(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
            }
        });
    }
    for (auto& w : workers) w.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace o4
