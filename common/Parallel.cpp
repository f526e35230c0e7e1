#include "common/Parallel.h"

namespace o4 {

namespace {
std::atomic<int> g_workers{0};
}

int WorkerCount() {
    const int set = g_workers.load();
    return set > 0 ? set : EnvironmentWorkerCount();
}

void SetWorkerCount(int workers) { g_workers.store(std::max(0, workers)); }

} // namespace o4
