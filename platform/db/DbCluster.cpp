#include "platform/db/DbCluster.h"
#include "common/PlainFile.h"
#include "common/Utility.h"
#include "platform/db/DbError.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QVersionNumber>
#include <libpq-fe.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace o4db {

namespace {

const char* const ServerUserName = "postgres";
const QString ConfigFile = QStringLiteral("orovale.conf");

bool RunningAsRoot() { return geteuid() == 0; }

// The certificate beside the programs: every user reads it.
const QFileDevice::Permissions CertificatePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                        QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr int CertificateMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

// The system's limit on a socket's path (sun_path holds 108 bytes with the closing NUL).
constexpr int SocketPathLimit = 107;

// Lines "key = value" of a configuration file, by key.
QMap<QString, QString> ConfLines(const QString& text)
{
    QMap<QString, QString> out;
    for (const QString& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('#') || eq < 0) continue;
        out.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return out;
}

// A value for postgresql.conf, quoted.
QString ConfString(const QString& value)
{
    QString v = value;
    v.replace('\'', QStringLiteral("''"));
    return '\'' + v + '\'';
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The most the launcher reads of a file of the cluster's folder: the server's
// configuration and certificate are a few kilobytes.
constexpr qint64 ClusterFileLimit = 1024 * 1024;

// One file of the cluster's folder, or the folder, which belong to the
// server's user: a link there may point at any file, which root would then
// write or read, a pipe would hold the launcher for good and a device would
// never end. It is opened without following a link or blocking and refused
// when it is not a plain file with one name.
class TClusterFile {
public:
    // Missing: with Create it is made (mode 0600), else Exists() is false.
    TClusterFile(const QString& path, int flags, bool create = false)
        : m_path(path), m_reading((flags & O_ACCMODE) == O_RDONLY)
    {
        switch (o4::OpenPlain(path, flags, create, m_fd)) {
        case o4::TPlainOpen::Opened:
        case o4::TPlainOpen::Missing: return;
        case o4::TPlainOpen::NotPlain: Refuse();
        case o4::TPlainOpen::Failed:
            throw EDatabaseError(QStringLiteral("Cannot open %1: %2").arg(path, SystemError(errno)));
        }
    }
    ~TClusterFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    TClusterFile(const TClusterFile&) = delete;
    TClusterFile& operator=(const TClusterFile&) = delete;

    bool Exists() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }
    // The whole file; one longer than Limit is refused by name.
    QByteArray ReadAll(qint64 limit = ClusterFileLimit) const
    {
        const QByteArray out = ReadFrom(0, limit + 1);
        if (out.size() > limit)
            throw EDatabaseError(QStringLiteral("The database cluster's file %1 is longer than %2 bytes, far more than "
                                                "it should hold; it is not read. Remove it and start again.")
                                     .arg(m_path)
                                     .arg(limit));
        return out;
    }
    // At most Limit bytes from Offset on.
    QByteArray ReadFrom(qint64 offset, qint64 limit) const
    {
        QByteArray out;
        char buffer[8192];
        for (off_t at = off_t(offset); out.size() < limit;) {
            const ssize_t n = ::pread(m_fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), limit - out.size())), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EDatabaseError(QStringLiteral("Cannot read %1: %2").arg(m_path, SystemError(errno)));
            if (n == 0) break;
            out.append(buffer, n);
            at += n;
        }
        return out;
    }
    void Write(const QByteArray& data, bool append) const
    {
        if (!append && ::ftruncate(m_fd, 0) != 0) Failed();
        off_t at = append ? ::lseek(m_fd, 0, SEEK_END) : 0;
        if (at < 0) Failed();
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::pwrite(m_fd, data.constData() + done, size_t(data.size() - done), at);
            if (n < 0) Failed();
            done += n;
            at += n;
        }
    }
    void SetMode(mode_t mode) const
    {
        if (::fchmod(m_fd, mode) != 0) Failed();
    }

private:
    [[noreturn]] void Refuse() const
    {
        throw EDatabaseError(QStringLiteral("The database cluster's file %1 is a link to another file or not a plain "
                                            "file (a pipe, a device or a second name of another file); it is not %2. "
                                            "Remove it and start again.")
                                 .arg(m_path, m_reading ? QStringLiteral("read") : QStringLiteral("written through")));
    }
    [[noreturn]] void Failed() const
    {
        throw EDatabaseError(QStringLiteral("Cannot write %1: %2").arg(m_path, SystemError(errno)));
    }

    QString m_path;
    bool m_reading;
    int m_fd = -1;
};

QString ReadText(const QString& path)
{
    const TClusterFile f(path, O_RDONLY);
    return f.Exists() ? QString::fromUtf8(f.ReadAll()) : QString();
}

QString WithoutSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    return folder;
}

std::vector<qint64> ChildProcesses(qint64 parent)
{
    std::vector<qint64> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ...: the name may hold spaces, so count from its ')'.
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent) out.push_back(pid);
    }
    return out;
}

// A process that has ended but is not yet reaped by its parent keeps its
// entry, in state Z (or X): it runs no more.
bool ProcessExists(qint64 pid)
{
    if (pid <= 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
    return state != 'Z' && state != 'X';
}

// Whether the process, running or ended, still holds its id.
bool ProcessIdTaken(qint64 pid) { return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

} // namespace

TPgCluster::TPgCluster(const QString& dataFolder) : m_data(WithoutSlash(QDir::cleanPath(dataFolder)) + '/') {}

QString TPgCluster::ProgramsFolder()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QVersionNumber best;
    QString folder;
    for (const QString& v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(v) + QStringLiteral("/bin/");
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFileInfo(bin + QStringLiteral("postgres")).isExecutable() && (folder.isEmpty() || n > best)) {
            best = n;
            folder = bin;
        }
    }
    return folder;
}

QString TPgCluster::ServerUser()
{
    if (RunningAsRoot()) return QString::fromLatin1(ServerUserName);
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::fromLocal8Bit(qgetenv("USER"));
}

QString TPgCluster::LogFile() const { return WithoutSlash(m_data) + QStringLiteral(".log"); }

