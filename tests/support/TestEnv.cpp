#include "tests/support/TestEnv.h"

#include "common/Paths.h"
#ifdef O4_TEST_APPLICATION_Widgets
#include "platform/ui/Dialogs.h"
#endif
#ifdef O4_TEST_WITH_DB
#include "platform/db/DbSession.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace o4test {
namespace {
std::unique_ptr<QTemporaryDir> g_root;
QString g_programDir;
int g_databases = 0;
QString g_configDir;

// Removes everything inside Folder, also what a test made read-only; a
// folder that cannot be emptied ends the run, since every later test would
// see its leftovers.
void EmptyFolder(const QString& folder) {
    QDir dir(folder);
    const auto entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (dir.isEmpty(entries)) return;
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(folder, QFile::permissions(folder) | owner);
    for (QDirIterator it(folder, entries, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo info(it.next());
        if (info.isDir() && !info.isSymLink()) QFile::setPermissions(info.filePath(), info.permissions() | owner);
    }
    for (const QFileInfo& info : dir.entryInfoList(entries)) {
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(info.filePath()).removeRecursively()
                                                               : QFile::remove(info.filePath());
        if (!removed) {
            std::fprintf(stderr, "cannot reset the test folder: %s stays\n", qPrintable(info.filePath()));
            std::abort();
        }
    }
}
} // namespace

QString ProgramDir() { return g_programDir; }

QString BuildBinDir() {
    const char* d = std::getenv("O4_BIN_DIR");
    QString s = d ? QString::fromLocal8Bit(d) : QString();
    if (!s.isEmpty() && !s.endsWith('/')) s += '/';
    return s;
}

QString WriteFile(const QString& name, const QByteArray& bytes) {
    QString path = g_programDir + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

bool UnderWindowManager() { return !qEnvironmentVariableIsEmpty("O4_WINDOW_MANAGER"); }

void SetUpProcess(int&, char**) {
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/o4test-XXXXXX");
    QString root = g_root->path();
    g_configDir = root + "/config";
    QDir().mkpath(g_configDir);
    QDir().mkpath(root + "/bin");
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("TMPDIR", root.toLocal8Bit());
    QDir().mkpath(root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_programDir = root + "/bin/";
    o4::SetProgramDir(g_programDir);
    UseTestServer();
}

void TearDownProcess() {
    // The cluster outlives this process: its database goes now. FORCE ends
    // the connections the session still holds.
    const QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
    const QString name = s.value("Database/Name").toString();
    if (qEnvironmentVariableIsEmpty("O4_TEST_PGHOST") || !name.startsWith("o4test_")) return;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "o4test_teardown");
        db.setHostName(s.value("Database/Host").toString());
        db.setUserName(s.value("Database/User").toString());
        db.setDatabaseName("postgres");
        if (db.open()) {
            QSqlQuery(db).exec("SET client_min_messages = warning");
            QSqlQuery(db).exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("o4test_teardown");
}

void UseTestServer() {
    // Under tests/support/pgcluster.sh the project database is on that
    // cluster: one database of this process's own.
    const QString host = qEnvironmentVariable("O4_TEST_PGHOST");
    if (host.isEmpty()) return;
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
    s.setValue("Database/Engine", "server");
    s.setValue("Database/Host", host);
    s.setValue("Database/User", qEnvironmentVariable("O4_TEST_PGUSER", "orovale"));
    s.setValue("Database/Name", QString("o4test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_databases));
    s.sync();
}

void ResetEnvironment() {
#ifdef O4_TEST_WITH_DB
    // The connections would keep writing to the files removed below.
    o4db::Session().Close();
#endif
    {
        // Cleared through QSettings, whose cache would otherwise outlive the file.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
        settings.clear();
        settings.sync();
    }
    EmptyFolder(g_configDir);
    EmptyFolder(g_programDir);
    o4::SetProgramDir(g_programDir);
#ifdef O4_TEST_APPLICATION_Widgets
    // No box, picker, browser or program may block or escape a test.
    o4ui::SetTestHandler(o4ui::UnattendedHandler());
#endif
    // On the test cluster every test gets a new, empty database.
    UseTestServer();
}

} // namespace o4test
