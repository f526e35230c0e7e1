#include "DbEngine.h"
#include <QHash>
#include <QSqlDriver>
#include <QStringList>
#include <limits>

namespace o4db::engine {

bool IsServer(const QSqlDatabase& db) { return db.driverName() == QLatin1String("QPSQL"); }

QString RowKey(const QSqlDatabase& db) { return IsServer(db) ? ServerRowKey : QStringLiteral("rowid"); }

bool IsHiddenColumn(const QSqlDatabase& db, const QString& name)
{
    return IsServer(db) && name.compare(ServerRowKey, Qt::CaseInsensitive) == 0;
}

QString ResultColumnName(const QSqlDatabase& db, const QString& name)
{
    if (!IsServer(db)) return name;
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const auto& t : Catalogue().Tables())
            for (const auto& c : t.Columns) h.insert(c.Name.toLower(), c.Name);
        return h;
    }();
    return names.value(name.toLower(), name);
}

QString InsertReturningKey(const QSqlDatabase& db, const QString& insertSql)
{
    return IsServer(db) ? insertSql + QStringLiteral(" returning ") + ServerRowKey : insertSql;
}

qint64 InsertedKey(const QSqlDatabase& db, QSqlQuery& q)
{
    const QVariant id = IsServer(db) ? (q.next() ? q.value(0) : QVariant()) : q.lastInsertId();
    if (!id.isValid() || id.isNull()) throw EDatabaseError(QStringLiteral("The database gave no key for the new row"));
    return id.toLongLong();
}

QString Message(const QSqlError& e)
{
    QStringList parts;
    if (!e.driverText().isEmpty()) parts << e.driverText();
    if (!e.databaseText().isEmpty() && e.databaseText() != e.driverText()) parts << e.databaseText();
    if (parts.isEmpty()) parts << QStringLiteral("Unknown database error");
    return parts.join(QStringLiteral(": "));
}

QSqlQuery Prepare(const QSqlDatabase& db, const QString& sql)
{
    if (!db.isOpen()) throw EDatabaseError(QStringLiteral("Database is not open"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw EDatabaseError(Message(q.lastError()));
    return q;
}

void Exec(QSqlQuery& q)
{
    if (!q.exec()) throw EDatabaseError(Message(q.lastError()));
}

QSqlQuery ExecDirect(const QSqlDatabase& db, const QString& sql)
{
    if (!db.isOpen()) throw EDatabaseError(QStringLiteral("Database is not open"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw EDatabaseError(Message(q.lastError()));
    return q;
}

namespace {

QVariant CheckedInt(const QVariant& value, const QString& column)
{
    bool ok = false;
    const qlonglong v = value.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                                 .arg(value.toString(), column));
    return QVariant(qint32(v));
}

} // namespace

QVariant ToStorage(const TColumnDef& column, const QVariant& value)
{
    if (value.isNull()) return value;
    switch (column.Type) {
    case TColumnType::Integer:
    case TColumnType::Long: return CheckedInt(value, column.Name);
    case TColumnType::Boolean:
        return QVariant(qint32(value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() != 0));
    case TColumnType::Double: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                                          .arg(value.toString(), column.Name));
        return QVariant(d);
    }
    case TColumnType::Text: {
        // Longer text is cut to the column's size, as the platform's string fields do.
        QString text = value.toString();
        if (column.Size > 0 && text.size() > column.Size) {
            qsizetype n = column.Size;
            if (text[n - 1].isHighSurrogate()) --n; // never half a character
            text.truncate(n);
        }
        return QVariant(text);
    }
    case TColumnType::Blob: return QVariant(value.toByteArray());
    case TColumnType::DateTime: return value;
    }
    return value;
}

QVariant FromStorage(const TColumnDef& column, const QVariant& value)
{
    if (value.isNull()) return QVariant();
    switch (column.Type) {
    case TColumnType::Integer:
    case TColumnType::Long:
    case TColumnType::Boolean: return QVariant(qint32(value.toLongLong()));
    case TColumnType::Double: return QVariant(value.toDouble());
    case TColumnType::Text: return QVariant(value.toString());
    case TColumnType::Blob: return QVariant(value.toByteArray());
    case TColumnType::DateTime: return value;
    }
    return value;
}

void InsertRow(const QSqlDatabase& db, const TTableDef& table, const QVariantMap& values)
{
    QStringList names, marks;
    QVariantList bound;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const TColumnDef& c = table.Column(it.key());
        names << c.Name;
        marks << QStringLiteral("?");
        bound << ToStorage(c, it.value());
    }
    QSqlQuery q = Prepare(db, QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(table.Name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (const QVariant& v : bound) q.addBindValue(v);
    Exec(q);
}

} // namespace o4db::engine
