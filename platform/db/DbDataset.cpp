// The cursor every dataset shares: open and close, moving between rows,
// the row editing (append, edit, post, cancel, delete), locate, fields by
// name, data links and master-detail notice; and the copy of a row's fields.
#include "platform/db/DbDataset.h"
#include "platform/db/DbDatasetSupport.h"
#include "platform/db/DbEngine.h"
#include <algorithm>

namespace o4db {

using detail::Fail;
using detail::SplitFields;

namespace {

// Bool counts as a number here, so CompareValues treats true and 1 as equal and false and 0 as
// equal.
bool IsNumberType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Bool: case QMetaType::Float: case QMetaType::Long:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

TDataSet::TDataSet(TffDatabase* database) : m_database(database) {}

TDataSet::~TDataSet()
{
    // The link is removed from both sides: the master forgets this dataset, and each detail's
    // master pointer is cleared, so neither side keeps a pointer to this object after it is gone.
    if (m_master) m_master->RemoveDetail(this);
    for (TDataSet* d : m_details) d->m_master = nullptr;
}

// With no database set, the session's default database is used, and that choice is made again on
// every call.
TffDatabase& TDataSet::Database() const { return m_database ? *m_database : Session().Database(); }

void TDataSet::SetDatabase(TffDatabase* database)
{
    // Changing the database is refused only while the dataset is open; a closed dataset takes any
    // pointer, nullptr included.
    if (Active()) Fail(QStringLiteral("Cannot change the database of an open dataset"));
    m_database = database;
}

void TDataSet::Open()
{
    if (Active()) return;
    // Throughout this file, reads pass true to Retrying and writes (insert, update, delete) pass
    // false.
    std::vector<TColumnDef> defs = Database().Retrying(true, [&] { return ReadFieldDefs(); });
    // The old and new column lists are compared position by position, by name and type.
    bool same = defs.size() == m_fields.size();
    for (size_t i = 0; same && i < defs.size(); ++i)
        same = defs[i].Name == m_fields[i]->FieldName() && defs[i].Type == m_fields[i]->DataType();
    // The field objects are rebuilt only when the columns differ, so TField references that
    // callers hold survive a close and reopen of the same columns.
    if (!same) {
        m_fields.clear();
        m_fieldIndex.clear();
        for (size_t i = 0; i < defs.size(); ++i) {
            m_fields.push_back(std::make_unique<TField>(this, int(i), defs[i]));
            m_fieldIndex.emplace(defs[i].Name.toLower(), int(i));
        }
    }
    // All rows are read into memory at once; later moves only change m_cur.
    m_rows = Database().Retrying(true, [&] { return ReadRows(); });
    m_state = TDataSetState::dsBrowse;
    // The cursor starts on the first row, or at -1 when there are no rows; Bof is always true here
    // and Eof is true only for an empty result.
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_modified = false;
    // The order after opening is StateChange, RecordChange, AfterOpen, then AfterScroll and the
    // details.
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterOpen) AfterOpen(*this);
    DoScrolled();
}

void TDataSet::Close()
{
    if (!Active()) return;
    // BeforeClose runs before anything is cleared, so the handler still sees the rows and the
    // current record.
    if (BeforeClose) BeforeClose(*this);
    m_rows.clear();
    m_buffer = TRow();
    // A pending edit or insert is discarded here, not posted, because Close does not go through
    // CheckBrowseMode.
    m_assigned.clear();
    m_state = TDataSetState::dsInactive;
    m_cur = -1;
    m_bof = m_eof = true;
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    // The detail list is copied first because MasterChanged may add or remove details while the
    // loop runs.
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

static void CheckActive(const TDataSet& ds)
{
    if (!ds.Active()) Fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::First()
{
    CheckActive(*this);
    // A pending edit or insert is posted, or an untouched one is cancelled, before the cursor
    // moves.
    CheckBrowseMode();
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    NotifyLinks(TDataEvent::RecordChange);
    DoScrolled();
}

void TDataSet::Last()
{
    CheckActive(*this);
    CheckBrowseMode();
    // On an empty dataset this gives m_cur -1 with both Bof and Eof true.
    m_cur = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    NotifyLinks(TDataEvent::RecordChange);
    DoScrolled();
}

void TDataSet::Next()
{
    CheckActive(*this);
    CheckBrowseMode();
    if (m_cur + 1 < int(m_rows.size())) {
        ++m_cur;
        m_bof = m_eof = false;
        NotifyLinks(TDataEvent::RecordChange);
        DoScrolled();
    } else {
        // At the last row Next only raises Eof; it sends no link event and runs no AfterScroll.
        m_eof = true;
        if (!m_rows.empty()) m_bof = false;
    }
}

void TDataSet::Prior()
{
    CheckActive(*this);
    CheckBrowseMode();
    if (m_cur > 0) {
        --m_cur;
        m_bof = m_eof = false;
        NotifyLinks(TDataEvent::RecordChange);
        DoScrolled();
    } else {
        // At the first row Prior only raises Bof, with no event and no AfterScroll.
        m_bof = true;
        if (!m_rows.empty()) m_eof = false;
    }
}

int TDataSet::RecNo() const
{
    // RecNo is 0 while inserting or closed; while editing it is the number of the row being
    // edited.
    if (m_state != TDataSetState::dsBrowse && m_state != TDataSetState::dsEdit) return 0;
    return m_cur + 1;
}

void TDataSet::Refresh()
{
    CheckActive(*this);
    CheckBrowseMode();
    // Requery reloads the rows, then RecordChange is sent even if the same row stays current.
    Requery();
    NotifyLinks(TDataEvent::RecordChange);
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

void TDataSet::Requery()
{
    // The key of the current row is remembered so the same record can be found again after the
    // reload.
    const bool had = m_cur >= 0 && m_cur < int(m_rows.size());
    const qint64 key = had ? m_rows[size_t(m_cur)].Key : 0;
    const int old = m_cur;
    m_rows = Database().Retrying(true, [&] { return ReadRows(); });
    // The first fallback is the same position, clamped to the new size: for example, old index 7
    // with 5 rows left gives index 4.
    m_cur = m_rows.empty() ? -1 : std::clamp(old, 0, int(m_rows.size()) - 1);
    // A row with the remembered key overrides the clamped position.
    if (had)
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].Key == key) { m_cur = int(i); break; }
    // Both flags are true only when the reload returned no rows.
    m_bof = m_eof = m_rows.empty();
}

void TDataSet::StartInsert(bool append)
{
    CheckActive(*this);
    CheckCanModify();
    CheckBrowseMode();
    (void)append; // the posted row takes its place in the cursor's order either way
    // The current position is saved so that Cancel can return to it.
    m_savedCur = m_cur;
    m_buffer = TRow();
    // The buffer starts with one null per field and no field marked as assigned; then the subclass
    // may set defaults.
    m_buffer.Values.assign(m_fields.size(), QVariant());
    m_assigned.assign(m_fields.size(), false);
    InitNewRecord(m_buffer, m_assigned);
    m_state = TDataSetState::dsInsert;
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (OnNewRecord) OnNewRecord(*this);
    // Modified is cleared again after OnNewRecord, so defaults from InitNewRecord or that handler
    // do not count as edits, and CheckBrowseMode cancels an insert that the user never touched.
    m_modified = false;
    if (AfterInsert) AfterInsert(*this);
    DoScrolled();
}

void TDataSet::Append() { StartInsert(true); }
void TDataSet::Insert() { StartInsert(false); }

void TDataSet::Edit()
{
    CheckActive(*this);
    // Calling Edit while already editing or inserting does nothing.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) return;
    CheckCanModify();
    // Edit with no current row turns into an insert.
    if (m_rows.empty() || m_cur < 0) {
        StartInsert(false);
        return;
    }
    // The buffer is a copy of the current row; m_assigned records which fields have been set since
    // then.
    m_buffer = m_rows[size_t(m_cur)];
    m_assigned.assign(m_fields.size(), false);
    m_state = TDataSetState::dsEdit;
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
}

void TDataSet::Post()
{
    // Post does nothing outside edit and insert.
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) return;
    if (BeforePost) BeforePost(*this);
    const bool anyAssigned = std::find(m_assigned.begin(), m_assigned.end(), true) != m_assigned.end();
    if (m_state == TDataSetState::dsInsert) {
        // An insert is written even when no field was assigned; the row is then read back by its
        // new key, so values the engine filled in appear in memory.
        const qint64 key = Database().Retrying(false, [&] { return WriteInsert(m_buffer, m_assigned); });
        TRow row = Database().Retrying(true, [&] { return ReadRow(key); });
        row.Key = key;
        PlaceRow(std::move(row));
    } else if (anyAssigned) {
        Database().Retrying(false, [&] { WriteUpdate(m_buffer, m_assigned); });
        TRow row = Database().Retrying(true, [&] { return ReadRow(m_buffer.Key); });
        row.Key = m_buffer.Key;
        // The edited row is taken out and placed again by RowLess, so the cursor follows the row
        // to its new sorted position.
        m_rows.erase(m_rows.begin() + m_cur);
        PlaceRow(std::move(row));
    }
    // Blobs just written need not be read back.
    if (m_cur >= 0) {
        TRow& placed = m_rows[size_t(m_cur)];
        bool all = true;
        bool any = false;
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i]->DataType() != TColumnType::Blob) continue;
            any = true;
            if (m_assigned[i] || m_buffer.BlobsLoaded) placed.Values[i] = m_buffer.Values[i];
            else all = false;
        }
        if (any) placed.BlobsLoaded = all && (anyAssigned || m_buffer.BlobsLoaded);
    }
    m_buffer = TRow();
    m_assigned.clear();
    m_state = TDataSetState::dsBrowse;
    m_modified = false;
    // After a post the cursor is on a real row, so both flags are false.
    m_bof = m_eof = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterPost) AfterPost(*this);
    // The details are refreshed because the master row's values may have changed.
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

