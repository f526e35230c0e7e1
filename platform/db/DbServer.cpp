#include "platform/db/DbServer.h"
#include "platform/db/DbEngine.h"
#include "platform/db/DbSession.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QtEndian>
#include <atomic>
#include <libpq-fe.h>
#include "common/LargeBuffer.h"
#include <cstring>
#include <sys/stat.h>

namespace o4db {

namespace {

QSettings Store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tessaradyn"),
                     QStringLiteral("OrovaleII"));
}

QString Setting(const QSettings& s, const char* key, const QString& def)
{
    return s.value(QLatin1String(key), def).toString().trimmed();
}

} // namespace

TEngineKind ConfiguredEngine()
{
    return Setting(Store(), "Database/Engine", QStringLiteral("embedded")).compare(QLatin1String("server"),
                                                                                   Qt::CaseInsensitive) == 0
        ? TEngineKind::Server
        : TEngineKind::Embedded;
}

TServerSettings ServerSettings()
{
    const QSettings s = Store();
    TServerSettings r;
    r.Host = Setting(s, "Database/Host", QString());
    bool ok = false;
    const int port = Setting(s, "Database/Port", QStringLiteral("5432")).toInt(&ok);
    r.Port = ok && port > 0 && port < 65536 ? port : 5432;
    r.Name = Setting(s, "Database/Name", QStringLiteral("orovale2"));
    r.User = Setting(s, "Database/User", QStringLiteral("orovale"));
    r.ListenAddresses = Setting(s, "Database/ListenAddresses", QString());
    r.SslRootCert = Setting(s, "Database/SslRootCert", QString());
    return r;
}

namespace {

// A value for libpq's connection string, quoted; Qt's driver splits its
// options at ';', so a value holding one cannot be passed.
QString QuotedOption(const QString& value)
{
    if (value.contains(';'))
        throw EDatabaseError(QStringLiteral("The setting '%1' holds a ';', which cannot be passed to the server")
                                 .arg(value));
    QString v = value;
    v.replace('\\', QStringLiteral("\\\\")).replace('\'', QStringLiteral("\\'"));
    return '\'' + v + '\'';
}

// The root certificate file libpq reads when none is given.
QString DefaultRootCert()
{
    const QString env = qEnvironmentVariable("PGSSLROOTCERT");
    if (!env.isEmpty()) return env;
    return QDir::homePath() + QStringLiteral("/.postgresql/root.crt");
}

} // namespace

QString ConnectOptions(const TServerSettings& settings, const QString& host)
{
    QStringList options = {QStringLiteral("connect_timeout=10"), QStringLiteral("application_name=orovale")};
    if (host.startsWith('/') || host.startsWith('@')) return options.join(';');
    if (!settings.SslRootCert.isEmpty())
        options << QStringLiteral("sslmode=verify-full") << QStringLiteral("sslrootcert=") + QuotedOption(settings.SslRootCert);
    else if (QFileInfo::exists(DefaultRootCert()))
        options << QStringLiteral("sslmode=verify-full");
    else
        options << QStringLiteral("sslmode=require");
    options << QStringLiteral("channel_binding=require");
    return options.join(';');
}

QString ClusterFolder(const QString& alias) { return AliasFolder(alias) + QStringLiteral("pgdata/"); }

QString ServerHost(const TServerSettings& settings, const QString& alias)
{
    if (!settings.Host.isEmpty()) return settings.Host;
    QString folder = ClusterFolder(alias);
    folder.chop(1); // libpq takes a socket folder without its closing '/'
    return folder;
}

bool ServerIsLocal(const TServerSettings& settings, const QString& alias)
{
    return settings.Host.isEmpty() || ServerHost(settings, alias) == ServerHost(TServerSettings{}, alias);
}

void CheckServerName(const QString& what, const QString& name)
{
    bool ok = !name.isEmpty() && name.size() <= 63 && !name[0].isDigit();
    for (const QChar c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok)
        throw EDatabaseError(QStringLiteral("The %1 '%2' is not a plain lower-case name (letters, digits and '_')")
                                 .arg(what, name));
}

