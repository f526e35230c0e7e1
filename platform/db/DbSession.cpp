#include "platform/db/DbSession.h"
#include "common/DelphiMath.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "platform/db/DbEngine.h"
#include "platform/db/DbSchema.h"
#include "platform/db/DbServer.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>

namespace o4db {

namespace {

const QString AliasSection = QStringLiteral("Aliases");

// Beside the programs, which the launcher may write as root: a link, pipe or
// device there is neither read nor written through.
o4::TIniFile AliasStore() { return o4::TIniFile(AliasStoreFileName(), o4::TIniFile::TAccess::PlainFileOnly); }

// Sessions alive now, newest first. Plain pointers with constant
// initialisation, so the list itself is never destroyed before a late
// application object runs its post-routines.
TffSession* g_liveSessions = nullptr;
// Whether the post-routine is registered with the current application object;
// Qt empties its list when it runs them, so the next application needs it again.
bool g_closeRegistered = false;

void CloseLiveSessionsAtExit()
{
    g_closeRegistered = false;
    CloseLiveSessions();
}

void RegisterCloseAtExit()
{
    if (g_closeRegistered || !QCoreApplication::instance()) return;
    qAddPostRoutine(CloseLiveSessionsAtExit);
    g_closeRegistered = true;
}

} // namespace

void CloseLiveSessions()
{
    for (TffSession* s = g_liveSessions; s; s = s->m_nextLive) s->Close();
}

void EnsureDefaultAlias()
{
    o4::TIniFile ini = AliasStore();
    if (ini.ValueExists(AliasSection, DefaultAlias)) return;
    QDir().mkpath(o4::ProgramDir() + DefaultAliasFolder);
    // Relative, so that a copied or moved program folder uses its own database.
    if (!ini.WriteString(AliasSection, DefaultAlias, DefaultAliasFolder))
        throw EDatabaseError(QStringLiteral("Cannot write the alias store %1").arg(AliasStoreFileName()));
}

QString AliasStoreFileName() { return o4::ProgramDir() + QStringLiteral("aliases.ini"); }

QStringList AliasNames()
{
    return AliasStore().ReadSection(AliasSection);
}

QString AliasPath(const QString& alias)
{
    return AliasStore().ReadString(AliasSection, alias, QString());
}

bool AddAlias(const QString& alias, const QString& path)
{
    o4::TIniFile ini = AliasStore();
    return ini.WriteString(AliasSection, alias, path);
}

bool DeleteAlias(const QString& alias)
{
    o4::TIniFile ini = AliasStore();
    return ini.DeleteKey(AliasSection, alias);
}

QString AliasFolder(const QString& alias)
{
    if (alias.compare(DefaultAlias, Qt::CaseInsensitive) == 0) EnsureDefaultAlias();
    const QString stored = AliasPath(alias);
    if (stored.isEmpty()) throw EDatabaseError(QStringLiteral("Alias '%1' not found").arg(alias));
    QString folder = o4::NormalizeFolder(stored);
    if (QFileInfo(folder).isRelative()) folder = o4::ProgramDir() + folder;
    return folder;
}

// ---------------------------------------------------------------------------

TffDatabase::TffDatabase(const QString& alias) : m_alias(alias)
{
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("o4db_%1_%2").arg(alias).arg(++counter);
}

TffDatabase::~TffDatabase() { Close(); }

QString TffDatabase::FileName() const { return AliasFolder(m_alias) + m_alias.toLower() + QStringLiteral(".db"); }

void TffDatabase::SetTimeOut(int ms)
{
    if (ms < 0) throw EDatabaseError(QStringLiteral("Invalid time-out %1").arg(ms));
    m_timeOut = ms;
    if (m_open && !m_inTransaction) {
        Close();
        Open();
    }
}

void TffDatabase::Open()
{
    if (m_open) return;
    const bool server = ConfiguredEngine() == TEngineKind::Server;
    const bool existed = server ? !engine::OpenServer(m_connectionName, m_alias, m_timeOut) : OpenEmbedded();
    m_open = true;
    RegisterCloseAtExit();
    // A new database gets its tables and the template project in one step.
    try {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (!db.transaction()) throw EDatabaseError(engine::Message(db.lastError()));
        try {
            const bool newMain = CreateSchema(db);
            if (newMain) InsertTemplateProject(db);
            if (!db.commit()) throw EDatabaseError(engine::Message(db.lastError()));
            m_created = !existed || newMain;
        } catch (...) {
            db.rollback();
            throw;
        }
    } catch (...) {
        Close();
        throw;
    }
}

bool TffDatabase::OpenEmbedded()
{
    const QString folder = AliasFolder(m_alias);
    if (!QFileInfo(folder).isDir())
        throw EDatabaseError(QStringLiteral("Database directory %1 does not exist").arg(folder));
    const QString file = FileName();
    const bool existed = QFileInfo::exists(file);
    QString setupError;
    engine::PrepareEmbeddedEngine();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_timeOut));
        if (!db.open()) {
            const QString msg = engine::Message(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw EDatabaseError(msg);
        }
        // Each statement of the program commits on its own; a write-ahead log
        // keeps those commits cheap and lets readers work beside a writer.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(pragma))) {
                setupError = engine::Message(q.lastError());
                break;
            }
        }
    }
    if (!setupError.isEmpty()) {
        m_open = true;
        Close();
        throw EDatabaseError(setupError);
    }
    return existed;
}

