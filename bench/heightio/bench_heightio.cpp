// Coding speed of one 258-height row and of a whole 258 x 258 file.
#include "heightio/heightio_internal.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// A random walk from 1000: usually a step of -40 to 40, and with a chance of 1 in 21 a jump of
// +400 instead.
std::vector<int16_t> Terrain(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-40, 40), jump(0, 20);
    std::vector<int16_t> h(static_cast<size_t>(n));
    int v = 1000;
    for (auto& x : h) {
        v += jump(rng) == 0 ? 400 : step(rng);
        x = int16_t(v);
    }
    return h;
}

void BM_CodeRow(benchmark::State& state) {
    const auto row = Terrain(258, 1);
    std::vector<uint8_t> delta(773), coded(780);
    for (auto _ : state) {
        // n is the length of the delta output that the run-length step then codes.
        const int32_t n = DELTA_COMPRESS_LINE(row.data(), delta.data(), 258);
        benchmark::DoNotOptimize(RUNLEN_COMPRESS_LINE(delta.data(), coded.data(), n));
    }
}
BENCHMARK(BM_CodeRow);

void BM_DecodeRow(benchmark::State& state) {
    const auto row = Terrain(258, 1);
    std::vector<uint8_t> delta(773), coded(780);
    std::vector<int16_t> back(258);
    // The row is coded once before the clock, so the loop times only decoding m coded bytes back
    // into delta and then 258 heights.
    const int32_t n = DELTA_COMPRESS_LINE(row.data(), delta.data(), 258);
    const int32_t m = RUNLEN_COMPRESS_LINE(delta.data(), coded.data(), n);
    for (auto _ : state) {
        const int32_t b = heightio::runlen_uncompress_line(coded.data(), delta.data(), m, 773);
        benchmark::DoNotOptimize(heightio::delta_uncompress_line(delta.data(), back.data(), b, 258));
    }
}
BENCHMARK(BM_DecodeRow);

void BM_SaveAndLoad258(benchmark::State& state) {
    std::vector<std::vector<int16_t>> grid;
    std::vector<int16_t*> rows;
    // Each row is seeded with its index, so no two rows are the same.
    for (uint32_t r = 0; r < 258; ++r) grid.push_back(Terrain(258, r));
    for (auto& g : grid) rows.push_back(g.data());
    std::vector<COLORMAP> map(256);
    // The process id keeps concurrent runs from sharing a file, which is deleted after the loop.
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench-heightio-" + std::to_string(getpid()) + ".dem";
    for (auto _ : state) {
        // Each iteration times a save and then a load into the same row buffers.
        benchmark::DoNotOptimize(SAVE_DEM(path.c_str(), rows.data(), 258, 258, map.data()));
        benchmark::DoNotOptimize(LOAD_DEM(path.c_str(), rows.data(), 258, 258, map.data()));
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveAndLoad258);

} // namespace

// The library's standard main runs every benchmark registered above.
BENCHMARK_MAIN();
