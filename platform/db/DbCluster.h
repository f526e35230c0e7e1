#pragma once
// The PostgreSQL cluster of the server engine: a data folder inside the alias
// folder that the launcher creates on first use and starts when its server
// is not running. The server listens on a socket inside that folder; on the
// network only when the settings say so, and then with password login.
// PostgreSQL refuses to run as root: under root the cluster belongs to, and
// its server runs as, the system's "postgres" user. The cluster's superuser is
// that user, reached only through the socket; the program logs in with a
// plain role that owns the project database.
#include "platform/db/DbServer.h"
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace o4db {

class TPgCluster {
public:
    explicit TPgCluster(const QString& dataFolder); // with or without a closing '/'

    // The folder of Debian's server programs (initdb, postgres), newest
    // version first; empty when the server is not installed.
    static QString ProgramsFolder();
    // The process base name of a running server.
    static QString ServerProcessName() { return QStringLiteral("postgres"); }
    // The system user the server runs as, which is also the cluster's
    // superuser: "postgres" under root, else the user running this program.
    static QString ServerUser();

    QString DataFolder() const { return m_data; } // with a closing '/'
    QString LogFile() const;                      // beside the data folder, for the server's user only
    qint64 LogSize() const;                       // 0 when there is no log
    // Why the server stopped or would not start, from its log after Offset:
    // the last FATAL or PANIC line, after the lines just before it that say
    // the cause (an address in use, the setting refused), without times and
    // processes, in one line; and that the disk is full when the log says
    // so. Empty when none. Connections turned away while it starts or stops
    // give no reason.
    QString LastFailure(qint64 offset) const;
    // For a failure that a write for want of space may explain: that the
    // disk is full and what to do, when the server's log told of a full
    // disk; else empty.
    QString DiskFull(const QString& failure) const;
    bool Exists() const;                          // initdb has run here
    // Runs initdb; the superuser is the server's user unless Superuser names
    // another (as earlier versions made it). Raises EDatabaseError with what
    // is wrong on failure. Throwaway clusters skip the final sync.
    void Create(bool sync = true, const QString& superuser = QString());
    // What a running server must do to take new settings.
    enum class TChange { None, Reload, Restart };
    // Writes the server's socket, port, addresses, TLS and login rules from
    // Settings; with network addresses, a certificate made for the cluster
    // when it has none. Raises EDatabaseError when the settings cannot work.
    TChange Configure(const TServerSettings& settings);
    // Copies the certificate the server shows on the network to Target,
    // readable by everyone, for the team to take as the root certificate
    // that proves the server; nothing when the cluster has none.
    void CopyCertificate(const QString& target) const;
    // Starts the server without waiting; it keeps running after the caller ends.
    void Start();
    // Makes the running server read its configuration again.
    void Reload() const;
    // The process id of this folder's running server, 0 when none runs (also
    // when its process has ended and waits to be reaped).
    qint64 ServerPid() const;
    bool Running() const { return ServerPid() != 0; }
    // This folder's server runs and answers on its socket at Port.
    bool AcceptingHere(int port) const;
    // Waits up to TimeoutMs for AcceptingHere; false when it never came.
    bool WaitAccepting(int port, int timeoutMs = 30000) const;
    // A fast shut-down, waiting up to TimeoutMs for the server to end.
    bool Stop(int timeoutMs = 30000);
    // Ends the server and every process it started at once (kill -9).
    void Kill();
    // On the running server, as its superuser: the program's role
    // Settings.User becomes (or stays) a plain login role, owner of the
    // project database Settings.Name and of everything in it, which is made
    // when missing. A cluster of an earlier version whose superuser was that
    // role is changed over: the superuser is renamed after the server's user
    // and a plain role of the program's name takes over its password and
    // the project database. What the project database needs and someone
    // took (connections, its owner) is put back, and no event trigger that
    // an earlier superuser or a plain role could have set up stays enabled.
    // Returns what it put right, one sentence each, for the user to read;
    // raises EDatabaseError with how to mend what it cannot.
    QStringList Provision(const TServerSettings& settings) const;

    // True when a server at Host and Port answers (a refused login counts);
    // it asks as User, so that a server log shows no unknown role.
    static bool Accepting(const QString& host, int port, const QString& user);
    // Why the program's TLS refused the certificate of the server at Host
    // and Port, in libpq's words: the certificate is not the root
    // certificate's, does not name Host, or the root certificate is missing.
    // Empty when it was not refused (also for the cluster's socket).
    static QString CertificateRefusal(const QString& host, int port, const QString& user);

private:
    QStringList AsServerUser(const QString& program, const QStringList& args, QString& executable) const;
    void CheckReachable() const;
    // The process id in the server's lock file, 0 without one.
    qint64 LockedPid() const;
    // The end of the server's log from Offset on, at most what one start writes.
    QByteArray LogTail(qint64 offset) const;
    void MakeCertificate() const;

    QString m_data;
};

// Held while one program makes, sets up or starts a cluster: another one
// waits for it and then finds the cluster made (and its server started).
// The lock file lies beside the data folder; a holder that died leaves none.
class TPgClusterLock {
public:
    // Waits for the lock, calling Waiting between tries; when that returns
    // false, raises EDatabaseError.
    TPgClusterLock(const TPgCluster& cluster, const std::function<bool()>& waiting);
    ~TPgClusterLock();
    TPgClusterLock(const TPgClusterLock&) = delete;
    TPgClusterLock& operator=(const TPgClusterLock&) = delete;

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace o4db
