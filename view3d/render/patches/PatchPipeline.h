#pragma once
// The patches of the full render in drawing order. Worker threads build and
// colour the patches ahead while the thread that owns the OpenGL context
// draws the front one. A patch that reads what earlier patches leave behind
// (water reflects the drawn colours) is checked once all of them are drawn
// and coloured again when what it read has changed, so every patch comes
// out as it would on one thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace o4 {

struct TPatchJob;

class TPatchPipeline {
public:
    // Build prepares a job and returns how many colour chunks are left; with
    // Colour it may colour the job at once (and return 0). Colour colours
    // one chunk. Both may run on any thread and must not throw.
    using TBuild = std::function<int32_t(TPatchJob&, bool Colour)>;
    using TColour = std::function<void(TPatchJob&, int32_t Chunk)>;
    // On the drawing thread, once the jobs before it are drawn: true when
    // the job's colours still hold.
    using TCheck = std::function<bool(TPatchJob&)>;

    // Threads counts the calling thread: Threads - 1 workers are started.
    // Jobs of fewer than SmallTexels texels are handed out several at a time.
    TPatchPipeline(int32_t Threads, int64_t SmallTexels, TBuild Build, TColour Colour, TCheck Check);
    // Waits for the tasks in progress; the jobs not drawn are dropped.
    ~TPatchPipeline();
    TPatchPipeline(const TPatchPipeline&) = delete;
    TPatchPipeline& operator=(const TPatchPipeline&) = delete;

    // A job to fill and Add: one drawn before, or a new one.
    std::unique_ptr<TPatchJob> NewJob();
    // Queues a job behind the others. Checked: its colours are checked at
    // the front (Check), and coloured there again when they do not hold.
    void Add(std::unique_ptr<TPatchJob> Job, bool Checked);
    // The front job, built, coloured and checked; the calling thread works
    // on it meanwhile. Null when nothing is queued.
    TPatchJob* Front();
    // The front job is drawn.
    void PopFront();

    int32_t Queued() const;
    int64_t QueuedTexels() const;
    // Jobs added since the start.
    int64_t Added() const;

private:
    struct TEntry {
        std::unique_ptr<TPatchJob> Job;
        bool Checked = false;
        bool BuildTaken = false, Built = false;
        int32_t Chunks = 0, NextChunk = 0, ChunksDone = 0;
        int64_t Texels = 0;
    };
    static constexpr int32_t BatchJobs = 32;
    struct TTask {
        TEntry* Entries[BatchJobs] = {};
        bool Colour[BatchJobs] = {};
        int32_t Count = 0;
        int32_t Chunk = -1; // -1: build the entries
    };
    bool Take(size_t Index, TTask& Task);
    bool Pick(TTask& Task);
    void Run(TTask& Task);
    static bool Ready(const TEntry& E) { return E.Built && E.ChunksDone == E.Chunks; }
    // No task of E is left to take, nor will be (a small job is coloured
    // with its build; a check that fails puts the cursor back).
    bool Spent(const TEntry& E) const {
        return E.BuildTaken && (E.Texels < m_small ? true : E.Built && E.NextChunk == E.Chunks);
    }
    void Serve();

    const int64_t m_small;
    TBuild m_build;
    TColour m_colour;
    TCheck m_check;
    mutable std::mutex m_mutex;
    std::condition_variable m_work, m_ready;
    std::deque<TEntry> m_entries;
    size_t m_first = 0; // the entries before it are spent
    int32_t m_idle = 0; // workers waiting for a task
    int64_t m_texels = 0, m_added = 0;
    int64_t m_unwoken = 0; // texels added since a worker was last woken
    bool m_quit = false;
    std::vector<std::unique_ptr<TPatchJob>> m_spare;
    std::vector<std::thread> m_threads;
};

} // namespace o4
