#pragma once
// Refused statements for failure tests, on either engine: a trigger that
// aborts Event ("insert", "delete", "update", "update of column") on Table
// with Message. Header-only: for tests that link the dataset layer.
#include "platform/db/DbDataset.h"
#include "platform/db/DbServer.h"
#include "tests/support/DbRows.h"

namespace o4test {

// When is "before" or "after".
inline void RefuseStatements(const QString& name, const QString& when, const QString& event, const QString& table,
                             const QString& message) {
    if (o4db::ConfiguredEngine() == o4db::TEngineKind::Server) {
        Exec(QStringLiteral("create function %1_refuse() returns trigger language plpgsql as "
                              "'begin raise exception ''%2''; end'")
                   .arg(name, message));
        Exec(QStringLiteral("create trigger %1 %2 %3 on %4 for each row execute function %1_refuse()")
                   .arg(name, when, event, table));
    } else {
        Exec(QStringLiteral("create trigger %1 %2 %3 on %4 begin select raise(abort, '%5'); end")
                   .arg(name, when, event, table, message));
    }
}

inline void DropRefusal(const QString& name, const QString& table) {
    if (o4db::ConfiguredEngine() == o4db::TEngineKind::Server) {
        Exec(QStringLiteral("drop trigger %1 on %2").arg(name, table));
        Exec(QStringLiteral("drop function %1_refuse()").arg(name));
    } else {
        Exec(QStringLiteral("drop trigger %1").arg(name));
    }
}

} // namespace o4test
