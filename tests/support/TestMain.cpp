// Shared main of every test executable: one isolated environment per process
// and a QApplication, since forms and pictures need one.
#include "Dialogs.h"
#include "TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    o4test::SetUpProcess(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    // No box, picker, browser or program may block or escape a test: one that
    // a test did not script is answered with its first button (pickers cancel)
    // and named on standard error.
    o4ui::SetTestHandler([](const o4ui::TUiRequest& r) {
        std::fprintf(stderr, "unscripted dialog: %s\n", qPrintable(r.Text));
        o4ui::TUiAnswer a;
        a.Result = o4ui::mrOk;
        a.Accepted = false;
        return a;
    });
    const int result = RUN_ALL_TESTS();
    o4test::TearDownProcess();
    return result;
}
