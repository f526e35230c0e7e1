#pragma once
// Program folder, private temporary folder and joining of stored folder and
// file columns.
#include <QString>

#include <memory>

class QTemporaryDir;

namespace o4 {

// The folder of the programs (build/bin). Tests point it at a folder of their own.
QString ProgramDir();                 // with a closing '/'
void SetProgramDir(const QString& dir);

// The temporary folder: TMPDIR when it names a folder, the system's otherwise,
// never "" or "/".
QString TempFolder();
// Points TMPDIR at TempFolder() when it names no folder, so that everything Qt
// makes in the temporary folder (files, shared-memory keys, local sockets) lands there.
void SettleTempFolder();
// A new folder Prefix + random letters in TempFolder(); null when it cannot be
// made, Reason then says why.
std::unique_ptr<QTemporaryDir> NewTempDir(const QString& prefix, QString* reason = nullptr);

// One private temporary folder per process, removed at exit; with a closing '/'.
// Empty when it cannot be created; Reason then says why.
QString PrivateTempDir(QString* reason = nullptr);

// A folder column as stored ("C:\x\" or "/x/"): separators made '/', closing '/'.
QString NormalizeFolder(const QString& folder);
// True when Name is a bare file name: not empty, not absolute, no folder part
// that climbs out ("..") and no drive letter.
bool IsBareFileName(const QString& name);
// Folder + bare name; an empty string when the name is refused.
QString JoinFolderFile(const QString& folder, const QString& name);

// Whether two paths name the same file or folder once links, "." and ".." are
// resolved (also two hard links of one file). A path that does not exist yet
// is resolved through its folder.
bool SamePath(const QString& a, const QString& b);

} // namespace o4
