// The terrain view's preview mesh construction on a large grid and the
// interactive frame rate on the main window's default mesh.
// Run under Xvfb with LIBGL_ALWAYS_SOFTWARE=1; O4_BENCH_FRAME=<file.bmp>
// keeps the last interactive frame for a look.
#include "bench/support/BenchRatio.h"
#include "common/Parallel.h"
#include "common/Paths.h"
#include "platform/ui/Dialogs.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace o4;

namespace {

void FillHills(TViewScene& s, int cols, int rows) {
    s.SetGridSize({cols, rows});
    s.SpacingX = s.SpacingZ = 30;
    s.VerticalScale = 1;
    s.MinHeight = 0;
    s.MaxHeight = 0;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const double h = 400 + 250 * std::sin(c * 0.05) * std::cos(r * 0.07) + 120 * std::sin((c + r) * 0.013);
            s.Landscape[c][r].Height = h;
            s.Landscape[c][r].Water = h < 250 ? 1 : 0;
            s.MaxHeight = std::max(s.MaxHeight, h);
        }
    s.CalculateScale();
}

void BM_BuildPreviewMesh2001(benchmark::State& state) {
    TViewScene scene;
    FillHills(scene, 2001, 2001);
    SetWorkerCount(int(state.range(1)));
    for (auto _ : state) {
        scene.BuildPreviewMesh(int32_t(state.range(0)));
        benchmark::DoNotOptimize(scene.PreviewCells.data());
    }
    SetWorkerCount(0);
    state.counters["cells"] = double(scene.PreviewColumns) * scene.PreviewRows;
}
BENCHMARK(BM_BuildPreviewMesh2001)
    ->ArgNames({"mesh", "threads"})
    ->ArgsProduct({{64, 257}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DrawMovingFrames(benchmark::State& state) {
    TPanelGeo3D view;
    view.resize(640, 480);
    view.CameraFieldOfView = 60;
    view.InitializeOpenGL();
    FillHills(view, 257, 257);
    view.UseSurfaceColors = true;
    view.SunAzimuth = 345;
    view.SunAltitude = 70;
    view.BuildPreviewMesh(64);
    view.ViewReady = true;
    view.CameraEye = MakeVec3(0, 60, 300);
    view.CameraTarget = MakeVec3(0, 20, 0);
    for (auto _ : state) view.Render(false, false);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (const char* file = std::getenv("O4_BENCH_FRAME")) view.GrabFrame(QString::fromLocal8Bit(file), true);
}
BENCHMARK(BM_DrawMovingFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Nobody watches a benchmark: a box must not wait for a click.
    o4ui::SetTestHandler(o4ui::UnattendedHandler());
    // The view reads its shaders from the private temporary folder, where the
    // program unpacks its archive; the built files serve here.
    for (const QString& name : QDir(QStringLiteral(O4_SHADER_SOURCES)).entryList({"*.glsl"}, QDir::Files))
        QFile::copy(QStringLiteral(O4_SHADER_SOURCES "/") + name, JoinFolderFile(PrivateTempDir(), name));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    o4bench::RunWithRatios();
    benchmark::Shutdown();
    return 0;
}
