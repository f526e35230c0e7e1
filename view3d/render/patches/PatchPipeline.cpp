#include "view3d/render/patches/PatchPipeline.h"

#include "view3d/render/patches/PatchWork.h"

#include <algorithm>
#include <utility>

namespace o4 {

namespace {
// Texels of small jobs handed out together: few enough that the drawing
// thread, waiting for the first of them, is not kept waiting for the rest.
constexpr int64_t BatchTexels = 512;
} // namespace

TPatchPipeline::TPatchPipeline(int32_t Threads, int64_t SmallTexels, TBuild Build, TColour Colour, TCheck Check,
                               int64_t Keys, TPending Pending, TAgain Again)
    : m_small(SmallTexels), m_build(std::move(Build)), m_colour(std::move(Colour)), m_check(std::move(Check)),
      m_pending(std::move(Pending)), m_again(std::move(Again)), m_released(size_t(std::max<int64_t>(Keys, 0)), 0) {
    for (int32_t k = 1; k < Threads; ++k) m_threads.emplace_back([this] { Serve(); });
}

TPatchPipeline::~TPatchPipeline() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_all();
    for (auto& t : m_threads) t.join();
}

std::unique_ptr<TPatchJob> TPatchPipeline::NewJob() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
            std::unique_ptr<TPatchJob> job = std::move(m_spare.back());
            m_spare.pop_back();
            return job;
        }
    }
    return std::make_unique<TPatchJob>();
}

void TPatchPipeline::Add(std::unique_ptr<TPatchJob> Job, bool Checked) {
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        TEntry e;
        e.Texels = Job->Texels();
        e.Job = std::move(Job);
        e.Checked = Checked;
        m_texels.fetch_add(e.Texels, std::memory_order_relaxed);
        m_added.fetch_add(1, std::memory_order_relaxed);
        // Waking a worker for each small job would cost the thread that adds
        // them a system call per patch; they are handed out in batches
        // anyway. What is left unwoken at the end is built by the drawing
        // thread.
        m_unwoken += e.Texels;
        ++m_unwokenJobs;
        const bool due = e.Texels >= m_small || m_unwoken >= BatchTexels || m_unwokenJobs >= BatchJobs;
        m_entries.push_back(std::move(e));
        m_queued.store(int32_t(m_entries.size()), std::memory_order_relaxed);
        wake = m_idle > 0 && due;
        if (due) m_unwoken = m_unwokenJobs = 0;
    }
    if (wake) m_work.notify_one();
}

// A task of entry Index, if one may start: its build (with the small jobs
// behind it), then its colour chunks.
bool TPatchPipeline::Take(size_t Index, TTask& Task) {
    TEntry& e = m_entries[Index];
    if (!e.BuildTaken) {
        Task = TTask();
        int64_t texels = 0;
        for (size_t k = Index; k < m_entries.size() && Task.Count < BatchJobs; ++k) {
            TEntry& next = m_entries[k];
            if (k > Index && (next.BuildTaken || next.Texels >= m_small || texels + next.Texels > BatchTexels))
                break;
            next.BuildTaken = true;
            Task.Entries[Task.Count] = &next;
            Task.Colour[Task.Count] = next.Texels < m_small;
            ++Task.Count;
            texels += next.Texels;
            if (next.Texels >= m_small) break;
        }
        return true;
    }
    if (e.Built && e.NextChunk < e.Chunks) {
        Task = TTask();
        Task.Entries[0] = &e;
        Task.Count = 1;
        Task.Chunk = e.NextChunk++;
        return true;
    }
    return false;
}

// The first task in drawing order: the front patch is wanted first.
bool TPatchPipeline::Pick(TTask& Task) {
    while (m_first < m_entries.size() && Spent(m_entries[m_first])) ++m_first;
    for (size_t k = m_first; k < m_entries.size(); ++k)
        if (Take(k, Task)) return true;
    return false;
}

