#pragma once
// The automatic session: the alias store beside the programs and one database
// connection per alias, shared by every cursor and query, opened on first use.
#include "platform/db/DbError.h"
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace o4db {

inline const QString DefaultAlias = QStringLiteral("Orovale2");
// The default alias's folder as stored: relative to the program folder.
inline const QString DefaultAliasFolder = QStringLiteral("db");

// Alias store: ProgramDir() + "aliases.ini", section [Aliases], one key per
// alias whose value is the alias folder. Listing and reading change nothing;
// opening the default alias adds it first when the store or its entry is missing.
QString AliasStoreFileName();
// Adds Orovale2 -> "db" (ProgramDir() + "db" created) when it is missing.
void EnsureDefaultAlias();
QStringList AliasNames();
QString AliasPath(const QString& alias);                     // as stored; empty when unknown
bool AddAlias(const QString& alias, const QString& path);    // false when the store cannot be written
bool DeleteAlias(const QString& alias);
// The alias's folder as an absolute path with a closing '/'; a relative stored
// path is taken from the program folder. Raises EDatabaseError when unknown
// (the default alias is added first when missing).
QString AliasFolder(const QString& alias);

class TffDatabase {
public:
    explicit TffDatabase(const QString& alias);
    ~TffDatabase();
    TffDatabase(const TffDatabase&) = delete;
    TffDatabase& operator=(const TffDatabase&) = delete;

    QString AliasName() const { return m_alias; }
    // The database file in the alias folder ("orovale2.db" for Orovale2).
    QString FileName() const;
    // Milliseconds a statement waits for a lock held by another connection.
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int ms);

    // Opens the connection on the configured engine (embedded SQLite or the
    // server); a missing database is created with the schema and the
    // template project. Raises EDatabaseError on failure.
    void Open();
    void Close();
    bool Connected() const { return m_open; }
    bool Created() const { return m_created; } // the last Open created the database
    QSqlDatabase Connection();                 // opens on first use

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }

    // Runs Operation, one read or write of a dataset. When it failed because
    // the server had cut the connection (it stopped or restarted) and it ran
    // in no transaction of the caller's, it runs once more on a new
    // connection, as far as nothing of it can have been committed: a read, or
    // a write in whose session the server ended (which rolls back what it ran).
    template <typename F>
    auto Retrying(bool reads, F&& operation) -> decltype(operation())
    {
        const bool own = !m_inTransaction;
        try {
            return operation();
        } catch (const EDatabaseError& e) {
            if (!own || !RetryAfter(e, reads)) throw;
        }
        return operation();
    }

private:
    bool RetryAfter(const EDatabaseError& e, bool reads);

    bool OpenEmbedded(); // true when the database file was there already

    QString m_alias;
    QString m_connectionName;
    int m_timeOut = 5000;
    bool m_open = false;
    bool m_created = false;
    bool m_inTransaction = false;
};

// Closes the connections of every session alive; it runs when the application
// object is destroyed.
void CloseLiveSessions();

// A session closes its connections when the application object goes (a Qt
// post-routine), but only while it is alive itself: each session is listed
// from construction to destruction, and the routine visits only that list, so
// an application that outlives a session never touches freed memory.
class TffSession {
public:
    TffSession();
    ~TffSession();
    TffSession(const TffSession&) = delete;
    TffSession& operator=(const TffSession&) = delete;

    TffDatabase& Database(const QString& alias = DefaultAlias);
    // Closes every connection (cursors keep their rows but cannot write).
    void Close();
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int ms);
private:
    friend void CloseLiveSessions();
    std::map<QString, std::unique_ptr<TffDatabase>> m_databases;
    int m_timeOut = 5000;
    TffSession* m_nextLive = nullptr;
};

// The automatic session of the program.
TffSession& Session();

// Runs a transaction on a database: rolls back unless Commit() was called.
class TffTransaction {
public:
    explicit TffTransaction(TffDatabase& db = Session().Database());
    ~TffTransaction();
    TffTransaction(const TffTransaction&) = delete;
    TffTransaction& operator=(const TffTransaction&) = delete;
    void Commit();
private:
    TffDatabase& m_db;
    bool m_done = false;
};

// Runs F as writes that belong together on Db (the session's database when
// not given), inside the caller's transaction when it has one, else in one of its own.
template <typename F>
void InTransaction(TffDatabase& db, F&& f) {
    std::optional<TffTransaction> transaction;
    if (!db.InTransaction()) transaction.emplace(db);
    f();
    if (transaction) transaction->Commit();
}
template <typename F>
void InTransaction(F&& f) {
    InTransaction(Session().Database(), std::forward<F>(f));
}

// Next project id: the highest id ever given (MaxProjectIdSql) plus one, 0 for none.
int NextProjectId(TffDatabase& db = Session().Database());
// Inside a transaction of Db: no other program chooses a project id until
// it ends, so the id read after this and the row stored with it go together.
// Raises EDatabaseError outside a transaction.
void LockProjectIds(TffDatabase& db = Session().Database());
// Inside a transaction of Db that deletes project Tid: no other program adds
// a row to that project until it ends, and those waiting then find it gone.
// Outside a transaction it does nothing.
void LockProject(int tid, TffDatabase& db = Session().Database());

} // namespace o4db
