#pragma once
// The server engine: the project database on a PostgreSQL server, reached
// through Qt's PostgreSQL driver. Its settings, each with its default, share
// the programs' store (organization "Tessaradyn", application "OrovaleII").
// No password is ever a setting: libpq takes it from the user's PostgreSQL
// password file (~/.pgpass or PGPASSFILE) when the server asks for one.
#include <QSqlDatabase>
#include <QString>

namespace o4db {

enum class TEngineKind { Embedded, Server };

// "Database/Engine": "server" selects the server engine; anything else,
// "embedded" by default, the SQLite database in the alias folder.
TEngineKind ConfiguredEngine();

struct TServerSettings {
    QString Host;            // "Database/Host": empty for the cluster's socket in the alias folder
    int Port = 5432;         // "Database/Port"
    QString Name;            // "Database/Name": the project database, "orovale2"
    QString User;            // "Database/User": "orovale"
    QString ListenAddresses; // "Database/ListenAddresses": empty listens on the socket only
    QString SslRootCert;     // "Database/SslRootCert": the root certificate a TCP server's must come from
};
TServerSettings ServerSettings();

// libpq's options beyond host, port, database and user. Over TCP always TLS
// and a SCRAM login bound to its channel, so that no password ever goes in
// clear text or as MD5, and a server that declines TLS gets nothing; the
// server's certificate and name are checked when a root certificate is
// configured (SslRootCert, else libpq's own file). The socket takes none of it.
QString ConnectOptions(const TServerSettings& settings, const QString& host);

// The cluster of the alias folder ("pgdata/"), which also holds its socket.
QString ClusterFolder(const QString& alias);
// The host a connection goes to: the setting, or the cluster folder.
QString ServerHost(const TServerSettings& settings, const QString& alias);
// True when the connection goes to the cluster of the alias folder, which
// the launcher creates and starts.
bool ServerIsLocal(const TServerSettings& settings, const QString& alias);
// Raises EDatabaseError unless Name is a plain lower-case name the server
// takes without quoting (letters, digits, '_', not starting with a digit).
void CheckServerName(const QString& what, const QString& name);

namespace engine {

// Opens the connection ConnectionName to the alias's server database; a
// missing project database is created on the server first. Raises
// EDatabaseError with the server's message. Returns true when it created it.
bool OpenServer(const QString& connectionName, const QString& alias, int timeOutMs);
// Blobs go to and from the server as raw bytes (libpq's binary format) on
// the connection of Db: the driver's text form doubles them and is slow.
// Table and column names come from the catalogue; Key is the hidden row key.
// A null value stores NULL.
void WriteServerBlob(const QSqlDatabase& db, const QString& table, const QString& column, qint64 key,
                     const QVariant& value);
// The blobs Columns of the row Key; false when the row is gone.
bool ReadServerBlobs(const QSqlDatabase& db, const QString& table, const QStringList& columns, qint64 key,
                     QList<QByteArray>& blobs);
// True when a server connection has been cut (the server stopped or restarted).
bool ServerConnectionLost(const QSqlDatabase& db);
// Where the program looks for the server, for messages ("host:port/name").
QString ServerLocation(const QString& alias);

} // namespace engine

} // namespace o4db
