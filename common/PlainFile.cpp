/*
 * Opens, reads and replaces files without following a final link or blocking, and refuses anything
 * but a regular file with a single name. OpenPlain is the gate: ReadPlainFile maps its outcome and
 * then reads up to a byte limit. ReplaceFile writes a freshly created file beside the target and
 * renames it over. Errors travel as errno and become text through SystemError and SetError, which
 * ignores a null error pointer.
 */
#include "common/PlainFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace o4 {

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

// Loops because write may take only part of the buffer; an interrupted call is retried, and any
// other failure returns false with errno left set.
bool WriteAll(int fd, const QByteArray& data) {
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

TPlainOpen OpenPlain(const QString& path, int flags, bool create, int& fd) {
    // O_NOFOLLOW makes a link at the last component fail with ELOOP; O_NONBLOCK keeps the open of
    // a pipe from waiting for its other end.
    fd = ::open(QFile::encodeName(path).constData(),
                flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (errno == ENOENT && !create) return TPlainOpen::Missing;
        // ENXIO: a pipe that nothing reads, opened for writing.
        return errno == ELOOP || errno == ENXIO ? TPlainOpen::NotPlain : TPlainOpen::Failed;
    }
    // A folder (O_DIRECTORY) has more names by nature; a file has one.
    const bool folder = (flags & O_DIRECTORY) != 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    // Saved before close, which may change errno, so a failed fstat still reports its own cause.
    const int saved = errno;
    // A link count other than 1 refuses a file that also has another name.
    if (!ok || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        ::close(fd);
        fd = -1;
        errno = saved;
        return ok ? TPlainOpen::NotPlain : TPlainOpen::Failed;
    }
    return TPlainOpen::Opened;
}

TPlainFileRead ReadPlainFile(const QString& path, qint64 limit, QByteArray& data, QString* error) {
    data.clear();
    int fd = -1;
    switch (OpenPlain(path, O_RDONLY, false, fd)) {
    case TPlainOpen::Opened: break;
    case TPlainOpen::Missing: return TPlainFileRead::Missing;
    case TPlainOpen::NotPlain: return TPlainFileRead::NotPlain;
    case TPlainOpen::Failed: SetError(error, SystemError(errno)); return TPlainFileRead::Failed;
    }
    struct stat st {};
    TPlainFileRead result = TPlainFileRead::Read;
    if (::fstat(fd, &st) != 0) {
        SetError(error, SystemError(errno));
        result = TPlainFileRead::Failed;
    } else if (st.st_size > limit) {
        result = TPlainFileRead::TooLarge;
    } else {
        // The size may still grow while it is read: never past the limit.
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetError(error, SystemError(errno));
                result = TPlainFileRead::Failed;
                break;
            }
            if (n == 0) break;
            // Catches growth during the read: with a limit of 10000, the second 8192-byte chunk
            // would bring the total to 16384, so the read stops.
            if (data.size() + n > limit) {
                result = TPlainFileRead::TooLarge;
                break;
            }
            data.append(buffer, n);
        }
    }
    ::close(fd);
    // Any outcome but Read leaves data empty, even after part of the file was read.
    if (result != TPlainFileRead::Read) data.clear();
    return result;
}

bool ReplaceFile(const QString& path, const QByteArray& data, int mode, QString* error) {
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    // lstat does not follow a link, so a link at Path gives no mode to keep.
    if (mode < 0 && ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) mode = int(old.st_mode & 07777);
    // A name of its own in the same folder, made here: nothing else's file.
    QByteArray temp;
    int fd = -1;
    // O_EXCL makes creation fail on an existing name, so only a new file is written. A clash
    // retries with another random name, up to 100 times, and any other error stops at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetError(error, SystemError(errno));
        return false;
    }
    // fchmod sets the mode exactly, whatever umask did to 0666 on creation; fsync puts the data on
    // disk before the rename makes it visible under Path.
    bool ok = (mode < 0 || ::fchmod(fd, mode_t(mode)) == 0) && WriteAll(fd, data) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        SetError(error, SystemError(failure));
        return false;
    }
    // The new name lasts only once its folder is on the disk too.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is not reported, because the replacement has already
    // taken place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace o4
