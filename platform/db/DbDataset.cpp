#include "DbDataset.h"
#include "DbEngine.h"
#include "DbServer.h"
#include "DelphiMath.h"
#include <QSqlRecord>
#include <algorithm>

namespace o4db {

namespace {

QStringList SplitFields(const QString& fields)
{
    QStringList out;
    for (const QString& f : fields.split(';', Qt::SkipEmptyParts)) {
        const QString t = f.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

[[noreturn]] void Fail(const QString& message) { throw EDatabaseError(message); }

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

bool ParseBool(const QString& s, bool& value)
{
    const QString t = s.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) { value = true; return true; }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) { value = false; return true; }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok) value = d != 0;
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// TField

bool TField::IsNull() const { return Value().isNull(); }

QVariant TField::Value() const { return m_dataSet->FieldValue(m_index); }

qint32 TField::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull()) return 0;
    switch (m_def.Type) {
    case TColumnType::Double: return o4::Round32(v.toDouble());
    case TColumnType::Text: {
        bool ok = false;
        const int i = v.toString().trimmed().toInt(&ok);
        if (!ok) Fail(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return i;
    }
    case TColumnType::Blob: Fail(QStringLiteral("Field '%1' cannot be read as an integer").arg(FieldName()));
    default: return qint32(v.toLongLong());
    }
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull()) return 0.0;
    switch (m_def.Type) {
    case TColumnType::Text: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok) Fail(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case TColumnType::Blob: Fail(QStringLiteral("Field '%1' cannot be read as a number").arg(FieldName()));
    default: return v.toDouble();
    }
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (v.isNull()) return false;
    if (m_def.Type == TColumnType::Text) {
        bool b = false;
        if (!ParseBool(v.toString(), b)) Fail(QStringLiteral("'%1' is not a valid boolean value").arg(v.toString()));
        return b;
    }
    if (m_def.Type == TColumnType::Blob) Fail(QStringLiteral("Field '%1' cannot be read as a boolean").arg(FieldName()));
    return v.toDouble() != 0.0;
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull()) return QString();
    switch (m_def.Type) {
    case TColumnType::Boolean: return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case TColumnType::Double: return QString::number(v.toDouble(), 'g', 15);
    case TColumnType::Blob: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.isNull()) return QByteArray();
    if (m_def.Type == TColumnType::Blob) return v.toByteArray();
    return AsString().toUtf8();
}

void TField::SetValue(const QVariant& value) { m_dataSet->SetFieldValue(m_index, value); }

void TField::SetAsString(const QString& value)
{
    switch (m_def.Type) {
    case TColumnType::Text: SetValue(QVariant(value)); return;
    case TColumnType::Blob: SetValue(QVariant(value.toUtf8())); return;
    case TColumnType::DateTime: SetValue(QVariant(value)); return;
    default: break;
    }
    const QString t = value.trimmed();
    if (t.isEmpty()) { Clear(); return; }
    if (m_def.Type == TColumnType::Boolean) {
        bool b = false;
        if (!ParseBool(t, b)) Fail(QStringLiteral("'%1' is not a valid boolean value").arg(value));
        SetAsBoolean(b);
    } else if (m_def.Type == TColumnType::Double) {
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok) Fail(QStringLiteral("'%1' is not a valid floating point value").arg(value));
        SetAsFloat(d);
    } else {
        bool ok = false;
        const int i = t.toInt(&ok);
        if (!ok) Fail(QStringLiteral("'%1' is not a valid integer value").arg(value));
        SetAsInteger(i);
    }
}

std::unique_ptr<QBuffer> TField::CreateBlobStream() const
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(AsBytes());
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

void TField::SaveToStream(QIODevice& stream) const
{
    const QByteArray bytes = AsBytes();
    if (stream.write(bytes) != bytes.size())
        Fail(QStringLiteral("Cannot write field '%1' to the stream: %2").arg(FieldName(), stream.errorString()));
}

