// Save and load of the largest grids (2001 x 2001 points, a 36 MB blob) through
// the project database, and the blob coding alone.
#include "bench/support/BenchRatio.h"
#include "bench/support/LargeGrid.h"
#include "common/Parallel.h"
#include "common/Paths.h"
#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/HeightGrid.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace o4;

namespace {

constexpr int32_t Size = o4bench::LargeGridSize;

using o4bench::LargeGrid;

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * GridBlobSize(Size, Size));
}

// Threads 1: the calling thread alone; 0: every core.
struct TThreads {
    // SetWorkerCount runs when the object is built, and the destructor puts it back to 0 on every
    // way out of the benchmark.
    explicit TThreads(const benchmark::State& state) { SetWorkerCount(int(state.range(0))); }
    ~TThreads() { SetWorkerCount(0); }
};

void BM_EncodeHeightGrid(benchmark::State& state) {
    const THeightGrid& grid = LargeGrid();
    TThreads threads(state);
    // The encoded blob is passed to DoNotOptimize, so the encoding is not dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(EncodeHeightGrid(grid));
    SetBytes(state);
}
BENCHMARK(BM_EncodeHeightGrid)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeHeightGrid(benchmark::State& state) {
    // The blob is encoded once and the target grid sized before the clock, so only the decoding is
    // timed.
    const QByteArray blob = EncodeHeightGrid(LargeGrid());
    THeightGrid grid;
    grid.SetGridSize(Size, Size);
    TThreads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(DecodeHeightGrid(blob, grid));
    SetBytes(state);
}
BENCHMARK(BM_DecodeHeightGrid)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveGridToProject(benchmark::State& state) {
    const THeightGrid& grid = LargeGrid();
    TThreads threads(state);
    for (auto _ : state) {
        // Every iteration overwrites project 0.
        if (!SaveGridToProject(0, grid, {}).Done()) state.SkipWithError("save refused");
    }
    SetBytes(state);
}
BENCHMARK(BM_SaveGridToProject)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadGridFromProject(benchmark::State& state) {
    // Saved first, so project 0 holds the large grid whichever case ran before.
    SaveGridToProject(0, LargeGrid(), {});
    THeightGrid grid;
    TGridRowSettings settings;
    TThreads threads(state);
    for (auto _ : state) {
        if (!LoadGridFromProject(0, grid, settings).Done()) state.SkipWithError("load refused");
    }
    // Only the last load's width is checked.
    if (grid.NetSizeX() != Size) state.SkipWithError("wrong grid loaded");
    SetBytes(state);
}
BENCHMARK(BM_LoadGridFromProject)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's first load: its grid has another size and is allocated anew.
void BM_LoadGridFromProjectNewSize(benchmark::State& state) {
    // Creating the 257 x 257 grid and freeing it afterwards both run off the clock. Only the load,
    // which has to resize the grid to Size, is timed.
    SaveGridToProject(0, LargeGrid(), {});
    TGridRowSettings settings;
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<THeightGrid>();
        grid->SetGridSize(257, 257);
        state.ResumeTiming();
        if (!LoadGridFromProject(0, *grid, settings).Done()) state.SkipWithError("load refused");
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    SetBytes(state);
}
// There is no threads argument, so this runs at the current worker count.
BENCHMARK(BM_LoadGridFromProjectNewSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    o4ui::SetTestHandler(o4ui::UnattendedHandler()); // a box must not wait for a click
    QTemporaryDir dir;
    // The temporary folder serves as the program directory for the run.
    SetProgramDir(dir.path());
    benchmark::Initialize(&argc, argv);
    o4bench::RunWithRatios();
    // The session is closed before dir is destroyed at return.
    o4db::Session().Close();
    return 0;
}
