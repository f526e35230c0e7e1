/*
 * Helpers for the two back ends of the project database: a server reached through the QPSQL
 * driver, and the embedded SQLite engine. They choose the row-key column, the way to get a new
 * row's key, index lookups and locks for each back end. They turn driver errors into
 * EDatabaseError and convert values between field types and stored form. They also install a
 * custom SQLite allocator and read large blobs directly from the engine. Prepare, Exec and
 * ExecDirect raise on any failure, so callers never check return codes.
 */
#include "platform/db/DbEngine.h"
#include "common/LargeBuffer.h"
#include <QHash>
#include <QSqlDriver>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sqlite3.h>

namespace o4db::engine {

// Any driver other than QPSQL is treated as the embedded engine.
bool IsServer(const QSqlDatabase& db) { return db.driverName() == QLatin1String("QPSQL"); }

QString RowKey(const QSqlDatabase& db) { return IsServer(db) ? ServerRowKey : QStringLiteral("rowid"); }

bool IsHiddenColumn(const QSqlDatabase& db, const QString& name)
{
    // Only the server has a hidden key column; on the embedded engine no column is hidden.
    return IsServer(db) && name.compare(ServerRowKey, Qt::CaseInsensitive) == 0;
}

QString ResultColumnName(const QSqlDatabase& db, const QString& name)
{
    if (!IsServer(db)) return name;
    // Built once, on first use, from the catalogue: a lower-cased name maps to the catalogue's
    // spelling, since the server reports unquoted names in lower case. Names not in the catalogue
    // are returned unchanged.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const auto& t : Catalogue().Tables())
            for (const auto& c : t.Columns) h.insert(c.Name.toLower(), c.Name);
        return h;
    }();
    return names.value(name.toLower(), name);
}

QString InsertReturningKey(const QSqlDatabase& db, const QString& insertSql)
{
    // On the embedded engine the statement is unchanged, and the key comes from lastInsertId
    // instead.
    return IsServer(db) ? insertSql + QStringLiteral(" returning ") + ServerRowKey : insertSql;
}

qint64 InsertedKey(const QSqlDatabase& db, QSqlQuery& q)
{
    // On the server the key is the first column of the first row returned; a missing or null key
    // raises.
    const QVariant id = IsServer(db) ? (q.next() ? q.value(0) : QVariant()) : q.lastInsertId();
    if (!id.isValid() || id.isNull()) throw EDatabaseError(QStringLiteral("The database gave no key for the new row"));
    return id.toLongLong();
}

QString Message(const QSqlError& e)
{
    // libpq ends its texts with a line break, which would split the message.
    const QString driver = e.driverText().trimmed(), database = e.databaseText().trimmed();
    QStringList parts;
    if (!driver.isEmpty()) parts << driver;
    // The database text is left out when it repeats the driver text, so identical texts "x" and
    // "x" give just "x".
    if (!database.isEmpty() && database != driver) parts << database;
    if (parts.isEmpty()) parts << QStringLiteral("Unknown database error");
    return parts.join(QStringLiteral(": "));
}

EDatabaseError Failure(const QSqlError& e) { return EDatabaseError(Message(e), e.nativeErrorCode()); }

// PostgreSQL uses SQLSTATE codes of the 57P group when the server ends a session, for example by
// administrator shutdown.
bool EndedByServer(const QString& code) { return code.startsWith(QLatin1String("57P")); }

QSqlQuery Prepare(const QSqlDatabase& db, const QString& sql)
{
    if (!db.isOpen()) throw EDatabaseError(QStringLiteral("Database is not open"));
    QSqlQuery q(db);
    // Every query is forward-only, so results can be read only once, in order.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw Failure(q.lastError());
    return q;
}

void Exec(QSqlQuery& q)
{
    if (!q.exec()) throw Failure(q.lastError());
}