void TDataSet::Cancel()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) return;
    const bool wasInsert = m_state == TDataSetState::dsInsert;
    m_buffer = TRow();
    m_assigned.clear();
    m_state = TDataSetState::dsBrowse;
    m_modified = false;
    // After a cancelled insert the cursor goes back to the saved position, clamped in case the row
    // count changed meanwhile.
    if (wasInsert) m_cur = m_rows.empty() ? -1 : std::clamp(m_savedCur, 0, int(m_rows.size()) - 1);
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterCancel) AfterCancel(*this);
    // Only a cancelled insert counts as a scroll; a cancelled edit stays on the same row.
    if (wasInsert) DoScrolled();
}

void TDataSet::Delete()
{
    CheckActive(*this);
    // Deleting while inserting just drops the new row.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    CheckCanModify();
    if (m_rows.empty() || m_cur < 0) Fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // A pending edit is discarded, not posted, before the row is deleted.
    if (m_state == TDataSetState::dsEdit) {
        m_buffer = TRow();
        m_assigned.clear();
        m_state = TDataSetState::dsBrowse;
        m_modified = false;
        NotifyLinks(TDataEvent::StateChange);
    }
    if (BeforeDelete) BeforeDelete(*this);
    // The write happens before the in-memory erase, so if it raises (the base class always does)
    // the row stays in the list.
    Database().Retrying(false, [&] { WriteDelete(m_rows[size_t(m_cur)]); });
    m_rows.erase(m_rows.begin() + m_cur);
    // When the last row is deleted, the cursor moves to the new last row, or to -1 when none are
    // left.
    if (m_cur >= int(m_rows.size())) m_cur = int(m_rows.size()) - 1;
    m_bof = m_eof = m_rows.empty();
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterDelete) AfterDelete(*this);
    DoScrolled();
}

