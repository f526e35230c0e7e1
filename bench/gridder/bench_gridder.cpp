// Whole gridding runs, text files included: ReadData plus MakeGrid of
// scattered points onto a square grid, beside CGAL's natural-neighbour
// interpolation of the same points onto the same nodes (one thread, in
// memory), with the peak resident memory of each case.
#include "bench/gridder/CgalPeer.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/PeakMemory.h"
#include "gridder/Gridder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Empty until Folder() first runs; afterwards it ends in a slash.
std::string gFolder;

// Only the three file names the benchmarks write are deleted, and rmdir removes the folder only
// once it is empty.
void RemoveFolder() {
    for (const char* name : {"points10000.txt", "points100000.txt", "grid.txt"})
        std::remove((gFolder + name).c_str());
    rmdir(gFolder.c_str());
}

// A private folder for the run's files, removed at exit.
const std::string& Folder() {
    // The folder is created once per process, under TMPDIR when that is set and not empty. mkdtemp
    // fills in the XXXXXX, and cleanup is registered at the same moment.
    if (gFolder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gridbenchXXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        gFolder = pattern + "/";
        std::atexit(RemoveFolder);
    }
    return gFolder;
}

// A file that already exists is reused. Otherwise count points are written with the generator
// seeded by count, so the same count always gives the same points. Example: 10000 gives
// points10000.txt.
std::string PointFile(int count) {
    const std::string name = Folder() + "points" + std::to_string(count) + ".txt";
    if (FILE* probe = std::fopen(name.c_str(), "r")) {
        std::fclose(probe);
        return name;
    }
    std::mt19937 gen(count);
    // x and y stay inside the grid's 0 to 1000 extent: XMax and YMax are set to 1000, and XMin and
    // YMin are zero from the memset.
    std::uniform_real_distribution<double> u(0.01, 999.99);
    FILE* f = std::fopen(name.c_str(), "w");
    for (int i = 0; i < count; ++i) {
        const double x = u(gen), y = u(gen);
        std::fprintf(f, "%.6f %.6f %.6f\n", x, y, 100 * std::sin(x / 70) * std::cos(y / 90) + x / 10);
    }
    std::fclose(f);
    return name;
}

GridOptions Options(int points, int nodes, int optimise) {
    GridOptions o;
    // Everything not set below stays zero, including XMin, YMin and UseGradients.
    std::memset(&o, 0, sizeof o);
    std::strcpy(o.DataFile, PointFile(points).c_str());
    std::strcpy(o.GridFile, (Folder() + "grid.txt").c_str());
    o.Columns = o.Rows = nodes;
    o.ValueOnly = 1;
    o.OptimiseSpeed = optimise;
    o.RowDirection = 1;
    o.Tautness1 = 1;
    o.Tautness2 = 8;
    o.XScale = o.YScale = o.ZScale = 1;
    o.XMax = o.YMax = 1000;
    // The generated heights lie between -100 and 200, so -1001 cannot be taken for a real height.
    o.NullValue = -1001;
    // Reads x and y and skips the third field.
    std::strcpy(o.FormatXY, "%lf%lf%*s");
    std::strcpy(o.FormatXYZ, "%lf%lf%lf");
    std::strcpy(o.FormatValue, "%12.4f");
    std::strcpy(o.FormatValueAspectSlope, "%12.4f %8.3f %8.3f");
    std::strcpy(o.FormatXYZOut, "%12.4f %12.4f %12.4f");
    std::strcpy(o.FormatXYZAspectSlope, "%12.4f %12.4f %12.4f %8.3f %8.3f");
    return o;
}

// The library's threads are capped through the environment, as a user would.
void CapThreads(int threads) {
    // A positive count sets the cap; 0 removes it and leaves the library's own thread count.
    if (threads > 0)
        setenv("O4_THREADS", std::to_string(threads).c_str(), 1);
    else
        unsetenv("O4_THREADS");
}

// The arguments are points, nodes, optimise and threads. Every iteration runs the full InitGrid to
// DoneGrid cycle, so reading the text file is timed too.
void GridRun(benchmark::State& state) {
    const GridOptions o = Options(static_cast<int>(state.range(0)),
                                  static_cast<int>(state.range(1)),
                                  static_cast<int>(state.range(2)));
    CapThreads(static_cast<int>(state.range(3)));
    // The peak is reset before the loop, so the reported peak belongs to this case alone.
    o4bench::ResetPeakMemory();
    for (auto _ : state) {
        char err[121] = "";
        InitGrid();
        SetOptions(&o);
        ReadData(err);
        MakeGrid(err, nullptr);
        DoneGrid();
        if (err[0]) state.SkipWithError(err);
    }
    o4bench::ReportPeakMemory(state);
    // The cap is lifted again, so later cases do not inherit it.
    CapThreads(0);
}