namespace engine {

namespace {

// libpq ignores a password file it finds unsafe and says why only on the
// terminal; its reason, for a login refused for want of a password.
QString PasswordFileReason()
{
    QString file = qEnvironmentVariable("PGPASSFILE");
    if (file.isEmpty()) file = QDir::homePath() + QStringLiteral("/.pgpass");
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) return QString();
    if (!S_ISREG(st.st_mode)) return QStringLiteral("password file \"%1\" is not a plain file").arg(file);
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("password file \"%1\" has group or world access; permissions should be u=rw (0600) "
                              "or less").arg(file);
    return QString();
}

// Opens a connection to Database on the alias's server; the error text when refused.
QString Connect(const QString& connectionName, const QString& alias, const QString& database)
{
    const TServerSettings s = ServerSettings();
    const QString host = ServerHost(s, alias);
    const QString options = ConnectOptions(s, host);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(host);
    db.setPort(s.Port);
    db.setDatabaseName(database);
    db.setUserName(s.User);
    db.setConnectOptions(options);
    if (db.open()) return QString();
    QString msg = Message(db.lastError());
    if (msg.contains(QLatin1String("no password supplied"))) {
        const QString reason = PasswordFileReason();
        if (!reason.isEmpty()) msg += QStringLiteral("; the password file was not read: ") + reason;
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    return msg.isEmpty() ? QStringLiteral("Cannot connect to the database server") : msg;
}

// Creates the project database when the server has none of that name; false
// when the server cannot be reached either.
bool CreateDatabase(const QString& alias, const QString& name)
{
    static std::atomic<int> counter{0};
    const QString connection = QStringLiteral("o4db_server_admin_%1").arg(++counter);
    if (!Connect(connection, alias, QStringLiteral("postgres")).isEmpty()) return false;
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        bool missing = false;
        {
            QSqlQuery q = Prepare(db, QStringLiteral("select count(*) from pg_database where datname = ?"));
            q.addBindValue(name);
            Exec(q);
            missing = q.next() && q.value(0).toLongLong() == 0;
        }
        if (missing) {
            // The name was checked to need no quoting; another program may
            // have created it meanwhile, which the next connection shows.
            QSqlQuery c(db);
            created = c.exec(QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" ENCODING 'UTF8'"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return created;
}

} // namespace

bool OpenServer(const QString& connectionName, const QString& alias, int timeOutMs)
{
    // Every database is reached through its alias, also on the server.
    AliasFolder(alias);
    const TServerSettings s = ServerSettings();
    CheckServerName(QStringLiteral("database name"), s.Name);
    QString error = Connect(connectionName, alias, s.Name);
    bool created = false;
    if (!error.isEmpty()) {
        created = CreateDatabase(alias, s.Name);
        if (created) error = Connect(connectionName, alias, s.Name);
    }
    if (!error.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot connect to the database server at %1: %2")
                                 .arg(ServerLocation(alias), error));
    QString setupError;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        // A statement waits this long for a lock held by another program, as
        // SQLite's busy time-out does; 0 would wait for ever here. SET takes
        // no parameters, so it runs unprepared.
        // Commits wait for the server's log to reach the disk (the server's
        // default): an asynchronous commit is lost when the server is killed
        // before it writes it, after the program was told it was done.
        for (const QString& sql : {QStringLiteral("SET lock_timeout = %1").arg(qMax(1, timeOutMs)),
                                   QStringLiteral("SET client_min_messages = warning")}) {
            QSqlQuery q(db);
            if (!q.exec(sql)) {
                setupError = Message(q.lastError());
                break;
            }
        }
        if (!setupError.isEmpty()) db.close();
    }
    if (!setupError.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName);
        throw EDatabaseError(setupError);
    }
    return created;
}

namespace {

// The driver's libpq connection; its type is named after the struct.
PGconn* Connection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.data());
}

PGconn* Handle(const QSqlDatabase& db)
{
    PGconn* conn = db.isOpen() ? Connection(db) : nullptr;
    if (!conn) throw EDatabaseError(QStringLiteral("Database is not open"));
    return conn;
}

// One statement with its parameters in one round trip; the result in binary.
struct TServerResult {
    PGresult* Result = nullptr;
    ~TServerResult() { PQclear(Result); }
};

// Values: null QByteArrays go as NULL.
void RunBinary(const QSqlDatabase& db, const QByteArray& sql, const std::vector<QByteArray>& values,
               const std::vector<int>& formats, TServerResult& out)
{
    PGconn* conn = Handle(db);
    std::vector<const char*> data;
    std::vector<int> lengths;
    for (const QByteArray& v : values) {
        data.push_back(v.isNull() ? nullptr : v.constData());
        lengths.push_back(int(v.size()));
    }
    out.Result = PQexecParams(conn, sql.constData(), int(values.size()), nullptr, data.data(), lengths.data(),
                              formats.data(), 1);
    const ExecStatusType status = PQresultStatus(out.Result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw EDatabaseError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(),
                             QString::fromLatin1(PQresultErrorField(out.Result, PG_DIAG_SQLSTATE)));
}

} // namespace

void WriteServerBlob(const QSqlDatabase& db, const QString& table, const QString& column, qint64 key,
                     const QVariant& value)
{
    TServerResult r;
    QByteArray bytes = value.toByteArray();
    if (value.isNull()) bytes = QByteArray();
    else if (bytes.isNull()) bytes = QByteArray("", 0); // empty, not NULL
    RunBinary(db, QStringLiteral("update %1 set %2 = $1 where %3 = $2").arg(table, column, ServerRowKey).toUtf8(),
              {bytes, QByteArray::number(key)}, {1, 0}, r);
    if (QByteArray(PQcmdTuples(r.Result)) == "0")
        throw EDatabaseError(QStringLiteral("Record changed or deleted by another user"));
}

