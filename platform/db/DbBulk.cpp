#include "platform/db/DbBulk.h"
#include "platform/db/DbEngine.h"

namespace o4db {

TffInsert::TffInsert(const QString& table, const QStringList& columns, TffDatabase& db)
{
    const TTableDef& def = Catalogue().Table(table);
    QStringList names, marks;
    for (const QString& c : columns) {
        const TColumnDef& col = def.Column(c);
        if (col.AutoInc) throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(col.Name));
        m_columns.push_back(&col);
        names << col.Name;
        // Named marks: binding by name costs less per value than by position.
        m_marks << QStringLiteral(":v%1").arg(m_marks.size());
        marks << m_marks.last();
    }
    if (names.isEmpty()) throw EDatabaseError(QStringLiteral("No columns to insert into %1").arg(def.Name));
    m_query = engine::Prepare(db.Connection(), QStringLiteral("insert into %1 (%2) values (%3)")
                                                   .arg(def.Name, names.join(QStringLiteral(", ")),
                                                        marks.join(QStringLiteral(", "))));
}

void TffInsert::Exec(const QVariantList& values)
{
    if (values.size() != qsizetype(m_columns.size()))
        throw EDatabaseError(QStringLiteral("%1 values for %2 columns").arg(values.size()).arg(m_columns.size()));
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_query.bindValue(m_marks[qsizetype(i)], engine::ToStorage(*m_columns[i], values[qsizetype(i)]));
    engine::Exec(m_query);
}

// ---------------------------------------------------------------------------

int CopyProjectRows(const QString& table, int source, int target, const QStringList& order, bool firstOnly,
                    const QString& condition, TffDatabase& db)
{
    const TTableDef& def = Catalogue().Table(table);
    def.Column(QStringLiteral("TID")); // only project tables
    const QSqlDatabase connection = db.Connection();
    QStringList names{QStringLiteral("TID")}, values{QString::number(target)};
    for (const TColumnDef& c : def.Columns) {
        if (c.AutoInc || c.Name == QLatin1String("TID")) continue;
        names << c.Name;
        values << c.Name;
    }
    QString sql = QStringLiteral("insert into %1 (%2) select %3 from %1 where TID = %4")
                      .arg(def.Name, names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")))
                      .arg(source);
    if (!condition.isEmpty()) sql += QStringLiteral(" and (%1)").arg(condition);
    QStringList by;
    for (const QString& f : order) by << def.Column(f).Name;
    // Rows of equal keys keep the order they were made in.
    by << engine::RowKey(connection);
    sql += QStringLiteral(" order by ") + by.join(QStringLiteral(", "));
    if (firstOnly) sql += QStringLiteral(" limit 1");
    // Ids only, no parameters: one round trip, nothing prepared.
    return engine::ExecDirect(connection, sql).numRowsAffected();
}

const std::vector<TProjectCopyStep>& ProjectCopySteps()
{
    static const std::vector<TProjectCopyStep> steps = {
        {QStringLiteral("tblVegetation"), {QStringLiteral("intVegetationID")}},
        {QStringLiteral("tblTerrainLayer"), {QStringLiteral("intLayerID")}},
        {QStringLiteral("tblTerrainLayerChloro"), {QStringLiteral("intLayerID"), QStringLiteral("intChloroID")}},
        {QStringLiteral("tblTerrainLayerPolygon"), {QStringLiteral("intLayerID"), QStringLiteral("intPolygonID")}},
        {QStringLiteral("tblTerrainLayerPolygonVertex"),
         {QStringLiteral("intLayerID"), QStringLiteral("intPolygonID"), QStringLiteral("intVertex")}},
        {QStringLiteral("tblSurfaceSet"), {}, true},
        {QStringLiteral("tblAtmosphere"), {}, true},
        {QStringLiteral("tblCloud"), {}, true},
        {QStringLiteral("tblWater"), {}, true},
        {QStringLiteral("tblFractal"), {}, true},
        {QStringLiteral("tblFractalLayer"), {QStringLiteral("intSurfaceID")}},
    };
    return steps;
}

// ---------------------------------------------------------------------------

TffSavepoint::TffSavepoint(TffDatabase& db, const QString& name) : m_db(db), m_name(name)
{
    if (!m_db.InTransaction()) throw EDatabaseError(QStringLiteral("A savepoint needs an active transaction"));
    engine::ExecDirect(m_db.Connection(), QStringLiteral("savepoint ") + m_name);
}

TffSavepoint::~TffSavepoint()
{
    if (m_done) return;
    try {
        Rollback();
    } catch (const EDatabaseError&) {
        // The enclosing transaction is rolled back by its own guard.
    }
}

void TffSavepoint::Release()
{
    m_done = true;
    engine::ExecDirect(m_db.Connection(), QStringLiteral("release savepoint ") + m_name);
}

void TffSavepoint::Rollback()
{
    m_done = true;
    if (!m_db.InTransaction()) return;
    engine::ExecDirect(m_db.Connection(), QStringLiteral("rollback to savepoint ") + m_name);
    engine::ExecDirect(m_db.Connection(), QStringLiteral("release savepoint ") + m_name);
}

} // namespace o4db