void TField::LoadFromStream(QIODevice& stream)
{
    if (!stream.isSequential()) stream.seek(0);
    SetAsBytes(stream.readAll());
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(TffDatabase* database) : m_database(database) {}

TDataSet::~TDataSet()
{
    if (m_master) m_master->RemoveDetail(this);
    for (TDataSet* d : m_details) d->m_master = nullptr;
}

TffDatabase& TDataSet::Database() const { return m_database ? *m_database : Session().Database(); }

void TDataSet::SetDatabase(TffDatabase* database)
{
    if (Active()) Fail(QStringLiteral("Cannot change the database of an open dataset"));
    m_database = database;
}

void TDataSet::Open()
{
    if (Active()) return;
    std::vector<TColumnDef> defs = Database().Retrying(true, [&] { return ReadFieldDefs(); });
    bool same = defs.size() == m_fields.size();
    for (size_t i = 0; same && i < defs.size(); ++i)
        same = defs[i].Name == m_fields[i]->FieldName() && defs[i].Type == m_fields[i]->DataType();
    if (!same) {
        m_fields.clear();
        m_fieldIndex.clear();
        for (size_t i = 0; i < defs.size(); ++i) {
            m_fields.push_back(std::make_unique<TField>(this, int(i), defs[i]));
            m_fieldIndex.emplace(defs[i].Name.toLower(), int(i));
        }
    }
    m_rows = Database().Retrying(true, [&] { return ReadRows(); });
    m_state = TDataSetState::dsBrowse;
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterOpen) AfterOpen(*this);
    DoScrolled();
}

void TDataSet::Close()
{
    if (!Active()) return;
    if (BeforeClose) BeforeClose(*this);
    m_rows.clear();
    m_buffer = TRow();
    m_assigned.clear();
    m_state = TDataSetState::dsInactive;
    m_cur = -1;
    m_bof = m_eof = true;
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

static void CheckActive(const TDataSet& ds)
{
    if (!ds.Active()) Fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::First()
{
    CheckActive(*this);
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
        m_bof = true;
        if (!m_rows.empty()) m_eof = false;
    }
}

int TDataSet::RecNo() const
{
    if (m_state != TDataSetState::dsBrowse && m_state != TDataSetState::dsEdit) return 0;
    return m_cur + 1;
}

void TDataSet::Refresh()
{
    CheckActive(*this);
    CheckBrowseMode();
    Requery();
    NotifyLinks(TDataEvent::RecordChange);
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

void TDataSet::Requery()
{
    const bool had = m_cur >= 0 && m_cur < int(m_rows.size());
    const qint64 key = had ? m_rows[size_t(m_cur)].Key : 0;
    const int old = m_cur;
    m_rows = Database().Retrying(true, [&] { return ReadRows(); });
    m_cur = m_rows.empty() ? -1 : std::clamp(old, 0, int(m_rows.size()) - 1);
    if (had)
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].Key == key) { m_cur = int(i); break; }
    m_bof = m_eof = m_rows.empty();
}

void TDataSet::StartInsert(bool append)
{
    CheckActive(*this);
    CheckCanModify();
    CheckBrowseMode();
    (void)append; // the posted row takes its place in the cursor's order either way
    m_savedCur = m_cur;
    m_buffer = TRow();
    m_buffer.Values.assign(m_fields.size(), QVariant());
    m_assigned.assign(m_fields.size(), false);
    InitNewRecord(m_buffer, m_assigned);
    m_state = TDataSetState::dsInsert;
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (OnNewRecord) OnNewRecord(*this);
    m_modified = false;
    if (AfterInsert) AfterInsert(*this);
    DoScrolled();
}

void TDataSet::Append() { StartInsert(true); }
void TDataSet::Insert() { StartInsert(false); }

void TDataSet::Edit()
{
    CheckActive(*this);
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) return;
    CheckCanModify();
    if (m_rows.empty() || m_cur < 0) {
        StartInsert(false);
        return;
    }
    m_buffer = m_rows[size_t(m_cur)];
    m_assigned.assign(m_fields.size(), false);
    m_state = TDataSetState::dsEdit;
    m_modified = false;
    NotifyLinks(TDataEvent::StateChange);
}

void TDataSet::Post()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) return;
    if (BeforePost) BeforePost(*this);
    const bool anyAssigned = std::find(m_assigned.begin(), m_assigned.end(), true) != m_assigned.end();
    if (m_state == TDataSetState::dsInsert) {
        const qint64 key = Database().Retrying(false, [&] { return WriteInsert(m_buffer, m_assigned); });
        TRow row = Database().Retrying(true, [&] { return ReadRow(key); });
        row.Key = key;
        PlaceRow(std::move(row));
    } else if (anyAssigned) {
        Database().Retrying(false, [&] { WriteUpdate(m_buffer, m_assigned); });
        TRow row = Database().Retrying(true, [&] { return ReadRow(m_buffer.Key); });
        row.Key = m_buffer.Key;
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
    m_bof = m_eof = false;
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterPost) AfterPost(*this);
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
    if (wasInsert) m_cur = m_rows.empty() ? -1 : std::clamp(m_savedCur, 0, int(m_rows.size()) - 1);
    NotifyLinks(TDataEvent::StateChange);
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterCancel) AfterCancel(*this);
    if (wasInsert) DoScrolled();
}

