#include "ParallelRows.h"

#include "RenderProgress.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace o4 {

TRenderProgress& SilentProgress() {
    static TRenderProgress silent;
    return silent;
}

namespace {
std::atomic<int32_t> g_threads{0};
}

int32_t RenderThreadCount() {
    const int32_t set = g_threads.load();
    if (set > 0) return set;
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

void SetRenderThreadCount(int32_t Threads) { g_threads.store(std::max(0, Threads)); }

int32_t ParallelRows(int32_t Count, const std::function<void(int32_t)>& Line, TRenderProgress* Progress,
                     const std::function<bool()>& Stop, TParallelOptions Options) {
    if (Count <= 0) return 0;
    const int32_t threads = std::max(1, Options.Threads > 0 ? Options.Threads : RenderThreadCount());
    const int32_t block = Options.BlockLines > 0 ? Options.BlockLines : std::max(16, 8 * threads);
    int32_t done = 0;
    while (done < Count) {
        const int32_t end = std::min(Count, done + block);
        if (threads == 1 || end - done == 1) {
            for (int32_t i = done; i < end; ++i) Line(i);
        } else {
            std::atomic<int32_t> next{done};
            std::exception_ptr failure;
            std::atomic<bool> failed{false};
            const auto work = [&] {
                for (;;) {
                    const int32_t i = next.fetch_add(1);
                    if (i >= end || failed.load()) return;
                    try {
                        Line(i);
                    } catch (...) {
                        if (!failed.exchange(true)) failure = std::current_exception();
                        return;
                    }
                }
            };
            std::vector<std::thread> pool;
            const int32_t n = std::min(threads, end - done);
            pool.reserve(size_t(n - 1));
            for (int32_t t = 1; t < n; ++t) pool.emplace_back(work);
            work();
            for (auto& t : pool) t.join();
            if (failure) std::rethrow_exception(failure);
        }
        done = end;
        if (Progress) {
            Progress->SetDisplaySection(done);
            Progress->ProcessMessages();
        }
        if (Stop && done < Count && Stop()) break;
    }
    return done;
}

} // namespace o4
