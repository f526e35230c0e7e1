#pragma once
// Benchmarks of work spread over the cores register each case twice, with
// the argument "threads" 1 (the calling thread alone) and 0 (every core,
// o4::WorkerCount). This reporter prints the console table and, at the end,
// one line per case with both times and their ratio, and the load average
// the figures were taken under.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace o4bench {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            const size_t at = name.find("/threads:");
            if (at == std::string::npos) continue;
            const size_t end = name.find('/', at + 1);
            const bool one = name.compare(at, 11, "/threads:1/") == 0 || name.substr(at) == "/threads:1";
            name.erase(at, end == std::string::npos ? std::string::npos : end - at);
            (one ? m_one : m_all)[name] = r.GetAdjustedRealTime();
            m_unit[name] = benchmark::GetTimeUnitString(r.time_unit);
        }
    }
    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        if (m_one.empty()) return;
        std::printf("\n%-60s %14s %14s %8s\n", "one thread against every core", "one thread", "every core", "ratio");
        for (const auto& [name, one] : m_one) {
            const auto all = m_all.find(name);
            if (all == m_all.end()) continue;
            const std::string& unit = m_unit[name];
            std::printf("%-60s %11.2f %-2s %11.2f %-2s %8.2f\n", name.c_str(), one, unit.c_str(), all->second,
                        unit.c_str(), all->second > 0 ? one / all->second : 0.0);
        }
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            double a = 0, b = 0, c = 0;
            if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3)
                std::printf("load average %.2f %.2f %.2f\n", a, b, c);
            std::fclose(f);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> m_one, m_all;
    std::map<std::string, std::string> m_unit;
};

// Runs the benchmarks chosen on the command line with the ratio table.
inline void RunWithRatios() {
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

} // namespace o4bench
