// Loading a project with a 2001 x 2001 grid into the main window: the map,
// the view and its preview mesh, as the first show and the editors' return do.
// Run under Xvfb with LIBGL_ALWAYS_SOFTWARE=1.
#include "BenchRatio.h"
#include "DefNet.h"
#include "Dialogs.h"
#include "GridStorage.h"
#include "HeightGrid.h"
#include "Parallel.h"
#include "ProjectFixture.h"
#include "TestEnv.h"
#include "o4app.h"
#include "o4main.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cmath>
#include <memory>

namespace {

constexpr int Size = 2001;

void StoreLargeProject() {
    o4test::CopyTemplateAs(1, "Large");
    o4::THeightGrid g;
    g.SetGridSize(Size, Size);
    for (int c = 0; c < Size; ++c)
        for (int r = 0; r < Size; ++r) {
            const double h = 400 + 250 * std::sin(c * 0.05) * std::cos(r * 0.07);
            g.At(c, r) = {h, h < 200};
        }
    g.SpacingX = g.SpacingY = 30.0;
    g.UpdateWorldSize();
    g.MinHeight = 150;
    g.MaxHeight = 650;
    o4::SaveGridToProject(1, g, {});
}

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
    o4test::SetUpProcess(argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName("Tessaradyn");
        QCoreApplication::setApplicationName("OrovaleII");
        std::setlocale(LC_NUMERIC, "C");
        o4test::ResetEnvironment();
        o4ui::SetTestHandler(o4ui::UnattendedHandler()); // a box must not wait for a click
        StoreLargeProject();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            result = 1;
        } else {
            auto started = std::make_unique<TStarted>();
            g_started = started.get();
            o4bench::RunWithRatios();
            g_started = nullptr;
        }
        benchmark::Shutdown();
    }
    o4test::TearDownProcess();
    return result;
}
