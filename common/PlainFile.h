#pragma once
// Files in a folder that another user can write, read and written by a
// program that may run as root: such a file may have been replaced by a link
// to any file, a pipe that blocks whoever opens it, a device without end or
// a second name of another file. Nothing here follows a link or blocks.
#include <QByteArray>
#include <QString>

namespace o4 {

enum class TPlainFileRead {
    Read,
    Missing,
    NotPlain, // a link, a pipe, a device, a folder, or a file with another name
    TooLarge, // longer than the limit
    Failed,   // the system refused (Error says why)
};

enum class TPlainOpen {
    Opened,
    Missing,  // and not to be made
    NotPlain, // as with TPlainFileRead, or a pipe that nothing reads, opened for writing
    Failed,   // the system refused (errno says why)
};

// Opens Path with Flags (O_CREAT with mode 0600 when Create) without following
// a link or blocking; it must be a plain file with one name, or a folder when
// Flags hold O_DIRECTORY. Fd is the open file on Opened, else -1.
TPlainOpen OpenPlain(const QString& path, int flags, bool create, int& fd);

// Reads Path when it is a plain file of its own of at most Limit bytes.
TPlainFileRead ReadPlainFile(const QString& path, qint64 limit, QByteArray& data, QString* error = nullptr);

// Replaces Path whole: Data goes to a new file in the same folder, which is
// synced and renamed over Path, so a failed write leaves the old file and a
// link at Path is replaced, not written through. Mode gives the new file's
// permissions; a negative Mode keeps those of a plain file at Path, else
// takes the default for new files. False with Error on failure.
bool ReplaceFile(const QString& path, const QByteArray& data, int mode = -1, QString* error = nullptr);

} // namespace o4
