// The main window's return from the height-field editor: the editor closes
// (its changed grid saved) and the main window shows the project again, on
// the template project and on a 1025 x 1025 grid. Run under Xvfb with
// LIBGL_ALWAYS_SOFTWARE=1.
#include "app/mainwindow/o4main.h"
#include "app/startup/o4app.h"
#include "bench/projectload/MainWindowBench.h"
#include "heightfield/editor/o3landformmain.h"
#include "heightfield/map/DefNet.h"
#include "tests/app/ProjectFixture.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int TemplateCopy = 1;
constexpr int Large = 2;
constexpr int LargeSize = 1025;

void StoreProjects() {
    o4test::CopyTemplateAs(TemplateCopy, "Template");
    o4bench::StoreWavyProject(Large, "Large", LargeSize);
}

struct TStarted {
    TO4Startup Startup;
    TFO4Main* Main = nullptr;
    TFo3LandformMain* Editor = nullptr;
    TStarted() {
        if (!Startup.CreateForms({"-n"})) return;
        Main = Startup.Main;
        Main->show();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = dynamic_cast<TFo3LandformMain*>(w)) Editor = e;
    }
};

TStarted* g_started = nullptr;

// The project loaded into the main window, which the editor then works on; false: skipped.
bool LoadForEditing(benchmark::State& state, int project) {
    if (!g_started || !g_started->Main || !g_started->Editor) {
        state.SkipWithError("the main window did not start");
        return false;
    }
    TFO4Main& main = *g_started->Main;
    if (!main.ffTblMain->Locate("TID", project)) {
        state.SkipWithError("no such project");
        return false;
    }
    main.LoadProject(-1);
    g_started->Editor->SetProjectSource([&main] { return main.CurrentTID; });
    return true;
}

// One point changed in the editor, so that closing it saves the grid.
void BM_HeightEditorReturn(benchmark::State& state) {
    if (!LoadForEditing(state, int(state.range(0)))) return;
    TFO4Main& main = *g_started->Main;
    TFo3LandformMain& editor = *g_started->Editor;
    double h = 100;
    for (auto _ : state) {
        state.PauseTiming();
        editor.FormShow();
        h = h == 100 ? 101 : 100;
        editor.LandformMap->Grid.At(3, 3).Height = h;
        state.ResumeTiming();
        editor.done(QDialog::Accepted); // "Save heightfield changes?" answered Yes
        main.JvHTButtonHeightEditorClick();
    }
    if (main.MainMap->Grid.At(3, 3).Height != h) state.SkipWithError("the main window does not show the change");
}
BENCHMARK(BM_HeightEditorReturn)
    ->ArgName("project")
    ->Arg(TemplateCopy)
    ->Arg(Large)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// File > New of another size (1025 and 2049 points a side in turn) before the
// editor closes: the grid is saved at its new size and the main window
// re-sizes its map and view for it. Goal: at most 1 s.
void BM_HeightEditorReturnAfterNewSize(benchmark::State& state) {
    if (!LoadForEditing(state, Large)) return;
    TFO4Main& main = *g_started->Main;
    TFo3LandformMain& editor = *g_started->Editor;
    int size = LargeSize;
    for (auto _ : state) {
        state.PauseTiming();
        editor.FormShow();
        size = size == LargeSize ? 2 * LargeSize - 1 : LargeSize;
        editor.CreateNewGrid(size, size, 30.0, 30.0);
        editor.SetAllHeights(50);
        editor.ForceRedraw();
        state.ResumeTiming();
        editor.done(QDialog::Accepted);
        main.JvHTButtonHeightEditorClick();
    }
    if (main.MainMap->Grid.NetSizeX() != size) state.SkipWithError("the main window does not show the new size");
}
BENCHMARK(BM_HeightEditorReturnAfterNewSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace

int main(int argc, char** argv) {
    // Every box answered Yes (the editor's question on closing); the editor is not shown.
    auto yes = [](const o4ui::TUiRequest&) {
        o4ui::TUiAnswer a;
        a.Result = o4ui::mrYes;
        return a;
    };
    return o4bench::RunMainWindowBench(argc, argv, yes, StoreProjects, [] {
        auto started = std::make_unique<TStarted>();
        g_started = started.get();
        benchmark::RunSpecifiedBenchmarks();
        g_started = nullptr;
    });
}