QSqlQuery ExecDirect(const QSqlDatabase& db, const QString& sql)
{
    if (!db.isOpen()) throw EDatabaseError(QStringLiteral("Database is not open"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw Failure(q.lastError());
    return q;
}

bool IndexExists(const QSqlDatabase& db, const QString& name)
{
    // The name is matched without regard to case on both back ends: lower(?) on the server and
    // collate nocase on the embedded engine.
    QSqlQuery q = Prepare(db, IsServer(db)
        ? QStringLiteral("select 1 from pg_indexes where schemaname = current_schema() and indexname = lower(?)")
        : QStringLiteral("select 1 from sqlite_master where type = 'index' and name = ? collate nocase"));
    q.addBindValue(name);
    Exec(q);
    return q.next();
}

namespace {

QVariant CheckedInt(const QVariant& value, const QString& column)
{
    bool ok = false;
    const qlonglong v = value.toLongLong(&ok);
    // Non-numeric text, or a value outside 32 bits such as 3000000000, raises and names the
    // column.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                                 .arg(value.toString(), column));
    return QVariant(qint32(v));
}

} // namespace

QVariant ToStorage(const TColumnDef& column, const QVariant& value)
{
    if (value.isNull()) return value;
    switch (column.Type) {
    case TColumnType::Integer:
    case TColumnType::Long: return CheckedInt(value, column.Name);
    case TColumnType::Boolean:
        // Boolean values are stored as 0 or 1: a bool maps directly, and anything else is 1 when
        // it reads as a nonzero integer, so "2" gives 1 and "abc" gives 0.
        return QVariant(qint32(value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() != 0));
    case TColumnType::Double: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                                          .arg(value.toString(), column.Name));
        return QVariant(d);
    }
    case TColumnType::Text: {
        // Longer text is cut to the column's size, as the platform's string fields do.
        QString text = value.toString();
        // With Size 5, "abcdefg" becomes "abcde"; if the fifth unit is a high surrogate, the cut
        // happens at 4. A Size of 0 or less means no limit.
        if (column.Size > 0 && text.size() > column.Size) {
            qsizetype n = column.Size;
            if (text[n - 1].isHighSurrogate()) --n; // never half a character
            text.truncate(n);
        }
        return QVariant(text);
    }
    case TColumnType::Blob: return QVariant(value.toByteArray());
    case TColumnType::DateTime: return value;
    }
    return value;
}

QVariant FromStorage(const TColumnDef& column, const QVariant& value)
{
    if (value.isNull()) return QVariant();
    switch (column.Type) {
    case TColumnType::Integer:
    case TColumnType::Long:
    // Integer, Long and Boolean columns all come back as qint32.
    case TColumnType::Boolean: return QVariant(qint32(value.toLongLong()));
    case TColumnType::Double: return QVariant(value.toDouble());
    case TColumnType::Text: return QVariant(value.toString());
    case TColumnType::Blob: return QVariant(value.toByteArray());
    case TColumnType::DateTime: return value;
    }
    return value;
}

namespace {

// The engine's memory: each block carries its size in front; blocks of
// LargeBlock bytes and more start on a huge page and are advised.
constexpr size_t BlockHeader = 16;
constexpr size_t LargeBlock = size_t(4) << 20;
constexpr size_t HugePage = size_t(2) << 20;

void* BlockMalloc(int n)
{
    if (n < 0) return nullptr;
    // The request is rounded up to a multiple of 8 and a 16-byte header is added: n = 13 gives
    // size 16 and 32 bytes in all.
    const size_t size = (size_t(n) + 7) & ~size_t(7);
    const size_t bytes = size + BlockHeader;
    char* p = nullptr;
    if (size >= LargeBlock) {
        // The total is rounded up to whole huge pages, as aligned_alloc needs, so a 4 MiB block
        // plus its header takes 6 MiB.
        const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        p = static_cast<char*>(std::aligned_alloc(HugePage, rounded));
        if (p) o4::AdviseHugePages(p, rounded);
    } else {
        p = static_cast<char*>(std::malloc(bytes));
    }
    if (!p) return nullptr;
    *reinterpret_cast<size_t*>(p) = size;
    return p + BlockHeader;
}

int BlockSize(void* block)
{
    return block ? int(*reinterpret_cast<const size_t*>(static_cast<char*>(block) - BlockHeader)) : 0;
}

void BlockFree(void* block)
{
    // The pointer is moved back over the header before freeing, whichever allocation function gave
    // the block.
    if (block) std::free(static_cast<char*>(block) - BlockHeader);
}

void* BlockRealloc(void* block, int n)
{
    if (!block) return BlockMalloc(n);
    const size_t old = size_t(BlockSize(block));
    const size_t size = (size_t(n) + 7) & ~size_t(7);
    // Plain realloc is used only when both the old and new sizes are below LargeBlock. Otherwise a
    // fresh block is taken, min(old, size) bytes are copied, and the old block is freed, so large
    // blocks keep their huge-page alignment.
    if (old < LargeBlock && size < LargeBlock) {
        char* p = static_cast<char*>(std::realloc(static_cast<char*>(block) - BlockHeader, size + BlockHeader));
        if (!p) return nullptr;
        *reinterpret_cast<size_t*>(p) = size;
        return p + BlockHeader;
    }
    void* moved = BlockMalloc(n);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(old, size));
    BlockFree(block);
    return moved;
}

