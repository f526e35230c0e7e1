#pragma once
// Table filters: a filter restricted to comparisons of the table's columns
// with numbers or Booleans joined by and / or, translated to a WHERE clause
// with bound values.
#include "platform/db/DbCatalogue.h"

#include <QString>
#include <QVariant>

namespace o4db {

struct TFilterSql {
    QString Where;
    QVariantList Values;
};
TFilterSql TranslateFilter(const TTableDef& table, const QString& filter); // raises EDatabaseError

} // namespace o4db
