#include "app/startup/o4app.h"
#include "common/NoiseTable.h"
#include "view3d/math/Perlin.h"

#include "app/crashreport/FatalSignals.h"
#include "app/startup/LeakCheck.h"
#include "app/startup/o4application.h"
#include "common/LargeBuffer.h"
#include "common/Paths.h"
#include "platform/ui/FocusCues.h"

#include <clocale>

int main(int argc, char** argv) {
    // Before anything makes a file, a block or a socket in the temporary folder.
    o4::SettleTempFolder();
    o4::MapLargeBlocksAlone();
    TO4Application app(argc, argv);
    o4ui::InstallFocusCues(app);
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    std::setlocale(LC_NUMERIC, "C");
    o4::InstallFatalSignalHandlers(o4::PendingCrashReportPath());
    // The Perlin tables are drawn right after the value-noise table.
    o4::InitNoiseTable();
    o4::InitPerlin();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Before the windows and the display connection go, and with them the
    // GL driver.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &o4::KeepModulesForLeakCheck);
    TO4Startup startup;
    const int status = startup.Run(args);
    o4::KeepModulesForLeakCheck();
    return status;
}
