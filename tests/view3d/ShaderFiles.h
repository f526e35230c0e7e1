#pragma once
// The shipped GLSL files, copied where a terrain view looks for them (the
// process's private temporary folder), as the program unpacks them at start.
// For targets that define O4_SHADER_SOURCES, the folder of the shader
// sources; the render benchmarks use it too, so it needs no test framework.
#include "common/Paths.h"

#include <QFile>
#include <QString>

namespace o4test {

// The name of the first file that could not be copied; empty when all were.
inline QString CopyShaderFiles() {
    for (const char* name : {"vertex.glsl", "texture.glsl", "simple.glsl"}) {
        const QString target = o4::JoinFolderFile(o4::PrivateTempDir(), QString::fromLatin1(name));
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(O4_SHADER_SOURCES "/") + QString::fromLatin1(name), target))
            return QString::fromLatin1(name);
    }
    return {};
}

} // namespace o4test
