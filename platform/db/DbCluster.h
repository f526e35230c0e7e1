#pragma once
// The PostgreSQL cluster of the server engine: a data folder inside the alias
// folder that the launcher creates on first use and starts when its server
// is not running. The server listens on a socket inside that folder; on the
// network only when the settings say so, and then with password login.
// PostgreSQL refuses to run as root: under root the cluster belongs to, and
// its server runs as, the system's "postgres" user.
#include "DbServer.h"
#include <QString>
#include <QStringList>

namespace o4db {

class TPgCluster {
public:
    explicit TPgCluster(const QString& dataFolder); // with or without a closing '/'

    // The folder of Debian's server programs (initdb, postgres), newest
    // version first; empty when the server is not installed.
    static QString ProgramsFolder();
    // The process base name of a running server.
    static QString ServerProcessName() { return QStringLiteral("postgres"); }

    QString DataFolder() const { return m_data; } // with a closing '/'
    QString LogFile() const;                      // beside the data folder
    bool Exists() const;                          // initdb has run here
    // Runs initdb with User as the cluster's owner role. Raises EDatabaseError
    // with initdb's output on failure. Throwaway clusters skip the final sync.
    void Create(const QString& user, bool sync = true);
    // Writes the server's socket, port, addresses and login rules from Settings.
    void Configure(const TServerSettings& settings);
    // Starts the server without waiting; it keeps running after the caller ends.
    void Start();
    // The process id of this folder's running server, 0 when none runs.
    qint64 ServerPid() const;
    bool Running() const { return ServerPid() != 0; }
    // A fast shut-down, waiting up to TimeoutMs for the server to end.
    bool Stop(int timeoutMs = 30000);
    // Ends the server and every process it started at once (kill -9).
    void Kill();

    // True when a server at Host and Port answers (a refused login counts).
    static bool Accepting(const QString& host, int port);

private:
    QStringList AsServerUser(const QString& program, const QStringList& args, QString& executable) const;
    void GiveToServerUser(const QString& path) const;

    QString m_data;
};

} // namespace o4db
