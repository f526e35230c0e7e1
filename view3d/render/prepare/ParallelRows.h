#pragma once
// Runs independent per-line work on every core. Lines are handed out one by
// one; the calling thread works along and, after each block of its own
// lines, reports progress, processes window events and asks whether to stop
// (lines not yet started are then left). Each line is computed by exactly
// one thread from inputs no other line writes, so the results equal those of
// one thread.
#include <cstdint>
#include <functional>

namespace o4 {

class TRenderProgress;

struct TParallelOptions {
    int32_t Threads = 0;    // 0: every core; 1: the calling thread alone
    int32_t BlockLines = 0; // the calling thread's lines between event processing; 0: a default
};

// Calls Line(i) for i = 0 .. Count - 1. After each block: Progress's
// position := lines done, pending events processed, and the pass stops when
// Stop (if given) returns true. Returns the number of lines started. An
// exception thrown by Line stops the pass and is raised again on the calling
// thread once every thread has finished.
int32_t ParallelRows(int32_t Count, const std::function<void(int32_t)>& Line, TRenderProgress* Progress = nullptr,
                     const std::function<bool()>& Stop = {}, TParallelOptions Options = {});

// The thread count the passes use (WorkerCount: every core, O4_THREADS caps it).
int32_t RenderThreadCount();
// Tests and benchmarks: 0 restores every core.
void SetRenderThreadCount(int32_t Threads);

} // namespace o4
