// The graduated sky's colours at the full render's finest quality (FractalDepth
// 5: 1060 rings of 608 vertex pairs), on one core and on every core.
#include "GraduatedSky.h"
#include "NoiseTable.h"
#include "ParallelFor.h"
#include "Perlin.h"
#include "ViewScene.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace o4;

namespace {

TAtmosphere Atmosphere(bool clouds) {
    TViewScene s;
    s.AtmosCeiling = 200;
    s.AtmosFloor = -100;
    s.InfinityDistance = 10000;
    s.Blueing = 0.6f;
    s.BlueDistance = 250;
    s.FogDensity = 0.1f;
    s.FogDistance = 225;
    s.MistHeight = 0.7f;
    s.GlowAmount = 0.42f;
    s.GlowColor = MakeVec3(1, 1, 1);
    s.SkyColor = MakeVec3(0.51f, 0.64f, 1.0f);
    s.HorizonColor = MakeVec3(0.80f, 0.89f, 1.0f);
    s.FogColor = MakeVec3(0.97f, 0.97f, 1.0f);
    s.DecayColor = MakeVec3(0.25f, 0.51f, 1.0f);
    s.DrawClouds = clouds;
    s.CloudHeight = 72;
    s.CloudSize = 200;
    s.CloudDensity = 20;
    s.CloudCover = 0.5f;
    s.CloudColor1 = MakeVec3(0.93f, 0.93f, 0.93f);
    s.CloudColor2 = MakeVec3(0.71f, 0.71f, 0.71f);
    s.SkyDepth = 5;
    s.SunDirection = SunDirectionOf(45, 180);
    return TAtmosphere::FromScene(s);
}

double Seconds(const TAtmosphere& a, const TSkyLayout& l, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const auto rings = SkyRingColors(a, l, MakeVec3(0, 30, 135), 0, l.RingCount(), threads);
    benchmark::DoNotOptimize(rings.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SkyColours(benchmark::State& state) {
    static const bool ready = (InitNoiseTable(), InitPerlin(), true);
    (void)ready;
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
    state.counters["cores"] = DefaultThreadCount();
}
BENCHMARK(BM_SkyColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
