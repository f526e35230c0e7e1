// Table cursors: a catalogue table read in index or field order, filtered
// or linked to a master, written row by row; blobs are read when first used
// and, on the server, written apart from the other values.
#include "platform/db/DbDataset.h"
#include "platform/db/DbDatasetSupport.h"
#include "platform/db/DbEngine.h"
#include "platform/db/DbServer.h"
#include <algorithm>

namespace o4db {

using detail::Fail;
using detail::SplitFields;

// An empty name leaves the cursor without a table definition, so TableDef() fails until
// SetTableName() is called.
TffTable::TffTable(const QString& tableName, TffDatabase* database) : TDataSet(database)
{
    if (!tableName.isEmpty()) SetTableName(tableName);
}

TffTable::~TffTable() = default;

void TffTable::SetTableName(const QString& name)
{
    // The definition, blob positions and sort positions below all follow from the table, so they
    // cannot change under rows already read.
    if (Active()) Fail(QStringLiteral("Cannot change the table of an open cursor"));
    // The catalogue's spelling of the name is kept, so the SQL built later uses that spelling
    // whatever case the caller gave.
    m_def = &Catalogue().Table(name);
    m_tableName = m_def->Name;
    m_blobColumns.clear();
    for (size_t i = 0; i < m_def->Columns.size(); ++i)
        if (m_def->Columns[i].Type == TColumnType::Blob) m_blobColumns.push_back(int(i));
    // A filter set before any table was known is kept as text only; it is translated here against
    // the new table's columns.
    if (!m_filter.isEmpty()) m_filterSql = TranslateFilter(*m_def, m_filter);
    // Sort positions are column indexes of the table, so they are rebuilt whenever the table
    // changes.
    UpdateSortColumns();
}

const TTableDef& TffTable::TableDef() const
{
    if (!m_def) Fail(QStringLiteral("No table name given"));
    return *m_def;
}

// Does nothing on a closed cursor. An open one must be out of edit mode before it re-reads its
// rows, and then stands on the first row.
void TffTable::Reopen()
{
    if (!Active()) return;
    CheckBrowseMode();
    Requery();
    First();
}

void TffTable::SetIndexName(const QString& name)
{
    QStringList fields;
    // An empty name clears the index order, so rows come back ordered by the row key alone.
    if (!name.isEmpty()) {
        const TIndexDef* ix = TableDef().FindIndex(name);
        // Fails before any member changes, so an unknown index leaves the current order in place.
        if (!ix) Fail(QStringLiteral("Index '%1' not found in %2").arg(name, m_tableName));
        fields = ix->Fields;
    }
    m_indexName = name;
    m_indexFields = fields;
    UpdateSortColumns();
    Reopen();
}

void TffTable::SetIndexFieldNames(const QString& fields)
{
    const QStringList names = SplitFields(fields);
    QStringList canonical;
    // Each name is replaced by the catalogue's spelling, so that ReadRows and RowLess use the same
    // names.
    for (const QString& n : names) canonical << TableDef().Column(n).Name;
    m_indexName.clear();
    m_indexFields = canonical;
    UpdateSortColumns();
    Reopen();
}

void TffTable::SetFilter(const QString& filter)
{
    // The translation is done before either member is assigned, so an exception from it leaves the
    // old filter and its SQL together.
    TFilterSql sql = m_def ? TranslateFilter(*m_def, filter) : TFilterSql{};
    m_filter = filter;
    m_filterSql = std::move(sql);
    // A filter that is not switched on changes only what is stored; the rows are re-read when
    // Filtered is set.
    if (m_filtered) Reopen();
}

void TffTable::SetFiltered(bool filtered)
{
    if (filtered == m_filtered) return;
    m_filtered = filtered;
    Reopen();
}

void TffTable::SetMasterSource(TDataSet* master)
{
    if (master == this) Fail(QStringLiteral("A dataset cannot be its own master"));
    if (m_master == master) return;
    // The old master stops telling this cursor about its moves before the new one is linked; a
    // null master only unlinks.
    if (m_master) m_master->RemoveDetail(this);
    m_master = master;
    if (m_master) m_master->AddDetail(this);
    MasterChanged();
}

void TffTable::SetMasterFields(const QString& fields)
{
    QStringList canonical;
    for (const QString& n : SplitFields(fields)) canonical << TableDef().Column(n).Name;
    m_masterFields = canonical;
    MasterChanged();
}

// Fails as soon as the master is closed or any linked field is null, and then ReadRows returns no
// rows at all.
bool TffTable::MasterValues(QVariantList& values) const
{
    values.clear();
    if (!m_master->Active()) return false;
    for (const QString& f : m_masterFields) {
        const QVariant v = m_master->FieldByName(f).Value();
        if (v.isNull()) return false;
        values << v;
    }
    return true;
}

void TffTable::MasterChanged()
{
    if (!Active()) return;
    CheckBrowseMode();
    Requery();
    First();
}

QString TffTable::SelectList() const
{
    // The row key comes first and every column follows in catalogue order, with blobs as NULL, so
    // column i is always at query position i + 1. For columns A, B (blob), C the list is "key, A,
    // NULL, C".
    QStringList cols{engine::RowKey(Database().Connection())};
    for (const auto& c : m_def->Columns)
        cols << (c.Type == TColumnType::Blob ? QStringLiteral("NULL") : c.Name);
    return cols.join(QStringLiteral(", "));
}

void TffTable::UpdateSortColumns()
{
    m_sortColumns.clear();
    if (!m_def) return;
    // Positions, not names, are kept so that RowLess needs no lookup for each comparison.
    for (const QString& f : m_indexFields) m_sortColumns.push_back(m_def->ColumnIndex(f));
}

std::vector<TColumnDef> TffTable::ReadFieldDefs()
{
    return TableDef().Columns;
}

namespace {

TDataSet::TRow ReadTableRow(const QSqlQuery& q, const TTableDef& def, bool hasBlobs)
{
    TDataSet::TRow row;
    row.Key = q.value(0).toLongLong();
    row.Values.reserve(def.Columns.size());
    for (size_t i = 0; i < def.Columns.size(); ++i)
        row.Values.push_back(engine::FromStorage(def.Columns[i], q.value(int(i) + 1)));
    row.BlobsLoaded = !hasBlobs;
    return row;
}

} // namespace

std::vector<TDataSet::TRow> TffTable::ReadRows()
{
    const TTableDef& def = TableDef();
    QStringList where;
    QVariantList bound;
    // Master conditions come first and their values are bound in the same order as their '?'
    // marks, followed by the filter's values.
    if (m_master && !m_masterFields.isEmpty()) {
        QVariantList values;
        if (!MasterValues(values)) return {};
        for (int i = 0; i < m_masterFields.size(); ++i) {
            where << m_masterFields[i] + QStringLiteral(" = ?");
            bound << engine::ToStorage(def.Column(m_masterFields[i]), values[i]);
        }
    }
    if (m_filtered && !m_filterSql.Where.isEmpty()) {
        where << '(' + m_filterSql.Where + ')';
        bound << m_filterSql.Values;
    }
    QString sql = QStringLiteral("select ") + SelectList() + QStringLiteral(" from ") + def.Name;
    if (!where.isEmpty()) sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    QStringList order = m_indexFields;
    const QSqlDatabase db = Database().Connection();
    // The row key ends the order, so rows with equal index fields keep a fixed order, the same one
    // RowLess gives.
    order << engine::RowKey(db);
    sql += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));

    QSqlQuery q = engine::Prepare(db, sql);
    for (const QVariant& v : bound) q.addBindValue(v);
    engine::Exec(q);
    std::vector<TRow> rows;
    while (q.next()) rows.push_back(ReadTableRow(q, def, !m_blobColumns.empty()));
    return rows;
}

