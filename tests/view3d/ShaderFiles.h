#pragma once
// The shipped GLSL files, copied where a terrain view looks for them (the
// process's private temporary folder). For test targets that define
// O4_SHADER_SOURCES, the folder of the shader sources.
#include "Paths.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace o4test {

inline void InstallShaderFiles() {
    for (const char* name : {"vertex.glsl", "texture.glsl", "simple.glsl"}) {
        const QString target = o4::JoinFolderFile(o4::PrivateTempDir(), QString::fromLatin1(name));
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(QStringLiteral(O4_SHADER_SOURCES "/") + QString::fromLatin1(name), target)) << name;
    }
}

} // namespace o4test
