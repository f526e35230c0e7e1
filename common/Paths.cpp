/*
 * Works out the program folder, a usable temporary folder and a per-process private folder inside
 * it, and joins or compares paths. ProgramDir and SetProgramDir share one static override, and
 * TempFolder is the source for NewTempDir, PrivateTempDir and SettleTempFolder. JoinFolderFile
 * checks a name with IsBareFileName before NormalizeFolder adds it.
 */
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

namespace o4 {
namespace {
// Function-local static, so the override exists before any caller and is shared by ProgramDir and
// SetProgramDir.
QString& ProgramDirOverride() {
    static QString dir;
    return dir;
}
} // namespace

QString ProgramDir() {
    // An empty override, also after SetProgramDir with an empty string, falls back to the
    // application's folder, or to the working folder when no QCoreApplication exists yet.
    QString dir = ProgramDirOverride();
    if (dir.isEmpty()) {
        if (QCoreApplication::instance())
            dir = QCoreApplication::applicationDirPath();
        else
            dir = QDir::currentPath();
    }
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

void SetProgramDir(const QString& dir) { ProgramDirOverride() = dir; }

QString TempFolder() {
    const QString folder = QDir::tempPath(); // "" when TMPDIR names no folder
    if (!folder.isEmpty() && folder != QLatin1String("/") && QFileInfo(folder).isDir()) return folder;
    return QStringLiteral("/tmp");
}

void SettleTempFolder() {
    const QString folder = TempFolder();
    if (QDir::tempPath() != folder) qputenv("TMPDIR", QFile::encodeName(folder));
}

std::unique_ptr<QTemporaryDir> NewTempDir(const QString& prefix, QString* reason) {
    const QString folder = TempFolder();
    auto dir = std::make_unique<QTemporaryDir>(folder + '/' + prefix + "XXXXXX");
    if (dir->isValid()) return dir;
    if (reason)
        *reason = QStringLiteral("no folder could be made in the temporary folder \"%1\": %2")
                      .arg(QDir::toNativeSeparators(folder), dir->errorString());
    return nullptr;
}

QString PrivateTempDir(QString* reason) {
    static std::unique_ptr<QTemporaryDir> tmp;
    // A failed attempt leaves tmp null, so a later call tries again; the folder made is removed
    // when the static is destroyed at exit.
    if (!tmp) tmp = NewTempDir(QStringLiteral("orovale4-"), reason);
    if (!tmp) return QString();
    QString p = tmp->path();
    if (!p.endsWith('/')) p += '/';
    return p;
}

QString NormalizeFolder(const QString& folder) {
    QString f = folder;
    f.replace('\\', '/');
    if (!f.isEmpty() && !f.endsWith('/')) f += '/';
    return f;
}

bool IsBareFileName(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    QString n = name;
    n.replace('\\', '/');
    if (n.startsWith('/')) return false;
    // Refuses a drive form such as "C:name", and also any name whose second character is a colon.
    if (n.size() >= 2 && n[1] == ':') return false;
    if (n.contains('/')) return false;
    if (n == "." || n == "..") return false;
    return true;
}

QString JoinFolderFile(const QString& folder, const QString& name) {
    if (!IsBareFileName(name)) return QString();
    return NormalizeFolder(folder) + name;
}

namespace {
QString ResolvedPath(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (info.exists()) return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    // When even the folder does not exist, the cleaned absolute path is compared as spelled.
    return folder.isEmpty() ? info.absoluteFilePath() : folder + '/' + info.fileName();
}
} // namespace

bool SamePath(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    if (ResolvedPath(a) == ResolvedPath(b)) return true;
    // Spellings that resolve apart may still be one file through a hard link; stat follows links,
    // and a path that does not exist makes this false.
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace o4
