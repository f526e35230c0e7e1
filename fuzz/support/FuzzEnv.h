#pragma once
// A fuzz process's own program folder, settings and temporary folder, so a
// run never touches a user's files and its project database (created with the
// template project on first use) is its own.
#include "common/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace o4fuzz {

// Call before the application object exists: Qt reads the variables once.
inline void UsePrivateFolders() {
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/o4fuzz-XXXXXX"));
    const QString base = root.path();
    for (const char* sub : {"/bin", "/config", "/tmp"}) QDir().mkpath(base + QLatin1String(sub));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
    qputenv("TMPDIR", QFile::encodeName(base + QStringLiteral("/tmp")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    o4::SetProgramDir(base + QStringLiteral("/bin/"));
}

// The application object of the run. libFuzzer ends the process with exit(),
// so the object is never destroyed: its clean-up would otherwise run after
// the statics it relies on (the database session) are gone.
template <class TApp>
TApp& Application(int* argc, char*** argv) {
    static TApp* app = new TApp(*argc, *argv);
    return *app;
}

// Writes the input to Path; false when the file cannot be written.
inline bool WriteInput(const QString& path, const uint8_t* data, size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// A finding: ends the run so that libFuzzer saves the input.
inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace o4fuzz
