// A dataset's field: its value read as integer, number, Boolean, text or
// bytes, set with the checks of its column type, and its blob streams.
#include "common/DelphiMath.h"
#include "platform/db/DbDataset.h"
#include "platform/db/DbDatasetSupport.h"

namespace o4db {

using detail::Fail;

namespace {

// Trimmed text "true" or "false" in any case gives that value; any other text that parses as a
// number gives true when nonzero, so " 2.5 " is true and "0" is false. Text such as "yes" returns
// false and leaves Value untouched.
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

// Null here means the dataset holds a null for this field, which every As* reader below turns into
// 0, 0.0, false or an empty result.
bool TField::IsNull() const { return Value().isNull(); }

// The field keeps no value of its own: each read asks the dataset for the current row's value at
// this field's index.
QVariant TField::Value() const { return m_dataSet->FieldValue(m_index); }

// Doubles are rounded to 32 bits by Round32 and text is parsed after trimming. Other non-blob
// types are read as 64-bit and cut to 32 bits.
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
    // Fail raises, so a blob never falls through to the default case.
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

// Text goes through ParseBool. Every other non-blob type is true when its numeric value is
// nonzero.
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

// Booleans become "True" or "False", and doubles keep 15 significant digits, so a stored 0.1 reads
// back as "0.1". Blobs are decoded as UTF-8.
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

// A non-blob column gives the UTF-8 bytes of its AsString text, so a true Boolean gives the bytes
// of "True".
QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.isNull()) return QByteArray();
    if (m_def.Type == TColumnType::Blob) return v.toByteArray();
    return AsString().toUtf8();
}

void TField::SetValue(const QVariant& value) { m_dataSet->SetFieldValue(m_index, value); }

// Text, blob and date-time columns store the string as given, even when it is empty. For the other
// types, blank or all-space input clears the field to null instead of failing.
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
        // The parsed value goes through the typed setters, so their checks for the column type
        // still apply.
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

// The buffer is a copy of the bytes at this moment, owned by the caller. Later changes to the
// field do not reach it.
std::unique_ptr<QBuffer> TField::CreateBlobStream() const
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(AsBytes());
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// A short write raises with the device's error text rather than truncating silently.
void TField::SaveToStream(QIODevice& stream) const
{
    const QByteArray bytes = AsBytes();
    if (stream.write(bytes) != bytes.size())
        Fail(QStringLiteral("Cannot write field '%1' to the stream: %2").arg(FieldName(), stream.errorString()));
}

void TField::LoadFromStream(QIODevice& stream)
{
    // A random-access device is read from its start whatever its current position; a sequential
    // one is read from where it stands.
    if (!stream.isSequential()) stream.seek(0);
    SetAsBytes(stream.readAll());
}

} // namespace o4db
