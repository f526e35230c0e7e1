// Per-texel noise of a full render: calls per second (items_per_second).
#include "common/NoiseTable.h"
#include "view3d/math/GLExtension.h"
#include "view3d/math/Perlin.h"
#include "view3d/math/noise32.h"

#include <benchmark/benchmark.h>

namespace {

void BM_NoiseValue3D(benchmark::State& state) {
    // Patch points of neighbouring quads, as the surface displacement asks.
    double x = -250.0, z = -250.0, sum = 0.0;
    // X and Z step by different amounts, so the points move along a slanted line and do not repeat
    // the same cell.
    for (auto _ : state) {
        const double p[3] = {x / 100.0, z / 100.0, 0.0};
        sum += NoiseValue3D(p, 999.0);
        x += 0.0137;
        z += 0.0071;
    }
    // Summing the results and passing the sum here stops the calls from being optimised away.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseValue3D);

void InitTables() {
    o4::InitNoiseTable();
    o4::InitPerlin();
}

// The template argument picks the sum function, so both variants run the same loop.
template <double (*Sum)(o4::TDoublePoint, double)>
void BM_PerlinSum(benchmark::State& state) {
    // Tables are set up once per case, outside the timed loop.
    InitTables();
    const double limit = static_cast<double>(state.range(0));
    double x = 0.1, sum = 0.0;
    for (auto _ : state) {
        // The point moves along the line y = 0.37 x; the limit comes from the argument 1, 64 or
        // 1000.
        sum += Sum({x, 0.37 * x}, limit);
        x += 0.0013;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_PerlinSum, o4::PerlinSum)->Arg(1)->Arg(64)->Arg(1000);
BENCHMARK_TEMPLATE(BM_PerlinSum, o4::PerlinSumRoot)->Arg(1)->Arg(64)->Arg(1000);

void BM_FillPreCalcNoise(benchmark::State& state) {
    // Static, so the 65 x 65 table is not on the stack and is reused by every iteration.
    static float table[65][65];
    for (auto _ : state) benchmark::DoNotOptimize(o4::FillPreCalcNoise(123456, table, 1.0));
}
BENCHMARK(BM_FillPreCalcNoise);

} // namespace

BENCHMARK_MAIN();
