// Loading a project with a 2001 x 2001 grid into the main window: the map,
// the view and its preview mesh, as the first show and the editors' return do.
// Run under Xvfb with LIBGL_ALWAYS_SOFTWARE=1.
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "bench/projectload/MainWindowBench.h"
#include "bench/support/BenchRatio.h"
#include "common/Parallel.h"
#include "heightfield/map/DefNet.h"
#include "tests/app/ProjectFixture.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Size = 2001;

void StoreLargeProject() { o4bench::StoreWavyProject(1, "Large", Size); }

struct TStarted {
    TO4Startup Startup;
    TFO4Main* Main = nullptr;
    TStarted() {
        if (Startup.CreateForms({"-n"})) Main = Startup.Main;
        if (Main) Main->show(); // loads the last project, the large one
    }
};

TStarted* g_started = nullptr;

void BM_LoadProject2001(benchmark::State& state) {
    if (!g_started || !g_started->Main) {
        state.SkipWithError("the main window did not start");
        return;
    }
    o4::SetWorkerCount(int(state.range(0)));
    for (auto _ : state) g_started->Main->LoadProject(-1);
    o4::SetWorkerCount(0);
    if (g_started->Main->MainMap->Grid.NetSizeX() != Size) state.SkipWithError("wrong project loaded");
}
BENCHMARK(BM_LoadProject2001)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A box must not wait for a click.
    return o4bench::RunMainWindowBench(argc, argv, o4ui::UnattendedHandler(), StoreLargeProject, [] {
        auto started = std::make_unique<TStarted>();
        g_started = started.get();
        o4bench::RunWithRatios();
        g_started = nullptr;
    });
}
