// Full redraw of the heights layer, which follows every edit of the map.
#include "bench/support/BenchRatio.h"
#include "common/Parallel.h"
#include "heightfield/map/DefNet.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Heights stay within 100 to 900, inside the 0 to 1000 range set below. Points with (c * 31 + r *
// 17) % 997 == 0 are null, (0, 0) among them. At size 1025, water lies on the diagonals c + r = 0
// and 1201.
void FillTerrain(o4::TDefineNet& map, int size) {
    map.Grid.SetGridSize(size, size);
    for (int c = 0; c < size; ++c)
        for (int r = 0; r < size; ++r) {
            o4::TGridPoint& p = map.Grid.At(c, r);
            p.Height = 500 + 400 * std::sin(c * 0.013) * std::cos(r * 0.021);
            if ((c * 31 + r * 17) % 997 == 0) p.Height = o4::GRID_NULL_HEIGHT;
            p.Water = (c + r) % 1201 == 0;
        }
    map.Grid.MinHeight = 0;
    map.Grid.MaxHeight = 1000;
    map.SetZoom(1);
    map.SetSize();
    map.CalculatePixelsPerPoint();
}

void BM_DrawHeights1025(benchmark::State& state) {
    o4::TDefineNet map;
    FillTerrain(map, 1025);
    // Set before the loop and reset to 0 after it.
    o4::SetWorkerCount(int(state.range(0)));
    for (auto _ : state) {
        map.DrawHeights(true);
        // The bitmap's bits are passed to DoNotOptimize, so the drawing counts as used.
        benchmark::DoNotOptimize(map.LayerBitmap(o4::mlHeights).constBits());
    }
    o4::SetWorkerCount(0);
    // Read after the reset, so threads 0 reports the default count.
    state.counters["workers"] = state.range(0) ? double(state.range(0)) : o4::WorkerCount();
}
BENCHMARK(BM_DrawHeights1025)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawTheBitmap1025(benchmark::State& state) {
    o4::TDefineNet map;
    FillTerrain(map, 1025);
    for (auto _ : state) map.DrawTheBitmap(true);
}
// Measured in CPU time, with no threads argument.
BENCHMARK(BM_DrawTheBitmap1025)->Unit(benchmark::kMillisecond);

} // namespace

// Offscreen unless a platform is already chosen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    o4ui::SetTestHandler(o4ui::UnattendedHandler()); // a box must not wait for a click
    benchmark::Initialize(&argc, argv);
    o4bench::RunWithRatios();
    benchmark::Shutdown();
    return 0;
}