namespace {

// Blobs from SlicedFrom bytes on come in slices of SliceBytes, one result row
// each: libpq then never grows its buffers to the whole blob nor copies it
// into a result of its own, and each byte is copied once, into the value.
constexpr qint64 SliceBytes = qint64(4) << 20;
constexpr qint64 SlicedFrom = SliceBytes;

void ReadSlices(PGconn* conn, const QString& table, const QString& column, qint64 key, qint64 size,
                QByteArray& value)
{
    const QByteArray sql = QStringLiteral("select g, substring(%1 from (g * %2 + 1)::int4 for %2) from %3, "
                                          "generate_series(0, $2::int8) as g where %4 = $1")
                               .arg(column).arg(SliceBytes).arg(table, ServerRowKey).toUtf8();
    const QByteArray k = QByteArray::number(key), last = QByteArray::number((size - 1) / SliceBytes);
    const char* values[] = {k.constData(), last.constData()};
    if (!PQsendQueryParams(conn, sql.constData(), 2, nullptr, values, nullptr, nullptr, 1) ||
        !PQsetSingleRowMode(conn))
        throw EDatabaseError(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    value = o4::NewLargeBuffer(size);
    qint64 filled = 0;
    QString error;
    // Every result is taken, also after a failure, so the connection is free again.
    while (PGresult* r = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_SINGLE_TUPLE && error.isEmpty() && PQnfields(r) == 2 && PQgetlength(r, 0, 0) == 8) {
            const qint64 slice = qFromBigEndian<qint64>(PQgetvalue(r, 0, 0));
            const qint64 length = PQgetlength(r, 0, 1);
            if (slice < 0 || slice * SliceBytes + length > size || length > SliceBytes)
                error = QStringLiteral("The blob changed while it was read");
            else
                std::memcpy(value.data() + slice * SliceBytes, PQgetvalue(r, 0, 1), size_t(length));
            filled += length;
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && error.isEmpty()) {
            error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        }
        PQclear(r);
    }
    if (error.isEmpty() && filled != size) error = QStringLiteral("The blob changed while it was read");
    if (!error.isEmpty()) {
        value = QByteArray();
        throw EDatabaseError(error);
    }
}

} // namespace

bool ReadServerBlobs(const QSqlDatabase& db, const QString& table, const QStringList& columns, qint64 key,
                     QList<QByteArray>& blobs)
{
    // Small blobs come with the sizes of all; large ones in slices after.
    QStringList select;
    for (const QString& c : columns)
        select << QStringLiteral("case when octet_length(%1) < %2 then %1 end, octet_length(%1)::int8")
                      .arg(c).arg(SlicedFrom);
    TServerResult r;
    RunBinary(db, QStringLiteral("select %1 from %2 where %3 = $1")
                      .arg(select.join(QStringLiteral(", ")), table, ServerRowKey).toUtf8(),
              {QByteArray::number(key)}, {0}, r);
    blobs.clear();
    if (PQntuples(r.Result) == 0) return false;
    for (int i = 0; i < columns.size(); ++i) {
        if (PQgetisnull(r.Result, 0, 2 * i + 1)) {
            blobs << QByteArray();
            continue;
        }
        const qint64 size = qFromBigEndian<qint64>(PQgetvalue(r.Result, 0, 2 * i + 1));
        if (size < SlicedFrom) {
            blobs << QByteArray(PQgetvalue(r.Result, 0, 2 * i), PQgetlength(r.Result, 0, 2 * i));
            continue;
        }
        QByteArray value;
        ReadSlices(Handle(db), table, columns[i], key, size, value);
        blobs << value;
    }
    return true;
}

bool ServerConnectionLost(const QSqlDatabase& db)
{
    if (!IsServer(db)) return false;
    // The driver closes a connection it found cut.
    if (!db.isOpen()) return true;
    PGconn* conn = Connection(db);
    if (!conn) return false;
    // A server that stopped or restarted has said so on the socket and
    // closed it, which the connection shows only once it reads: what waits
    // there is read now (the message, then the end), never blocking.
    for (int i = 0; i < 2 && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE; ++i)
        if (!PQconsumeInput(conn) || PQisBusy(conn)) break;
    return PQstatus(conn) == CONNECTION_BAD;
}

QString ServerLocation(const QString& alias)
{
    const TServerSettings s = ServerSettings();
    return QStringLiteral("%1 port %2, database %3, user %4")
        .arg(ServerHost(s, alias)).arg(s.Port).arg(s.Name, s.User);
}

} // namespace engine

} // namespace o4db
