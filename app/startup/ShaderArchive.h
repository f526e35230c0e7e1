#pragma once
// Extraction of the password-protected shader archive.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace o4 {

// The archive's password: a setting whose default is the value the build
// packs "shaders.zip" with.
QByteArray ShaderArchivePassword();

// Extracts every file of Archive into DestDir (with closing '/'), dropping the
// folder paths stored in the archive. Returns the names written; on failure
// false with Error set, and files written so far are kept.
bool ExtractArchive(const QString& archive, const QString& destDir, const QByteArray& password,
                    QStringList* written, QString* error);

} // namespace o4
