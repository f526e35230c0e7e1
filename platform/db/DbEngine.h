#pragma once
// Small helpers over Qt SQL shared by the session, the schema and the cursors.
#include "platform/db/DbCatalogue.h"
#include "platform/db/DbError.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace o4db::engine {

// The engine behind a connection: the server engine (PostgreSQL) or the
// embedded one (SQLite). Everything that differs between them stays here.
bool IsServer(const QSqlDatabase& db);

// The hidden key of a row, used to edit and delete the current row of a
// cursor: SQLite's rowid, or the server engine's own hidden column.
QString RowKey(const QSqlDatabase& db);
inline const QString ServerRowKey = QStringLiteral("o4rowkey");
// The server's transaction-level advisory locks of the program: creating the
// schema of a new database, choosing a new project id, and (with the project's
// id as the second key) choosing a new object id of a project.
inline constexpr int SchemaLock = 7101;
inline constexpr int ProjectIdLock = 7102;
inline constexpr int ObjectIdLock = 7103;
// On the server, takes the advisory lock Key (with Second, when given) until
// the transaction ends; the embedded engine's transactions hold its write
// lock from their start.
void LockForTransaction(const QSqlDatabase& db, int key);
void LockForTransaction(const QSqlDatabase& db, int key, int second);

// True for a result column that only carries the hidden key (select *).
bool IsHiddenColumn(const QSqlDatabase& db, const QString& name);
// A result column's name as the catalogue spells it (the server folds
// unquoted names to lower case); other names as given.
QString ResultColumnName(const QSqlDatabase& db, const QString& name);

// An insert statement that gives the new row's key, and that key once it ran.
QString InsertReturningKey(const QSqlDatabase& db, const QString& insertSql);
qint64 InsertedKey(const QSqlDatabase& db, QSqlQuery& q);

// The engine's text for an error (driver text, then database text).
QString Message(const QSqlError& e);
// The error to raise for E: its text and the server's SQLSTATE.
EDatabaseError Failure(const QSqlError& e);
// True for a SQLSTATE by which the server ended the session (shut down,
// restarted, the session terminated): the server rolls back what it ran.
bool EndedByServer(const QString& code);

// Prepares Sql on Db; raises with the engine's message when refused.
QSqlQuery Prepare(const QSqlDatabase& db, const QString& sql);
// Executes a prepared query; raises with the engine's message when refused.
void Exec(QSqlQuery& q);
// Runs a statement without parameters unprepared: the server prepares no
// DDL. Raises with the engine's message when refused.
QSqlQuery ExecDirect(const QSqlDatabase& db, const QString& sql);

// A value bound for a column: Booleans as 0 / 1, integers as 32-bit.
QVariant ToStorage(const TColumnDef& column, const QVariant& value);
// A value read from the engine, converted to the column's type; null stays null.
QVariant FromStorage(const TColumnDef& column, const QVariant& value);

// Before the first embedded connection: the engine's large blocks (the record
// of a grid blob being written, some megabytes) are taken on huge pages, so
// building them faults a few times instead of thousands. Without effect once
// the engine runs.
void PrepareEmbeddedEngine();

// Reads the blob in Column of the embedded engine's row RowId straight into
// one buffer (no copy through the statement's result and the driver). False,
// with Value untouched, when the connection is not the embedded engine's, the
// value is no blob or is shorter than MinBytes, or the read failed: the caller
// then reads it by a query.
bool ReadEmbeddedBlob(const QSqlDatabase& db, const QString& table, const QString& column, qint64 rowId,
                      qint64 minBytes, QByteArray& value);

// Whether the database holds an index of that name (the server folds it to lower case).
bool IndexExists(const QSqlDatabase& db, const QString& name);

// Inside a transaction of Db: raises EDatabaseError, saying the project is
// gone, unless tblMain holds the project Tid; on the server its row is then
// held until the transaction ends, so that a delete of it waits.
void CheckProjectExists(const QSqlDatabase& db, const QVariant& tid);

// Inserts one row of Values (column name -> value); unset columns take their defaults.
void InsertRow(const QSqlDatabase& db, const TTableDef& table, const QVariantMap& values);

} // namespace o4db::engine
