#include "DbCluster.h"
#include "DbError.h"
#include "Utility.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QVersionNumber>
#include <libpq-fe.h>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace o4db {

namespace {

const char* const ServerUser = "postgres";
const QString ConfigFile = QStringLiteral("orovale.conf");

bool RunningAsRoot() { return geteuid() == 0; }

// A value for postgresql.conf, quoted.
QString ConfString(const QString& value)
{
    QString v = value;
    v.replace('\'', QStringLiteral("''"));
    return '\'' + v + '\'';
}

void WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        throw EDatabaseError(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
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

bool ProcessExists(qint64 pid) { return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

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

QString TPgCluster::LogFile() const { return WithoutSlash(m_data) + QStringLiteral(".log"); }

bool TPgCluster::Exists() const { return QFileInfo::exists(m_data + QStringLiteral("PG_VERSION")); }

QStringList TPgCluster::AsServerUser(const QString& program, const QStringList& args, QString& executable) const
{
    const QString bin = ProgramsFolder();
    if (bin.isEmpty()) throw EDatabaseError(QStringLiteral("The PostgreSQL server is not installed"));
    if (!RunningAsRoot()) {
        executable = bin + program;
        return args;
    }
    // setpriv replaces itself by the program, so the server's process is the
    // one started here, owned by the server's user.
    executable = QStringLiteral("/usr/bin/setpriv");
    return QStringList{QStringLiteral("--reuid=%1").arg(ServerUser), QStringLiteral("--regid=%1").arg(ServerUser),
                       QStringLiteral("--init-groups"), QStringLiteral("--reset-env"), QStringLiteral("--"),
                       bin + program} + args;
}

void TPgCluster::GiveToServerUser(const QString& path) const
{
    if (!RunningAsRoot()) return;
    const passwd* pw = getpwnam(ServerUser);
    if (!pw) throw EDatabaseError(QStringLiteral("There is no user '%1' to run the database server").arg(ServerUser));
    if (chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0)
        throw EDatabaseError(QStringLiteral("Cannot give %1 to the user '%2'").arg(path, ServerUser));
}

void TPgCluster::Create(const QString& user, bool sync)
{
    CheckServerName(QStringLiteral("database user"), user);
    if (!QDir().mkpath(m_data))
        throw EDatabaseError(QStringLiteral("Cannot create the database folder %1").arg(m_data));
    QFile::setPermissions(m_data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    GiveToServerUser(m_data);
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

void TPgCluster::Configure(const TServerSettings& settings)
{
    static const QRegularExpression addresses(QStringLiteral("^[A-Za-z0-9.:*,_-]*$"));
    QString listen = settings.ListenAddresses;
    listen.remove(' ');
    if (!addresses.match(listen).hasMatch())
        throw EDatabaseError(QStringLiteral("'%1' is not a list of network addresses").arg(settings.ListenAddresses));
    // The socket sits in the data folder, which only the server's user can
    // enter; the network, when asked for, takes password logins only.
    QString conf = QStringLiteral("# Written at every start of the server from the program's settings.\n");
    conf += QStringLiteral("unix_socket_directories = %1\n").arg(ConfString(WithoutSlash(m_data)));
    conf += QStringLiteral("unix_socket_permissions = 0700\n");
    conf += QStringLiteral("port = %1\n").arg(settings.Port);
    conf += QStringLiteral("listen_addresses = %1\n").arg(ConfString(listen));
    conf += QStringLiteral("password_encryption = 'scram-sha-256'\n");
    WriteText(m_data + ConfigFile, conf);
    GiveToServerUser(m_data + ConfigFile);

    QString hba = QStringLiteral("# Written at every start of the server from the program's settings.\n"
                                 "local all all trust\n");
    if (!listen.isEmpty())
        hba += QStringLiteral("host all all 0.0.0.0/0 scram-sha-256\nhost all all ::/0 scram-sha-256\n");
    WriteText(m_data + QStringLiteral("pg_hba.conf"), hba);
    GiveToServerUser(m_data + QStringLiteral("pg_hba.conf"));

    QFile main(m_data + QStringLiteral("postgresql.conf"));
    if (!main.open(QIODevice::ReadWrite | QIODevice::Text))
        throw EDatabaseError(QStringLiteral("Cannot read %1: %2").arg(main.fileName(), main.errorString()));
    const QByteArray include = "include_if_exists = '" + ConfigFile.toUtf8() + "'\n";
    if (!main.readAll().contains(include)) {
        main.seek(main.size());
        if (main.write("\n" + include) < 0)
            throw EDatabaseError(QStringLiteral("Cannot write %1: %2").arg(main.fileName(), main.errorString()));
    }
}

void TPgCluster::Start()
{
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

qint64 TPgCluster::ServerPid() const
{
    QFile f(m_data + QStringLiteral("postmaster.pid"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const qint64 pid = f.readLine().trimmed().toLongLong();
    if (!ProcessExists(pid) || o4::ProcessBaseName(int32_t(pid)) != ServerProcessName()) return 0;
    // A server of another cluster may have taken over a stale process id.
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    return cwd.isEmpty() || cwd == QFileInfo(WithoutSlash(m_data)).canonicalFilePath() ? pid : 0;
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

bool TPgCluster::Accepting(const QString& host, int port)
{
    const QByteArray h = host.toUtf8();
    const QByteArray p = QByteArray::number(port);
    const char* keywords[] = {"host", "port", "dbname", "connect_timeout", nullptr};
    const char* values[] = {h.constData(), p.constData(), "postgres", "3", nullptr};
    return PQpingParams(keywords, values, 0) == PQPING_OK;
}

} // namespace o4db
