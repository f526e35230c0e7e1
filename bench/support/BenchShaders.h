#pragma once
// The program unpacks its GLSL shaders into the private temporary folder at
// start; benchmarks of the full render put the built ones there, so that
// they measure the render as the program runs it.
#include "Paths.h"

#include <QFile>
#include <QString>

namespace o4bench {

// False when a file is missing from the build (target o4glsl).
inline bool InstallShaders() {
    for (const char* name : {"vertex.glsl", "texture.glsl", "simple.glsl"}) {
        const QString target = o4::JoinFolderFile(o4::PrivateTempDir(), QString::fromLatin1(name));
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(O4_SHADER_SOURCES "/") + QString::fromLatin1(name), target)) return false;
    }
    return true;
}

} // namespace o4bench
