// The full render's grid passes on a 2001 x 2001 grid, on one thread and on
// every core; the counter "ratio" of the all-core runs is the speed-up.
#include "view3d/render/prepare/GridPasses.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/render/prepare/SurfaceDisplacement.h"
#include "view3d/view/ViewScene.h"

#include "common/DelphiRandom.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>

using namespace o4;

namespace {

TViewScene& Scene() {
    // Built once on the first call and never freed; every benchmark works on this same scene, so a
    // pass sees what earlier passes left in it.
    static TViewScene* s = [] {
        auto* v = new TViewScene;
        const int n = 2001;
        v->SetGridSize({n, n});
        v->SpacingX = v->SpacingZ = 30;
        v->VerticalScale = 1;
        v->MinHeight = 0;
        v->MaxHeight = 2000;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                TLandscapeCell& cell = v->Landscape[size_t(c)][size_t(r)];
                // Heights stay between 150 and 1850 (1000 plus or minus 600 and 250), inside
                // MinHeight 0 and MaxHeight 2000; cells below 500 are water.
                cell.Height = 1000 + 600 * std::sin(c * 0.011) * std::cos(r * 0.007) + 250 * std::sin((c + 2 * r) * 0.05);
                cell.Water = cell.Height < 500;
                // Every normal points straight up.
                cell.Normal = MakeVec3(0, 1, 0);
            }
        v->CalculateScale();
        v->CameraFieldOfView = 60;
        v->CameraEye = MakeVec3(0, 120, 520);
        v->CameraTarget = MakeVec3(0, 40, 0);
        v->ViewportRect = {0, 0, 1024, 768};
        v->SunAzimuth = 220;
        v->SunAltitude = 60;
        v->SetTreeLine(0.4);
        v->SetSnowLine(0.8);
        v->TreeLineRoughness = 1;
        v->BareRoughness = 2;
        v->SnowLineRoughness = 3;
        v->BandEdgeFuzziness = 0.2;
        v->TerrainBitmap = QImage(2500, 2500, QImage::Format_RGB32);
        v->TerrainBitmap.fill(Qt::white);
        return v;
    }();
    return *s;
}

// Mean seconds of each pass on one thread, keyed by name; the all-core run divides by it, so the
// ratio appears only when the Arg(1) case of the same pass ran before it.
std::map<std::string, double> g_oneThread;

void Run(benchmark::State& state, const std::string& name, const std::function<void(TViewScene&)>& pass) {
    const int threads = int(state.range(0));
    SetRenderThreadCount(threads);
    TViewScene& s = Scene();
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        // The clock covers only the pass, not the benchmark's loop.
        const auto t0 = std::chrono::steady_clock::now();
        pass(s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    // The max guards the division when the loop ran zero times.
    const double mean = seconds / double(std::max<int64_t>(1, runs));
    if (threads == 1) g_oneThread[name] = mean;
    else if (g_oneThread.count(name)) state.counters["ratio"] = g_oneThread[name] / mean;
    // For argument 0 this shows the number of threads the passes actually used.
    state.counters["threads"] = RenderThreadCount();
    // Argument 0 is restored, so the next case starts from it.
    SetRenderThreadCount(0);
}

void BM_Visibility(benchmark::State& st) { Run(st, "visibility", [](TViewScene& s) { CalculateGridVisibility(s); }); }
void BM_Shadows(benchmark::State& st) { Run(st, "shadows", [](TViewScene& s) { CalculateGridShadows(s); }); }
void BM_ShadowsLowSun(benchmark::State& st) {
    Run(st, "shadows low sun", [](TViewScene& s) {
        // The altitude goes back to 60 afterwards, because the scene is shared with the later
        // cases.
        s.SunAltitude = 85;
        CalculateGridShadows(s);
        s.SunAltitude = 60;
    });
}
void BM_Displacements(benchmark::State& st) {
    Run(st, "displacements", [](TViewScene& s) { CalculateGridDisplacements(s); });
}
void BM_Roughness(benchmark::State& st) { Run(st, "roughness", [](TViewScene& s) { InitializeSurfaceRoughness(s); }); }
void BM_Shoreline(benchmark::State& st) { Run(st, "shoreline", [](TViewScene& s) { PrecalculateShoreline(s); }); }

} // namespace

// Arguments: 1 thread, then 0 = every core.
BENCHMARK(BM_Visibility)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Shadows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
// A single run, where the other passes run three times.
BENCHMARK(BM_ShadowsLowSun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Displacements)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Roughness)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Shoreline)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // pictures
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
