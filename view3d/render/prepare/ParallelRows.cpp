#include "view3d/render/prepare/ParallelRows.h"

#include "common/Parallel.h"
#include "view3d/view/RenderProgress.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <thread>
#include <vector>

namespace o4 {

namespace {
std::atomic<int32_t> g_threads{0};
}

int32_t RenderThreadCount() {
    const int32_t set = g_threads.load();
    if (set > 0) return set;
    return WorkerCount();
}

void SetRenderThreadCount(int32_t Threads) { g_threads.store(std::max(0, Threads)); }

namespace {

// Threads kept between passes: the patches of a render each hand out a
// little work, and starting threads for each would cost more than the work.
class TWorkerPool {
public:
    ~TWorkerPool() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }

    // Runs Work on up to Helpers pool threads while the caller runs Own;
    // returns when every helper that started has finished. False when the
    // pool is busy with another caller (nothing has run then).
    bool Run(int32_t Helpers, const std::function<void()>& Work, const std::function<void()>& Own) {
        // A pass started from inside a pass (on a helper, or from the events
        // the caller processes) gets threads of its own.
        if (t_inPool) return false;
        std::unique_lock<std::mutex> busy(m_run, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            while (int32_t(m_threads.size()) < Helpers) m_threads.emplace_back([this] { Serve(); });
            m_work = &Work;
            m_slots = Helpers;
            ++m_generation;
        }
        m_wake.notify_all();
        t_inPool = true;
        try {
            Own();
        } catch (...) {
            t_inPool = false;
            Finish();
            throw;
        }
        t_inPool = false;
        Finish();
        return true;
    }

private:
    void Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_slots = 0; // helpers that have not woken yet are not needed any more
        m_done.wait(lock, [this] { return m_active == 0; });
        m_work = nullptr;
    }

    void Serve() {
        t_inPool = true;
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_quit || (m_generation != seen && m_slots > 0); });
            if (m_quit) return;
            seen = m_generation;
            --m_slots;
            ++m_active;
            const std::function<void()>* work = m_work;
            lock.unlock();
            (*work)();
            lock.lock();
            if (--m_active == 0) m_done.notify_all();
        }
    }

    static thread_local bool t_inPool;
    std::mutex m_run;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;
    const std::function<void()>* m_work = nullptr;
    int32_t m_slots = 0, m_active = 0;
    uint64_t m_generation = 0;
    bool m_quit = false;
};
thread_local bool TWorkerPool::t_inPool = false;

TWorkerPool& Pool() {
    static TWorkerPool pool;
    return pool;
}

} // namespace

int32_t ParallelRows(int32_t Count, const std::function<void(int32_t)>& Line, TRenderProgress* Progress,
                     const std::function<bool()>& Stop, TParallelOptions Options) {
    if (Count <= 0) return 0;
    const int32_t threads = std::min(Count, std::max(1, Options.Threads > 0 ? Options.Threads : RenderThreadCount()));
    const int32_t block = Options.BlockLines > 0 ? Options.BlockLines : std::max(16, 2 * threads);
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> finished{0};
    std::atomic<bool> halt{false};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto take = [&]() -> bool {
        if (halt.load()) return false;
        const int32_t i = next.fetch_add(1);
        if (i >= Count) return false;
        try {
            Line(i);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
            halt.store(true);
        }
        finished.fetch_add(1);
        return true;
    };
    const std::function<void()> helper = [&] {
        while (take()) {
        }
    };
    // The calling thread works too, and between its blocks reports progress,
    // processes events and asks whether to stop.
    const auto own = [&] {
        for (;;) {
            bool more = true;
            for (int32_t k = 0; k < block && more; ++k) more = take();
            if (Progress) {
                Progress->SetDisplaySection(finished.load());
                Progress->ProcessMessages();
            }
            if (!more) break;
            if (Stop && Stop()) {
                halt.store(true);
                break;
            }
        }
    };
    if (threads <= 1 || !Pool().Run(threads - 1, helper, own)) {
        // One thread, a pass started from inside a pass, or the pool busy
        // with another caller's pass: threads of this pass's own.
        std::vector<std::thread> pool;
        pool.reserve(size_t(std::max(threads - 1, 0)));
        for (int32_t t = 1; t < threads; ++t) pool.emplace_back(helper);
        own();
        for (auto& t : pool) t.join();
    }
    // The caller's last report can come before the other threads' last lines.
    if (Progress) Progress->SetDisplaySection(finished.load());
    if (failure) std::rethrow_exception(failure);
    return std::min(Count, next.load());
}

} // namespace o4
