// Trend analysis and smoothing of the whole grid (the interpolation tool's
// two whole-grid runs) on 2001 x 2001 points.
#include "heightfield/map/DefNet.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>

namespace {

constexpr int Size = 2001;

void Sized(o4::TDefineNet& map) {
    map.Grid.MinHeight = 0;
    map.Grid.MaxHeight = 1000;
    map.SetZoom(1);
    map.SetSize();
    map.CalculatePixelsPerPoint();
}

// Heights on a 12 x 12 lattice of points only, the rest to be filled.
void SeedGrid(o4::TDefineNet& map) {
    map.Grid.SetGridSize(Size, Size);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            map.Grid.At(i * (Size - 1) / 11, j * (Size - 1) / 11).Height = 100 + 37 * ((i * 5 + j * 3) % 11);
    Sized(map);
}

void FullGrid(o4::TDefineNet& map) {
    map.Grid.SetGridSize(Size, Size);
    for (int c = 0; c < Size; ++c)
        for (int r = 0; r < Size; ++r) {
            o4::TGridPoint& p = map.Grid.At(c, r);
            p.Height = 500 + 400 * std::sin(c * 0.013) * std::cos(r * 0.021);
            if ((c * 31 + r * 17) % 997 == 0) p.Height = o4::GRID_NULL_HEIGHT;
        }
    Sized(map);
}

double MaxRssBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

void BM_Trend2001FromSeed(benchmark::State& state) {
    o4::TDefineNet map;
    for (auto _ : state) {
        state.PauseTiming();
        SeedGrid(map);
        state.ResumeTiming();
        map.TrendAnalysis();
    }
}
BENCHMARK(BM_Trend2001FromSeed)->Unit(benchmark::kMillisecond)->Iterations(2);

// Threads 1 and every core; the grid's own size and the process's peak size
// above it (the smoothing is run first, so the peak is its own) are reported.
void BM_Smooth2001(benchmark::State& state) {
    o4::TDefineNet::SetSmoothingThreads(int(state.range(0)));
    o4::TDefineNet map;
    FullGrid(map);
    const double before = MaxRssBytes();
    for (auto _ : state) map.SmoothingTransform();
    const double grid = double(map.Grid.PointCount()) * sizeof(o4::TGridPoint);
    state.counters["grid_MB"] = grid / 1e6;
    state.counters["peak_growth_per_grid"] = (MaxRssBytes() - before) / grid;
    o4::TDefineNet::SetSmoothingThreads(0);
}
BENCHMARK(BM_Smooth2001)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    o4ui::SetTestHandler(o4ui::UnattendedHandler());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
