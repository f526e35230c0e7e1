/*
 * Opens a zip archive read-only through libzip and copies each file entry's bytes into one flat
 * destination folder, stopping at the first failure. The archive handle and each entry's handle
 * are held by unique_ptr, so every early return closes them. The archive is released with
 * zip_discard, so nothing is written back to it.
 */
#include "app/startup/ShaderArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <zip.h>

#include <memory>

namespace o4 {

// A stored QSettings value takes precedence over the built-in default, so the password can change
// without a rebuild.
QByteArray ShaderArchivePassword() {
    QSettings s;
    return s.value("Archive/ShaderPassword", QStringLiteral(O4_SHADER_PASSWORD)).toString().toUtf8();
}

bool ExtractArchive(const QString& archive, const QString& destDir, const QByteArray& password,
                    QStringList* written, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!QFileInfo::exists(archive)) return fail("Archive not found: " + archive);
    int err = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err), &zip_discard);
    if (!za) return fail("Cannot open archive " + archive);
    // With an empty password no default is set, so encrypted entries cannot be opened and fail at
    // zip_fopen_index below.
    if (!password.isEmpty()) zip_set_default_password(za.get(), password.constData());
    const zip_int64_t n = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(za.get(), i, 0);
        if (!raw) continue;
        QString name = QString::fromUtf8(raw);
        // Entries ending in '/' are folder records and have no bytes to write.
        if (name.endsWith('/')) continue;
        // Folder paths are not restored: every file lands directly in DestDir.
        name = name.section('/', -1).section('\\', -1);
        // Two entries with the same base name in different folders write to the same file, and the
        // later entry's content is what remains. Names that reduce to empty, "." or ".." are
        // skipped rather than written.
        if (name.isEmpty() || name == "." || name == "..") continue;
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> zf(zip_fopen_index(za.get(), i, 0), &zip_fclose);
        if (!zf) return fail("Cannot read " + name + " from " + archive + ": " + zip_strerror(za.get()));
        QFile out(destDir + name);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail("Cannot write " + out.fileName());
        char buf[16384];
        zip_int64_t got;
        while ((got = zip_fread(zf.get(), buf, sizeof buf)) > 0)
            if (out.write(buf, got) != got) return fail("Cannot write " + out.fileName());
        // A negative zip_fread result is a read error. The partly written file is closed and
        // removed before the failure is reported.
        if (got < 0) {
            out.close();
            out.remove();
            return fail("Cannot read " + name + " from " + archive);
        }
        if (written) *written << name;
    }
    return true;
}

} // namespace o4