void TDataSet::Delete()
{
    CheckActive(*this);
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    CheckCanModify();
    if (m_rows.empty() || m_cur < 0) Fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (m_state == TDataSetState::dsEdit) {
        m_buffer = TRow();
        m_assigned.clear();
        m_state = TDataSetState::dsBrowse;
        m_modified = false;
        NotifyLinks(TDataEvent::StateChange);
    }
    if (BeforeDelete) BeforeDelete(*this);
    Database().Retrying(false, [&] { WriteDelete(m_rows[size_t(m_cur)]); });
    m_rows.erase(m_rows.begin() + m_cur);
    if (m_cur >= int(m_rows.size())) m_cur = int(m_rows.size()) - 1;
    m_bof = m_eof = m_rows.empty();
    NotifyLinks(TDataEvent::RecordChange);
    if (AfterDelete) AfterDelete(*this);
    DoScrolled();
}

void TDataSet::CheckBrowseMode()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        if (m_modified) Post();
        else Cancel();
    }
}

bool TDataSet::Locate(const QString& fields, const QVariantList& values)
{
    CheckActive(*this);
    CheckBrowseMode();
    const QStringList names = SplitFields(fields);
    if (names.isEmpty() || names.size() != values.size())
        Fail(QStringLiteral("Locate needs one value per field (%1)").arg(fields));
    std::vector<int> idx;
    QVariantList wanted;
    for (int i = 0; i < names.size(); ++i) {
        TField& f = FieldByName(names[i]);
        if (f.DataType() == TColumnType::Blob) Fail(QStringLiteral("Cannot locate on blob field '%1'").arg(f.FieldName()));
        idx.push_back(f.Index());
        wanted << engine::ToStorage(f.Def(), values[i]);
    }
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
    const int id = m_nextLink++;
    m_links.emplace(id, std::move(link));
    return id;
}

void TDataSet::RemoveDataLink(int id) { m_links.erase(id); }

void TDataSet::NotifyLinks(TDataEvent event, const TField* field)
{
    // A link may remove itself while it runs.
    std::vector<int> ids;
    for (const auto& [id, link] : m_links) ids.push_back(id);
    for (int id : ids) {
        auto it = m_links.find(id);
        if (it != m_links.end()) it->second(event, field);
    }
}

void TDataSet::DoScrolled()
{
    if (AfterScroll) AfterScroll(*this);
    for (TDataSet* d : std::vector<TDataSet*>(m_details)) d->MasterChanged();
}

const TDataSet::TRow* TDataSet::CurrentRow() const
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) return &m_buffer;
    if (m_state == TDataSetState::dsBrowse && m_cur >= 0 && m_cur < int(m_rows.size())) return &m_rows[size_t(m_cur)];
    return nullptr;
}