qint64 TPgCluster::LogSize() const
{
    struct stat st {};
    return ::lstat(QFile::encodeName(LogFile()).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

namespace {

// One message of the server's log: "<time> [<pid>] LEVEL:  text".
struct TLogEntry {
    QString Process;
    QString Level;
    QString Text;
};

std::vector<TLogEntry> LogEntries(const QByteArray& text)
{
    static const QRegularExpression entry(
        QStringLiteral("^(?:.*?\\[(\\d+)\\]\\s+)?(LOG|WARNING|ERROR|FATAL|PANIC|DETAIL|HINT|CONTEXT|STATEMENT):\\s+(.*)$"));
    std::vector<TLogEntry> out;
    for (const QByteArray& raw : text.split('\n')) {
        // Lines that go on a message (a statement, a context) start with a tab.
        if (raw.startsWith('\t')) continue;
        const QRegularExpressionMatch m = entry.match(QString::fromUtf8(raw).trimmed());
        if (m.hasMatch()) out.push_back({m.captured(1), m.captured(2), m.captured(3)});
    }
    return out;
}

// Connections turned away while the server starts or stops give no reason.
bool RoutineRefusal(const QString& text)
{
    return text.startsWith(QLatin1String("the database system is")) ||
           text.startsWith(QLatin1String("terminating connection due to administrator command")) ||
           text.startsWith(QLatin1String("terminating autovacuum process due to administrator command"));
}

// The server reports some causes at level LOG (a setting it refuses, an
// address it cannot take), among lines that only tell how it goes.
bool FailureText(const QString& text)
{
    static const QRegularExpression failure(
        QStringLiteral("^(could not|invalid|unrecognized|syntax error|parameter|cannot|out of memory|unexpected|lock file)"));
    return failure.match(text).hasMatch() && !text.startsWith(QLatin1String("invalid magic number"));
}

// What the server's log says of space: its own hint, or the system's error.
bool SaysDiskFull(const QString& text)
{
    return text.contains(QLatin1String("No space left on device")) ||
           text.startsWith(QLatin1String("Check free disk space"));
}

bool WriteFailure(const QString& text)
{
    return text.contains(QLatin1String("could not write")) || text.contains(QLatin1String("could not extend")) ||
           text.contains(QLatin1String("could not create"));
}

// A hint that only sends the reader to the log, whose lines the message
// already gives, and whose place it names.
bool PointsToLog(const QString& hint)
{
    return hint.startsWith(QLatin1String("Consult recent messages in the server log"));
}

const QString DiskFullAdvice = QStringLiteral("the disk that holds the database is full: free some space and start again");

} // namespace

QByteArray TPgCluster::LogTail(qint64 offset) const
{
    try {
        const TClusterFile log(LogFile(), O_RDONLY);
        if (!log.Exists()) return QByteArray();
        // Enough for the last lines of one start, however long the log is.
        constexpr qint64 Tail = 256 * 1024;
        return log.ReadFrom(std::max(offset, LogSize() - Tail), Tail);
    } catch (const EDatabaseError&) {
        return QByteArray();
    }
}

QString TPgCluster::LastFailure(qint64 offset) const
{
    const std::vector<TLogEntry> entries = LogEntries(LogTail(offset));
    qsizetype last = qsizetype(entries.size()) - 1;
    while (last >= 0 && !((entries[size_t(last)].Level == QLatin1String("FATAL") ||
                           entries[size_t(last)].Level == QLatin1String("PANIC")) &&
                          !RoutineRefusal(entries[size_t(last)].Text)))
        --last;
    if (last < 0) return QString();
    // One message with its hints: "text (hint)".
    bool diskFull = false;
    auto message = [&](qsizetype at) {
        const TLogEntry& e = entries[size_t(at)];
        QString out = e.Text;
        diskFull = diskFull || SaysDiskFull(e.Text);
        for (qsizetype h = at + 1; h < qsizetype(entries.size()) && entries[size_t(h)].Process == e.Process &&
                                   (entries[size_t(h)].Level == QLatin1String("HINT") ||
                                    entries[size_t(h)].Level == QLatin1String("DETAIL") ||
                                    entries[size_t(h)].Level == QLatin1String("CONTEXT"));
             ++h) {
            diskFull = diskFull || SaysDiskFull(entries[size_t(h)].Text);
            if (entries[size_t(h)].Level == QLatin1String("HINT") && !PointsToLog(entries[size_t(h)].Text))
                out += " (" + entries[size_t(h)].Text + ')';
        }
        return out;
    };
    // The final line often only says that the server gives up; the lines
    // just before it, of any of its processes, say why. They end where the
    // log only tells how the start went.
    constexpr int MostCauses = 3;
    QStringList causes;
    for (qsizetype at = last - 1; at >= 0 && causes.size() < MostCauses; --at) {
        const TLogEntry& e = entries[size_t(at)];
        if (e.Level == QLatin1String("HINT") || e.Level == QLatin1String("DETAIL") ||
            e.Level == QLatin1String("CONTEXT") || e.Level == QLatin1String("STATEMENT"))
            continue;
        if (e.Level == QLatin1String("LOG") && !FailureText(e.Text)) break;
        if (e.Level == QLatin1String("FATAL") && RoutineRefusal(e.Text)) continue;
        causes.prepend(message(at));
    }
    QString reason = causes.join(QStringLiteral("; "));
    if (!reason.isEmpty()) reason += QStringLiteral("; ");
    reason += entries[size_t(last)].Level + QStringLiteral(": ") + message(last);
    if (diskFull || !DiskFull(entries[size_t(last)].Text).isEmpty()) reason += QStringLiteral("; ") + DiskFullAdvice;
    return reason;
}

QString TPgCluster::DiskFull(const QString& failure) const
{
    if (!WriteFailure(failure) && !SaysDiskFull(failure)) return QString();
    // A failed write that says no more (the server's "could not write init
    // file") after the log told of a full disk.
    const std::vector<TLogEntry> entries = LogEntries(LogTail(0));
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (SaysDiskFull(e->Text)) return DiskFullAdvice;
    return QString();
}

bool TPgCluster::Exists() const { return QFileInfo::exists(m_data + QStringLiteral("PG_VERSION")); }

namespace {

// The command that runs Program (a full path) as the server's user.
QStringList AsServerUserCommand(const QString& program, const QStringList& args, QString& executable)
{
    if (!RunningAsRoot()) {
        executable = program;
        return args;
    }
    // setpriv replaces itself by the program, so the server's process is the
    // one started here, owned by the server's user.
    executable = QStringLiteral("/usr/bin/setpriv");
    return QStringList{QStringLiteral("--reuid=%1").arg(ServerUserName), QStringLiteral("--regid=%1").arg(ServerUserName),
                       QStringLiteral("--init-groups"), QStringLiteral("--reset-env"), QStringLiteral("--"), program} +
           args;
}

const passwd& ServerUserEntry()
{
    const passwd* pw = getpwnam(ServerUserName);
    if (!pw) throw EDatabaseError(QStringLiteral("There is no user '%1' to run the database server").arg(ServerUserName));
    return *pw;
}

void GiveFileToServerUser(const TClusterFile& file, const QString& path)
{
    if (!RunningAsRoot()) return;
    const passwd& pw = ServerUserEntry();
    if (fchown(file.Handle(), pw.pw_uid, pw.pw_gid) != 0)
        throw EDatabaseError(QStringLiteral("Cannot give %1 to the user '%2'").arg(path, ServerUserName));
}

} // namespace

QStringList TPgCluster::AsServerUser(const QString& program, const QStringList& args, QString& executable) const
{
    const QString bin = ProgramsFolder();
    if (bin.isEmpty()) throw EDatabaseError(QStringLiteral("The PostgreSQL server is not installed"));
    return AsServerUserCommand(bin + program, args, executable);
}

void TPgCluster::CheckReachable() const
{
    if (!RunningAsRoot()) return;
    // The server's user must pass through every folder above its cluster;
    // root passes everywhere, so only that user can tell.
    auto reaches = [](const QString& folder) {
        QString exe;
        const QStringList args =
            AsServerUserCommand(QStringLiteral("/usr/bin/test"), {QStringLiteral("-x"), folder}, exe);
        QProcess p;
        p.start(exe, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const QString parent = QFileInfo(WithoutSlash(m_data)).absolutePath();
    if (reaches(parent)) return;
    QString closed = parent;
    QDir d(QStringLiteral("/"));
    for (const QString& part : parent.split('/', Qt::SkipEmptyParts)) {
        const QString folder = d.absoluteFilePath(part);
        if (!reaches(folder)) {
            closed = folder;
            break;
        }
        d.setPath(folder);
    }
    throw EDatabaseError(
        QStringLiteral("The database server runs as the system user '%1', which cannot reach the folder %2 "
                       "(it needs to pass through %3). Open that folder to it, for example with "
                       "\"chmod o+x %3\", or move the program folder to a place every user can reach.")
            .arg(QString::fromLatin1(ServerUserName), parent, closed));
}

void TPgCluster::Create(bool sync, const QString& superuser)
{
    const QString user = superuser.isEmpty() ? ServerUser() : superuser;
    if (!superuser.isEmpty()) CheckServerName(QStringLiteral("database user"), superuser);
    if (!QDir().mkpath(m_data))
        throw EDatabaseError(QStringLiteral("Cannot create the database folder %1").arg(m_data));
    {
        const TClusterFile folder(WithoutSlash(m_data), O_RDONLY | O_DIRECTORY);
        folder.SetMode(S_IRWXU);
        GiveFileToServerUser(folder, m_data);
    }
    CheckReachable();
    QString exe;
    QStringList initdb = {QStringLiteral("-D"), WithoutSlash(m_data), QStringLiteral("-U"), user,
                          QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                          QStringLiteral("--no-locale"), QStringLiteral("-E"), QStringLiteral("UTF8")};
    if (!sync) initdb << QStringLiteral("--no-sync");
    const QStringList args = AsServerUser(QStringLiteral("initdb"), initdb, exe);
    QProcess p;
    p.setWorkingDirectory(m_data);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    const bool finished = p.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw EDatabaseError(QStringLiteral("Cannot create the database cluster in %1: %2")
                                 .arg(m_data, output.isEmpty() ? p.errorString() : output));
}

void TPgCluster::MakeCertificate() const
{
    const QString crt = m_data + QStringLiteral("server.crt");
    const QString key = m_data + QStringLiteral("server.key");
    // The certificate is public: each member of the team copies it as the
    // root certificate that proves the server. The key stays the server's.
    const mode_t readable = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    {
        // A link, even one to nothing, is refused before openssl would follow it.
        const TClusterFile oldCrt(crt, O_RDONLY), oldKey(key, O_RDONLY);
        if (oldCrt.Exists() && oldKey.Exists()) {
            oldCrt.SetMode(readable);
            return;
        }
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        throw EDatabaseError(QStringLiteral("The network needs a certificate for the database server, and openssl, "
                                            "which makes it, is not installed"));
    QString host = QSysInfo::machineHostName();
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9.-]{1,63}$"));
    if (!plainHost.match(host).hasMatch()) host = QStringLiteral("localhost");
    // As the server's user, which may write nothing but its own files.
    QString exe;
    const QStringList args = AsServerUserCommand(
        openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
         QStringLiteral("/CN=") + host, QStringLiteral("-keyout"), key, QStringLiteral("-out"), crt},
        exe);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_data);
    p.start(exe, args);
    const bool finished = p.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(crt);
        QFile::remove(key);
        throw EDatabaseError(QStringLiteral("Cannot make the database server's certificate: %1")
                                 .arg(output.isEmpty() ? p.errorString() : output));
    }
    for (const auto& [path, mode] : {std::pair{crt, readable}, std::pair{key, mode_t(S_IRUSR | S_IWUSR)}}) {
        const TClusterFile f(path, O_RDONLY);
        if (!f.Exists()) throw EDatabaseError(QStringLiteral("openssl made no %1").arg(path));
        f.SetMode(mode);
        GiveFileToServerUser(f, path);
    }
}

void TPgCluster::CopyCertificate(const QString& target) const
{
    const TClusterFile crt(m_data + QStringLiteral("server.crt"), O_RDONLY);
    if (!crt.Exists()) return;
    const QByteArray pem = crt.ReadAll();
    // Beside the programs anything may stand in Target's place: only a plain
    // file is read, and the copy is written beside it and renamed, so a link
    // there is replaced, not followed.
    QByteArray old;
    if (o4::ReadPlainFile(target, ClusterFileLimit, old) == o4::TPlainFileRead::Read && old == pem &&
        QFileInfo(target).permissions() == CertificatePermissions)
        return;
    QString error;
    if (!o4::ReplaceFile(target, pem, CertificateMode, &error))
        throw EDatabaseError(QStringLiteral("Cannot write %1: %2").arg(target, error));
}

TPgCluster::TChange TPgCluster::Configure(const TServerSettings& settings)
{
    static const QRegularExpression addresses(QStringLiteral("^[A-Za-z0-9.:*,_-]*$"));
    QString listen = settings.ListenAddresses;
    listen.remove(' ');
    if (!addresses.match(listen).hasMatch())
        throw EDatabaseError(QStringLiteral("'%1' is not a list of network addresses").arg(settings.ListenAddresses));
    const QString socket = WithoutSlash(m_data) + QStringLiteral("/.s.PGSQL.%1").arg(settings.Port);
    if (QFile::encodeName(socket).size() > SocketPathLimit)
        throw EDatabaseError(QStringLiteral("The database server's socket %1 would be %2 bytes long, over the "
                                            "system's limit of %3: move the program folder to a shorter path")
                                 .arg(socket).arg(QFile::encodeName(socket).size()).arg(SocketPathLimit));
    if (!listen.isEmpty()) MakeCertificate();
    // The socket sits in the data folder, which only the server's user can
    // enter; the network, when asked for, takes password logins over TLS only.
    QString conf = QStringLiteral("# Written at every start of the server from the program's settings.\n");
    conf += QStringLiteral("unix_socket_directories = %1\n").arg(ConfString(WithoutSlash(m_data)));
    conf += QStringLiteral("unix_socket_permissions = 0700\n");
    conf += QStringLiteral("port = %1\n").arg(settings.Port);
    conf += QStringLiteral("listen_addresses = %1\n").arg(ConfString(listen));
    conf += QStringLiteral("password_encryption = 'scram-sha-256'\n");
    if (listen.isEmpty()) {
        conf += QStringLiteral("ssl = off\n");
    } else {
        conf += QStringLiteral("ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n");
    }
    QString hba = QStringLiteral("# Written at every start of the server from the program's settings.\n"
                                 "local all all trust\n");
    if (!listen.isEmpty()) hba += QStringLiteral("hostssl all all all scram-sha-256\n");

    const QString oldConf = ReadText(m_data + ConfigFile);
    const QString oldHba = ReadText(m_data + QStringLiteral("pg_hba.conf"));
    TChange change = TChange::None;
    if (oldConf != conf || oldHba != hba) {
        change = TChange::Reload;
        const QMap<QString, QString> was = ConfLines(oldConf), now = ConfLines(conf);
        for (const char* key : {"unix_socket_directories", "unix_socket_permissions", "port", "listen_addresses"})
            if (was.value(QLatin1String(key)) != now.value(QLatin1String(key))) change = TChange::Restart;
    }
    for (const auto& [name, text, old] : {std::tuple{ConfigFile, conf, oldConf},
                                          std::tuple{QStringLiteral("pg_hba.conf"), hba, oldHba}}) {
        const TClusterFile f(m_data + name, O_RDWR, true);
        // Unchanged, a file is left alone: a full disk cannot empty it.
        if (text != old) f.Write(text.toUtf8(), false);
        GiveFileToServerUser(f, m_data + name);
    }

    const QString mainPath = m_data + QStringLiteral("postgresql.conf");
    const TClusterFile main(mainPath, O_RDWR);
    if (!main.Exists()) throw EDatabaseError(QStringLiteral("Cannot read %1: it is missing").arg(mainPath));
    const QByteArray include = "include_if_exists = '" + ConfigFile.toUtf8() + "'\n";
    if (!main.ReadAll().contains(include)) {
        main.Write("\n" + include, true);
        change = TChange::Restart;
    }
    return change;
}

void TPgCluster::Start()
{
    CheckReachable();
    // The log may hold the server's view of every login: for its user only.
    {
        const TClusterFile log(LogFile(), O_WRONLY | O_APPEND, true);
        log.SetMode(S_IRUSR | S_IWUSR);
        GiveFileToServerUser(log, LogFile());
    }
    // A server that has just ended holds its process id until it is reaped,
    // and a new server takes a lock whose process id is taken for a running
    // server's: it is given a while to go.
    const qint64 ended = LockedPid();
    for (int waited = 0; waited < 10000 && ProcessIdTaken(ended) && !ProcessExists(ended); waited += 50)
        QThread::msleep(50);
    QString exe;
    const QStringList args = AsServerUser(QStringLiteral("postgres"), {QStringLiteral("-D"), WithoutSlash(m_data)}, exe);
    QProcess p;
    p.setProgram(exe);
    p.setArguments(args);
    p.setWorkingDirectory(m_data);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(LogFile(), QIODevice::Append);
    p.setStandardErrorFile(LogFile(), QIODevice::Append);
    if (!p.startDetached())
        throw EDatabaseError(QStringLiteral("Cannot start the database server %1: %2").arg(exe, p.errorString()));
}

qint64 TPgCluster::LockedPid() const
{
    // The server writes a few short lines.
    const TClusterFile f(m_data + QStringLiteral("postmaster.pid"), O_RDONLY);
    if (!f.Exists()) return 0;
    return f.ReadAll(4096).split('\n').value(0).trimmed().toLongLong();
}

qint64 TPgCluster::ServerPid() const
{
    const qint64 pid = LockedPid();
    if (!ProcessExists(pid) || o4::ProcessBaseName(int32_t(pid)) != ServerProcessName()) return 0;
    // A server of another cluster may have taken over a stale process id.
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    return cwd.isEmpty() || cwd == QFileInfo(WithoutSlash(m_data)).canonicalFilePath() ? pid : 0;
}

void TPgCluster::Reload() const
{
    const qint64 pid = ServerPid();
    if (pid != 0) ::kill(pid_t(pid), SIGHUP);
}

bool TPgCluster::Stop(int timeoutMs)
{
    const qint64 pid = ServerPid();
    if (pid == 0) return true;
    ::kill(pid_t(pid), SIGINT);
    for (int waited = 0; waited < timeoutMs && ProcessExists(pid); waited += 50) QThread::msleep(50);
    return !ProcessExists(pid);
}

void TPgCluster::Kill()
{
    const qint64 pid = ServerPid();
    if (pid == 0) return;
    const std::vector<qint64> children = ChildProcesses(pid);
    ::kill(pid_t(pid), SIGKILL);
    for (qint64 c : children) ::kill(pid_t(c), SIGKILL);
    for (int waited = 0; waited < 10000 && ProcessExists(pid); waited += 20) QThread::msleep(20);
    for (qint64 c : children)
        for (int waited = 0; waited < 10000 && ProcessExists(c); waited += 20) QThread::msleep(20);
}

namespace {

// libpq's parameters for a look at the server at Host as User. Over TCP they
// take the program's TLS and login options, so no password leaves in clear
// text and the server's certificate is checked as the program checks it.
class TServerCheck {
public:
    TServerCheck(const QString& host, int port, const QString& user)
    {
        QString options;
        try {
            options = ConnectOptions(ServerSettings(), host);
        } catch (const EDatabaseError&) {
            return;
        }
        m_bytes = {(QStringLiteral("dbname=postgres ") + options.replace(';', ' ')).toUtf8(), host.toUtf8(),
                   QByteArray::number(port), user.toUtf8()};
        for (size_t i = 0; i < m_bytes.size(); ++i) m_values[i] = m_bytes[i].constData();
        m_values[4] = "3";
    }
    TServerCheck(const TServerCheck&) = delete;
    TServerCheck& operator=(const TServerCheck&) = delete;

    bool Valid() const { return !m_bytes.empty(); }
    const char* const* Keywords() const { return Names; }
    const char* const* Values() const { return m_values; }

private:
    static constexpr const char* Names[] = {"dbname", "host", "port", "user", "connect_timeout", nullptr};
    std::vector<QByteArray> m_bytes;
    const char* m_values[6] = {};
};

} // namespace

bool TPgCluster::Accepting(const QString& host, int port, const QString& user)
{
    // A ping logs in as far as the server asks.
    const TServerCheck check(host, port, user);
    return check.Valid() && PQpingParams(check.Keywords(), check.Values(), 1) == PQPING_OK;
}

QString TPgCluster::CertificateRefusal(const QString& host, int port, const QString& user)
{
    if (host.startsWith('/') || host.startsWith('@')) return QString();
    const TServerCheck check(host, port, user);
    if (!check.Valid()) return QString();
    PGconn* conn = PQconnectdbParams(check.Keywords(), check.Values(), 1);
    const QString error =
        PQstatus(conn) == CONNECTION_OK ? QString() : QString::fromUtf8(PQerrorMessage(conn)).simplified();
    PQfinish(conn);
    // A ping counts such a server as silent: libpq ends the talk before the
    // server has said a word.
    static const QRegularExpression refused(
        QStringLiteral("(SSL error: certificate verify failed|server certificate for .*|root certificate file .*|"
                       "could not read root certificate file .*|SSL certificate's .*|"
                       "could not get server's host name from server certificate.*)$"));
    return refused.match(error).captured(1);
}

bool TPgCluster::AcceptingHere(int port) const
{
    return Running() && Accepting(QDir::cleanPath(m_data), port, ServerUser());
}

bool TPgCluster::WaitAccepting(int port, int timeoutMs) const
{
    for (int waited = 0; !AcceptingHere(port); waited += 50) {
        if (waited >= timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

namespace {

// A connection of the launcher's own to the cluster's socket, as one role.
// Its settings, sent in the start-up packet, outrank whatever the database's
// owner set for the database or a role: only the catalogue is searched, so no
// function or operator of the program's role runs with these rights; the
// session acts as its own role, may write, and no timeout ends its work.
class TAdminConnection {
public:
    TAdminConnection(const QString& socketFolder, int port, const QString& user, const QString& database)
    {
        const QByteArray h = socketFolder.toUtf8(), p = QByteArray::number(port), u = user.toUtf8(),
                         d = database.toUtf8();
        const char* keywords[] = {"host",           "port",     "user",    "dbname", "connect_timeout",
                                  "application_name", "options", nullptr};
        const char* values[] = {h.constData(), p.constData(), u.constData(), d.constData(), "10", "o4server",
                                "-c search_path=pg_catalog,pg_temp -c role=none -c default_transaction_read_only=off "
                                "-c statement_timeout=0 -c lock_timeout=0 -c idle_in_transaction_session_timeout=0 "
                                "-c idle_session_timeout=0",
                                nullptr};
        m_conn = PQconnectdbParams(keywords, values, 0);
        if (PQstatus(m_conn) != CONNECTION_OK) m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    }
    ~TAdminConnection() { PQfinish(m_conn); }
    TAdminConnection(const TAdminConnection&) = delete;
    TAdminConnection& operator=(const TAdminConnection&) = delete;

    bool Ok() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }
    QString Identifier(const QString& name) const { return Escaped(name, PQescapeIdentifier); }
    QString Literal(const QString& text) const { return Escaped(text, PQescapeLiteral); }
    // The rows of a statement, each a list of texts (a NULL as a null QString).
    QList<QStringList> Exec(const QString& sql, const QStringList& params = {}) const
    {
        std::vector<QByteArray> bytes;
        std::vector<const char*> values;
        for (const QString& v : params) bytes.push_back(v.toUtf8());
        for (const QByteArray& b : bytes) values.push_back(b.constData());
        PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const QString msg = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            PQclear(r);
            throw EDatabaseError(QStringLiteral("The database server refused \"%1\": %2").arg(sql.left(80), msg));
        }
        QList<QStringList> rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList row;
            for (int c = 0; c < PQnfields(r); ++c)
                row << (PQgetisnull(r, i, c) ? QString() : QString::fromUtf8(PQgetvalue(r, i, c)));
            rows << row;
        }
        PQclear(r);
        return rows;
    }

private:
    QString Escaped(const QString& text, char* (*escape)(PGconn*, const char*, size_t)) const
    {
        const QByteArray t = text.toUtf8();
        char* q = escape(m_conn, t.constData(), size_t(t.size()));
        if (!q) throw EDatabaseError(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        const QString out = QString::fromUtf8(q);
        PQfreemem(q);
        return out;
    }

    PGconn* m_conn = nullptr;
    QString m_error;
};

// The role made for the one step of a change-over that no other role can take.
const QString ChangeoverRole = QStringLiteral("o4_changeover");

// The bootstrap superuser of every cluster has this object id.
const QString BootstrapRoleOid = QStringLiteral("10");

// How a superuser mends by hand what the launcher could not.
QString MendByHand(const QString& socket, int port, const QString& database, const QString& sql)
{
    return QStringLiteral("As the server's user run: psql -h %1 -p %2 -d %3 -c \"%4\"")
        .arg(socket)
        .arg(port)
        .arg(database, sql);
}

// The event triggers of Connection's database that Condition (on the
// trigger e and its function's owner r) picks and that are enabled, each
// disabled for good; their names as database.trigger.
QStringList DisableEventTriggers(const TAdminConnection& connection, const QString& database, const QString& condition)
{
    QStringList names;
    const QList<QStringList> triggers = connection.Exec(
        QStringLiteral("select e.evtname from pg_catalog.pg_event_trigger e join pg_catalog.pg_proc p on p.oid = e.evtfoid "
                       "join pg_catalog.pg_roles r on r.oid = p.proowner where e.evtenabled <> 'D' and (%1) "
                       "order by e.evtname").arg(condition));
    for (const QStringList& t : triggers) {
        connection.Exec(QStringLiteral("ALTER EVENT TRIGGER %1 DISABLE").arg(connection.Identifier(t.value(0))));
        names << database + '.' + t.value(0);
    }
    return names;
}

// The first object id the system leaves to what users make.
const QString FirstUserObjectId = QStringLiteral("16384");

// A role's rights over the whole cluster (r is its pg_roles row), named
// and joined by ", "; empty when it has none.
const QString RoleRightsList = QStringLiteral(
    "pg_catalog.concat_ws(', ', case when rolsuper then 'superuser' end, "
    "case when rolcreaterole then 'creates roles' end, case when rolcreatedb then 'creates databases' end, "
    "case when rolreplication then 'replication' end, case when rolbypassrls then 'bypasses row-level security' end)");

// Settings made for the earlier superuser stay with it under its new name,
// the server's user's: every session of that user takes them, and a search
// path that starts with a schema of the program's role runs that role's
// functions with the superuser's rights. Each is removed and named.
QStringList ResetSuperuserSettings(const TAdminConnection& step, const QString& earlier)
{
    const QList<QStringList> found = step.Exec(QStringLiteral(
        "select d.datname, c from pg_catalog.pg_db_role_setting s "
        "left join pg_catalog.pg_database d on d.oid = s.setdatabase, pg_catalog.unnest(s.setconfig) c "
        "where s.setrole = %1 order by d.datname nulls first, c").arg(BootstrapRoleOid));
    if (found.isEmpty()) return {};
    const QString superuser = step.Identifier(TPgCluster::ServerUser());
    QStringList named, databases;
    for (const QStringList& f : found) {
        const QString database = f.value(0);
        named << (database.isNull() ? f.value(1) : QStringLiteral("%1 in the database %2").arg(f.value(1), database));
        if (!databases.contains(database)) databases << database;
    }
    for (const QString& database : databases)
        step.Exec(database.isNull() ? QStringLiteral("ALTER ROLE %1 RESET ALL").arg(superuser)
                                    : QStringLiteral("ALTER ROLE %1 IN DATABASE %2 RESET ALL")
                                          .arg(superuser, step.Identifier(database)));
    return {QStringLiteral("These settings were made for '%1' while it was the cluster's superuser and stayed with the "
                           "superuser, now the server's user '%2', whose sessions would take them (a search path, for "
                           "one, would run what '%1' puts in it with the superuser's rights); they are removed: %3.")
                .arg(earlier, TPgCluster::ServerUser(), named.join(QStringLiteral("; ")))};
}

// Roles that the earlier superuser made and gave rights over the whole
// cluster: a superuser or one that makes roles (which may join itself to
// the server-program role), replication, bypassing row-level security, and
// membership of the server's user or of the roles that read and write the
// server's files and run its programs. With them a role acts as the
// server's user; after the change-over none but that user keeps one.
QStringList TakeClusterRights(const TAdminConnection& step, const QString& earlier)
{
    const QString exempt = QStringLiteral("r.oid <> %1 and r.rolname <> %2")
                               .arg(BootstrapRoleOid, step.Literal(ChangeoverRole));
    const QList<QStringList> attributes = step.Exec(
        QStringLiteral("select r.rolname, %1 from pg_catalog.pg_roles r where %2 and "
                       "(rolsuper or rolcreaterole or rolreplication or rolbypassrls) order by 1")
            .arg(RoleRightsList, exempt));
    const QList<QStringList> memberships = step.Exec(
        QStringLiteral("select r.rolname, g.rolname from pg_catalog.pg_auth_members m "
                       "join pg_catalog.pg_roles r on r.oid = m.member join pg_catalog.pg_roles g on g.oid = m.roleid "
                       "where %1 and (g.oid = %2 or g.rolname in ('pg_read_server_files', 'pg_write_server_files', "
                       "'pg_execute_server_program')) order by 1, 2")
            .arg(exempt, BootstrapRoleOid));
    QMap<QString, QStringList> taken;
    for (const QStringList& a : attributes) {
        step.Exec(QStringLiteral("ALTER ROLE %1 NOSUPERUSER NOCREATEROLE NOREPLICATION NOBYPASSRLS")
                      .arg(step.Identifier(a.value(0))));
        // Making databases gives no way up: that right stays.
        for (const QString& right : a.value(1).split(QStringLiteral(", ")))
            if (right != QLatin1String("creates databases")) taken[a.value(0)] << right;
    }
    for (const QStringList& m : memberships) {
        step.Exec(QStringLiteral("REVOKE %1 FROM %2").arg(step.Identifier(m.value(1)), step.Identifier(m.value(0))));
        taken[m.value(0)] << QStringLiteral("member of %1").arg(m.value(1));
    }
    if (taken.isEmpty()) return {};
    QStringList named;
    for (auto t = taken.cbegin(); t != taken.cend(); ++t)
        named << QStringLiteral("'%1' (%2)").arg(t.key(), t.value().join(QStringLiteral(", ")));
    return {QStringLiteral("These roles were given rights over the whole cluster while '%1' was its superuser, with "
                           "which they could act as the server's user; the rights are taken from them: %2. Give one "
                           "back, as the server's user, only after checking who uses that role.")
                .arg(earlier, named.join(QStringLiteral(", ")))};
}

// What the program's role made while it was the superuser, which after a
// change-over would run what that role chose with the superuser's rights.
// Every database is looked at (a new one copies template1's); notes name
// what was done.
// - An event trigger runs with the rights of whoever changes a database's
//   structure, the launcher and the server's user included: each is disabled.
// - A function that runs with its owner's rights (SECURITY DEFINER), whose
//   owner the change-over made the server's user, would run so for whoever
//   may call it, the role included: each becomes the role's, so it runs
//   with the role's rights and keeps working for the team. The functions of
//   event triggers, which only the server runs, stay as they are.
QStringList DisarmEarlierSuperuser(const TAdminConnection& admin, const QString& socket,
                                   const TServerSettings& settings)
{
    QStringList triggers, definers;
    const auto look = [&](const QString& database) {
        const TAdminConnection each(socket, settings.Port, TPgCluster::ServerUser(), database);
        if (!each.Ok()) throw EDatabaseError(each.Error());
        triggers += DisableEventTriggers(each, database, QStringLiteral("true"));
        const QList<QStringList> functions = each.Exec(
            QStringLiteral("select p.oid::pg_catalog.regprocedure::text from pg_catalog.pg_proc p "
                           "join pg_catalog.pg_roles r on r.oid = p.proowner where p.prosecdef and r.rolsuper and "
                           "p.oid >= %1 and p.prorettype <> 'pg_catalog.event_trigger'::pg_catalog.regtype "
                           "order by 1").arg(FirstUserObjectId));
        for (const QStringList& f : functions) {
            each.Exec(QStringLiteral("ALTER ROUTINE %1 OWNER TO %2").arg(f.value(0), settings.User));
            definers << database + '.' + f.value(0);
        }
    };
    for (const QStringList& db : admin.Exec(
             QStringLiteral("select datname, datallowconn from pg_catalog.pg_database order by datname"))) {
        if (db.value(1) == QLatin1String("t")) {
            look(db.value(0));
            continue;
        }
        // A database that takes no connections now may take them later, and
        // what is in it would then run: it is opened for the look and closed
        // again, also when the look fails.
        const QString name = admin.Identifier(db.value(0));
        const QString closing = QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(name);
        admin.Exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(name));
        try {
            look(db.value(0));
        } catch (const EDatabaseError&) {
            admin.Exec(closing);
            throw;
        }
        admin.Exec(closing);
    }
    QStringList notes;
    if (!triggers.isEmpty())
        notes << QStringLiteral("These event triggers were made while '%1' was the cluster's superuser and would run "
                                "with the superuser's rights; they are disabled now: %2. Drop them, or check them and "
                                "enable them again (ALTER EVENT TRIGGER ... ENABLE) as the server's user.")
                     .arg(settings.User, triggers.join(QStringLiteral(", ")));
    if (!definers.isEmpty())
        notes << QStringLiteral("These functions were made while '%1' was the cluster's superuser and would run with "
                                "the superuser's rights for whoever calls them (SECURITY DEFINER); they belong to '%1' "
                                "now and run with its rights: %2. Give one back to the server's user (ALTER FUNCTION "
                                "... OWNER TO) only after checking what it does.")
                     .arg(settings.User, definers.join(QStringLiteral(", ")));
    return notes;
}

// Settings kept for a database or a role, which every new session of it
// takes: the program's role may set them for its database and itself, and
// an earlier superuser for any. Some keep the team from its projects; each
// is removed where it reaches them, and a note names it.
struct TLockingSettings {
    QString Picked; // on the setting's name n and value v
    QString Reaches; // on the database d and the role r it is kept for, with $1 the project database, $2 the role
    QString Said; // the note, with the removed ones as %1
};

// Those that make a session read-only or act as another role keep the team
// from storing its projects and a superuser from mending them, wherever they
// reach the project database, the launcher's own database or their roles.
// A statement or lock timeout cuts the program's work short, and a search
// path hides its tables: those the program's role meets in its database.
const TLockingSettings LockingSettings[] = {
    {QStringLiteral("case n when 'default_transaction_read_only' then v::pg_catalog.bool "
                    "when 'role' then v <> 'none' else false end"),
     QStringLiteral("(s.setdatabase = 0 or d.datname in ($1, 'postgres')) and "
                    "(s.setrole = 0 or r.rolname = $2 or r.rolsuper)"),
     QStringLiteral("These settings of the project database and of the roles that reach it made sessions read-only "
                    "or run as another role, which keeps the team from its projects and the launcher from its "
                    "repairs; they are removed: %1.")},
    {QStringLiteral("n = 'search_path' or (n in ('statement_timeout', 'lock_timeout') and v <> '0')"),
     QStringLiteral("(s.setdatabase = 0 or d.datname = $1) and (s.setrole = 0 or r.rolname = $2)"),
     QStringLiteral("These settings of the project database and of the program's role cut the program's statements "
                    "short or hid its tables (a timeout, a search path), which keeps the team from its projects; "
                    "they are removed: %1.")},
};

QStringList RemoveLockingSettings(const TAdminConnection& admin, const TServerSettings& settings,
                                  const TLockingSettings& kind)
{
    const QList<QStringList> found = admin.Exec(
        QStringLiteral("select d.datname, r.rolname, n, c from pg_catalog.pg_db_role_setting s "
                       "left join pg_catalog.pg_database d on d.oid = s.setdatabase "
                       "left join pg_catalog.pg_roles r on r.oid = s.setrole, pg_catalog.unnest(s.setconfig) c, "
                       "pg_catalog.split_part(c, '=', 1) n, pg_catalog.substr(c, pg_catalog.strpos(c, '=') + 1) v "
                       "where (%1) and (%2) order by d.datname nulls first, r.rolname nulls first, c")
            .arg(kind.Reaches, kind.Picked),
        {settings.Name, settings.User});
    QStringList removed;
    for (const QStringList& f : found) {
        const QString database = f.value(0), role = f.value(1), name = f.value(2);
        QString target, where;
        if (role.isNull()) {
            target = database.isNull() ? QStringLiteral("ROLE ALL")
                                       : QStringLiteral("DATABASE ") + admin.Identifier(database);
            where = database.isNull() ? QStringLiteral("every role") : QStringLiteral("the database ") + database;
        } else {
            target = QStringLiteral("ROLE ") + admin.Identifier(role);
            where = QStringLiteral("the role '%1'").arg(role);
            if (!database.isNull()) {
                target += QStringLiteral(" IN DATABASE ") + admin.Identifier(database);
                where += QStringLiteral(" in the database ") + database;
            }
        }
        admin.Exec(QStringLiteral("ALTER %1 RESET %2").arg(target, admin.Identifier(name)));
        removed << QStringLiteral("%1 for %2").arg(f.value(3), where);
    }
    if (removed.isEmpty()) return {};
    return {kind.Said.arg(removed.join(QStringLiteral(", ")))};
}

// Runs Step with every event trigger of Connection's database switched off
// within one transaction, so that none runs with the superuser's rights and
// every other session sees them as they were.
void WithoutEventTriggers(const TAdminConnection& connection, const std::function<void()>& step)
{
    connection.Exec(QStringLiteral("BEGIN"));
    const QList<QStringList> enabled = connection.Exec(
        QStringLiteral("select evtname, evtenabled from pg_catalog.pg_event_trigger where evtenabled <> 'D'"));
    for (const QStringList& t : enabled)
        connection.Exec(QStringLiteral("ALTER EVENT TRIGGER %1 DISABLE").arg(connection.Identifier(t.value(0))));
    step();
    for (const QStringList& t : enabled) {
        const QString mode = t.value(1) == QLatin1String("A")   ? QStringLiteral(" ALWAYS")
                             : t.value(1) == QLatin1String("R") ? QStringLiteral(" REPLICA")
                                                                : QString();
        connection.Exec(QStringLiteral("ALTER EVENT TRIGGER %1 ENABLE%2").arg(connection.Identifier(t.value(0)), mode));
    }
    connection.Exec(QStringLiteral("COMMIT"));
}

// The schema public of the project database, where the program keeps and
// looks for its tables: its owner, the program's role, may rename it, drop
// it or take its own rights on it. The schema that was made as public keeps
// its object id and gets its name back; one that is gone is made anew,
// empty, as a new database has it. Its owner's rights on it are given back.
// No event trigger runs for these changes.
QStringList MendPublicSchema(const TAdminConnection& project, const TServerSettings& settings)
{
    // The object id every database copies from template1 for public.
    const QString publicOid = QStringLiteral("2200");
    const QList<QStringList> schema = project.Exec(QStringLiteral(
        "select (select nspname from pg_catalog.pg_namespace where oid = %1), "
        "exists (select 1 from pg_catalog.pg_namespace where nspname = 'public')").arg(publicOid));
    const QString renamed = schema.value(0).value(1) == QLatin1String("t") ? QString() : schema.value(0).value(0);
    const bool missing = schema.value(0).value(1) != QLatin1String("t") && renamed.isNull();
    const auto usable = [&] {
        return project
                   .Exec(QStringLiteral("select pg_catalog.has_schema_privilege($1, 'public', 'USAGE') and "
                                        "pg_catalog.has_schema_privilege($1, 'public', 'CREATE')"),
                         {settings.User})
                   .value(0)
                   .value(0) == QLatin1String("t");
    };
    if (renamed.isNull() && !missing && usable()) return {};
    QStringList notes;
    WithoutEventTriggers(project, [&] {
        if (!renamed.isNull()) {
            project.Exec(QStringLiteral("ALTER SCHEMA %1 RENAME TO public").arg(project.Identifier(renamed)));
            notes << QStringLiteral("The project database %1 had its schema public renamed to '%2'; it is named "
                                    "public again.")
                         .arg(settings.Name, renamed);
        } else if (missing) {
            project.Exec(QStringLiteral("CREATE SCHEMA public AUTHORIZATION pg_database_owner"));
            notes << QStringLiteral("The project database %1 had no schema public; it has an empty one again.")
                         .arg(settings.Name);
        }
        if (usable()) return;
        const QString owner =
            project.Exec(QStringLiteral("select pg_catalog.pg_get_userbyid(nspowner) from pg_catalog.pg_namespace "
                                        "where nspname = 'public'"))
                .value(0)
                .value(0);
        // The owner's rights go back to whoever owns the schema, as they were
        // taken; a schema of another owner is opened to the role itself.
        project.Exec(QStringLiteral("GRANT USAGE, CREATE ON SCHEMA public TO %1")
                         .arg(project.Identifier(owner == QLatin1String("pg_database_owner") ? owner : settings.User)));
        if (!missing)
            notes << QStringLiteral("The project database %1 did not let its owner use its schema public; it does "
                                    "again.")
                         .arg(settings.Name);
    });
    return notes;
}

} // namespace

QStringList TPgCluster::Provision(const TServerSettings& settings) const
{
    CheckServerName(QStringLiteral("database user"), settings.User);
    CheckServerName(QStringLiteral("database name"), settings.Name);
    const QString socket = WithoutSlash(m_data);
    const QString superuser = ServerUser();
    if (settings.User == superuser)
        throw EDatabaseError(QStringLiteral("The program's database user '%1' is the database server's own user; "
                                            "choose another name for Database/User").arg(settings.User));
    QStringList notes;
    bool changedOver = false;
    auto admin = std::make_unique<TAdminConnection>(socket, settings.Port, superuser, QStringLiteral("postgres"));
    if (!admin->Ok()) {
        // A cluster of an earlier version: its superuser is the program's role.
        const QString firstError = admin->Error();
        TAdminConnection old(socket, settings.Port, settings.User, QStringLiteral("postgres"));
        if (!old.Ok() ||
            old.Exec(QStringLiteral("select oid from pg_catalog.pg_roles where rolname = current_user and rolsuper"))
                    .value(0)
                    .value(0) != BootstrapRoleOid)
            throw EDatabaseError(QStringLiteral("Cannot reach the database server as its superuser '%1': %2")
                                     .arg(superuser, firstError));
        if (old.Exec(QStringLiteral("select 1 from pg_catalog.pg_roles where rolname = $1"), {ChangeoverRole})
                .isEmpty())
            old.Exec(QStringLiteral("CREATE ROLE %1 SUPERUSER LOGIN").arg(ChangeoverRole));
        TAdminConnection step(socket, settings.Port, ChangeoverRole, QStringLiteral("postgres"));
        if (!step.Ok()) throw EDatabaseError(step.Error());
        // The old superuser keeps its objects under the server's user's name;
        // its password goes to the new plain role, so logins keep working,
        // and the superuser keeps none, so it cannot log in over the network.
        const QString password =
            step.Exec(QStringLiteral("select rolpassword from pg_catalog.pg_authid where rolname = $1"), {settings.User})
                .value(0)
                .value(0);
        // One transaction: a change-over cut short leaves the cluster as it
        // was, to be changed over at the next start.
        step.Exec(QStringLiteral("BEGIN"));
        step.Exec(QStringLiteral("ALTER ROLE %1 RENAME TO %2").arg(settings.User, step.Identifier(superuser)));
        step.Exec(QStringLiteral("ALTER ROLE %1 PASSWORD NULL").arg(step.Identifier(superuser)));
        notes += ResetSuperuserSettings(step, settings.User);
        notes += TakeClusterRights(step, settings.User);
        step.Exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(settings.User));
        if (!password.isNull())
            step.Exec(QStringLiteral("ALTER ROLE %1 PASSWORD %2").arg(settings.User, step.Literal(password)));
        step.Exec(QStringLiteral("COMMIT"));
        admin = std::make_unique<TAdminConnection>(socket, settings.Port, superuser, QStringLiteral("postgres"));
        if (!admin->Ok()) throw EDatabaseError(admin->Error());
        changedOver = true;
    }
    if (!admin->Exec(QStringLiteral("select 1 from pg_catalog.pg_roles where rolname = $1"), {ChangeoverRole})
             .isEmpty())
        admin->Exec(QStringLiteral("DROP ROLE %1").arg(ChangeoverRole));

    const QList<QStringList> role = admin->Exec(
        QStringLiteral("select oid, %1 from pg_catalog.pg_roles where rolname = $1").arg(RoleRightsList),
        {settings.User});
    if (role.isEmpty()) {
        admin->Exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(settings.User));
    } else if (role[0].value(0) == BootstrapRoleOid) {
        throw EDatabaseError(QStringLiteral("The program's database user '%1' is the cluster's first superuser and "
                                            "the role '%2' exists beside it: rename one of them by hand")
                                 .arg(settings.User, superuser));
    } else if (!role[0].value(1).isEmpty()) {
        admin->Exec(QStringLiteral("ALTER ROLE %1 NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS LOGIN")
                        .arg(settings.User));
        // Only a superuser can have given them: the team's role is plain.
        notes << QStringLiteral("The program's role '%1' had been given rights over the whole cluster (%2); it is a "
                                "plain role again.")
                     .arg(settings.User, role[0].value(1));
    }

    for (const TLockingSettings& kind : LockingSettings) notes += RemoveLockingSettings(*admin, settings, kind);

    if (admin->Exec(QStringLiteral("select 1 from pg_catalog.pg_database where datname = $1"), {settings.Name})
            .isEmpty()) {
        if (changedOver) notes += DisarmEarlierSuperuser(*admin, socket, settings);
        admin->Exec(QStringLiteral("CREATE DATABASE %1 OWNER %2 ENCODING 'UTF8'").arg(settings.Name, settings.User));
        return notes;
    }
    // What the team needs of its database, which the program's role as its
    // owner can take away but not always give back: put back at each start,
    // and said, since someone took it. Each is looked at after the one
    // before is put right: the owner's rights come with the owner.
    const struct {
        QString Wrong; // on the database's row, with the program's role as "program"
        QString Sql;
        std::function<QString(const QString& owner)> Was;
        bool Said; // the owner an earlier superuser left is part of the change-over
    } needs[] = {
        {QStringLiteral("pg_catalog.pg_get_userbyid(datdba) <> program"),
         QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(settings.Name, settings.User),
         [&](const QString& owner) {
             return QStringLiteral("belonged to the role '%1'; it belongs to '%2' again").arg(owner, settings.User);
         },
         !changedOver},
        {QStringLiteral("not datallowconn"), QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(settings.Name),
         [](const QString&) { return QStringLiteral("took no connections; it takes them again"); }, true},
        {QStringLiteral("datconnlimit = 0"), QStringLiteral("ALTER DATABASE %1 CONNECTION LIMIT -1").arg(settings.Name),
         [](const QString&) { return QStringLiteral("had a connection limit of 0; it has no limit now"); }, true},
        {QStringLiteral("not pg_catalog.has_database_privilege(program, d.oid, 'CONNECT')"),
         QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(settings.Name, settings.User),
         [&](const QString&) {
             return QStringLiteral("did not let the role '%1' connect; it does again").arg(settings.User);
         },
         true},
    };
    for (const auto& n : needs) {
        const QList<QStringList> wrong = admin->Exec(
            QStringLiteral("select pg_catalog.pg_get_userbyid(d.datdba) from pg_catalog.pg_database d, "
                           "(select $2::pg_catalog.name as program) p where d.datname = $1 and %1")
                .arg(n.Wrong),
            {settings.Name, settings.User});
        if (wrong.isEmpty()) continue;
        const QString was = n.Was(wrong[0].value(0));
        try {
            admin->Exec(n.Sql);
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(QStringLiteral("The project database %1 %2, and the server refused to put it back: %3. %4")
                                     .arg(settings.Name, was.section(';', 0, 0), e.Message(),
                                          MendByHand(socket, settings.Port, QStringLiteral("postgres"), n.Sql)));
        }
        if (n.Said) notes << QStringLiteral("The project database %1 %2.").arg(settings.Name, was);
    }
    if (changedOver) notes += DisarmEarlierSuperuser(*admin, socket, settings);
    TAdminConnection project(socket, settings.Port, superuser, settings.Name);
    if (!project.Ok()) throw EDatabaseError(project.Error());
    // An event trigger whose function a plain role owns runs that role's
    // code with the rights of whoever changes the structure: none stays on.
    const QStringList changeable = DisableEventTriggers(project, settings.Name, QStringLiteral("not r.rolsuper"));
    if (!changeable.isEmpty())
        notes << QStringLiteral("These event triggers run functions that a role other than a superuser can change, "
                                "with the rights of whoever changes the database's structure; they are disabled now: "
                                "%1. Give their functions to the server's user before enabling them again, or drop "
                                "them.")
                     .arg(changeable.join(QStringLiteral(", ")));
    notes += MendPublicSchema(project, settings);
    // Tables (with their sequences), functions and operators an earlier
    // superuser made in the project database become the program's role's;
    // the functions of event triggers stay the superuser's.
    const QList<QStringList> foreign = project.Exec(
        QStringLiteral("select 'TABLE ' || c.oid::pg_catalog.regclass::text from pg_catalog.pg_class c "
                       "join pg_catalog.pg_namespace n on n.oid = c.relnamespace where n.nspname = 'public' and "
                       "c.relkind in ('r', 'p') and pg_catalog.pg_get_userbyid(c.relowner) <> $1 "
                       "union all select 'FUNCTION ' || p.oid::pg_catalog.regprocedure::text from pg_catalog.pg_proc p "
                       "join pg_catalog.pg_namespace n on n.oid = p.pronamespace where n.nspname = 'public' and "
                       "pg_catalog.pg_get_userbyid(p.proowner) <> $1 and "
                       "p.oid not in (select evtfoid from pg_catalog.pg_event_trigger) "
                       "union all select 'OPERATOR ' || o.oid::pg_catalog.regoperator::text "
                       "from pg_catalog.pg_operator o join pg_catalog.pg_namespace n on n.oid = o.oprnamespace where n.nspname = 'public' and "
                       "pg_catalog.pg_get_userbyid(o.oprowner) <> $1"),
        {settings.User});
    if (foreign.isEmpty()) return notes;
    WithoutEventTriggers(project, [&] {
        for (const QStringList& object : foreign)
            project.Exec(QStringLiteral("ALTER %1 OWNER TO %2").arg(object.value(0), settings.User));
    });
    return notes;
}

