#pragma once
// Reading and writing rows directly in tests. Header-only: for tests that link
// the dataset layer.
#include "DbDataset.h"

#include <QVariant>
#include <QVariantMap>

namespace o4test {

// The first column of the first row, or a null value without rows.
inline QVariant Value(const QString& sql) {
    o4db::TffQuery q(sql);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
}

inline void Exec(const QString& sql) {
    o4db::TffQuery q(sql);
    q.ExecSQL();
}

inline void Insert(const QString& table, const QVariantMap& values) {
    o4db::TffTable t(table);
    t.Open();
    t.Append();
    for (auto it = values.begin(); it != values.end(); ++it) t.FieldByName(it.key()).SetValue(it.value());
    t.Post();
}

} // namespace o4test
