#pragma once
// The patches of the full render in drawing order. Worker threads build and
// colour the patches ahead while the thread that owns the OpenGL context
// draws the front one. A patch that reads what earlier patches leave behind
// (water reflects the drawn colours) is checked once all of them are drawn
// and coloured again when what it read has changed, so every patch comes
// out as it would on one thread. What such a patch reads is known by key
// (a cell): a key is released once nothing will change it any more, and a
// patch that read an unreleased key waits for it and is coloured again on
// the workers as soon as all it read is released, long before the front.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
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
    // For a checked job once coloured: the first key it read that Released
    // says is not released, or -1 when all are; Stale is then whether one
    // of them has changed since it was read. Called under the pipeline's
    // lock, on any thread.
    using TReleased = std::function<bool(int64_t Key)>;
    using TPending = std::function<int64_t(const TPatchJob&, const TReleased& Released, bool& Stale)>;
    // Readies a job to be coloured again (its colours no longer hold) and
    // returns its colour chunks: it is wanted soon, so in as many as suit.
    using TAgain = std::function<int32_t(TPatchJob&)>;

    // Threads counts the calling thread: Threads - 1 workers are started.
    // Jobs of fewer than SmallTexels texels are handed out several at a time.
    // Keys are 0 .. Keys - 1, none released at the start.
    TPatchPipeline(int32_t Threads, int64_t SmallTexels, TBuild Build, TColour Colour, TCheck Check,
                   int64_t Keys = 0, TPending Pending = {}, TAgain Again = {});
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

    // Nothing will change what Key stands for any more: the jobs waiting
    // for it are coloured again where they read it before.
    void Release(int64_t Key);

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
        int64_t ParkedOn = -1; // the unreleased key it waits for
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
    // with its build; colouring it again puts the cursor back).
    bool Spent(const TEntry& E) const {
        return E.BuildTaken && (E.Built ? E.NextChunk >= E.Chunks : E.Texels < m_small);
    }
    // Under the lock: a checked job just coloured waits for a key, or is
    // coloured again; true when that made work.
    bool Settle(TEntry& E);
    void Unpark(TEntry& E);
    void Recolour(TEntry& E);
    void Serve();

    const int64_t m_small;
    TBuild m_build;
    TColour m_colour;
    TCheck m_check;
    TPending m_pending;
    TAgain m_again;
    std::vector<uint8_t> m_released;
    std::atomic<const TEntry*> m_wanted{nullptr}; // the entry the drawing thread waits for
    std::unordered_multimap<int64_t, TEntry*> m_parked;
    mutable std::mutex m_mutex;
    std::condition_variable m_work, m_ready;
    std::deque<TEntry> m_entries;
    size_t m_first = 0; // the entries before it are spent
    int32_t m_idle = 0; // workers waiting for a task
    // Written under the lock, read without it: the planning asks for them
    // at every quad.
    std::atomic<int64_t> m_texels{0}, m_added{0};
    std::atomic<int32_t> m_queued{0};
    int64_t m_unwoken = 0; // texels added since a worker was last woken
    int32_t m_unwokenJobs = 0; // and jobs
    bool m_quit = false;
    std::vector<std::unique_ptr<TPatchJob>> m_spare;
    std::vector<std::thread> m_threads;
};

} // namespace o4
