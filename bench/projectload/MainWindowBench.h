// Shared by the main-window benchmarks: a large wavy project in the store and
// the process around the benchmarks (application, test database, answers).
#pragma once

#include "heightfield/formats/GridStorage.h"
#include "heightfield/map/HeightGrid.h"
#include "platform/ui/Dialogs.h"
#include "tests/app/ProjectFixture.h"
#include "tests/support/TestEnv.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cmath>
#include <functional>

namespace o4bench {

// A copy of the template as project Tid with a Size x Size grid of waves at 30 m.
inline void StoreWavyProject(int Tid, const char* Name, int Size) {
    o4test::CopyTemplateAs(Tid, Name);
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
    o4::SaveGridToProject(Tid, g, {});
}

// Runs Prepare (store the projects) and then Run (start the window, run the
// benchmarks) inside an application on a fresh test database; every box is
// answered by Answers.
inline int RunMainWindowBench(int argc, char** argv, o4ui::TUiTestHandler Answers, const std::function<void()>& Prepare,
                              const std::function<void()>& Run) {
    o4test::SetUpProcess(argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName("Tessaradyn");
        QCoreApplication::setApplicationName("OrovaleII");
        std::setlocale(LC_NUMERIC, "C");
        o4test::ResetEnvironment();
        o4ui::SetTestHandler(std::move(Answers));
        Prepare();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) result = 1;
        else Run();
        benchmark::Shutdown();
    }
    o4test::TearDownProcess();
    return result;
}

} // namespace o4bench
