#pragma once
// Reading and writing rows directly in tests. Header-only: for tests that link
// the dataset layer.
#include "platform/db/DbDataset.h"

#include <QVariant>
#include <QVariantMap>

namespace o4test {

// The first column of the first row, or a null value without rows.
inline QVariant Value(const QString& sql) {
    o4db::TffQuery q(sql);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
}

// Runs a statement without a result, Values bound to its parameters in their
// order, on Db (the session's database when none is given).
inline void Exec(const QString& sql, const QVariantList& values = {}, o4db::TffDatabase* db = nullptr) {
    o4db::TffQuery q(sql, db);
    for (int i = 0; i < values.size(); ++i) q.Params(i).SetValue(values[i]);
    q.ExecSQL();
}

inline void Insert(const QString& table, const QVariantMap& values) {
    o4db::TffTable t(table);
    t.Open();
    t.Append();
    for (auto it = values.begin(); it != values.end(); ++it) t.FieldByName(it.key()).SetValue(it.value());
    t.Post();
}

// Project tid's tblMain row, added unless it is there: rows of a project go
// in only while the project is.
inline void AddProject(int tid) {
    if (Value(QStringLiteral("select count(*) from tblMain where TID = %1").arg(tid)).toInt() == 0)
        Insert(QStringLiteral("tblMain"), {{QStringLiteral("TID"), tid}, {QStringLiteral("strName"), QStringLiteral("Project %1").arg(tid)}});
}

// Sets fields of the table's row of project tid (a QByteArray for a blob);
// false when there is no such row.
inline bool Update(const QString& table, int tid, const QVariantMap& values) {
    o4db::TffTable t(table);
    t.Open();
    if (!t.Locate(QStringLiteral("TID"), tid)) return false;
    t.Edit();
    for (auto it = values.begin(); it != values.end(); ++it) t.FieldByName(it.key()).SetValue(it.value());
    t.Post();
    return true;
}

} // namespace o4test
