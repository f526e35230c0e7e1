// Growing a shipped plant at its own recursion depth; the goal is well under
// 50 ms per plant, since a render grows one for every near plant it draws.
#include "platform/lparser/lparser32.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void GrowShipped(benchmark::State& state, const char* name) {
    const std::string base = std::string(O4_PLANTS_DIR) + name;
    auto buffer = std::make_unique<TLParserBuffer>();
    int32_t seed = 1;
    for (auto _ : state) {
        if (!getLParserData(base.c_str(), seed++, LPARSER_MAX_TRIANGLES, buffer.get())) {
            state.SkipWithError("plant did not load");
            break;
        }
        benchmark::DoNotOptimize(buffer->Count);
    }
    state.counters["triangles"] = buffer->Count;
}

} // namespace

BENCHMARK_CAPTURE(GrowShipped, broadleaf, "broadleaf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GrowShipped, conifer, "conifer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GrowShipped, bush, "bush")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