QVariant TDataSet::FieldValue(int index) const
{
    const TRow* row = CurrentRow();
    if (!row) return QVariant();
    if (!row->BlobsLoaded && m_fields[size_t(index)]->DataType() == TColumnType::Blob) {
        auto* self = const_cast<TDataSet*>(this);
        if (row == &m_buffer) {
            // Keep blobs already set in the edit; fetch the rest.
            TRow fetched;
            fetched.Key = m_buffer.Key;
            fetched.Values = m_buffer.Values;
            Database().Retrying(true, [&] { self->LoadBlobs(fetched); });
            for (size_t i = 0; i < m_fields.size(); ++i)
                if (m_fields[i]->DataType() == TColumnType::Blob && !m_assigned[i])
                    m_buffer.Values[i] = fetched.Values[i];
            m_buffer.BlobsLoaded = true;
        } else {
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
    m_buffer.Values[size_t(index)] = engine::ToStorage(f.Def(), value);
    m_assigned[size_t(index)] = true;
    m_modified = true;
    NotifyLinks(TDataEvent::FieldChange, &f);
}

void TDataSet::PlaceRow(TRow row)
{
    auto pos = std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                [this](const TRow& a, const TRow& b) { return RowLess(a, b); });
    m_cur = int(pos - m_rows.begin());
    m_rows.insert(pos, std::move(row));
}

void TDataSet::CheckCanModify() const {}

qint64 TDataSet::WriteInsert(const TRow&, const std::vector<bool>&) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
void TDataSet::WriteUpdate(const TRow&, const std::vector<bool>&) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
void TDataSet::WriteDelete(const TRow&) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
TDataSet::TRow TDataSet::ReadRow(qint64) { Fail(QStringLiteral("Cannot modify a read-only dataset")); }
void TDataSet::LoadBlobs(TRow& row) { row.BlobsLoaded = true; }
void TDataSet::InitNewRecord(TRow&, std::vector<bool>&) {}
bool TDataSet::RowLess(const TRow& a, const TRow& b) const { return a.Key < b.Key; }

void TDataSet::AddDetail(TDataSet* detail)
{
    if (std::find(m_details.begin(), m_details.end(), detail) == m_details.end()) m_details.push_back(detail);
}

void TDataSet::RemoveDetail(TDataSet* detail)
{
    m_details.erase(std::remove(m_details.begin(), m_details.end(), detail), m_details.end());
}

int TDataSet::CompareValues(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    if (IsNumberType(a) && IsNumberType(b)) {
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Filters

namespace {

struct TToken {
    enum Kind { Name, Number, Op, LParen, RParen, End } kind = End;
    QString text;
};

std::vector<TToken> Tokenize(const QString& s)
{
    std::vector<TToken> out;
    int i = 0;
    const int n = int(s.size());
    auto bad = [&](int at) {
        Fail(QStringLiteral("Invalid filter expression at position %1: %2").arg(at + 1).arg(s));
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) { ++i; continue; }
        if (c.isLetter() || c == '_') {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == '_')) ++j;
            out.push_back({TToken::Name, s.mid(i, j - i)});
            i = j;
        } else if (c.isDigit() || ((c == '-' || c == '+' || c == '.') && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == '.'))) {
            int j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == '.')) ++j;
            if (j < n && (s[j] == 'e' || s[j] == 'E')) {
                ++j;
                if (j < n && (s[j] == '-' || s[j] == '+')) ++j;
                while (j < n && s[j].isDigit()) ++j;
            }
            if (j < n && (s[j].isLetter() || s[j] == '_')) bad(j);
            out.push_back({TToken::Number, s.mid(i, j - i)});
            i = j;
        } else if (c == '(') { out.push_back({TToken::LParen, "("}); ++i; }
        else if (c == ')') { out.push_back({TToken::RParen, ")"}); ++i; }
        else if (c == '=' ) { out.push_back({TToken::Op, "="}); ++i; }
        else if (c == '<' || c == '>' || c == '!') {
            const QString two = s.mid(i, 2);
            QString op;
            if (two == "<=" || two == ">=" || two == "<>") op = two;
            else if (two == "!=") op = QStringLiteral("<>");
            else if (c == '!') bad(i);
            else op = QString(c);
            out.push_back({TToken::Op, op});
            i += (op.size() == 2) ? 2 : 1;
        } else {
            bad(i);
        }
    }
    out.push_back({TToken::End, QString()});
    return out;
}