// The editor's default run: gradients estimated first, then blended in.
void GradientRun(benchmark::State& state) {
    // Always run with OptimiseSpeed on.
    GridOptions o = Options(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
    o.UseGradients = 1;
    CapThreads(static_cast<int>(state.range(2)));
    o4bench::ResetPeakMemory();
    for (auto _ : state) {
        char err[121] = "";
        InitGrid();
        SetOptions(&o);
        ReadData(err);
        // Gradients are estimated only when the points were read without error.
        if (!err[0]) Gradient(err, nullptr);
        MakeGrid(err, nullptr);
        DoneGrid();
        if (err[0]) state.SkipWithError(err);
    }
    o4bench::ReportPeakMemory(state);
    CapThreads(0);
}

// The peer: the points of the same file, read before the clock starts,
// triangulated and interpolated onto the same nodes by CGAL.
void CgalRun(benchmark::State& state) {
    if (!cgalpeer::Available()) {
        state.SkipWithError("built without CGAL");
        return;
    }
    const int points = static_cast<int>(state.range(0)), nodes = static_cast<int>(state.range(1));
    const GridOptions o = Options(points, nodes, 1);
    std::vector<cgalpeer::Point> pts;
    // The same point file the gridder reads is loaded here before the clock, using the gridder's
    // own format for three numbers.
    FILE* f = std::fopen(o.DataFile, "r");
    cgalpeer::Point p{};
    while (f && std::fscanf(f, "%lf%lf%lf", &p.x, &p.y, &p.z) == 3) pts.push_back(p);
    if (f) std::fclose(f);
    // Reset after reading, so the file's parsing is left out of the peak, while the point vector
    // stays resident.
    o4bench::ResetPeakMemory();
    for (auto _ : state) {
        const std::vector<double> v =
            cgalpeer::Interpolate(pts, nodes, nodes, o.XMin, o.YMin, o.XMax, o.YMax, o.NullValue);
        benchmark::DoNotOptimize(v.data());
    }
    o4bench::ReportPeakMemory(state);
}

// The ratio table, then the gridder's one-triangulation runs against CGAL's.
class TCgalReporter : public o4bench::TRatioReporter {
public:
    // Only successful single runs are collected. Example:
    // "GridRun/points:10000/nodes:257/optimise:1/threads:1" is stored in m_one under
    // "points:10000/nodes:257". The prefix "CgalRun/" and the prefix "GridRun/" are both eight
    // characters.
    void ReportRuns(const std::vector<Run>& runs) override {
        o4bench::TRatioReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            const double t = r.GetAdjustedRealTime();
            if (name.rfind("CgalRun/", 0) == 0) {
                m_cgal[Key(name.substr(8))] = t;
            } else if (name.rfind("GridRun/", 0) == 0 && name.find("/optimise:1/") != std::string::npos) {
                (name.find("/threads:1/") != std::string::npos ? m_one : m_all)[Key(name.substr(8))] = t;
            } else if (name.rfind("GridRun/", 0) == 0 && name.find("/threads:0/") != std::string::npos) {
                // Reached only for optimise:0, since optimise:1 names are taken by the branch
                // above.
                m_plainAll[Key(name.substr(8))] = t;
            }
        }
    }
    // Nothing is printed when no CGAL case ran. A row needs both optimised gridder times, and a
    // missing plain time prints as 0.00. Ratios above 1 mean the gridder was faster.
    void Finalize() override {
        o4bench::TRatioReporter::Finalize();
        if (m_cgal.empty()) return;
        std::printf("\n%-36s %12s %12s %12s %18s %18s %24s\n", "gridder against CGAL, one thread", "CGAL",
                    "one thread", "every core", "CGAL / every core", "CGAL / one thread",
                    "plain: CGAL / every core");
        for (const auto& [key, cgal] : m_cgal) {
            const auto one = m_one.find(key), all = m_all.find(key), plain = m_plainAll.find(key);
            if (one == m_one.end() || all == m_all.end()) continue;
            std::printf("%-36s %9.1f ms %9.1f ms %9.1f ms %18.2f %18.2f %24.2f\n", key.c_str(), cgal, one->second,
                        all->second, cgal / all->second, cgal / one->second,
                        plain == m_plainAll.end() ? 0.0 : cgal / plain->second);
        }
        std::fflush(stdout);
    }

private:
    // "points:N/nodes:M" of a case's name.
    static std::string Key(const std::string& rest) {
        const size_t a = rest.find('/');
        // b is the second slash. With a single slash, b stays npos and the whole rest is kept.
        const size_t b = a == std::string::npos ? a : rest.find('/', a + 1);
        return rest.substr(0, b);
    }
    std::map<std::string, double> m_cgal, m_one, m_all, m_plainAll; // plain: without OptimiseSpeed
};

} // namespace

// Each size gives four cases, with optimise and threads each 1 or 0.
BENCHMARK(GridRun)
    ->ArgNames({"points", "nodes", "optimise", "threads"})
    ->ArgsProduct({{10000}, {257}, {1, 0}, {1, 0}})
    ->ArgsProduct({{100000}, {1025}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same sizes as GridRun, so the keys line up in the table.
BENCHMARK(CgalRun)
    ->ArgNames({"points", "nodes"})
    ->Args({10000, 257})
    ->Args({100000, 1025})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Its names start with GradientRun, so TCgalReporter's table ignores them.
BENCHMARK(GradientRun)
    ->ArgNames({"points", "nodes", "threads"})
    ->ArgsProduct({{10000}, {257}, {1, 0}})
    ->ArgsProduct({{100000}, {1025}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any unknown flag stops the program with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TCgalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