void TDataSet::CheckBrowseMode()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        // The choice depends only on whether SetFieldValue ran since the edit or insert began.
        if (m_modified) Post();
        else Cancel();
    }
}

bool TDataSet::Locate(const QString& fields, const QVariantList& values)
{
    CheckActive(*this);
    CheckBrowseMode();
    const QStringList names = SplitFields(fields);
    // An empty field list, or a field count that differs from the value count, raises.
    if (names.isEmpty() || names.size() != values.size())
        Fail(QStringLiteral("Locate needs one value per field (%1)").arg(fields));
    std::vector<int> idx;
    QVariantList wanted;
    for (int i = 0; i < names.size(); ++i) {
        TField& f = FieldByName(names[i]);
        if (f.DataType() == TColumnType::Blob) Fail(QStringLiteral("Cannot locate on blob field '%1'").arg(f.FieldName()));
        idx.push_back(f.Index());
        // The wanted values go through the same conversion as stored values, so the text "5" finds
        // the integer 5.
        wanted << engine::ToStorage(f.Def(), values[i]);
    }
    // The scan runs in memory from the first row and the first match wins; with no match the
    // cursor, flags and links are left unchanged.
    for (size_t r = 0; r < m_rows.size(); ++r) {
        bool match = true;
        for (size_t k = 0; match && k < idx.size(); ++k)
            match = CompareValues(m_rows[r].Values[size_t(idx[k])], wanted[int(k)]) == 0;
        if (match) {
            m_cur = int(r);
            m_bof = m_eof = false;
            NotifyLinks(TDataEvent::RecordChange);
            DoScrolled();
            return true;
        }
    }
    return false;
}