namespace {

// The server takes blobs apart from the other values: raw bytes, after the
// row's own statement and in the same transaction.
bool BlobApart(const QSqlDatabase& db, const TColumnDef& c)
{
    return c.Type == TColumnType::Blob && engine::IsServer(db);
}

void WriteBlobsApart(const QSqlDatabase& db, const TTableDef& def, const TDataSet::TRow& buffer,
                     const std::vector<bool>& assigned, qint64 key)
{
    for (size_t i = 0; i < def.Columns.size(); ++i)
        if (assigned[i] && BlobApart(db, def.Columns[i]))
            engine::WriteServerBlob(db, def.Name, def.Columns[i].Name, key, buffer.Values[i]);
}

bool AnyBlobApart(const QSqlDatabase& db, const TTableDef& def, const std::vector<bool>& assigned)
{
    for (size_t i = 0; i < def.Columns.size(); ++i)
        if (assigned[i] && BlobApart(db, def.Columns[i])) return true;
    return false;
}

} // namespace

qint64 TffTable::WriteInsert(const TRow& buffer, const std::vector<bool>& assigned)
{
    const TTableDef& def = TableDef();
    const QSqlDatabase db = Database().Connection();
    QStringList names, marks;
    QVariantList bound;
    for (size_t i = 0; i < def.Columns.size(); ++i) {
        // Auto-increment columns are left to the database. On the server, blob columns are written
        // afterwards by WriteBlobsApart, once the key is known.
        if (!assigned[i] || def.Columns[i].AutoInc || BlobApart(db, def.Columns[i])) continue;
        names << def.Columns[i].Name;
        marks << QStringLiteral("?");
        bound << engine::ToStorage(def.Columns[i], buffer.Values[i]);
    }
    const QString sql = names.isEmpty()
        ? QStringLiteral("insert into %1 default values").arg(def.Name)
        : QStringLiteral("insert into %1 (%2) values (%3)")
              .arg(def.Name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // A project's row goes in only while the project is there, checked in
    // the insert's own transaction: another program may have deleted it.
    const int tidColumn = def.Name.compare(QLatin1String("tblMain"), Qt::CaseInsensitive) == 0
        ? -1
        : def.ColumnIndex(QStringLiteral("TID"));
    // A project row is checked only when its TID is assigned and not null. tblMain is excluded
    // because its own rows are the projects.
    const bool ofProject = tidColumn >= 0 && assigned[size_t(tidColumn)] && !buffer.Values[size_t(tidColumn)].isNull();
    std::unique_ptr<TffTransaction> apart;
    // The insert gets its own transaction only when the caller has none and more than one
    // statement must succeed together. If anything throws, the TffTransaction destructor rolls
    // back.
    if ((ofProject || AnyBlobApart(db, def, assigned)) && !Database().InTransaction())
        apart = std::make_unique<TffTransaction>(Database());
    if (ofProject) engine::CheckProjectExists(db, buffer.Values[size_t(tidColumn)]);
    QSqlQuery q = engine::Prepare(db, engine::InsertReturningKey(db, sql));
    for (const QVariant& v : bound) q.addBindValue(v);
    engine::Exec(q);
    const qint64 key = engine::InsertedKey(db, q);
    // The insert's result is released before the blob statements run on the same connection.
    q.finish();
    WriteBlobsApart(db, def, buffer, assigned, key);
    if (apart) apart->Commit();
    return key;
}

void TffTable::WriteUpdate(const TRow& buffer, const std::vector<bool>& assigned)
{
    const TTableDef& def = TableDef();
    const QSqlDatabase db = Database().Connection();
    QStringList sets;
    QVariantList bound;
    for (size_t i = 0; i < def.Columns.size(); ++i) {
        if (!assigned[i] || def.Columns[i].AutoInc || BlobApart(db, def.Columns[i])) continue;
        sets << def.Columns[i].Name + QStringLiteral(" = ?");
        bound << engine::ToStorage(def.Columns[i], buffer.Values[i]);
    }
    const bool blobs = AnyBlobApart(db, def, assigned);
    // When no column was assigned there is nothing to write, and no statement runs.
    if (sets.isEmpty() && !blobs) return;
    std::unique_ptr<TffTransaction> apart;
    // A transaction is opened only when an update statement and blob writes must commit together;
    // a single update needs none.
    if (blobs && !sets.isEmpty() && !Database().InTransaction()) apart = std::make_unique<TffTransaction>(Database());
    if (!sets.isEmpty()) {
        QSqlQuery q = engine::Prepare(db,
            QStringLiteral("update %1 set %2 where %3 = ?").arg(def.Name, sets.join(QStringLiteral(", ")), engine::RowKey(db)));
        for (const QVariant& v : bound) q.addBindValue(v);
        q.addBindValue(buffer.Key);
        engine::Exec(q);
        // No affected row means the key no longer matches a row, because another program has
        // deleted it.
        if (q.numRowsAffected() == 0) Fail(QStringLiteral("Record changed or deleted by another user"));
    }
    WriteBlobsApart(db, def, buffer, assigned, buffer.Key);
    if (apart) apart->Commit();
}

void TffTable::WriteDelete(const TRow& row)
{
    const QSqlDatabase db = Database().Connection();
    QSqlQuery q = engine::Prepare(db,
        QStringLiteral("delete from %1 where %2 = ?").arg(TableDef().Name, engine::RowKey(db)));
    q.addBindValue(row.Key);
    engine::Exec(q);
}

TDataSet::TRow TffTable::ReadRow(qint64 key)
{
    const TTableDef& def = TableDef();
    const QSqlDatabase db = Database().Connection();
    QSqlQuery q = engine::Prepare(db,
        QStringLiteral("select %1 from %2 where %3 = ?").arg(SelectList(), def.Name, engine::RowKey(db)));
    q.addBindValue(key);
    engine::Exec(q);
    // Unlike LoadBlobs, which then leaves the blobs null, a missing row is an error here.
    if (!q.next()) Fail(QStringLiteral("Record not found in %1").arg(def.Name));
    return ReadTableRow(q, def, !m_blobColumns.empty());
}

void TffTable::LoadBlobs(TRow& row)
{
    // A table without blobs has nothing to fetch; the flag is set so the row is not asked again.
    if (m_blobColumns.empty()) { row.BlobsLoaded = true; return; }
    const TTableDef& def = TableDef();
    QStringList cols;
    for (int i : m_blobColumns) cols << def.Columns[size_t(i)].Name;
    const QSqlDatabase db = Database().Connection();
    if (engine::IsServer(db)) {
        QList<QByteArray> blobs;
        // The blobs come back in the order of Cols. When the row is gone, every blob of the row is
        // set to null.
        const bool found = engine::ReadServerBlobs(db, def.Name, cols, row.Key, blobs);
        for (size_t k = 0; k < m_blobColumns.size(); ++k)
            row.Values[size_t(m_blobColumns[k])] = found ? QVariant(blobs[int(k)]) : QVariant();
        row.BlobsLoaded = true;
        return;
    }
    // Large blobs (grids of a few megabytes and more) are read straight into
    // their buffer; the rest by one query.
    constexpr qint64 DirectBytes = qint64(1) << 20;
    std::vector<bool> direct(m_blobColumns.size(), false);
    QStringList rest;
    for (size_t k = 0; k < m_blobColumns.size(); ++k) {
        const size_t i = size_t(m_blobColumns[k]);
        QByteArray bytes;
        // When this returns true, the bytes it read are used; otherwise the column is read by the
        // shared query below.
        direct[k] = engine::ReadEmbeddedBlob(db, def.Name, def.Columns[i].Name, row.Key, DirectBytes, bytes);
        if (direct[k]) row.Values[i] = QVariant(std::move(bytes));
        else rest << def.Columns[i].Name;
    }
    if (!rest.isEmpty()) {
        QSqlQuery q = engine::Prepare(db, QStringLiteral("select %1 from %2 where %3 = ?")
                                              .arg(rest.join(QStringLiteral(", ")), def.Name, engine::RowKey(db)));
        q.addBindValue(row.Key);
        engine::Exec(q);
        const bool found = q.next();
        // Only the columns in Rest are in the query, so At counts them separately from K. If
        // direct is true, false, false, then k = 1 reads position 0 and k = 2 reads position 1.
        int at = 0;
        for (size_t k = 0; k < m_blobColumns.size(); ++k) {
            if (direct[k]) continue;
            const size_t i = size_t(m_blobColumns[k]);
            row.Values[i] = found ? engine::FromStorage(def.Columns[i], q.value(at)) : QVariant();
            ++at;
        }
    }
    row.BlobsLoaded = true;
}

void TffTable::InitNewRecord(TRow& buffer, std::vector<bool>& assigned)
{
    // Only a linked cursor pre-fills anything; the master's current values become the new row's
    // link fields.
    if (!m_master || m_masterFields.isEmpty()) return;
    const TTableDef& def = TableDef();
    for (const QString& f : m_masterFields) {
        const int i = def.ColumnIndex(f);
        buffer.Values[size_t(i)] = m_master->Active() ? engine::ToStorage(def.Columns[size_t(i)],
                                                                          m_master->FieldByName(f).Value())
                                                      : QVariant();
        // Marked as assigned so WriteInsert stores the link fields even when the master was closed
        // and they are null.
        assigned[size_t(i)] = true;
    }
}

bool TffTable::RowLess(const TRow& a, const TRow& b) const
{
    // Sort columns are compared in index order, and the first difference decides.
    for (int i : m_sortColumns) {
        const int c = CompareValues(a.Values[size_t(i)], b.Values[size_t(i)]);
        if (c != 0) return c < 0;
    }
    // Equal sort values fall back to the row key, matching the order by of ReadRows.
    return a.Key < b.Key;
}

} // namespace o4db