void TffDatabase::Close()
{
    if (!m_open) return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (m_inTransaction) db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
    m_inTransaction = false;
}

QSqlDatabase TffDatabase::Connection()
{
    Open();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // A server that went away and came back: a new connection, but never in
    // the middle of a transaction, whose failure its operation reports.
    if (!m_inTransaction && engine::ServerConnectionLost(db)) {
        db = QSqlDatabase(); // no handle of the old connection outlives it
        Close();
        Open();
        db = QSqlDatabase::database(m_connectionName, false);
    }
    return db;
}

bool TffDatabase::RetryAfter(const EDatabaseError& e, bool reads)
{
    if (!m_open || m_inTransaction) return false;
    if (!engine::ServerConnectionLost(QSqlDatabase::database(m_connectionName, false))) return false;
    if (!reads && !engine::EndedByServer(e.Code())) return false;
    qWarning("The database connection was lost (%s); connecting anew", e.what());
    return true;
}

void TffDatabase::StartTransaction()
{
    if (m_inTransaction) throw EDatabaseError(QStringLiteral("A transaction is already active"));
    QSqlDatabase db = Connection();
    if (engine::IsServer(db)) {
        if (!db.transaction()) throw EDatabaseError(engine::Message(db.lastError()));
    } else {
        // The write lock from the start: a transaction that read first and
        // wrote later would act on what another program has changed since.
        engine::ExecDirect(db, QStringLiteral("BEGIN IMMEDIATE"));
    }
    m_inTransaction = true;
}

void TffDatabase::Commit()
{
    if (!m_inTransaction) throw EDatabaseError(QStringLiteral("No transaction is active"));
    QSqlDatabase db = Connection();
    if (!db.commit()) throw EDatabaseError(engine::Message(db.lastError()));
    m_inTransaction = false;
}

void TffDatabase::Rollback()
{
    if (!m_inTransaction) return;
    QSqlDatabase db = Connection();
    m_inTransaction = false;
    if (!db.rollback()) throw EDatabaseError(engine::Message(db.lastError()));
}

// ---------------------------------------------------------------------------

TffSession::TffSession() : m_nextLive(g_liveSessions) { g_liveSessions = this; }

TffSession::~TffSession()
{
    for (TffSession** link = &g_liveSessions; *link; link = &(*link)->m_nextLive)
        if (*link == this) {
            *link = m_nextLive;
            break;
        }
}

TffDatabase& TffSession::Database(const QString& alias)
{
    const QString key = alias.toLower();
    auto it = m_databases.find(key);
    if (it == m_databases.end()) {
        it = m_databases.emplace(key, std::make_unique<TffDatabase>(alias)).first;
        it->second->SetTimeOut(m_timeOut);
    }
    return *it->second;
}

void TffSession::Close()
{
    for (auto& [name, db] : m_databases) db->Close();
}

void TffSession::SetTimeOut(int ms)
{
    m_timeOut = ms;
    for (auto& [name, db] : m_databases) db->SetTimeOut(ms);
}

TffSession& Session()
{
    static TffSession session;
    return session;
}

// ---------------------------------------------------------------------------

TffTransaction::TffTransaction(TffDatabase& db) : m_db(db) { m_db.StartTransaction(); }

TffTransaction::~TffTransaction()
{
    if (m_done) return;
    try {
        m_db.Rollback();
    } catch (const EDatabaseError&) {
        // Nothing more can be done while unwinding.
    }
}

void TffTransaction::Commit()
{
    m_db.Commit();
    m_done = true;
}

// ---------------------------------------------------------------------------

void LockProjectIds(TffDatabase& db)
{
    if (!db.InTransaction()) throw EDatabaseError(QStringLiteral("A new project id needs an active transaction"));
    engine::LockForTransaction(db.Connection(), engine::ProjectIdLock);
}

void LockProject(int tid, TffDatabase& db)
{
    // The embedded engine's transactions hold its write lock from their start.
    if (!db.InTransaction()) return;
    const QSqlDatabase connection = db.Connection();
    if (!engine::IsServer(connection)) return;
    QSqlQuery q = engine::Prepare(connection, QStringLiteral("select 1 from tblMain where TID = ? for update"));
    q.addBindValue(tid);
    engine::Exec(q);
}

int NextProjectId(TffDatabase& db)
{
    QSqlQuery q = engine::Prepare(db.Connection(), MaxProjectIdSql);
    engine::Exec(q);
    if (!q.next() || q.value(0).isNull()) return 0;
    return o4::CheckedAdd(int(q.value(0).toLongLong()), 1);
}

} // namespace o4db