TField& TDataSet::Fields(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        Fail(QStringLiteral("Field index %1 out of range").arg(index));
    return *m_fields[size_t(index)];
}

TField* TDataSet::FindField(const QString& name) const
{
    // The lookup key is lower-cased on both insert and lookup, so names match regardless of case.
    const auto it = m_fieldIndex.find(name.toLower());
    return it == m_fieldIndex.end() ? nullptr : m_fields[size_t(it->second)].get();
}

TField& TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f) Fail(QStringLiteral("Field '%1' not found").arg(name));
    return *f;
}

QStringList TDataSet::FieldNames() const
{
    QStringList names;
    for (const auto& f : m_fields) names << f->FieldName();
    return names;
}

int TDataSet::AddDataLink(TDataLink link)
{
    // Link ids start at 1 and only grow, so a removed id is never handed out again.
    const int id = m_nextLink++;
    m_links.emplace(id, std::move(link));
    return id;
}

void TDataSet::RemoveDataLink(int id) { m_links.erase(id); }

void TDataSet::NotifyLinks(TDataEvent event, const TField* field)
{
    // A link may remove itself while it runs.
    std::vector<int> ids;
    // The ids are taken first; a link added while the loop runs is not called this time.
    for (const auto& [id, link] : m_links) ids.push_back(id);
    for (int id : ids) {
        auto it = m_links.find(id);
        if (it != m_links.end()) it->second(event, field);
    }
}