void TPatchPipeline::Run(TTask& Task) {
    int32_t chunks[BatchJobs] = {};
    int32_t published = 0; // the entries before it are marked done
    // Marks entries published .. Last done, and wakes whoever waits for them.
    const auto publish = [&](int32_t Last) {
        bool more = false, ready = false, again = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (int32_t k = published; k <= Last; ++k) {
                TEntry& e = *Task.Entries[k];
                if (Task.Chunk < 0) {
                    e.Built = true;
                    e.Chunks = chunks[k] > 0 ? chunks[k] : 0;
                    more = more || e.Chunks > 0;
                } else {
                    ++e.ChunksDone;
                }
                if (Ready(e) && e.Checked) again = Settle(e) || again;
                ready = ready || Ready(e);
            }
            more = (more || again) && m_idle > 0;
        }
        published = Last + 1;
        if (more) m_work.notify_all();
        // The drawing thread may wait for the job, or to help with its chunks.
        if (ready || again || Task.Chunk < 0) m_ready.notify_all();
    };
    for (int32_t k = 0; k < Task.Count; ++k) {
        TPatchJob& job = *Task.Entries[k]->Job;
        // The callbacks report their own failures; one that escapes must not
        // end a worker thread (and the program with it).
        try {
            if (Task.Chunk < 0)
                chunks[k] = m_build(job, Task.Colour[k]);
            else
                m_colour(job, Task.Chunk);
        } catch (...) {
            job.Failed = true;
        }
        // The drawing thread waits for a job of this batch: it need not
        // wait for the rest of the batch too.
        if (k + 1 < Task.Count)
            if (const TEntry* wanted = m_wanted.load(std::memory_order_acquire))
                for (int32_t i = published; i <= k; ++i)
                    if (Task.Entries[i] == wanted) {
                        publish(k);
                        break;
                    }
    }
    if (published < Task.Count) publish(Task.Count - 1);
}

void TPatchPipeline::Serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_quit) return;
        TTask task;
        if (!Pick(task)) {
            ++m_idle;
            m_work.wait(lock);
            --m_idle;
            continue;
        }
        lock.unlock();
        Run(task);
        lock.lock();
    }
}

TPatchJob* TPatchPipeline::Front() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_entries.empty()) return nullptr;
    TEntry& e = m_entries.front();
    for (;;) {
        while (!Ready(e)) {
            // The drawing thread helps with the front job only, so that it
            // is back as soon as that one is ready.
            TTask task;
            if (Take(0, task)) {
                lock.unlock();
                Run(task);
                lock.lock();
                continue;
            }
            m_wanted.store(&e, std::memory_order_release);
            m_ready.wait(lock);
            m_wanted.store(nullptr, std::memory_order_relaxed);
        }
        if (!e.Checked) break;
        Unpark(e);
        e.Checked = false;
        lock.unlock();
        const bool holds = m_check(*e.Job);
        lock.lock();
        if (holds) break;
        // Coloured again, now that what it reads is final.
        Recolour(e);
        if (m_idle > 0) m_work.notify_all();
    }
    return e.Job.get();
}

void TPatchPipeline::Recolour(TEntry& E) {
    E.Chunks = std::max(m_again ? m_again(*E.Job) : E.Chunks, 1);
    E.NextChunk = E.ChunksDone = 0;
    m_first = 0;
}

bool TPatchPipeline::Settle(TEntry& E) {
    if (!m_pending || E.Job->Failed) return false;
    bool stale = false;
    const int64_t key = m_pending(
        *E.Job, [this](int64_t Key) { return Key < 0 || size_t(Key) >= m_released.size() || m_released[size_t(Key)]; },
        stale);
    if (key >= 0) {
        E.ParkedOn = key;
        m_parked.emplace(key, &E);
        return false;
    }
    if (!stale) return false;
    Recolour(E);
    return true;
}

void TPatchPipeline::Unpark(TEntry& E) {
    if (E.ParkedOn < 0) return;
    const auto [first, last] = m_parked.equal_range(E.ParkedOn);
    for (auto k = first; k != last; ++k)
        if (k->second == &E) {
            m_parked.erase(k);
            break;
        }
    E.ParkedOn = -1;
}

void TPatchPipeline::Release(int64_t Key) {
    bool more = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (Key < 0 || size_t(Key) >= m_released.size() || m_released[size_t(Key)]) return;
        m_released[size_t(Key)] = 1;
        const auto [first, last] = m_parked.equal_range(Key);
        if (first == last) return;
        std::vector<TEntry*> waiting;
        waiting.reserve(size_t(std::distance(first, last)));
        for (auto k = first; k != last; ++k) waiting.push_back(k->second);
        m_parked.erase(first, last);
        for (TEntry* e : waiting) {
            e->ParkedOn = -1;
            more = Settle(*e) || more;
        }
        more = more && m_idle > 0;
    }
    if (more) m_work.notify_all();
}

void TPatchPipeline::PopFront() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty()) return;
    m_texels.fetch_sub(m_entries.front().Texels, std::memory_order_relaxed);
    m_spare.push_back(std::move(m_entries.front().Job));
    m_entries.pop_front();
    m_queued.store(int32_t(m_entries.size()), std::memory_order_relaxed);
    if (m_first > 0) --m_first;
}

int32_t TPatchPipeline::Queued() const { return m_queued.load(std::memory_order_relaxed); }

int64_t TPatchPipeline::QueuedTexels() const { return m_texels.load(std::memory_order_relaxed); }

int64_t TPatchPipeline::Added() const { return m_added.load(std::memory_order_relaxed); }

} // namespace o4
