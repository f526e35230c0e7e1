#include "view3d/render/patches/PatchPipeline.h"

#include "view3d/render/patches/PatchWork.h"

#include <algorithm>
#include <utility>

namespace o4 {

namespace {
// Texels of small jobs handed out together.
constexpr int64_t BatchTexels = 4096;
} // namespace

TPatchPipeline::TPatchPipeline(int32_t Threads, int64_t SmallTexels, TBuild Build, TColour Colour, TCheck Check)
    : m_small(SmallTexels), m_build(std::move(Build)), m_colour(std::move(Colour)), m_check(std::move(Check)) {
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
        m_texels += e.Texels;
        ++m_added;
        // Waking a worker for each small job would cost the drawing thread a
        // system call per patch; they are handed out in batches anyway. What
        // is left unwoken at the end is built by the drawing thread.
        m_unwoken += e.Texels;
        const bool due = e.Texels >= m_small || m_unwoken >= BatchTexels;
        m_entries.push_back(std::move(e));
        wake = m_idle > 0 && due;
        if (due) m_unwoken = 0;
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
    }
    bool more = false, ready = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (int32_t k = 0; k < Task.Count; ++k) {
            TEntry& e = *Task.Entries[k];
            if (Task.Chunk < 0) {
                e.Built = true;
                e.Chunks = chunks[k] > 0 ? chunks[k] : 0;
                more = more || e.Chunks > 0;
            } else {
                ++e.ChunksDone;
            }
            ready = ready || Ready(e);
        }
        more = more && m_idle > 0;
    }
    if (more) m_work.notify_all();
    // The drawing thread may wait for the job, or to help with its chunks.
    if (ready || Task.Chunk < 0) m_ready.notify_all();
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
            m_ready.wait(lock);
        }
        if (!e.Checked) break;
        e.Checked = false;
        lock.unlock();
        const bool holds = m_check(*e.Job);
        lock.lock();
        if (holds) break;
        // Coloured again, now that what it reads is final.
        e.Chunks = std::max(e.Chunks, 1);
        e.NextChunk = e.ChunksDone = 0;
        m_first = 0;
        if (m_idle > 0) m_work.notify_all();
    }
    return e.Job.get();
}

void TPatchPipeline::PopFront() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty()) return;
    m_texels -= m_entries.front().Texels;
    m_spare.push_back(std::move(m_entries.front().Job));
    m_entries.pop_front();
    if (m_first > 0) --m_first;
}

int32_t TPatchPipeline::Queued() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return int32_t(m_entries.size());
}

int64_t TPatchPipeline::QueuedTexels() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_texels;
}

int64_t TPatchPipeline::Added() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_added;
}

} // namespace o4