// This uses the same rounding to 8 as BlockMalloc.
int BlockRoundup(int n) { return (n + 7) & ~7; }
int BlockInit(void*) { return SQLITE_OK; }
void BlockShutdown(void*) {}

// The embedded engine's own handle of a connection; null for the server.
sqlite3* EmbeddedHandle(const QSqlDatabase& db)
{
    if (IsServer(db) || !db.isOpen() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver handle is used only when it really is a sqlite3 pointer; otherwise null is
    // returned.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

void PrepareEmbeddedEngine()
{
    // The lambda runs once per process. The configuration succeeds only before the engine has
    // started, and its result is ignored.
    static const bool prepared = [] {
        static const sqlite3_mem_methods methods{BlockMalloc, BlockFree,  BlockRealloc, BlockSize,
                                                 BlockRoundup, BlockInit, BlockShutdown, nullptr};
        // Refused (SQLITE_MISUSE) once the engine started: its own allocator stays.
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    (void)prepared;
}

bool ReadEmbeddedBlob(const QSqlDatabase& db, const QString& table, const QString& column, qint64 rowId,
                      qint64 minBytes, QByteArray& value)
{
    sqlite3* handle = EmbeddedHandle(db);
    if (!handle) return false;
    {
        // Only a stored blob: text and numbers keep the driver's conversions.
        // The type and length come from the record header, not the content.
        QSqlQuery q = Prepare(db, QStringLiteral("select typeof(%1), length(%1) from %2 where rowid = ?").arg(column, table));
        q.addBindValue(rowId);
        Exec(q);
        // When the value is not a stored blob or is shorter than minBytes, the function returns
        // false and leaves value untouched.
        if (!q.next() || q.value(0).toString() != QLatin1String("blob") || q.value(1).toLongLong() < minBytes)
            return false;
    }
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(handle, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowId, 0, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        return false;
    }
    const int size = sqlite3_blob_bytes(blob);
    bool done = false;
    // The length is checked again on the opened blob handle.
    if (size >= minBytes) {
        QByteArray bytes = o4::NewLargeBuffer(size);
        // value is replaced only after a successful read, so on failure it keeps its earlier
        // content.
        if (sqlite3_blob_read(blob, bytes.data(), size, 0) == SQLITE_OK) {
            value = std::move(bytes);
            done = true;
        }
    }
    sqlite3_blob_close(blob);
    return done;
}

void LockForTransaction(const QSqlDatabase& db, int key)
{
    // On the server the advisory lock lasts until the transaction ends; on the embedded engine
    // this does nothing.
    if (IsServer(db)) ExecDirect(db, QStringLiteral("select pg_advisory_xact_lock(%1)").arg(key));
}

void LockForTransaction(const QSqlDatabase& db, int key, int second)
{
    if (IsServer(db)) ExecDirect(db, QStringLiteral("select pg_advisory_xact_lock(%1, %2)").arg(key).arg(second));
}

void CheckProjectExists(const QSqlDatabase& db, const QVariant& tid)
{
    // On the server, "for share" keeps the project row from being deleted by another session until
    // the transaction ends.
    QSqlQuery q = Prepare(db, IsServer(db) ? QStringLiteral("select 1 from tblMain where TID = ? for share")
                                           : QStringLiteral("select 1 from tblMain where TID = ?"));
    q.addBindValue(tid);
    Exec(q);
    if (!q.next())
        throw EDatabaseError(QStringLiteral("Project %1 is no longer in the database: another user has deleted it")
                                 .arg(tid.toString()));
}

void InsertRow(const QSqlDatabase& db, const TTableDef& table, const QVariantMap& values)
{
    QStringList names, marks;
    QVariantList bound;
    // Columns are written in the map's key order, and each value is converted as SetFieldValue
    // converts field values, then bound by position.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const TColumnDef& c = table.Column(it.key());
        names << c.Name;
        marks << QStringLiteral("?");
        bound << ToStorage(c, it.value());
    }
    QSqlQuery q = Prepare(db, QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(table.Name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (const QVariant& v : bound) q.addBindValue(v);
    Exec(q);
}

} // namespace o4db::engine
