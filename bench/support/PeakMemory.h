#pragma once
// Peak resident memory of a benchmark case. Linux keeps one peak per process
// (VmHWM, what getrusage's ru_maxrss reports); writing 5 to clear_refs sets
// it back to the present size, so each case can report its own peak.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace o4bench {

inline void ResetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Megabytes; ru_maxrss when /proc cannot tell.
inline double PeakMemoryMB() {
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
        std::fclose(f);
        if (kb >= 0) return kb / 1024.0;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// The case's peak as the counter "peak_rss_MB".
inline void ReportPeakMemory(benchmark::State& state) {
    state.counters["peak_rss_MB"] = PeakMemoryMB();
}

} // namespace o4bench
