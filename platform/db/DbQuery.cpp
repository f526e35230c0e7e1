// SQL queries: the statement text with its named parameters, run with the
// values bound, as a read-only dataset or without a result.
#include "platform/db/DbDataset.h"
#include "platform/db/DbDatasetSupport.h"
#include "platform/db/DbEngine.h"
#include <QSqlRecord>

namespace o4db {

using detail::Fail;

TffQuery::TffQuery(TffDatabase* database) : TDataSet(database) {}

TffQuery::TffQuery(const QString& sql, TffDatabase* database) : TDataSet(database) { SetSQL(sql); }

// Collects the named parameters, skipping quoted text and "::" casts. Names are matched without
// regard to case, so ":Id" and ":id" are one parameter, and a parameter keeps the value of an
// earlier one with the same name.
void TffQuery::SetSQL(const QString& sql)
{
    // Changing the text closes any open result first.
    Close();
    m_sql = sql;
    std::vector<TParam> params;
    QChar quote;
    const int n = int(sql.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"') { quote = c; continue; }
        if (c != ':') continue;
        if (i + 1 < n && sql[i + 1] == ':') { ++i; continue; } // a cast, not a parameter
        int j = i + 1;
        // A colon not followed by a letter or underscore, as in ":1", is no parameter.
        if (j >= n || !(sql[j].isLetter() || sql[j] == '_')) continue;
        while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_')) ++j;
        const QString name = sql.mid(i + 1, j - i - 1);
        const bool seen = std::any_of(params.begin(), params.end(),
            [&](const TParam& p) { return p.Name().compare(name, Qt::CaseInsensitive) == 0; });
        if (!seen) {
            TParam p(name);
            for (const TParam& old : m_params)
                if (old.Name().compare(name, Qt::CaseInsensitive) == 0 && old.Assigned()) p.SetValue(old.Value());
            params.push_back(p);
        }
        // The scan resumes after the name; the loop's increment moves past its last character.
        i = j - 1;
    }
    m_params = std::move(params);
}

// Each added line goes through SetSQL, so the assigned parameter values survive.
void TffQuery::SQLAdd(const QString& line) { SetSQL(m_sql.isEmpty() ? line : m_sql + '\n' + line); }

// The digits are appended with no separator, so the text must already end with the space or
// operator before the id.
void TffQuery::AppendId(int id) { SetSQL(m_sql + QString::number(id)); }

TParam& TffQuery::Params(int index)
{
    if (index < 0 || index >= int(m_params.size())) Fail(QStringLiteral("Parameter index %1 out of range").arg(index));
    return m_params[size_t(index)];
}

TParam& TffQuery::ParamByName(const QString& name)
{
    for (TParam& p : m_params)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return p;
    Fail(QStringLiteral("Parameter '%1' not found").arg(name));
}

// A query's result can never be edited, so every modifying call is refused.
void TffQuery::CheckCanModify() const { Fail(QStringLiteral("Cannot modify a read-only dataset")); }

// Every parameter must have a value before the statement runs. Each is bound by name with the
// colon put back in front.
void TffQuery::Run(QSqlQuery& q)
{
    for (const TParam& p : m_params) {
        if (!p.Assigned()) Fail(QStringLiteral("Parameter '%1' has no value").arg(p.Name()));
        q.bindValue(':' + p.Name(), p.Value());
    }
    engine::Exec(q);
}

// The rows affected come back through Database().Retrying, which is given the whole statement to
// run.
void TffQuery::ExecSQL()
{
    Close();
    if (m_sql.trimmed().isEmpty()) Fail(QStringLiteral("No SQL statement given"));
    m_rowsAffected = Database().Retrying(false, [&] {
        // Statements without parameters run unprepared, DDL among them.
        if (m_params.empty()) return engine::ExecDirect(Database().Connection(), m_sql).numRowsAffected();
        QSqlQuery q = engine::Prepare(Database().Connection(), m_sql);
        Run(q);
        return q.numRowsAffected();
    });
}

// Runs the statement, keeps all rows in memory and works out each column's type, so the rows can
// be handed out later by ReadRows.
std::vector<TColumnDef> TffQuery::ReadFieldDefs()
{
    if (m_sql.trimmed().isEmpty()) Fail(QStringLiteral("No SQL statement given"));
    const QSqlDatabase db = Database().Connection();
    QSqlQuery q = engine::Prepare(db, m_sql);
    Run(q);
    // Statements that give no rows cannot open as a dataset.
    if (!q.isSelect()) Fail(QStringLiteral("The statement gives no result rows"));
    const QSqlRecord rec = q.record();
    // The engine's hidden row key is no field of the result.
    std::vector<int> columns;
    for (int i = 0; i < rec.count(); ++i)
        if (!engine::IsHiddenColumn(db, rec.fieldName(i))) columns.push_back(i);
    const int n = int(columns.size());
    std::vector<std::vector<QVariant>> raw;
    while (q.next()) {
        std::vector<QVariant> values;
        values.reserve(size_t(n));
        for (int i : columns) values.push_back(q.value(i));
        raw.push_back(std::move(values));
    }
    std::vector<TColumnDef> defs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TColumnDef& d = defs[size_t(i)];
        d.Name = engine::ResultColumnName(db, rec.fieldName(columns[size_t(i)]));
        // When TypeFromName gives a type for the column's name, that type is kept and the values
        // are not inspected.
        if (TypeFromName(d.Name, d.Type)) continue;
        // A computed column: the type of its values.
        d.Type = TColumnType::Integer;
        for (const auto& row : raw) {
            const QVariant& v = row[size_t(i)];
            if (v.isNull()) continue;
            if (v.typeId() == QMetaType::Double) d.Type = TColumnType::Double;
            else if (v.typeId() == QMetaType::QString) d.Type = TColumnType::Text;
            else if (v.typeId() == QMetaType::QByteArray) d.Type = TColumnType::Blob;
            break;
        }
    }
    m_result.clear();
    for (auto& values : raw) {
        TRow row;
        // Query rows have no hidden key, so each row's key is its position: 0, 1, 2 and so on.
        row.Key = qint64(m_result.size());
        for (int i = 0; i < n; ++i) row.Values.push_back(engine::FromStorage(defs[size_t(i)], values[size_t(i)]));
        m_result.push_back(std::move(row));
    }
    m_resultDefs = defs;
    return defs;
}

// Hands over the cached rows once and empties the cache. When the cache is already empty and the
// dataset is active (a refresh, or a result with no rows), the statement runs again.
std::vector<TDataSet::TRow> TffQuery::ReadRows()
{
    if (m_result.empty() && Active()) ReadFieldDefs(); // a refresh runs the statement again
    std::vector<TRow> rows = std::move(m_result);
    m_result.clear();
    return rows;
}

} // namespace o4db