void TDataSet::DoScrolled()
{
    if (AfterScroll) AfterScroll(*this);
    // After a scroll every detail refreshes, using a copy of the list so that changes to it during
    // the loop are harmless.
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

const TDataSet::TRow* TDataSet::CurrentRow() const
{
    // While editing or inserting, the current row is the buffer, not the stored row.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) return &m_buffer;
    if (m_state == TDataSetState::dsBrowse && m_cur >= 0 && m_cur < int(m_rows.size())) return &m_rows[size_t(m_cur)];
    return nullptr;
}

QVariant TDataSet::FieldValue(int index) const
{
    const TRow* row = CurrentRow();
    if (!row) return QVariant();
    // Blobs are loaded on first read of any blob field, for the whole row.
    if (!row->BlobsLoaded && m_fields[size_t(index)]->DataType() == TColumnType::Blob) {
        auto* self = const_cast<TDataSet*>(this);
        if (row == &m_buffer) {
            // Keep blobs already set in the edit; fetch the rest.
            TRow fetched;
            fetched.Key = m_buffer.Key;
            fetched.Values = m_buffer.Values;
            // The loaded copy is used so that blobs already assigned in the buffer are not
            // overwritten.
            Database().Retrying(true, [&] { self->LoadBlobs(fetched); });
            for (size_t i = 0; i < m_fields.size(); ++i)
                if (m_fields[i]->DataType() == TColumnType::Blob && !m_assigned[i])
                    m_buffer.Values[i] = fetched.Values[i];
            m_buffer.BlobsLoaded = true;
        } else {
            // In browse state the row pointer is m_rows[m_cur], so the blobs are loaded into the
            // stored row in place.
            Database().Retrying(true, [&] { self->LoadBlobs(m_rows[size_t(m_cur)]); });
        }
    }
    return row->Values[size_t(index)];
}

void TDataSet::SetFieldValue(int index, const QVariant& value)
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        Fail(QStringLiteral("Dataset not in edit or insert mode"));
    const TField& f = *m_fields[size_t(index)];
    if (f.ReadOnly()) Fail(QStringLiteral("Field '%1' cannot be modified").arg(f.FieldName()));
    // The value is converted when it is set; a conversion error raises before the buffer or
    // m_assigned changes.
    m_buffer.Values[size_t(index)] = engine::ToStorage(f.Def(), value);
    m_assigned[size_t(index)] = true;
    m_modified = true;
    // FieldChange passes the field, so a link can tell which column changed.
    NotifyLinks(TDataEvent::FieldChange, &f);
}

void TDataSet::PlaceRow(TRow row)
{
    // upper_bound places the row after any rows equal to it under RowLess; this relies on m_rows
    // being kept in RowLess order.
    auto pos = std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                [this](const TRow& a, const TRow& b) { return RowLess(a, b); });
    m_cur = int(pos - m_rows.begin());
    m_rows.insert(pos, std::move(row));
}

// The base class allows modification, but its write methods below raise, so only subclasses that
// override them can save changes.
void TDataSet::CheckCanModify() const {}

qint64 TDataSet::WriteInsert(const TRow&, const std::vector<bool>&) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
void TDataSet::WriteUpdate(const TRow&, const std::vector<bool>&) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
void TDataSet::WriteDelete(const TRow&) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
TDataSet::TRow TDataSet::ReadRow(qint64) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
void TDataSet::LoadBlobs(TRow& row) { row.BlobsLoaded = true; }
void TDataSet::InitNewRecord(TRow&, std::vector<bool>&) {}
// By default rows are ordered by the engine's row key.
bool TDataSet::RowLess(const TRow& a, const TRow& b) const { return a.Key < b.Key; }

void TDataSet::AddDetail(TDataSet* detail)
{
    // Adding the same detail twice has no effect.
    if (std::find(m_details.begin(), m_details.end(), detail) == m_details.end()) m_details.push_back(detail);
}

void TDataSet::RemoveDetail(TDataSet* detail)
{
    m_details.erase(std::remove(m_details.begin(), m_details.end(), detail), m_details.end());
}

int TDataSet::CompareValues(const QVariant& a, const QVariant& b)
{
    // Null sorts before any value: a null against 5 gives 0 - 1 = -1, and two nulls are equal.
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    if (IsNumberType(a) && IsNumberType(b)) {
        // Numbers compare as 64-bit integers unless one of them is a Double: 3 against 3.5 gives
        // -1, and true against 1 gives 0.
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // If either side is a byte array, both are compared byte by byte.
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Anything else is compared as case-sensitive text, and the result is normalised to -1, 0 or
    // 1.
    const int c = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void CopyFields(const TDataSet& source, TDataSet& dest, const QStringList& except)
{
    for (int i = 0; i < dest.FieldCount(); ++i) {
        TField& f = dest.Fields(i);
        // Field names are matched without regard to case, both in Except and in the lookup into
        // Source.
        if (f.ReadOnly() || except.contains(f.FieldName(), Qt::CaseInsensitive)) continue;
        // A destination field with no source field of the same name keeps its current value.
        if (const TField* s = source.FindField(f.FieldName())) f.SetValue(s->Value());
    }
}

} // namespace o4db
