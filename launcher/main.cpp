// o4server: the start-up command of Orovale IV.
#include "launcher/o3servermain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    TFServerMain window(args);
    if (window.Terminated()) return 0;
    window.show();
    // A failure while the window was first shown ended the launcher before
    // its event loop ran, where the quit it asked for would be lost.
    if (window.Terminated()) return 0;
    return app.exec();
}
