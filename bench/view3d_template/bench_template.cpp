// A new project's first photo: the template project (its landscape, water,
// the vegetation area and ecology layers with the shipped plants) rendered
// through the render dialog at its default size, with the main window's
// starting camera and the shaders loaded. Reports the whole render and each
// phase: the dialog's database and preparation steps, the view's
// preparation passes, sky, surface with its plants, antialiasing. The first
// argument 0 renders without plants ("Draw Vegetation and Models" off), so
// the difference is the plants' cost; the second is the thread count (1:
// the view's thread alone, 0: every core).
// Run under Xvfb with LIBGL_ALWAYS_SOFTWARE=1 and O4_BIN_DIR pointing at
// build/bin (the shipped plants' folder).
#include "common/MessageBus.h"
#include "common/Paths.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"
#include "tests/view3d/ShaderFiles.h"
#include "view3d/render/dialog/dlgo4render.h"
#include "view3d/render/prepare/ParallelRows.h"
#include "view3d/view/PanelGeo3D.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace o4;

namespace {

QString BinDir() {
    const char* bin = std::getenv("O4_BIN_DIR");
    return QString::fromLocal8Bit(bin ? bin : "build/bin") + "/";
}

bool InstallShippedPlants() {
    QDir().mkpath(ProgramDir() + "vegetation");
    for (const char* f : {"broadleaf.bmp", "broadleaf.ls", "conifer.bmp", "conifer.ls", "bush.bmp", "bush.ls"}) {
        const QString dest = ProgramDir() + "vegetation/" + f;
        if (!QFileInfo::exists(dest) && !QFile::copy(BinDir() + "vegetation/" + f, dest)) return false;
    }
    return true;
}

// The main window's starting camera, lifted above the ground under it as the
// main window does for a new project.
void PlaceStartingCamera(TFO4Render& d) {
    const TPanelGeo3D& v = *d.RenderView;
    d.CameraEye = MakeVec3(0, 30, 135);
    d.CameraTarget = MakeVec3(0, 30, 35);
    d.CameraFieldOfView = 60;
    const int c = std::clamp(int(std::nearbyint(d.CameraEye.X * v.Scale / v.SpacingX + v.Columns / 2.0)), 0,
                             v.Columns - 1);
    const int r = std::clamp(int(std::nearbyint(d.CameraEye.Z * v.Scale / v.SpacingZ + v.Rows / 2.0)), 0,
                             v.Rows - 1);
    double highest = 0;
    for (int i = std::max(c - 2, 0); i <= std::min(c + 2, v.Columns - 1); ++i)
        for (int j = std::max(r - 2, 0); j <= std::min(r + 2, v.Rows - 1); ++j)
            highest = std::max(highest, v.Landscape[size_t(i)][size_t(j)].Height);
    const double surface = highest * std::max(1.0, v.VerticalScale) / v.Scale;
    if (d.CameraEye.Y < surface + 1.0) {
        const float lift = float(surface + 30.0 - d.CameraEye.Y);
        d.CameraEye.Y += lift;
        d.CameraTarget.Y += lift;
    }
}

void BM_TemplatePhoto(benchmark::State& state) {
    if (!InstallShippedPlants()) {
        state.SkipWithError("no shipped plants in O4_BIN_DIR/vegetation");
        return;
    }
    o4db::TffTable main("tblMain"), grid("tblGrid");
    for (o4db::TffTable* t : {&main, &grid}) {
        t->SetFilter("TID = 0");
        t->SetFiltered(true);
        t->Open();
    }
    if (!o4test::CopyShaderFiles().isEmpty()) {
        state.SkipWithError("no built shaders (target o4glsl)");
        return;
    }
    TFO4Render dialog(false);
    dialog.Hooks.MainTable = [&]() -> o4db::TDataSet* { return &main; };
    dialog.Hooks.GridTable = [&]() -> o4db::TDataSet* { return &grid; };
    dialog.Hooks.CurrentTID = [] { return 0; };
    dialog.Hooks.UseSurfaceColors = [] { return true; };
    dialog.InitializeProject();
    PlaceStartingCamera(dialog);
    dialog.FormShow();
    const bool plants = state.range(0) != 0;
    SetRenderThreadCount(int32_t(state.range(1)));
    dialog.CheckBoxDrawVegetation->setChecked(plants);
    dialog.CheckBoxDrawVegetationClick();
    TPanelGeo3D& view = *dialog.RenderView;
    if (!view.ShadersLoaded) {
        state.SkipWithError("the shaders did not load");
        return;
    }

    std::map<std::string, double> phase;
    QElapsedTimer clock;
    std::string current;
    double since = 0;
    const auto phaseOf = [](const QString& status) -> std::string {
        if (status == "Rendering sky") return "sky";
        if (status == "Drawing models" || status.startsWith("Model ")) return "models";
        if (status == "Rendering surface") return "surface";
        if (status == "Antialiasing") return "antialias";
        if (status.startsWith("Render ")) return "";
        return "prepare";
    };
    MessageBus::Instance().Register(&state, [&](TMessage& m) {
        if (m.Msg != MSG_RENDER_STATUS) return;
        const double now = clock.nsecsElapsed() / 1e9;
        phase[current.empty() ? "dialog" : current] += now - since;
        current = phaseOf(view.StatusText);
        since = now;
    });
    for (auto _ : state) {
        phase.clear();
        current.clear();
        since = 0;
        clock.start();
        dialog.JvHTBRenderClick();
        if (!current.empty()) phase[current] += clock.nsecsElapsed() / 1e9 - since;
    }
    MessageBus::Instance().UnregisterForm(&state);
    for (const auto& [name, seconds] : phase) state.counters[name + "_s"] = seconds;
    state.counters["threads"] = RenderThreadCount();
    SetRenderThreadCount(0);
    state.counters["width"] = view.width();
    state.counters["height"] = view.height();
}
BENCHMARK(BM_TemplatePhoto)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Settings and the database of a private program folder: the template
    // project as the program creates it.
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toLocal8Bit());
    QApplication app(argc, argv);
    QDir().mkpath(root.path() + "/bin");
    SetProgramDir(root.path() + "/bin");
    o4ui::TScriptedUi ui; // warnings are answered, not shown
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
