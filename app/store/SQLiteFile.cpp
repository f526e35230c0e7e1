/*
 * Implements the thin SQLite layer declared in SQLiteFile.h. A TSQLiteDatabase owns one connection
 * and, for read-only files, switches on SQLite's defences and a per-value length limit.
 * TSQLiteStatement prepares one statement, binds values and steps it, turning every non-OK code
 * into ESQLiteError. TSQLiteTable wraps a statement and reads its first row at construction. Each
 * later row is fetched only by Next, and its bytes are charged to the owning database's read
 * budget, so all tables of one file draw from one shared total. Field readers convert values
 * strictly and raise rather than guess.
 */
#include "app/store/SQLiteFile.h"

#include "common/GridBlob.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace o4sqlite {

namespace {

// Largest value a project file may hand us: well above the blob of the
// largest grid, so a file with a larger grid is refused for its sizes, with
// a message that says so, rather than as a value that cannot be read.
constexpr int64_t MaxValueGridPoints = int64_t(1) << 26;
// Fails the build if the grid maximum ever reaches this limit, so an oversized grid is still
// refused by its size and not by an unreadable value.
static_assert(MaxValueGridPoints > o4::GridMaxPoints);
constexpr int MaxValueBytes = int(MaxValueGridPoints * o4::GridBlobPointSize);
// sqlite3_limit takes an int, so the byte product must fit before the cast to int above.
static_assert(MaxValueGridPoints * o4::GridBlobPointSize <= std::numeric_limits<int>::max());

// All values of one file together: the largest grid and some millions of rows.
constexpr qint64 MaxReadBytes = qint64(2) * 1024 * 1024 * 1024;

QString ErrorText(sqlite3* db, int rc)
{
    // When open fails before a handle exists, there is no handle to ask, so the generic text for
    // the code is used instead.
    if (db) return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// A number kept as text, as files edited by hand or filled from CSV hold them
// ("2.5" in a column without a declared type): the text when it is wholly one
// finite number, blanks around it allowed.
std::optional<double> TextNumber(sqlite3_stmt* s, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    const QByteArray text = QByteArray(p, sqlite3_column_bytes(s, column)).trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Results that parse but are not finite are refused too.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

TSQLiteDatabase::TSQLiteDatabase(const QString& fileName, bool write) : m_readBudget(MaxReadBytes)
{
    const QByteArray name = QFile::encodeName(fileName);
    const int flags = write ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    // NOMUTEX means this connection must not be used by two threads at once.
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 can hand back a handle even on failure. The message is read from it first,
    // and then it is closed.
    if (rc != SQLITE_OK) {
        const QString msg = ErrorText(m_db, rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw ESQLiteError(QStringLiteral("Cannot open %1: %2").arg(fileName, msg));
    }
    // Codes that reach ErrorText are the finer extended ones.
    sqlite3_extended_result_codes(m_db, 1);
    if (!write) {
        // The file comes from outside: no schema code runs, and damaged pages are caught early.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        // Any string or blob longer than MaxValueBytes now fails its statement instead of being
        // loaded.
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, MaxValueBytes);
        try {
            ExecSQL(QStringLiteral("PRAGMA cell_size_check=ON;"));
        } catch (...) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw;
        }
    }
    try {
        // Runs in both modes and is closed the same way on failure.
        ExecSQL(QStringLiteral("PRAGMA SYNCHRONOUS=NORMAL;"));
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

// sqlite3_close_v2 on a null handle does nothing, so a failed open leaves nothing to release.
TSQLiteDatabase::~TSQLiteDatabase() { sqlite3_close_v2(m_db); }

void TSQLiteDatabase::ChargeRead(qint64 bytes)
{
    // Once exceeded, the budget drops to 0, so every later non-empty read raises as well. For
    // example, budget 100, charge 60 leaves 40; charging 50 then raises.
    if (bytes > m_readBudget) {
        m_readBudget = 0;
        throw ESQLiteError(QStringLiteral("The file holds more data than a project file can"));
    }
    m_readBudget -= bytes;
}

QString TSQLiteDatabase::LastMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

void TSQLiteDatabase::ExecSQL(const QString& sql)
{
    // Only the first statement of the text is prepared, and any rows it yields are discarded.
    TSQLiteStatement st(*this, sql);
    while (st.Step()) {
    }
}

bool TSQLiteDatabase::TableExists(const QString& name)
{
    // The name is bound, not spliced into the SQL; NOCASE matches SQLite's own case-insensitive
    // table names.
    TSQLiteStatement st(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? "
                                              "COLLATE NOCASE"));
    st.BindText(1, name);
    return st.Step();
}

void TSQLiteDatabase::CheckReadable()
{
    TSQLiteStatement st(*this, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // Opening does not read the file; this first query does, so a file that is not a database
    // raises here.
    st.Step();
}

TSQLiteStatement::TSQLiteStatement(TSQLiteDatabase& db, const QString& sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &m_stmt, &tail);
    // Preparation can succeed with no statement when the text is empty or only comments; both
    // cases raise.
    if (rc != SQLITE_OK || !m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw ESQLiteError(rc != SQLITE_OK ? ErrorText(db.Handle(), rc)
                                           : QStringLiteral("Empty statement: %1").arg(sql));
    }
}

TSQLiteStatement::~TSQLiteStatement() { sqlite3_finalize(m_stmt); }

void TSQLiteStatement::Check(int rc)
{
    if (rc != SQLITE_OK) throw ESQLiteError(ErrorText(m_db.Handle(), rc));
}

void TSQLiteStatement::BindInteger(int index, qint64 value) { Check(sqlite3_bind_int64(m_stmt, index, value)); }
void TSQLiteStatement::BindDouble(int index, double value) { Check(sqlite3_bind_double(m_stmt, index, value)); }
void TSQLiteStatement::BindNull(int index) { Check(sqlite3_bind_null(m_stmt, index)); }

void TSQLiteStatement::BindText(int index, const QString& value)
{
    const QByteArray text = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array is freed on return.
    Check(sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
}

void TSQLiteStatement::BindBlob(int index, const QByteArray& value)
{
    // A zero-length blob rather than a null pointer, which would bind NULL instead of an empty
    // blob.
    if (value.isEmpty()) Check(sqlite3_bind_zeroblob(m_stmt, index, 0));
    else Check(sqlite3_bind_blob64(m_stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
}

bool TSQLiteStatement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code, such as busy, corrupt or too big, raises.
    throw ESQLiteError(ErrorText(m_db.Handle(), rc));
}

void TSQLiteStatement::ExecAndReset()
{
    while (Step()) {
    }
    // Reset lets the statement run again. Clearing bindings means a parameter left unbound next
    // time reads as NULL, not the old value.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// ---------------------------------------------------------------------------

TSQLiteTable::TSQLiteTable(TSQLiteDatabase& db, const QString& sql) : m_db(db), m_st(db, sql)
{
    sqlite3_stmt* s = m_st.Handle();
    const int n = sqlite3_column_count(s);
    for (int i = 0; i < n; ++i) m_names.push_back(QString::fromUtf8(sqlite3_column_name(s, i)));
    // Reading the first row here means Eof is already valid right after construction.
    Step();
}

void TSQLiteTable::Step()
{
    m_eof = !m_st.Step();
    if (m_eof) return;
    sqlite3_stmt* s = m_st.Handle();
    qint64 bytes = 0;
    for (int i = 0; i < ColumnCount(); ++i) {
        const int type = sqlite3_column_type(s, i);
        // NULLs and numbers count 8 each. A row of an integer, a NULL and 10 bytes of text charges
        // 8+8+10 = 26.
        bytes += type == SQLITE_TEXT || type == SQLITE_BLOB ? sqlite3_column_bytes(s, i) : 8;
    }
    // Charged after the row is fetched, so an over-budget row raises before any field of it is
    // read.
    m_db.ChargeRead(bytes);
}

void TSQLiteTable::Next()
{
    if (!m_eof) Step();
}

int TSQLiteTable::FieldIndex(const QString& name) const
{
    // With duplicate column names, the first one wins.
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

int TSQLiteTable::Type(int column) const
{
    // Guards the sqlite3 column calls, which have no defined result without a current row.
    if (Eof()) throw ESQLiteError(QStringLiteral("No current row"));
    if (column < 0 || column >= ColumnCount()) throw ESQLiteError(QStringLiteral("Column index %1 out of range").arg(column));
    return sqlite3_column_type(m_st.Handle(), column);
}

bool TSQLiteTable::FieldIsNull(int column) const { return Type(column) == SQLITE_NULL; }

qint32 TSQLiteTable::FieldAsInteger(int column) const
{
    const int type = Type(column);
    if (type == SQLITE_NULL) return 0;
    if (type == SQLITE_INTEGER) {
        const qint64 x = sqlite3_column_int64(m_st.Handle(), column);
        // An integer outside 32 bits, such as 3000000000, falls through to the raise below.
        if (x >= std::numeric_limits<qint32>::min() && x <= std::numeric_limits<qint32>::max()) return qint32(x);
    } else if (type == SQLITE_FLOAT || type == SQLITE_TEXT) {
        const std::optional<double> d =
            type == SQLITE_FLOAT ? sqlite3_column_double(m_st.Handle(), column) : TextNumber(m_st.Handle(), column);
        // 2.0 and the text " 7 " read as 2 and 7; 2.5 or "abc" raise, and a blob always raises.
        if (d && std::isfinite(*d) && *d == std::trunc(*d) && *d >= std::numeric_limits<qint32>::min() &&
            *d <= std::numeric_limits<qint32>::max())
            return qint32(*d);
    }
    throw ESQLiteError(QStringLiteral("Column '%1' does not hold a 32-bit integer").arg(ColumnName(column)));
}

bool TSQLiteTable::FieldAsBoolean(int column) const
{
    const int type = Type(column);
    if (type == SQLITE_NULL) return false;
    if (type == SQLITE_INTEGER) return sqlite3_column_int64(m_st.Handle(), column) != 0;
    if (type == SQLITE_FLOAT) return sqlite3_column_double(m_st.Handle(), column) != 0.0;
    if (type == SQLITE_TEXT)
        if (const std::optional<double> d = TextNumber(m_st.Handle(), column)) return *d != 0.0;
    throw ESQLiteError(QStringLiteral("Column '%1' does not hold a Boolean").arg(ColumnName(column)));
}

double TSQLiteTable::FieldAsDouble(int column) const
{
    const int type = Type(column);
    if (type == SQLITE_NULL) return 0.0;
    if (type == SQLITE_INTEGER) return double(sqlite3_column_int64(m_st.Handle(), column));
    if (type == SQLITE_FLOAT) return sqlite3_column_double(m_st.Handle(), column);
    if (type == SQLITE_TEXT)
        if (const std::optional<double> d = TextNumber(m_st.Handle(), column)) return *d;
    throw ESQLiteError(QStringLiteral("Column '%1' does not hold a number").arg(ColumnName(column)));
}

QString TSQLiteTable::FieldAsString(int column) const
{
    const int type = Type(column);
    if (type == SQLITE_NULL) return QString();
    if (type == SQLITE_BLOB) throw ESQLiteError(QStringLiteral("Column '%1' does not hold text").arg(ColumnName(column)));
    sqlite3_stmt* s = m_st.Handle();
    if (type == SQLITE_INTEGER) return QString::number(sqlite3_column_int64(s, column));
    // 0.1 becomes "0.1" rather than a long expansion, since the shortest digits that read back the
    // same are used.
    if (type == SQLITE_FLOAT) return QString::number(sqlite3_column_double(s, column), 'g', QLocale::FloatingPointShortest);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // The byte count is passed, so text with an embedded NUL is kept whole.
    return QString::fromUtf8(p, sqlite3_column_bytes(s, column));
}

QByteArray TSQLiteTable::FieldAsBlob(int column) const
{
    const int type = Type(column);
    if (type == SQLITE_NULL) return QByteArray();
    if (type != SQLITE_BLOB) throw ESQLiteError(QStringLiteral("Column '%1' does not hold a blob").arg(ColumnName(column)));
    sqlite3_stmt* s = m_st.Handle();
    const void* p = sqlite3_column_blob(s, column);
    const int bytes = sqlite3_column_bytes(s, column);
    // SQLite returns a null pointer for a zero-length blob; QByteArray("") keeps it non-null, so
    // callers can tell an empty blob from a NULL one with isNull.
    return p ? QByteArray(static_cast<const char*>(p), bytes) : QByteArray("");
}

} // namespace o4sqlite