class TFilterParser {
public:
    TFilterParser(const TTableDef& table, const QString& text) : m_table(table), m_text(text), m_tokens(Tokenize(text)) {}
    TFilterSql Parse()
    {
        TFilterSql out;
        out.Where = Expr(out.Values);
        if (Peek().kind != TToken::End) Bad();
        return out;
    }
private:
    const TToken& Peek() const { return m_tokens[m_pos]; }
    TToken Take() { return m_tokens[m_pos++]; }
    bool IsWord(const char* w) const
    {
        return Peek().kind == TToken::Name && Peek().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void Bad() const { Fail(QStringLiteral("Invalid filter expression: %1").arg(m_text)); }

    QString Expr(QVariantList& values)
    {
        QString s = Term(values);
        while (IsWord("or")) { Take(); s += QStringLiteral(" OR ") + Term(values); }
        return s;
    }
    QString Term(QVariantList& values)
    {
        QString s = Factor(values);
        while (IsWord("and")) { Take(); s += QStringLiteral(" AND ") + Factor(values); }
        return s;
    }
    QString Factor(QVariantList& values)
    {
        if (Peek().kind == TToken::LParen) {
            Take();
            if (++m_depth > 32) Bad();
            const QString inner = Expr(values);
            --m_depth;
            if (Take().kind != TToken::RParen) Bad();
            return '(' + inner + ')';
        }
        const TToken name = Take();
        if (name.kind != TToken::Name || IsKeyword(name.text)) Bad();
        const TColumnDef* col = m_table.FindColumn(name.text);
        if (!col) Fail(QStringLiteral("Field '%1' not found in %2").arg(name.text, m_table.Name));
        if (!col->IsNumeric()) Fail(QStringLiteral("Field '%1' cannot be filtered").arg(col->Name));
        const TToken op = Take();
        if (op.kind != TToken::Op) Bad();
        const TToken value = Take();
        if (value.kind == TToken::Number) {
            bool ok = false;
            if (value.text.contains('.') || value.text.contains('e', Qt::CaseInsensitive)) {
                const double d = value.text.toDouble(&ok);
                if (!ok) Bad();
                values << QVariant(d);
            } else {
                const qlonglong v = value.text.toLongLong(&ok);
                if (!ok) Bad();
                values << QVariant(v);
            }
        } else if (value.kind == TToken::Name && (value.text.compare("true", Qt::CaseInsensitive) == 0 ||
                                                  value.text.compare("false", Qt::CaseInsensitive) == 0)) {
            values << QVariant(qint32(value.text.compare("true", Qt::CaseInsensitive) == 0 ? 1 : 0));
        } else {
            Bad();
        }
        return col->Name + ' ' + op.text + QStringLiteral(" ?");
    }
    static bool IsKeyword(const QString& w)
    {
        for (const char* k : {"and", "or", "true", "false"})
            if (w.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    const TTableDef& m_table;
    QString m_text;
    std::vector<TToken> m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
};

} // namespace

TFilterSql TranslateFilter(const TTableDef& table, const QString& filter)
{
    if (filter.trimmed().isEmpty()) return {};
    return TFilterParser(table, filter).Parse();
}

// ---------------------------------------------------------------------------
// TffTable

TffTable::TffTable(const QString& tableName, TffDatabase* database) : TDataSet(database)
{
    if (!tableName.isEmpty()) SetTableName(tableName);
}

TffTable::~TffTable() = default;

void TffTable::SetTableName(const QString& name)
{
    if (Active()) Fail(QStringLiteral("Cannot change the table of an open cursor"));
    m_def = &Catalogue().Table(name);
    m_tableName = m_def->Name;
    m_blobColumns.clear();
    for (size_t i = 0; i < m_def->Columns.size(); ++i)
        if (m_def->Columns[i].Type == TColumnType::Blob) m_blobColumns.push_back(int(i));
    if (!m_filter.isEmpty()) m_filterSql = TranslateFilter(*m_def, m_filter);
    UpdateSortColumns();
}

const TTableDef& TffTable::TableDef() const
{
    if (!m_def) Fail(QStringLiteral("No table name given"));
    return *m_def;
}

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
    if (!name.isEmpty()) {
        const TIndexDef* ix = TableDef().FindIndex(name);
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
    for (const QString& n : names) canonical << TableDef().Column(n).Name;
    m_indexName.clear();
    m_indexFields = canonical;
    UpdateSortColumns();
    Reopen();
}

void TffTable::SetFilter(const QString& filter)
{
    TFilterSql sql = m_def ? TranslateFilter(*m_def, filter) : TFilterSql{};
    m_filter = filter;
    m_filterSql = std::move(sql);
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
    QStringList cols{engine::RowKey(Database().Connection())};
    for (const auto& c : m_def->Columns)
        cols << (c.Type == TColumnType::Blob ? QStringLiteral("NULL") : c.Name);
    return cols.join(QStringLiteral(", "));
}

void TffTable::UpdateSortColumns()
{
    m_sortColumns.clear();
    if (!m_def) return;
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
    const bool ofProject = tidColumn >= 0 && assigned[size_t(tidColumn)] && !buffer.Values[size_t(tidColumn)].isNull();
    std::unique_ptr<TffTransaction> apart;
    if ((ofProject || AnyBlobApart(db, def, assigned)) && !Database().InTransaction())
        apart = std::make_unique<TffTransaction>(Database());
    if (ofProject) engine::CheckProjectExists(db, buffer.Values[size_t(tidColumn)]);
    QSqlQuery q = engine::Prepare(db, engine::InsertReturningKey(db, sql));
    for (const QVariant& v : bound) q.addBindValue(v);
    engine::Exec(q);
    const qint64 key = engine::InsertedKey(db, q);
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
    if (sets.isEmpty() && !blobs) return;
    std::unique_ptr<TffTransaction> apart;
    if (blobs && !sets.isEmpty() && !Database().InTransaction()) apart = std::make_unique<TffTransaction>(Database());
    if (!sets.isEmpty()) {
        QSqlQuery q = engine::Prepare(db,
            QStringLiteral("update %1 set %2 where %3 = ?").arg(def.Name, sets.join(QStringLiteral(", ")), engine::RowKey(db)));
        for (const QVariant& v : bound) q.addBindValue(v);
        q.addBindValue(buffer.Key);
        engine::Exec(q);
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
    if (!q.next()) Fail(QStringLiteral("Record not found in %1").arg(def.Name));
    return ReadTableRow(q, def, !m_blobColumns.empty());
}

void TffTable::LoadBlobs(TRow& row)
{
    if (m_blobColumns.empty()) { row.BlobsLoaded = true; return; }
    const TTableDef& def = TableDef();
    QStringList cols;
    for (int i : m_blobColumns) cols << def.Columns[size_t(i)].Name;
    const QSqlDatabase db = Database().Connection();
    if (engine::IsServer(db)) {
        QList<QByteArray> blobs;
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
    if (!m_master || m_masterFields.isEmpty()) return;
    const TTableDef& def = TableDef();
    for (const QString& f : m_masterFields) {
        const int i = def.ColumnIndex(f);
        buffer.Values[size_t(i)] = m_master->Active() ? engine::ToStorage(def.Columns[size_t(i)],
                                                                          m_master->FieldByName(f).Value())
                                                      : QVariant();
        assigned[size_t(i)] = true;
    }
}

bool TffTable::RowLess(const TRow& a, const TRow& b) const
{
    for (int i : m_sortColumns) {
        const int c = CompareValues(a.Values[size_t(i)], b.Values[size_t(i)]);
        if (c != 0) return c < 0;
    }
    return a.Key < b.Key;
}

// ---------------------------------------------------------------------------
// TffQuery

TffQuery::TffQuery(TffDatabase* database) : TDataSet(database) {}

TffQuery::TffQuery(const QString& sql, TffDatabase* database) : TDataSet(database) { SetSQL(sql); }

void TffQuery::SetSQL(const QString& sql)
{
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
        i = j - 1;
    }
    m_params = std::move(params);
}

void TffQuery::SQLAdd(const QString& line) { SetSQL(m_sql.isEmpty() ? line : m_sql + '\n' + line); }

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

void TffQuery::CheckCanModify() const { Fail(QStringLiteral("Cannot modify a read-only dataset")); }

void TffQuery::Run(QSqlQuery& q)
{
    for (const TParam& p : m_params) {
        if (!p.Assigned()) Fail(QStringLiteral("Parameter '%1' has no value").arg(p.Name()));
        q.bindValue(':' + p.Name(), p.Value());
    }
    engine::Exec(q);
}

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

std::vector<TColumnDef> TffQuery::ReadFieldDefs()
{
    if (m_sql.trimmed().isEmpty()) Fail(QStringLiteral("No SQL statement given"));
    const QSqlDatabase db = Database().Connection();
    QSqlQuery q = engine::Prepare(db, m_sql);
    Run(q);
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
        row.Key = qint64(m_result.size());
        for (int i = 0; i < n; ++i) row.Values.push_back(engine::FromStorage(defs[size_t(i)], values[size_t(i)]));
        m_result.push_back(std::move(row));
    }
    m_resultDefs = defs;
    return defs;
}

std::vector<TDataSet::TRow> TffQuery::ReadRows()
{
    if (m_result.empty() && Active()) ReadFieldDefs(); // a refresh runs the statement again
    std::vector<TRow> rows = std::move(m_result);
    m_result.clear();
    return rows;
}

// ---------------------------------------------------------------------------

void CopyFields(const TDataSet& source, TDataSet& dest, const QStringList& except)
{
    for (int i = 0; i < dest.FieldCount(); ++i) {
        TField& f = dest.Fields(i);
        if (f.ReadOnly() || except.contains(f.FieldName(), Qt::CaseInsensitive)) continue;
        if (const TField* s = source.FindField(f.FieldName())) f.SetValue(s->Value());
    }
}

} // namespace o4db
