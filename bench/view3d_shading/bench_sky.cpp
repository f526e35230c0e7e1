// The graduated sky's colours at the full render's finest quality (FractalDepth
// 5: 1060 rings of 608 vertex pairs), on one core and on every core.
#include "tests/view3d/ShadingScene.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/render/shading/GraduatedSky.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace o4;

namespace {

TAtmosphere Atmosphere(bool clouds) {
    TViewScene s;
    o4test::SetAtmosphere(s);
    s.DrawClouds = clouds;
    s.SkyDepth = 5;
    return TAtmosphere::FromScene(s);
}

double Seconds(const TAtmosphere& a, const TSkyLayout& l, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const auto rings = SkyRingColors(a, l, MakeVec3(0, 30, 135), 0, l.RingCount(), threads);
    benchmark::DoNotOptimize(rings.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SkyColours(benchmark::State& state) {
    o4test::InitNoise();
    const TAtmosphere a = Atmosphere(state.range(0) != 0);
    const TSkyLayout l = SkyLayout(5, false, false);
    double one = 0, all = 0;
    for (auto _ : state) {
        one += Seconds(a, l, 1);
        all += Seconds(a, l, 0);
    }
    state.counters["one_core_s"] = one / double(state.iterations());
    state.counters["all_cores_s"] = all / double(state.iterations());
    state.counters["speed_up"] = all > 0 ? one / all : 0;
    state.counters["cores"] = RenderThreadCount();
}
BENCHMARK(BM_SkyColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
