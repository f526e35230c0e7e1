/*
 * Runs Line(i) for every row index 0..Count - 1 on a pool of threads that claim rows one at a time
 * from a shared atomic counter, so rows of uneven cost still spread evenly. The calling thread
 * works as one of the pool and, between blocks of its own rows, reports progress, processes
 * messages and polls Stop. The thread count comes from the options, else from the process-wide
 * setting, else from WorkerCount(). The first exception from a row stops further claims and is
 * raised again after every thread has joined.
 */
#include "ParallelRows.h"

#include "Parallel.h"
#include "RenderProgress.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace o4 {

// Built on first use and shared by every caller of this function.
TRenderProgress& SilentProgress() {
    static TRenderProgress silent;
    return silent;
}

namespace {
// 0 means unset; RenderThreadCount then falls back to WorkerCount().
std::atomic<int32_t> g_threads{0};
}

int32_t RenderThreadCount() {
    const int32_t set = g_threads.load();
    if (set > 0) return set;
    return WorkerCount();
}

// Negative counts are stored as 0, which brings the fallback back.
void SetRenderThreadCount(int32_t Threads) { g_threads.store(std::max(0, Threads)); }

int32_t ParallelRows(int32_t Count, const std::function<void(int32_t)>& Line, TRenderProgress* Progress,
                     const std::function<bool()>& Stop, TParallelOptions Options) {
    if (Count <= 0) return 0;
    // At least 1 and never more than the rows: Count 3 with 8 threads asked for starts 3.
    const int32_t threads = std::min(Count, std::max(1, Options.Threads > 0 ? Options.Threads : RenderThreadCount()));
    // Rows the calling thread takes between two progress reports; by default max(16, 2 x threads),
    // so 8 threads give 16 and 12 give 24.
    const int32_t block = Options.BlockLines > 0 ? Options.BlockLines : std::max(16, 2 * threads);
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> finished{0};
    std::atomic<bool> halt{false};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    // The halt test comes before the claim, so no row starts after a stop or a failure; rows
    // already running are finished.
    const auto take = [&]() -> bool {
        if (halt.load()) return false;
        const int32_t i = next.fetch_add(1);
        if (i >= Count) return false;
        try {
            Line(i);
        } catch (...) {
            // Only the first thread to fail stores its exception; the join below orders that write
            // before the rethrow.
            if (!failed.exchange(true)) failure = std::current_exception();
            halt.store(true);
        }
        // A failed row counts as finished too, so the progress figure is rows ended, not rows that
        // succeeded.
        finished.fetch_add(1);
        return true;
    };
    std::vector<std::thread> pool;
    // One thread fewer than the count, because the caller is the last worker.
    pool.reserve(size_t(threads - 1));
    for (int32_t t = 1; t < threads; ++t)
        pool.emplace_back([&] {
            while (take()) {
            }
        });
    // The calling thread works too, and between its blocks reports progress,
    // processes events and asks whether to stop.
    for (;;) {
        bool more = true;
        for (int32_t k = 0; k < block && more; ++k) more = take();
        if (Progress) {
            Progress->SetDisplaySection(finished.load());
            Progress->ProcessMessages();
        }
        // The progress above is reported once more after the final block, before the loop ends.
        if (!more) break;
        // Stop is only polled here; the workers see the halt at their next claim.
        if (Stop && Stop()) {
            halt.store(true);
            break;
        }
    }
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    // Every claim below Count ran Line, and each thread makes one claim at or past Count on its
    // way out, so the clamp gives the rows started: 10 rows on 4 threads leave next at 14 and
    // return 10.
    return std::min(Count, next.load());
}

} // namespace o4