namespace {

// QLockFile says only that it could not make its file: a file of our own in
// the same folder, unnamed and written as the lock is, says why.
QString LockFailureCause(const QString& lockFile)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(lockFile).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    int error = errno;
    if (fd >= 0) {
        // A lock holds a process id, a program and a host name.
        const char probe[256] = {};
        error = ::write(fd, probe, sizeof probe) == ssize_t(sizeof probe) ? 0 : errno;
        ::close(fd);
    }
    if (error == ENOSPC || error == EDQUOT) return DiskFullAdvice;
    // A file system that makes no unnamed files leaves the cause untold.
    return error == 0 || error == EOPNOTSUPP || error == EISDIR ? QString() : SystemError(error);
}

} // namespace

TPgClusterLock::TPgClusterLock(const TPgCluster& cluster, const std::function<bool()>& waiting)
    : m_lock(std::make_unique<QLockFile>(WithoutSlash(cluster.DataFolder()) + QStringLiteral(".lock")))
{
    // Making a cluster takes minutes at most; only a holder gone counts as stale.
    m_lock->setStaleLockTime(0);
    while (!m_lock->tryLock(100)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            const QString cause = LockFailureCause(m_lock->fileName());
            throw EDatabaseError(QStringLiteral("Cannot lock the database cluster in %1%2")
                                     .arg(cluster.DataFolder(), cause.isEmpty() ? QString() : ": " + cause));
        }
        if (waiting && !waiting())
            throw EDatabaseError(QStringLiteral("Stopped waiting for another program setting up the database cluster"));
    }
}

TPgClusterLock::~TPgClusterLock() = default;

} // namespace o4db
