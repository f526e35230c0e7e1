// Build tool: creates the project database of a program folder (with the
// template project and the project folders) when it is missing.
// Usage: o4dbinit PROGRAM_FOLDER
#include "common/Paths.h"
#include "platform/db/DbError.h"
#include "platform/db/DbSession.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    o4::SetProgramDir(QString::fromLocal8Bit(argv[1]));
    try {
        o4db::Session().Database().Open();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
