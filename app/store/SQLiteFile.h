#pragma once
// A thin layer over the sqlite3 C API for SQLite project files: one connection
// per file, statements with bound values, and query results read row by row.
// Every failure raises ESQLiteError; names of tables and columns never come
// from the file itself.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace o4sqlite {

class ESQLiteError : public std::runtime_error {
public:
    explicit ESQLiteError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class TSQLiteStatement;

class TSQLiteDatabase {
public:
    // Write opens (creating the file when absent); otherwise the file must
    // exist and is opened read-only with the defences for files of unknown
    // origin. Sets "PRAGMA SYNCHRONOUS=NORMAL;" either way.
    TSQLiteDatabase(const QString& fileName, bool write);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Runs one statement without parameters to its end.
    void ExecSQL(const QString& sql);
    // Whether the file's catalogue holds a table of that name (any case).
    bool TableExists(const QString& name);
    // Checks that the file is a readable SQLite database at all.
    void CheckReadable();

    sqlite3* Handle() const { return m_db; }
    QString LastMessage() const;

    // Bytes of values all queries of a read-only file may still hand us
    // together (each value counts its length, a number 8); beyond it a read
    // raises, so that no file can keep a reader busy or fill memory.
    qint64 ReadBudget() const { return m_readBudget; }
    void SetReadBudget(qint64 bytes) { m_readBudget = bytes; }
    void ChargeRead(qint64 bytes);

private:
    sqlite3* m_db = nullptr;
    qint64 m_readBudget;
};

class TSQLiteStatement {
public:
    TSQLiteStatement(TSQLiteDatabase& db, const QString& sql);
    ~TSQLiteStatement();
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    // Parameters are 1-based.
    void BindInteger(int index, qint64 value);
    void BindDouble(int index, double value);
    void BindText(int index, const QString& value);
    void BindBlob(int index, const QByteArray& value); // an empty array binds a zero-length blob
    void BindNull(int index);
    // Steps once: true while a row is available.
    bool Step();
    // Runs the statement to its end and resets it for the next bindings.
    void ExecAndReset();

    sqlite3_stmt* Handle() const { return m_stmt; }

private:
    void Check(int rc);
    TSQLiteDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// The rows of a query, read one at a time: only the current row is held. The
// first row is read on construction.
class TSQLiteTable {
public:
    TSQLiteTable(TSQLiteDatabase& db, const QString& sql);

    int ColumnCount() const { return int(m_names.size()); }
    bool Eof() const { return m_eof; }
    void Next();
    // Column index of a name, ignoring case; -1 when missing.
    int FieldIndex(const QString& name) const;
    const QString& ColumnName(int column) const { return m_names[size_t(column)]; }

    // Values of the current row. A NULL reads as 0, 0.0, empty text or an
    // empty blob; a value of another storage class raises.
    qint32 FieldAsInteger(int column) const;
    bool FieldAsBoolean(int column) const; // any non-zero number is true
    double FieldAsDouble(int column) const;
    QString FieldAsString(int column) const;
    QByteArray FieldAsBlob(int column) const;
    bool FieldIsNull(int column) const;

private:
    int Type(int column) const;
    void Step();
    TSQLiteDatabase& m_db;
    TSQLiteStatement m_st;
    std::vector<QString> m_names;
    bool m_eof = true;
};

} // namespace o4sqlite
