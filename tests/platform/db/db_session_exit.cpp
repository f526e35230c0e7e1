// Holds the automatic session against application objects that come and go,
// as the program, the launcher and the fuzz targets hold them. Exits 0 when
// every check held; a use of a destroyed session shows up as a crash (or a
// sanitizer report) at exit.
//   db_session_exit apps-in-turn <program folder>
//   db_session_exit app-outlives-sessions <program folder>
#include "common/Paths.h"
#include "platform/db/DbSession.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace o4db;

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    o4::SetProgramDir(QString::fromLocal8Bit(argv[2]));
    QCoreApplication::setOrganizationName("Tessaradyn");
    QCoreApplication::setApplicationName("OrovaleII");
    int appArgc = 1;
    try {
        if (std::strcmp(argv[1], "apps-in-turn") == 0) {
            // Each application object closes the connections when it goes.
            for (int round = 0; round < 3; ++round) {
                {
                    QCoreApplication app(appArgc, argv);
                    Session().Database().Connection();
                    if (!Session().Database().Connected()) return 3;
                }
                if (Session().Database().Connected()) {
                    std::fprintf(stderr, "connection still open after application %d\n", round + 1);
                    return 10 + round;
                }
            }
            return 0;
        }
        if (std::strcmp(argv[1], "app-outlives-sessions") == 0) {
            // Made before the automatic session, so destroyed after it.
            static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(appArgc, argv);
            {
                TffSession own;
                own.Database().Connection();
            }
            Session().Database().Connection();
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
    return 2;
}
